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

#include "spell_check/text/word_finder.h"

namespace spell_check {
namespace {

// Texts are compared with memcmp in large blocks, then in small ones
// inside the large block that differs, then byte by byte.
constexpr size_t kCompareBlocks[] = {16384, 256};

// Of a text not kept, this much of each end is, to tell an edit of it.
constexpr size_t kEndBytes = 64;

// An edited stretch at least this long and longer than half the new text
// (a paste over most of it) is checked as a whole text is.
constexpr size_t kMinWholeCheckBytes = 4096;

// Returns: how many bytes `a` and `b` share from their start, of the first
// `n`.
size_t CommonPrefix(const char* a, const char* b, size_t n) {
  size_t at = 0;
  for (const size_t block : kCompareBlocks) {
    while (n - at >= block && std::memcmp(a + at, b + at, block) == 0) {
      at += block;
    }
  }
  while (at < n && a[at] == b[at]) {
    ++at;
  }
  return at;
}

// Returns: how many bytes the `a_size` bytes at `a` and the `b_size` bytes
// at `b` share at their ends, at most `n`.
size_t CommonSuffix(const char* a,
                    size_t a_size,
                    const char* b,
                    size_t b_size,
                    size_t n) {
  const char* a_end = a + a_size;
  const char* b_end = b + b_size;
  size_t shared = 0;
  for (const size_t block : kCompareBlocks) {
    while (n - shared >= block &&
           std::memcmp(a_end - shared - block, b_end - shared - block, block) ==
               0) {
      shared += block;
    }
  }
  while (shared < n && *(a_end - shared - 1) == *(b_end - shared - 1)) {
    ++shared;
  }
  return shared;
}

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

// The last text checked, with a gap where it was last edited: typing in
// one place moves only the bytes typed, where a plain string would move all
// of the text after them on every keystroke.
class GapText {
 public:
  size_t size() const { return buffer_.size() - (gap_end_ - gap_start_); }
  // Bytes held, the gap included.
  size_t held() const { return buffer_.size(); }

  void Assign(const char* bytes, size_t size) {
    buffer_.reserve(size + kMinGap);
    buffer_.assign(bytes, bytes + size);
    buffer_.resize(size + kMinGap);
    gap_start_ = size;
    gap_end_ = size + kMinGap;
  }

  // Returns: how many bytes the text and `other` share from their start, of
  // the first `n`.
  size_t CommonPrefix(const char* other, size_t n) const {
    const size_t before_gap = std::min(n, gap_start_);
    const size_t shared =
        spell_check::CommonPrefix(buffer_.data(), other, before_gap);
    if (shared < before_gap || before_gap == n) {
      return shared;
    }
    return before_gap + spell_check::CommonPrefix(buffer_.data() + gap_end_,
                                                  other + before_gap,
                                                  n - before_gap);
  }

  // Returns: how many bytes the text and the `other_size` bytes at `other`
  // share at their ends, at most `n`.
  size_t CommonSuffix(const char* other, size_t other_size, size_t n) const {
    const size_t after_size = buffer_.size() - gap_end_;
    const size_t after_gap = std::min(n, after_size);
    const size_t shared = spell_check::CommonSuffix(
        buffer_.data() + gap_end_, after_size, other, other_size, after_gap);
    if (shared < after_gap || after_gap == n) {
      return shared;
    }
    return after_gap + spell_check::CommonSuffix(buffer_.data(), gap_start_,
                                                 other, other_size - after_gap,
                                                 n - after_gap);
  }

  // Returns: the bytes [from, to) of the text, in one piece.
  const char* Bytes(size_t from, size_t to) {
    if (gap_start_ > from && gap_start_ < to) {
      MoveGap(from);
    }
    return buffer_.data() + (to <= gap_start_ ? from : from + Gap());
  }

  // Replaces the `erase` bytes at `at` with the `count` at `bytes`.
  void Replace(size_t at, size_t erase, const char* bytes, size_t count) {
    MoveGap(at);
    gap_end_ += erase;
    if (count > Gap()) {
      Regap(count + std::max(kMinGap, size() / 8));
    }
    std::memcpy(buffer_.data() + gap_start_, bytes, count);
    gap_start_ += count;
  }

  // Gives back a gap much larger than the text.
  void Trim() {
    if (Gap() > 2 * size() + kMinGap) {
      Regap(kMinGap);
    }
  }

 private:
  static constexpr size_t kMinGap = 4096;

  size_t Gap() const { return gap_end_ - gap_start_; }

  void MoveGap(size_t to) {
    char* data = buffer_.data();
    if (to < gap_start_) {
      const size_t moved = gap_start_ - to;
      std::memmove(data + gap_end_ - moved, data + to, moved);
      gap_start_ -= moved;
      gap_end_ -= moved;
    } else if (to > gap_start_) {
      const size_t moved = to - gap_start_;
      std::memmove(data + gap_start_, data + gap_end_, moved);
      gap_start_ += moved;
      gap_end_ += moved;
    }
  }

