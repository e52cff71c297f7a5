// The check of an edited text, from the check of the text before the edit.
//
// The word finder decides everything chunk by chunk (a chunk being a maximal
// run of characters that are not spaces): whether a chunk is a URL or an
// address, where its words begin and end, which apostrophes and digits they
// hold. So when the old and the new text share a prefix and a suffix, the
// chunks wholly inside the prefix yield the same words at the same places,
// and those wholly inside the suffix the same words moved by the edit's
// change in bytes and in UTF-16 units. What lies between is checked again:
// from the last space that ends inside the prefix (in step with a scan from
// the start whatever the bytes after the prefix are; see
// WordFinder::ChunkStartBefore) to the first space that begins inside the
// suffix. A character beyond U+FFFF, a multi-byte space or a byte that is
// not UTF-8 at either edge is thereby wholly inside or wholly outside.
//
// The reply holds the first kMaxRecords records of the whole text, and the
// last check examined the text only up to its last record once it had that
// many. So:
// - an edit that begins after that last record changes no record;
// - otherwise the records before the edit stay, the edited chunks are
//   scanned, the records after them follow, moved, while there is room,
//   and if room is left and the last check had stopped at the limit, the
//   scan goes on right after the last record it had found: those words were
//   never examined.
// UTF-16 positions are counted only over the edited chunks and from the
// nearest known point before them (a record's end, or a point the scans
// note every few kilobytes), never over the whole text.

#include "spell_check/text/incremental_check.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "spell_check/text/gap_text.h"
#include "spell_check/text/text_edit.h"
#include "spell_check/text/word_finder.h"

namespace spell_check {
namespace {

// Of a text not kept, this much of each end is, to tell an edit of it.
constexpr size_t kEndBytes = 64;

// An edited stretch at least this long and longer than half the new text
// (a paste over most of it) is checked as a whole text is.
constexpr size_t kMinWholeCheckBytes = 4096;

size_t Moved(size_t byte, ptrdiff_t shift) {
  return static_cast<size_t>(static_cast<ptrdiff_t>(byte) + shift);
}

// The bytes of `text` before its first NUL.
size_t LengthToNul(std::string_view text) {
  const void* nul = std::memchr(text.data(), '\0', text.size());
  return nul != nullptr
             ? static_cast<size_t>(static_cast<const char*>(nul) - text.data())
             : text.size();
}

}  // namespace

struct RecentChecks::LastCheck {
  std::string tag;
  const Dictionary* dictionary = nullptr;
  // The text as checked, up to its first NUL, when `text_kept`. A whole
  // check that follows no edit keeps only the records and the text's two
  // ends: copying a long text into memory new to the process costs a good
  // share of a whole check, which such a request (the first of a tag, or
  // one unrelated to the last) is to cost no more than it did. Once a text
  // shares an end with the last one, it is kept, in memory that the later
  // checks reuse.
  GapText text;
  bool text_kept = false;
  std::string head;
  std::string tail;

  // Whether `new_text` begins or ends as the last text did.
  bool SharesAnEnd(std::string_view new_text) const {
    const size_t length = LengthToNul(new_text);
    const std::string_view view(new_text.data(), length);
    return (!head.empty() && view.substr(0, head.size()) == head) ||
           (!tail.empty() && length >= tail.size() &&
            view.substr(length - tail.size()) == tail);
  }
  // The reply's records. When they are kMaxRecords, the check stopped right
  // after the last of them.
  std::vector<FoundMisspelling> found;
  // Known UTF-16 positions, in text order.
  std::vector<TextPoint> points;

  bool complete() const { return found.size() < kMaxRecords; }

  // Whether a whole check keeps the text.
  enum class KeepText { kNo, kYes };

  void CheckWhole(Dictionary& dictionary,
                  Dictionary::Check& check,
                  std::string_view new_text,
                  KeepText keep);
  bool CheckEdit(Dictionary& dictionary,
                 Dictionary::Check& check,
                 std::string_view new_text);
  TextPoint PointBefore(size_t byte) const;

 private:
  // The edited chunks: [start, end) of the new text, [start, old_end) of
  // the old; their UTF-16 positions in the new text, and how far in bytes
  // and in UTF-16 units what follows them moves.
  struct EditedStretch {
    size_t start = 0;
    size_t end = 0;
    size_t old_end = 0;
    int64_t start_utf16 = 0;
    int64_t end_utf16 = 0;
    ptrdiff_t byte_shift = 0;
    int64_t utf16_shift = 0;
  };
  // The last check's records and points while the new check is made from
  // them: how many of each are used, and whether the last check's last
  // record lay after the edited chunks.
  struct Earlier {
    std::vector<FoundMisspelling> found;
    std::vector<TextPoint> points;
    size_t next_record = 0;
    size_t next_point = 0;
    bool stopped_after_edit = false;
  };

