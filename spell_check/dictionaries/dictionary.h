// One loaded dictionary, and what it remembers of the words it has tested.
//
// The Dart side sends the whole text again after every edit, so nearly every
// word of a request was tested in the one before. A dictionary keeps each
// word's verdict (accepted, misspelled with its suggestions as they go into
// the reply, or not representable in the dictionary's character set) in a
// bounded memo, and tests and suggests a word at most once while its verdict
// is remembered. A reply is the same with or without the memo, except that a
// remembered word's suggestions no longer vary with Hunspell's time limits.
#ifndef SPELL_CHECK_DICTIONARIES_DICTIONARY_H_
#define SPELL_CHECK_DICTIONARIES_DICTIONARY_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "spell_check/helpers/check_budget.h"

namespace spell_check {

class HelperPool;

enum class Verdict : uint8_t {
  kAccepted,
  kMisspelled,
  // The word cannot be put into the dictionary's character set (the helper
  // says so), or kills Hunspell; it is neither tested nor reported.
  kNotTested,
};

struct WordVerdict {
  Verdict verdict = Verdict::kAccepted;
  // For a misspelled word: at most five replacements in UTF-8, in Hunspell's
  // order, those of Hunspell's first five that the helper could give in
  // UTF-8; later ones never take the place of one left out.
  std::vector<std::string> suggestions;
};

// Word verdicts, keyed by the word as it is tested (after the apostrophe
// replacement), in two generations: words are added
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

// One dictionary pair loaded into Hunspell, which runs in helpers of its
// own (HelperPool). Language tags that resolve to the same files share one
// Dictionary, and so its memo.
//
// Words are tested in batches: a check looks each word up (Find), queues
// those the memo does not know (Queue), and has them all tested together
// (Resolve), suggestions included; then every word it queued is found. The
// check is a value (Check) that whoever starts it opens (OpenCheck) and
// hands to every Find, Queue and Resolve of it; the check is over when the
// value goes.
//
// A dictionary belongs to one thread (the service's worker). Resolve and
// Test block while the helpers work; the rest never blocks.
class Dictionary {
 public:
  // A dictionary served by `helpers`, which have loaded its pair (Hunspell
  // keeps whatever it could read, so even unreadable files give one).
  // Returns: the dictionary, or null when `helpers` is null: no helper could
  // be started or load the pair at all (Hunspell ran out of memory on the
  // files, say).
  static std::unique_ptr<Dictionary> Create(
      std::unique_ptr<HelperPool> helpers);

  ~Dictionary();
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;

  // One check with this dictionary, from its first batch to its end: its
  // budget (HelperPool::OpenCheck), which every batch of it shares, and the
  // verdicts that only its batch at work needs, of words the memo does not
  // keep. Both go with it.
  class Check {
   public:
    Check(Check&&) = default;
    Check& operator=(Check&&) = default;

   private:
    friend class Dictionary;
    explicit Check(CheckBudget budget) : budget_(budget) {}

    CheckBudget budget_;
    std::unordered_map<std::string, WordVerdict> unremembered_;
  };

  // Returns: a check that begins.
  Check OpenCheck();

  // Looks `word` (valid UTF-8, as it stands in the text) up among the
  // verdicts known: the memo's, and those of `check`'s batch that were not
  // remembered. Returns: the verdict, valid until the next call of Find,
  // Resolve or Test; null when the word must be tested.
  const WordVerdict* Find(const Check& check, std::string_view word);

  // Queues `word` (as it stands in the text), which Find did not know, for
  // the next Resolve of `check`; a word already queued is queued once.
  void Queue(Check& check, std::string_view word);

  // Tests the queued words, a batch of `check`, asks for suggestions for
  // those misspelled, and remembers the verdicts, so that Find knows every
  // one of them until the next Queue after this (words the memo does not
  // keep: too long, or that no helper could test, which are then neither
  // reported nor remembered).
  void Resolve(Check& check);

  // How many times so far Resolve left a word that no helper could test
  // (asked again by a later check): a check that met one is not a base for
  // the next.
  size_t unanswered() const { return unanswered_; }

  // One word, a check of its own: Find, or else Queue, Resolve and Find.
  // Returns: the verdict, valid until the next call.
  const WordVerdict& Test(std::string_view word);

  const VerdictMemo& memo() const { return memo_; }

  // When the helpers at rest are next to be looked at, on their pool's
  // clock in milliseconds (HelperPool::NextWatchMs); INT64_MAX for never.
  int64_t NextWatchMs() const;
  // Looks them over once that time has come.
  void WatchIdleHelpers();

 private:
  explicit Dictionary(std::unique_ptr<HelperPool> helpers);

  void Store(Check& check,
             const std::string& word,
             bool answered,
             WordVerdict verdict);

  std::unique_ptr<HelperPool> helpers_;
  // The check of the last Test, which the verdict it gave may point into.
  std::unique_ptr<Check> test_check_;
  VerdictMemo memo_;
  // Words waiting for Resolve, in the order queued; keys of queue_index_.
  std::unordered_map<std::string, size_t> queue_index_;
  std::vector<const std::string*> queue_;
  size_t unanswered_ = 0;
  // Buffer reused from word to word.
  std::string word_;
};

}  // namespace spell_check

#endif  // SPELL_CHECK_DICTIONARIES_DICTIONARY_H_