  // A new buffer with a gap of `gap` bytes where the gap is.
  void Regap(size_t gap) {
    std::vector<char> buffer(size() + gap);
    std::memcpy(buffer.data(), buffer_.data(), gap_start_);
    const size_t after = buffer_.size() - gap_end_;
    std::memcpy(buffer.data() + gap_start_ + gap, buffer_.data() + gap_end_,
                after);
    buffer_ = std::move(buffer);
    gap_end_ = gap_start_ + gap;
  }

  std::vector<char> buffer_;
  size_t gap_start_ = 0;
  size_t gap_end_ = 0;
};

}  // namespace

struct TextChecks::LastCheck {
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
                  std::string_view new_text,
                  KeepText keep);
  bool CheckEdit(Dictionary& dictionary, std::string_view new_text);
  TextPoint PointBefore(size_t byte) const;
};

// The check of a text as a whole; what is kept of it is the text and the
// records, and the points the scan noted.
void TextChecks::LastCheck::CheckWhole(Dictionary& with,
                                       std::string_view new_text,
                                       KeepText keep) {
  const size_t length = LengthToNul(new_text);
  dictionary = &with;
  found.clear();
  points.clear();
  WordFinder finder(new_text.data(), length, ScanPoint{});
  ScanText(with, &finder, &found, &points);
  text_kept = keep == KeepText::kYes;
  text.Assign(new_text.data(), text_kept ? length : 0);
  const size_t end_bytes = text_kept ? 0 : std::min(length, kEndBytes);
  head.assign(new_text.data(), end_bytes);
  tail.assign(new_text.data() + length - end_bytes, end_bytes);
}