  // The steps of CheckEdit, in order.
  bool FindEditedStretch(std::string_view new_bytes,
                         const TextEdit& edit,
                         size_t start,
                         EditedStretch* stretch) const;
  Earlier KeepBefore(const EditedStretch& stretch);
  bool ScanEdited(Dictionary& with,
                  Dictionary::Check& check,
                  std::string_view new_bytes,
                  EditedStretch* stretch);
  void ShiftAfter(const EditedStretch& stretch, Earlier* earlier);
  void ResumeAfterLimit(Dictionary& with,
                        Dictionary::Check& check,
                        std::string_view new_bytes,
                        const EditedStretch& stretch,
                        const Earlier& earlier);
  void ForgetPointsFrom(size_t byte);
  void ApplyEdit(const TextEdit& edit, std::string_view new_bytes);
};

// The check of a text as a whole (CheckText); what is kept of it is the text
// and the records, and the points the scan noted.
void RecentChecks::LastCheck::CheckWhole(Dictionary& with,
                                         Dictionary::Check& check,
                                         std::string_view new_text,
                                         KeepText keep) {
  const size_t length = LengthToNul(new_text);
  dictionary = &with;
  points.clear();
  found = CheckText(with, check, std::string_view(new_text.data(), length),
                    &points);
  text_kept = keep == KeepText::kYes;
  text.Assign(new_text.data(), text_kept ? length : 0);
  const size_t end_bytes = text_kept ? 0 : std::min(length, kEndBytes);
  head.assign(new_text.data(), end_bytes);
  tail.assign(new_text.data() + length - end_bytes, end_bytes);
}

// The last known point at or before `byte`: a record's end or a point.
TextPoint RecentChecks::LastCheck::PointBefore(size_t byte) const {
  TextPoint known;
  const auto point = std::upper_bound(
      points.begin(), points.end(), byte,
      [](size_t at, const TextPoint& p) { return at < p.byte; });
  if (point != points.begin()) {
    known = *(point - 1);
  }
  const auto record = std::lower_bound(
      found.begin(), found.end(), byte,
      [](const FoundMisspelling& m, size_t at) { return m.byte_end <= at; });
  if (record != found.begin() && (record - 1)->byte_end > known.byte) {
    known = {(record - 1)->byte_end, (record - 1)->misspelling.utf16_end};
  }
  return known;
}

// The check of `new_text` from this one, as the file's comment lays out:
// find the edit, keep what is before it, scan the edited stretch, shift what
// is after it, and resume after the limit.
// Returns: false, having changed nothing, when the text is to be checked as
// a whole instead.
bool RecentChecks::LastCheck::CheckEdit(Dictionary& with,
                                        Dictionary::Check& check,
                                        std::string_view new_text) {
  const TextEdit edit = FindEdit(text, new_text);
  if (edit.unchanged()) {
    return true;
  }
  const std::string_view new_bytes(new_text.data(), edit.new_size);
  const size_t start =
      WordFinder::ChunkStartBefore(new_bytes.data(), edit.prefix);
  if (!complete() && start >= found.back().byte_end) {
    // After the last record: nothing the reply holds changes. Positions from
    // here on are no longer known.
    ForgetPointsFrom(start);
    ApplyEdit(edit, new_bytes);
    return true;
  }
  EditedStretch stretch;
  if (!FindEditedStretch(new_bytes, edit, start, &stretch)) {
    return false;
  }
  Earlier earlier = KeepBefore(stretch);
  if (!ScanEdited(with, check, new_bytes, &stretch)) {
    // The reply filled up inside the edited chunks.
    ApplyEdit(edit, new_bytes);
    return true;
  }
  ShiftAfter(stretch, &earlier);
  ResumeAfterLimit(with, check, new_bytes, stretch, earlier);
  ApplyEdit(edit, new_bytes);
  return true;
}

// Drops the points at or after `byte`.
void RecentChecks::LastCheck::ForgetPointsFrom(size_t byte) {
  points.erase(std::lower_bound(
                   points.begin(), points.end(), byte,
                   [](const TextPoint& p, size_t at) { return p.byte < at; }),
               points.end());
}

// Makes the kept text the new one.
void RecentChecks::LastCheck::ApplyEdit(const TextEdit& edit,
                                        std::string_view new_bytes) {
  text.Replace(edit.prefix, edit.old_end() - edit.prefix,
               new_bytes.data() + edit.prefix, edit.new_end() - edit.prefix);
}

// Fills in `stretch` for the edited chunks that begin at `start`: where they
// end, and the UTF-16 position of their start.
// Returns: false when they are most of the text, which is then checked as a
// whole; decided before any scan of them, so that a paste costs what a
// whole check does.
bool RecentChecks::LastCheck::FindEditedStretch(std::string_view new_bytes,
                                                const TextEdit& edit,
                                                size_t start,
                                                EditedStretch* stretch) const {
  const size_t new_size = new_bytes.size();
  auto most_of_the_text = [new_size](size_t edited_bytes) {
    return edited_bytes >= kMinWholeCheckBytes && edited_bytes > new_size / 2;
  };
  if (most_of_the_text(edit.new_end() - start)) {
    return false;
  }
  const size_t end =
      WordFinder::SpaceFrom(new_bytes.data(), new_size, start, edit.new_end());
  if (most_of_the_text(end - start)) {
    return false;
  }
  const TextPoint known = PointBefore(start);
  stretch->start = start;
  stretch->end = end;
  stretch->old_end = end + edit.old_size - new_size;
  stretch->start_utf16 =
      known.utf16 +
      WordFinder::Utf16Units(new_bytes.data(), new_size, known.byte, start);
  stretch->byte_shift =
      static_cast<ptrdiff_t>(new_size) - static_cast<ptrdiff_t>(edit.old_size);
  return true;
}

// Takes the last check's records and points out of this one and keeps
// those before the edited chunks, and the chunks' start as a point.
// Returns: the last check's records and points, those kept used up.
RecentChecks::LastCheck::Earlier RecentChecks::LastCheck::KeepBefore(
    const EditedStretch& stretch) {
  Earlier earlier{std::move(found), std::move(points)};
  found.clear();
  found.reserve(earlier.found.size());
  points.clear();
  points.reserve(earlier.points.size() + 2);
  for (; earlier.next_record < earlier.found.size() &&
         earlier.found[earlier.next_record].byte_start < stretch.start;
       ++earlier.next_record) {
    found.push_back(std::move(earlier.found[earlier.next_record]));
  }
  for (; earlier.next_point < earlier.points.size() &&
         earlier.points[earlier.next_point].byte < stretch.start;
       ++earlier.next_point) {
    points.push_back(earlier.points[earlier.next_point]);
  }
  NotePoint(&points, {stretch.start, stretch.start_utf16});
  return earlier;
}

// Scans the edited chunks, and fills in where they end in UTF-16 units and
// how far in them what follows them moves. Reads the old text, so it comes
// before the edit is applied.
// Returns: false when the reply filled up inside them.
bool RecentChecks::LastCheck::ScanEdited(Dictionary& with,
                                         Dictionary::Check& check,
                                         std::string_view new_bytes,
                                         EditedStretch* stretch) {
  WordFinder edited(new_bytes.data(), stretch->end,
                    ScanPoint{stretch->start, stretch->start_utf16, kNoChunk});
  if (!ScanText(with, check, &edited, &found, &points)) {
    return false;
  }
  stretch->end_utf16 = edited.point().utf16;
  const size_t old_bytes = stretch->old_end - stretch->start;
  stretch->utf16_shift =
      stretch->end_utf16 -
      (stretch->start_utf16 +
       WordFinder::Utf16Units(text.Bytes(stretch->start, stretch->old_end),
                              old_bytes, 0, old_bytes));
  NotePoint(&points, {stretch->end, stretch->end_utf16});
  return true;
}

// Passes over the last check's records inside the edited chunks, and moves
// the records after them in while there is room, and the points after them.
void RecentChecks::LastCheck::ShiftAfter(const EditedStretch& stretch,
                                         Earlier* earlier) {
  std::vector<FoundMisspelling>& old_found = earlier->found;
  size_t& next_record = earlier->next_record;
  while (next_record < old_found.size() &&
         old_found[next_record].byte_start < stretch.old_end) {
    ++next_record;
  }
  earlier->stopped_after_edit =
      !old_found.empty() && old_found.back().byte_start >= stretch.old_end;
  for (; next_record < old_found.size() && found.size() < kMaxRecords;
       ++next_record) {
    FoundMisspelling moved = std::move(old_found[next_record]);
    moved.byte_start = Moved(moved.byte_start, stretch.byte_shift);
    moved.byte_end = Moved(moved.byte_end, stretch.byte_shift);
    moved.chunk_end = Moved(moved.chunk_end, stretch.byte_shift);
    moved.misspelling.utf16_start += stretch.utf16_shift;
    moved.misspelling.utf16_end += stretch.utf16_shift;
    found.push_back(std::move(moved));
  }
  for (; earlier->next_point < earlier->points.size(); ++earlier->next_point) {
    const TextPoint& old_point = earlier->points[earlier->next_point];
    if (old_point.byte >= stretch.old_end) {
      NotePoint(&points, {Moved(old_point.byte, stretch.byte_shift),
                          old_point.utf16 + stretch.utf16_shift});
    }
  }
}

// Where the last check had stopped at the limit and room is left now, the
// words after its last record, never examined, are examined: from right
// after that record, or after the edited chunks when it lay inside them.
void RecentChecks::LastCheck::ResumeAfterLimit(Dictionary& with,
                                               Dictionary::Check& check,
                                               std::string_view new_bytes,
                                               const EditedStretch& stretch,
                                               const Earlier& earlier) {
  if (earlier.found.size() != kMaxRecords ||
      earlier.next_record != earlier.found.size() ||
      found.size() >= kMaxRecords) {
    return;
  }
  ScanPoint resume{stretch.end, stretch.end_utf16, kNoChunk};
  if (earlier.stopped_after_edit) {
    const FoundMisspelling& last = found.back();
    resume = {last.byte_end, last.misspelling.utf16_end, last.chunk_end};
  }
  WordFinder rest(new_bytes.data(), new_bytes.size(), resume);
  ScanText(with, check, &rest, &found, &points);
}

RecentChecks::RecentChecks() = default;
RecentChecks::~RecentChecks() = default;

std::vector<Misspelling> RecentChecks::Check(const std::string& tag,
                                             Dictionary& dictionary,
                                             std::string_view text) {
  const size_t unanswered = dictionary.unanswered();
  LastCheck* last = Take(tag);
  {
    // Every batch of the text is of this check, which ends here.
    Dictionary::Check check = dictionary.OpenCheck();
    if (last->dictionary != &dictionary) {
      last->CheckWhole(dictionary, check, text, LastCheck::KeepText::kNo);
    } else if (!last->text_kept) {
      last->CheckWhole(dictionary, check, text,
                       last->SharesAnEnd(text) ? LastCheck::KeepText::kYes
                                               : LastCheck::KeepText::kNo);
    } else if (!last->CheckEdit(dictionary, check, text)) {
      last->CheckWhole(dictionary, check, text, LastCheck::KeepText::kYes);
    }
  }

  std::vector<Misspelling> reply;
  reply.reserve(last->found.size());
  for (const FoundMisspelling& found : last->found) {
    reply.push_back(found.misspelling);
  }
  // Words that no helper could test are asked again by the next request,
  // which must therefore check the whole text.
  if (dictionary.unanswered() != unanswered || last->text.size() > kMaxBytes) {
    Forget(last);
  } else {
    Trim();
  }
  return reply;
}

void RecentChecks::ForgetDictionary(const Dictionary* dictionary) {
  last_.erase(
      std::remove_if(last_.begin(), last_.end(),
                     [dictionary](const std::unique_ptr<LastCheck>& last) {
                       return last->dictionary == dictionary;
                     }),
      last_.end());
}

std::vector<std::string> RecentChecks::KeptTags() const {
  std::vector<std::string> tags;
  for (const auto& last : last_) {
    tags.push_back(last->tag);
  }
  return tags;
}

// The last check of `tag`, made the most recent, or a new empty one.
RecentChecks::LastCheck* RecentChecks::Take(const std::string& tag) {
  auto kept = std::find_if(last_.begin(), last_.end(),
                           [&tag](const std::unique_ptr<LastCheck>& last) {
                             return last->tag == tag;
                           });
  if (kept == last_.end()) {
    auto fresh = std::make_unique<LastCheck>();
    fresh->tag = tag;
    last_.insert(last_.begin(), std::move(fresh));
    if (last_.size() > kMaxTags) {
      last_.pop_back();
    }
  } else {
    std::rotate(last_.begin(), kept, kept + 1);
  }
  return last_.front().get();
}

void RecentChecks::Forget(const LastCheck* last) {
  last_.erase(std::find_if(last_.begin(), last_.end(),
                           [last](const std::unique_ptr<LastCheck>& kept) {
                             return kept.get() == last;
                           }));
}

// Keeps the texts within kMaxBytes, dropping the least recent, and gives
// back what a text that shrank no longer needs.
void RecentChecks::Trim() {
  size_t bytes = 0;
  for (size_t i = 0; i < last_.size(); ++i) {
    GapText& text = last_[i]->text;
    text.Trim();
    bytes += text.held();
    if (bytes > kMaxBytes) {
      last_.resize(i);
      return;
    }
  }
}

}  // namespace spell_check
