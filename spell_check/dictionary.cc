// A loaded dictionary: Hunspell, the conversions to and from its character
// set, and the memo of word verdicts.

#include "spell_check/dictionary.h"

#include <hunspell.hxx>

#include <algorithm>
#include <exception>
#include <fstream>
#include <utility>

namespace spell_check {
namespace {

constexpr size_t kMaxSuggestions = 5;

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
// 0xFF alone is enough). Returns: false when such a line is found, or when
// the file cannot be read to tell.
bool SuggestionKeysAreUtf8(const std::string& aff_path) {
  std::ifstream aff(aff_path, std::ios::binary);
  if (!aff) {
    return false;
  }
  std::string line;
  while (std::getline(aff, line)) {
    // Hunspell takes any line that begins with these three letters.
    if ((line.compare(0, 3, "TRY") == 0 || line.compare(0, 3, "KEY") == 0) &&
        !g_utf8_validate(line.data(), static_cast<gssize>(line.size()),
                         nullptr)) {
      return false;
    }
  }
  return !aff.bad();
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

std::unique_ptr<Dictionary> Dictionary::Load(const std::string& base_path) {
  const std::string aff_path = base_path + ".aff";
  std::unique_ptr<Hunspell> hunspell;
  try {
    hunspell = std::make_unique<Hunspell>(aff_path.c_str(),
                                          (base_path + ".dic").c_str());
  } catch (const std::exception&) {
    // An affix file can make Hunspell ask for more memory than there is
    // while it loads ("SFX A Y 2000000000" sizes a table of two billion
    // rules): such a pair is no usable dictionary, and the exception must
    // not leave the channel's handler.
    return nullptr;
  }
  const char* encoding = hunspell->get_dic_encoding();
  auto dictionary = std::unique_ptr<Dictionary>(new Dictionary(
      std::move(hunspell), encoding != nullptr ? encoding : "UTF-8"));
  dictionary->suggests_ =
      !dictionary->is_utf8_ || SuggestionKeysAreUtf8(aff_path)
          ? Suggestions::kAsk
          : Suggestions::kNever;
  return dictionary;
}

Dictionary::Dictionary(std::unique_ptr<Hunspell> hunspell, std::string encoding)
    : hunspell_(std::move(hunspell)),
      encoding_(std::move(encoding)),
      is_utf8_(g_ascii_strcasecmp(encoding_.c_str(), "UTF-8") == 0 ||
               g_ascii_strcasecmp(encoding_.c_str(), "UTF8") == 0),
      to_dictionary_(encoding_, "UTF-8"),
      from_dictionary_("UTF-8", encoding_) {}

Dictionary::~Dictionary() = default;

const WordVerdict& Dictionary::Test(std::string_view word) {
  NormaliseApostrophes(word);
  if (word_.size() > VerdictMemo::kMaxWordBytes) {
    TestWithHunspell(&unremembered_);
    return unremembered_;
  }
  if (const WordVerdict* known = memo_.Find(word_)) {
    return *known;
  }
  WordVerdict verdict;
  TestWithHunspell(&verdict);
  return memo_.Remember(word_, std::move(verdict));
}

// Tests word_ with Hunspell and fills in `verdict`.
void Dictionary::TestWithHunspell(WordVerdict* verdict) {
  verdict->suggestions.clear();
  const std::string* candidate = &word_;
  if (!is_utf8_) {
    if (!to_dictionary_.Convert(word_, &converted_)) {
      verdict->verdict = Verdict::kNotTested;
      return;
    }
    candidate = &converted_;
  }
  if (hunspell_->spell(*candidate)) {
    verdict->verdict = Verdict::kAccepted;
    return;
  }

  verdict->verdict = Verdict::kMisspelled;
  if (suggests_ == Suggestions::kNever) {
    return;
  }
  std::vector<std::string> offered = hunspell_->suggest(*candidate);
  const size_t considered = std::min(offered.size(), kMaxSuggestions);
  for (size_t i = 0; i < considered; ++i) {
    std::string& suggestion = offered[i];
    if (is_utf8_) {
      // The channel carries UTF-8 only, and a dictionary's word list need
      // not be what its affix file claims.
      if (g_utf8_validate(suggestion.data(),
                          static_cast<gssize>(suggestion.size()), nullptr)) {
        verdict->suggestions.push_back(std::move(suggestion));
      }
    } else if (from_dictionary_.Convert(suggestion, &converted_)) {
      verdict->suggestions.push_back(converted_);
    }
  }
  verdict->suggestions.shrink_to_fit();
}

// Copies `word` into word_ with every U+2019 replaced by "'", the apostrophe
// that dictionaries spell their words with.
void Dictionary::NormaliseApostrophes(std::string_view word) {
  static constexpr std::string_view kRightSingleQuote = "\xE2\x80\x99";
  word_.clear();
  size_t from = 0;
  for (size_t at = word.find(kRightSingleQuote); at != std::string_view::npos;
       at = word.find(kRightSingleQuote, from)) {
    word_.append(word.data() + from, at - from);
    word_.push_back('\'');
    from = at + kRightSingleQuote.size();
  }
  word_.append(word.data() + from, word.size() - from);
}

}  // namespace spell_check