// The last known point at or before `byte`: a record's end or a point.
TextPoint TextChecks::LastCheck::PointBefore(size_t byte) const {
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

// The check of `new_text` from this one, as the file's comment lays out.
// Returns: false, having changed nothing, when the text is to be checked as
// a whole instead.
bool TextChecks::LastCheck::CheckEdit(Dictionary& with,
                                      std::string_view new_text) {
  const size_t old_size = text.size();
  const char* new_bytes = new_text.data();
  size_t new_size = new_text.size();

  const size_t prefix =
      text.CommonPrefix(new_bytes, std::min(old_size, new_size));
  size_t suffix = text.CommonSuffix(new_bytes, new_size,
                                    std::min(old_size, new_size) - prefix);
  // The old text holds no NUL, so one in the new text lies where they
  // differ, and the new text ends there.
  if (const void* nul =
          std::memchr(new_bytes + prefix, '\0', new_size - suffix - prefix)) {
    new_size = static_cast<size_t>(static_cast<const char*>(nul) - new_bytes);
    suffix = text.CommonSuffix(new_bytes, new_size,
                               std::min(old_size, new_size) - prefix);
  }
  if (prefix == old_size && prefix == new_size) {
    return true;
  }
  auto apply_edit = [&] {
    text.Replace(prefix, old_size - suffix - prefix, new_bytes + prefix,
                 new_size - suffix - prefix);
  };

  // The edited chunks: [start, end) of the new text, [start, old_end) of the
  // old.
  const size_t start = WordFinder::ChunkStartBefore(new_bytes, prefix);
  if (!complete() && start >= found.back().byte_end) {
    // After the last record: nothing the reply holds changes. Positions from
    // here on are no longer known.
    points.erase(std::lower_bound(
                     points.begin(), points.end(), start,
                     [](const TextPoint& p, size_t at) { return p.byte < at; }),
                 points.end());
    apply_edit();
    return true;
  }
  // Most of the text changed: decided before any scan of it, so that a
  // paste costs what a whole check does.
  auto most_of_the_text = [&](size_t edited_bytes) {
    return edited_bytes >= kMinWholeCheckBytes && edited_bytes > new_size / 2;
  };
  if (most_of_the_text(new_size - suffix - start)) {
    return false;
  }
  const size_t end =
      WordFinder::SpaceFrom(new_bytes, new_size, start, new_size - suffix);
  if (most_of_the_text(end - start)) {
    return false;
  }
  const size_t old_end = end + old_size - new_size;
  const ptrdiff_t byte_shift =
      static_cast<ptrdiff_t>(new_size) - static_cast<ptrdiff_t>(old_size);

  const TextPoint known = PointBefore(start);
  const int64_t start_utf16 =
      known.utf16 +
      WordFinder::Utf16Units(new_bytes, new_size, known.byte, start);

  std::vector<FoundMisspelling> old_found = std::move(found);
  std::vector<TextPoint> old_points = std::move(points);
  found.clear();
  found.reserve(old_found.size());
  points.clear();
  points.reserve(old_points.size() + 2);
  // Records and points before the edited chunks stay.
  size_t next_record = 0;
  for (; next_record < old_found.size() &&
         old_found[next_record].byte_start < start;
       ++next_record) {
    found.push_back(std::move(old_found[next_record]));
  }
  size_t next_point = 0;
  for (; next_point < old_points.size() && old_points[next_point].byte < start;
       ++next_point) {
    points.push_back(old_points[next_point]);
  }
  NotePoint(&points, {start, start_utf16});

  WordFinder edited(new_bytes, end, ScanPoint{start, start_utf16, kNoChunk});
  if (!ScanText(with, &edited, &found, &points)) {
    // The reply filled up inside the edited chunks.
    apply_edit();
    return true;
  }
  const int64_t end_utf16 = edited.point().utf16;
  const int64_t utf16_shift =
      end_utf16 - (start_utf16 +
                   WordFinder::Utf16Units(text.Bytes(start, old_end),
                                          old_end - start, 0, old_end - start));
  NotePoint(&points, {end, end_utf16});

  // Records and points after the edited chunks, moved, while there is room.
  while (next_record < old_found.size() &&
         old_found[next_record].byte_start < old_end) {
    ++next_record;
  }
  const bool old_stopped_after =
      !old_found.empty() && old_found.back().byte_start >= old_end;
  for (; next_record < old_found.size() && found.size() < kMaxRecords;
       ++next_record) {
    FoundMisspelling moved = std::move(old_found[next_record]);
    moved.byte_start = Moved(moved.byte_start, byte_shift);
    moved.byte_end = Moved(moved.byte_end, byte_shift);
    moved.chunk_end = Moved(moved.chunk_end, byte_shift);
    moved.misspelling.utf16_start += utf16_shift;
    moved.misspelling.utf16_end += utf16_shift;
    found.push_back(std::move(moved));
  }
  for (; next_point < old_points.size(); ++next_point) {
    if (old_points[next_point].byte >= old_end) {
      NotePoint(&points, {Moved(old_points[next_point].byte, byte_shift),
                          old_points[next_point].utf16 + utf16_shift});
    }
  }

  // Room left where the last check had stopped at the limit: the words after
  // its last record, never examined, are examined now.
  if (old_found.size() == kMaxRecords && next_record == old_found.size() &&
      found.size() < kMaxRecords) {
    ScanPoint resume{end, end_utf16, kNoChunk};
    if (old_stopped_after) {
      const FoundMisspelling& last = found.back();
      resume = {last.byte_end, last.misspelling.utf16_end, last.chunk_end};
    }
    WordFinder rest(new_bytes, new_size, resume);
    ScanText(with, &rest, &found, &points);
  }
  apply_edit();
  return true;
}

TextChecks::TextChecks() = default;
TextChecks::~TextChecks() = default;

std::vector<Misspelling> TextChecks::Check(const std::string& tag,
                                           Dictionary& dictionary,
                                           std::string_view text) {
  const size_t unanswered = dictionary.unanswered();
  LastCheck* last = Take(tag);
  if (last->dictionary != &dictionary) {
    last->CheckWhole(dictionary, text, LastCheck::KeepText::kNo);
  } else if (!last->text_kept) {
    last->CheckWhole(dictionary, text,
                     last->SharesAnEnd(text) ? LastCheck::KeepText::kYes
                                             : LastCheck::KeepText::kNo);
  } else if (!last->CheckEdit(dictionary, text)) {
    last->CheckWhole(dictionary, text, LastCheck::KeepText::kYes);
  }
  dictionary.EndRequest();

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

void TextChecks::ForgetDictionary(const Dictionary* dictionary) {
  last_.erase(
      std::remove_if(last_.begin(), last_.end(),
                     [dictionary](const std::unique_ptr<LastCheck>& last) {
                       return last->dictionary == dictionary;
                     }),
      last_.end());
}

std::vector<std::string> TextChecks::KeptTags() const {
  std::vector<std::string> tags;
  for (const auto& last : last_) {
    tags.push_back(last->tag);
  }
  return tags;
}

// The last check of `tag`, made the most recent, or a new empty one.
TextChecks::LastCheck* TextChecks::Take(const std::string& tag) {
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

void TextChecks::Forget(const LastCheck* last) {
  last_.erase(std::find_if(last_.begin(), last_.end(),
                           [last](const std::unique_ptr<LastCheck>& kept) {
                             return kept.get() == last;
                           }));
}

// Keeps the texts within kMaxBytes, dropping the least recent, and gives
// back what a text that shrank no longer needs.
void TextChecks::Trim() {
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
