// A loaded dictionary: its helpers, the conversions to and from its
// character set, and the memo of word verdicts.

#include "spell_check/dictionary.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "spell_check/helper/protocol.h"
#include "spell_check/word_finder.h"

namespace spell_check {
namespace {

// What the allocator adds to every block, roughly.
constexpr size_t kAllocationOverhead = 16;

// The characters a string keeps in the object itself, without a heap block.
const size_t kInlineChars = std::string().capacity();

// Heap held by a string of `capacity` characters beyond its own object.
size_t StringHeapBytes(size_t capacity) {
  return capacity > kInlineChars ? capacity + 1 + kAllocationOverhead : 0;
}

// Hunspell reads past the end of its buffers in suggest() when the TRY or
// KEY line of a UTF-8 dictionary's affix file is not valid UTF-8 (the byte
// 0xFF alone is enough). A helper would die of it for every misspelled
// word, so such a dictionary is never asked for suggestions.
// Returns: false when such a line is found in the affix file open on
// `fd`, or when the file cannot be read to tell.
bool SuggestionKeysAreUtf8(int fd) {
  if (fd < 0) {
    return false;
  }
  // Hunspell takes any line that begins with these three letters.
  auto is_key_line = [](const std::string& line) {
    return line.compare(0, 3, "TRY") == 0 || line.compare(0, 3, "KEY") == 0;
  };
  auto is_safe = [&is_key_line](const std::string& line) {
    return !is_key_line(line) ||
           g_utf8_validate(line.data(), static_cast<gssize>(line.size()),
                           nullptr);
  };
  // The line read so far; of other lines only their first three bytes.
  std::string line;
  char buffer[65536];
  off_t offset = 0;
  for (;;) {
    const ssize_t n = pread(fd, buffer, sizeof(buffer), offset);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return false;
    }
    if (n == 0) {
      return is_safe(line);
    }
    offset += n;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == '\n') {
        if (!is_safe(line)) {
          return false;
        }
        line.clear();
      } else if (line.size() < 3 || is_key_line(line)) {
        line.push_back(buffer[i]);
      }
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// VerdictMemo
// ---------------------------------------------------------------------------

size_t VerdictMemo::EntryBytes(const std::string& word,
                               const WordVerdict& verdict) {
  // The node holds the pair, the link to the next node and the cached hash;
  // one bucket slot per entry at the table's load factor of 1.
  size_t bytes = sizeof(Generation::value_type) + sizeof(void*) +
                 sizeof(size_t) + kAllocationOverhead + sizeof(void*);
  // The key is a copy of `word`, made to its size.
  bytes += StringHeapBytes(word.size());
  if (verdict.suggestions.capacity() > 0) {
    bytes += verdict.suggestions.capacity() * sizeof(std::string) +
             kAllocationOverhead;
  }
  for (const std::string& suggestion : verdict.suggestions) {
    bytes += StringHeapBytes(suggestion.capacity());
  }
  return bytes;
}

const WordVerdict* VerdictMemo::Find(const std::string& word) {
  const auto newer = newer_.find(word);
  if (newer != newer_.end()) {
    return &newer->second;
  }
  const auto older = older_.find(word);
  if (older == older_.end()) {
    return nullptr;
  }
  // Still in use: move the node over to the newer generation. The node
  // itself is not copied, and its address stays the same.
  const size_t bytes = EntryBytes(older->first, older->second);
  auto node = older_.extract(older);
  older_bytes_ -= bytes;
  const WordVerdict* found = &node.mapped();
  newer_.insert(std::move(node));
  newer_bytes_ += bytes;
  return found;
}

const WordVerdict& VerdictMemo::Remember(const std::string& word,
                                         WordVerdict verdict) {
  const size_t bytes = EntryBytes(word, verdict);
  // Words found in the older generation move to the newer one, so the newer
  // can outgrow its half; the caps on the two together still hold.
  if (newer_.size() + 1 > kMaxEntries / 2 ||
      newer_bytes_ + bytes > kMaxBytes / 2 || entries() + 1 > kMaxEntries ||
      this->bytes() + bytes > kMaxBytes) {
    // The newer generation is full: it becomes the older, and the words that
    // were not used since the last turn are forgotten.
    older_ = std::move(newer_);
    older_bytes_ = newer_bytes_;
    newer_ = Generation();
    newer_bytes_ = 0;
  }
  const auto inserted = newer_.emplace(word, std::move(verdict));
  newer_bytes_ += bytes;
  return inserted.first->second;
}

// ---------------------------------------------------------------------------
// Converter
// ---------------------------------------------------------------------------

Converter::Converter(std::string to_charset, std::string from_charset)
    : to_charset_(std::move(to_charset)),
      from_charset_(std::move(from_charset)) {}

Converter::~Converter() {
  if (state_ == State::kOpen) {
    g_iconv_close(converter_);
  }
}

bool Converter::Convert(const std::string& in, std::string* out) {
  if (state_ == State::kUnopened) {
    converter_ = g_iconv_open(to_charset_.c_str(), from_charset_.c_str());
    state_ = converter_ != reinterpret_cast<GIConv>(-1) ? State::kOpen
                                                        : State::kUnsupported;
  }
  if (state_ != State::kOpen) {
    return false;
  }
  // A failed conversion can leave a stateful converter mid-sequence.
  g_iconv(converter_, nullptr, nullptr, nullptr, nullptr);
  g_autofree gchar* converted =
      g_convert_with_iconv(in.data(), static_cast<gssize>(in.size()),
                           converter_, nullptr, nullptr, nullptr);
  if (converted == nullptr) {
    return false;
  }
  out->assign(converted);
  return true;
}

// ---------------------------------------------------------------------------
// Dictionary
// ---------------------------------------------------------------------------

std::unique_ptr<Dictionary> Dictionary::Load(const HelperLaunch& launch,
                                             const std::string& base_path) {
  PairFiles files = PairFiles::Open(base_path);
  const bool keys_utf8 = SuggestionKeysAreUtf8(files.affix_fd());
  std::string encoding;
  std::unique_ptr<HelperPool> helpers =
      HelperPool::Start(launch, std::move(files), &encoding);
  if (helpers == nullptr) {
    // Hunspell could not be built on the files (an affix line of two billion
    // rules asks for more memory than a helper may have), or no helper ran.
    return nullptr;
  }
  auto dictionary = std::unique_ptr<Dictionary>(
      new Dictionary(std::move(helpers), std::move(encoding)));
  dictionary->suggests_ = !dictionary->is_utf8_ || keys_utf8
                              ? Suggestions::kAsk
                              : Suggestions::kNever;
  return dictionary;
}

Dictionary::Dictionary(std::unique_ptr<HelperPool> helpers,
                       std::string encoding)
    : helpers_(std::move(helpers)),
      encoding_(std::move(encoding)),
      is_utf8_(g_ascii_strcasecmp(encoding_.c_str(), "UTF-8") == 0 ||
               g_ascii_strcasecmp(encoding_.c_str(), "UTF8") == 0),
      to_dictionary_(encoding_, "UTF-8"),
      from_dictionary_("UTF-8", encoding_) {}

Dictionary::~Dictionary() = default;

const WordVerdict* Dictionary::Find(std::string_view word) {
  NormaliseApostrophes(word, &word_);
  if (word_.size() <= VerdictMemo::kMaxWordBytes) {
    if (const WordVerdict* known = memo_.Find(word_)) {
      return known;
    }
  }
  if (unremembered_.empty()) {
    return nullptr;
  }
  const auto found = unremembered_.find(word_);
  return found != unremembered_.end() ? &found->second : nullptr;
}

void Dictionary::Queue() {
  if (queue_.empty()) {
    // A new batch: the words of the one before have all been found again.
    unremembered_.clear();
  }
  const auto inserted = queue_index_.emplace(word_, queue_.size());
  if (inserted.second) {
    queue_.push_back(&inserted.first->first);
  }
}

void Dictionary::EndRequest() {
  unremembered_.clear();
}

// Keeps `verdict` for `word`: in the memo, or for this request only when
// the memo does not keep such a word or no helper could give the verdict.
void Dictionary::Store(const std::string& word,
                       bool answered,
                       WordVerdict verdict) {
  if (!answered) {
    // Neither reported nor remembered: a later request asks again.
    unremembered_[word] = WordVerdict{Verdict::kNotTested, {}};
    ++unanswered_;
  } else if (word.size() > VerdictMemo::kMaxWordBytes) {
    unremembered_[word] = std::move(verdict);
  } else {
    memo_.Remember(word, std::move(verdict));
  }
}

void Dictionary::Resolve() {
  if (queue_.empty()) {
    return;
  }
  const size_t count = queue_.size();
  std::vector<WordVerdict> verdicts(count);
  std::vector<bool> answered(count, true);

  // What goes to the helpers, in the dictionary's character set.
  std::vector<std::string> to_spell;
  std::vector<size_t> spelled;
  for (size_t i = 0; i < count; ++i) {
    const std::string* candidate = queue_[i];
    if (!is_utf8_) {
      if (!to_dictionary_.Convert(*candidate, &converted_)) {
        verdicts[i].verdict = Verdict::kNotTested;
        continue;
      }
      candidate = &converted_;
    }
    if (candidate->size() > spelling_helper::kMaxWordBytes) {
      // Hunspell rejects such a word and has nothing to offer for it.
      verdicts[i].verdict = Verdict::kMisspelled;
      continue;
    }
    to_spell.push_back(*candidate);
    spelled.push_back(i);
  }

  std::vector<HelperPool::SpellAnswer> spell_answers;
  helpers_->Spell(to_spell, &spell_answers);
  std::vector<std::string> to_suggest;
  std::vector<size_t> suggested;
  for (size_t j = 0; j < spelled.size(); ++j) {
    const size_t i = spelled[j];
    switch (spell_answers[j].outcome) {
      case HelperPool::Outcome::kUnanswered:
        answered[i] = false;
        break;
      case HelperPool::Outcome::kFailed:
        // The word kills Hunspell: dropped, and not tested again while it
        // is remembered.
        verdicts[i].verdict = Verdict::kNotTested;
        break;
      case HelperPool::Outcome::kAnswered:
        if (spell_answers[j].accepted) {
          verdicts[i].verdict = Verdict::kAccepted;
        } else {
          verdicts[i].verdict = Verdict::kMisspelled;
          if (suggests_ == Suggestions::kAsk) {
            to_suggest.push_back(std::move(to_spell[j]));
            suggested.push_back(i);
          }
        }
        break;
    }
  }

  std::vector<HelperPool::SuggestAnswer> suggest_answers;
  helpers_->Suggest(to_suggest, &suggest_answers);
  for (size_t j = 0; j < suggested.size(); ++j) {
    const size_t i = suggested[j];
    HelperPool::SuggestAnswer& answer = suggest_answers[j];
    if (answer.outcome == HelperPool::Outcome::kUnanswered) {
      answered[i] = false;
      continue;
    }
    // A word whose suggestion search kills Hunspell is reported without
    // suggestions.
    std::vector<std::string>& kept = verdicts[i].suggestions;
    for (std::string& suggestion : answer.suggestions) {
      if (is_utf8_) {
        kept.push_back(std::move(suggestion));
      } else if (from_dictionary_.Convert(suggestion, &converted_)) {
        kept.push_back(converted_);
      }
    }
    kept.shrink_to_fit();
  }

  for (size_t i = 0; i < count; ++i) {
    Store(*queue_[i], answered[i], std::move(verdicts[i]));
  }
  queue_.clear();
  queue_index_.clear();
}

const WordVerdict& Dictionary::Test(std::string_view word) {
  if (const WordVerdict* known = Find(word)) {
    return *known;
  }
  Queue();
  Resolve();
  return *Find(word);
}

}  // namespace spell_check
