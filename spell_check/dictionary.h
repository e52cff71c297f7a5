// One loaded dictionary, and what it remembers of the words it has tested.
//
// The Dart side sends the whole text again after every edit, so nearly every
// word of a request was tested in the one before. A dictionary keeps each
// word's verdict (accepted, misspelled with its suggestions as they go into
// the reply, or not representable in the dictionary's character set) in a
// bounded memo, and tests and suggests a word at most once while its verdict
// is remembered. A reply is the same with or without the memo, except that a
// remembered word's suggestions no longer vary with Hunspell's time limits.
#ifndef SPELL_CHECK_DICTIONARY_H_
#define SPELL_CHECK_DICTIONARY_H_

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "spell_check/helper_pool.h"

namespace spell_check {

enum class Verdict : uint8_t {
  kAccepted,
  kMisspelled,
  // The word cannot be put into the dictionary's character set; it is
  // neither tested nor reported.
  kNotTested,
};

struct WordVerdict {
  Verdict verdict = Verdict::kAccepted;
  // For a misspelled word: at most five replacements in UTF-8, in Hunspell's
  // order, those of Hunspell's first five that are valid UTF-8 after
  // conversion; later ones never take the place of one left out.
  std::vector<std::string> suggestions;
};

// Word verdicts, keyed by the word as it is tested (after the apostrophe
// replacement, before any conversion), in two generations: words are added
// to the newer one, a word found in the older one moves to the newer, and
// when the newer one is full the older is dropped and the newer takes its
// place. So the words of the text being edited stay, however many other
// words pass through, and both generations together stay within the caps.
class VerdictMemo {
 public:
  // Caps on what one dictionary remembers, both generations together. The
  // byte count is an estimate of the heap the entries hold: nodes, keys,
  // suggestion strings and bucket slots.
  static constexpr size_t kMaxEntries = 65536;
  static constexpr size_t kMaxBytes = 16 * 1024 * 1024;
  // Longer words are tested every time rather than remembered, so that a few
  // pasted blobs cannot push the words in use out of the memo.
  static constexpr size_t kMaxWordBytes = 256;

  // Returns: the verdict remembered for `word`, or null. Valid until the next
  // call of Remember(). A hit in the newer generation allocates nothing.
  const WordVerdict* Find(const std::string& word);

  // Remembers `verdict` for `word`, which Find() did not know.
  // Returns: the remembered verdict, valid until the next call of Remember().
  const WordVerdict& Remember(const std::string& word, WordVerdict verdict);

  size_t entries() const { return newer_.size() + older_.size(); }
  size_t bytes() const { return newer_bytes_ + older_bytes_; }

 private:
  using Generation = std::unordered_map<std::string, WordVerdict>;

  static size_t EntryBytes(const std::string& word, const WordVerdict& verdict);

  Generation newer_;
  Generation older_;
  size_t newer_bytes_ = 0;
  size_t older_bytes_ = 0;
};

// Converts whole strings from one character set to another, as g_convert
// does, with a converter opened once, on first use: opening one costs more
// than converting a word.
class Converter {
 public:
  Converter(std::string to_charset, std::string from_charset);
  ~Converter();
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts `in` and sets `out` to the result up to its first NUL.
  // Returns: false when `in` holds a character that the target cannot hold,
  // or when the conversion between the two character sets is not supported.
  bool Convert(const std::string& in, std::string* out);

 private:
  enum class State { kUnopened, kOpen, kUnsupported };

  std::string to_charset_;
  std::string from_charset_;
  GIConv converter_ = reinterpret_cast<GIConv>(-1);
  State state_ = State::kUnopened;
};

// One dictionary pair loaded into Hunspell, which runs in helpers of its
// own (HelperPool). Language tags that resolve to the same files share one
// Dictionary, and so its memo.
//
// Words are tested in batches: a request looks each word up (Find), queues
// those the memo does not know (Queue), and has them all tested together
// (Resolve), suggestions included; then every word it queued is found.
class Dictionary {
 public:
  // Opens `base_path`.aff and `base_path`.dic and starts a helper that loads
  // them. Hunspell keeps whatever it could read, so this gives a dictionary
  // even for unreadable files.
  // Returns: the dictionary, or null when no helper could be started or load
  // the pair at all (Hunspell ran out of memory on the files, say).
  static std::unique_ptr<Dictionary> Load(const HelperLaunch& launch,
                                          const std::string& base_path);

  ~Dictionary();
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;

  // Looks `word` (valid UTF-8, as it stands in the text) up among the
  // verdicts known: the memo's, and those of the request that were not
  // remembered. Returns: the verdict, valid until the next call of Find,
  // Resolve or Test; null when the word must be tested.
  const WordVerdict* Find(std::string_view word);

  // Queues the word of the last Find, which did not know it, for Resolve; a
  // word already queued is queued once.
  void Queue();
  size_t queued() const { return queue_.size(); }

  // Tests the queued words, asks for suggestions for those misspelled, and
  // remembers the verdicts, so that Find knows every one of them until the
  // next Queue after this (words the memo does not keep: too long, or that
  // no helper could test, which are then neither reported nor remembered).
  void Resolve();

  // Forgets the verdicts that only the current request needed.
  void EndRequest();

  // How many times so far Resolve left a word that no helper could test
  // (asked again by a later request): a check that met one is not a base
  // for the next.
  size_t unanswered() const { return unanswered_; }

  // One word: Find, or else Queue, Resolve and Find.
  // Returns: the verdict, valid until the next call.
  const WordVerdict& Test(std::string_view word);

  // Character set of the dictionary's words, as its affix file names it.
  const std::string& encoding() const { return encoding_; }
  // Words and suggestions pass without conversion.
  bool is_utf8() const { return is_utf8_; }
  const VerdictMemo& memo() const { return memo_; }
  // The helpers at work for this dictionary, for tests.
  const HelperPool& helpers() const { return *helpers_; }

 private:
  Dictionary(std::unique_ptr<HelperPool> helpers, std::string encoding);

  void Store(const std::string& word, bool answered, WordVerdict verdict);

  // Whether Hunspell may be asked for suggestions: not for a UTF-8
  // dictionary whose affix file would make suggest() read out of bounds.
  // Its misspelled words are reported without suggestions.
  enum class Suggestions { kAsk, kNever };

  std::unique_ptr<HelperPool> helpers_;
  std::string encoding_;
  bool is_utf8_;
  Suggestions suggests_ = Suggestions::kAsk;
  Converter to_dictionary_;
  Converter from_dictionary_;
  VerdictMemo memo_;
  // Words waiting for Resolve, in the order queued; keys of queue_index_.
  std::unordered_map<std::string, size_t> queue_index_;
  std::vector<const std::string*> queue_;
  // Verdicts of this request that the memo does not keep.
  std::unordered_map<std::string, WordVerdict> unremembered_;
  size_t unanswered_ = 0;
  // Buffers reused from word to word.
  std::string word_;
  std::string converted_;
};

}  // namespace spell_check

#endif  // SPELL_CHECK_DICTIONARY_H_
