// How the words of one batch are shared among the helpers of a pool: which
// word goes to which helper and when, what a helper's end costs the word it
// was working on, and when starting another helper pays. Pure: the caller
// names its helpers with numbers of its own and hands the clock in, so that
// every decision can be tested without a process. Used by one thread at a
// time (the pool's); nothing blocks.
#ifndef SPELL_CHECK_HELPERS_HAND_OUT_H_
#define SPELL_CHECK_HELPERS_HAND_OUT_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "spell_check/protocol/helper_protocol.h"

namespace spell_check {

class HandOut {
 public:
  enum class Work : uint8_t { kSpell, kSuggest };

  enum class Outcome : uint8_t {
    // No helper could be had to ask it.
    kUnanswered,
    kAnswered,
    // It was at work in helpers that ended twice; it is not asked again.
    kFailed,
  };

  // Strikes after which a word is not asked again: the first end may have
  // been the helper's own fault, the second one is the word's.
  static constexpr uint8_t kMaxStrikes = 2;
  // Words are handed out in batches, and a helper holds two: the one it
  // works on and the next, sent before the first one's answers are read, so
  // that it never waits for the pool between them. A spell test costs
  // microseconds, so a batch of them is many words; a suggestion search
  // costs a millisecond to a second and varies tenfold from word to word,
  // so a batch of them is one word.
  static constexpr size_t kSpellBatchWords = spelling_helper::kSpellBatchWords;
  static constexpr size_t kSuggestBatchWords = 1;
  static constexpr size_t kBatchesHeld = spelling_helper::kSpellBatchesHeld;
  // A helper's first batches of spell tests are of this many words, so that
  // no helper holds most of a check's words before its first answers say
  // what they cost; the next are of kSpellBatchWords. Once a spell test has
  // been slow (SpellTestsAreSlow) they go out a word at a time, one held by
  // each helper, and are shared among more helpers as suggestion searches
  // are; so do those that a helper held when it ended.
  static constexpr size_t kFirstSpellBatchWords = 4;
  // A spell test that has taken this long, not counting waits for a
  // processor, is slow: real ones take microseconds.
  static constexpr int64_t kSlowSpellTestMs = 250;
  // Another helper is started when the suggestion work left, shared among
  // the helpers with it, is worth this many times what starting one costs:
  // below that, it would be ready about when the others are done.
  static constexpr int64_t kExtraHelperPaysFactor = 2;

  // `lengths` are the words' byte lengths, in the batch's order;
  // `cost_us` what a suggestion search has cost so far (0: not known).
  // Suggestion searches are handed out longest word first: a search costs
  // more the longer the word, and helpers that end on short words end
  // together.
  HandOut(Work work, const std::vector<size_t>& lengths, int64_t cost_us);

  // Returns: the words to send `helper` now, in order: up to two batches
  // when it holds none, the next when it holds one. A batch behind the one
  // at work is given only while at least as many words wait as there are
  // helpers at work: the last few go to whichever helper is free first, so
  // that all finish together.
  std::vector<size_t> Give(int helper, int64_t now_us);

  // `helper` has answered the oldest word it holds.
  // Returns: that word.
  size_t Answered(int helper, int64_t now_us);

  // Which word a helper's end is held against.
  enum class Blame : uint8_t {
    // None: it ended before it had loaded, so it never got to work.
    kNoWord,
    // The word it was working on, if any.
    kItsWord,
      // The word it was working on or, when it held none, the next word to
    // hand out: the last helper of a pool that ends as soon as it is asked
    // anything ends on that word.
    kItsWordOrTheNext,
    // The word it was working on, which is given up at once (it cost more
    // than any word may) if it was the only one the helper held.
    kItsWordAlone,
  };

  // `helper` is gone: it died, broke the protocol or hung. The word that
  // `blame` names takes a strike (kItsWordAlone: all of them); the
  // helper's other words go back to be handed out first.
  void Gone(int helper, Blame blame);

  // The words not yet answered or given up are given up, unanswered: the
  // batch is over.
  void GiveUpTheRest() { left_ = 0; }

  // A spell test has taken kSlowSpellTestMs.
  void SpellTestsAreSlow() { slow_spell_tests_ = true; }
  // The check's spell tests so far were all quick: the first batches are
  // of kSpellBatchWords too.
  void SpellTestsAreQuick() { spell_batches_ = kBatchesHeld; }
  // Whether a spell test has been slow.
  bool spell_tests_slow() const { return slow_spell_tests_; }

  // Whether the work may be shared among more helpers: suggestion
  // searches, and spell tests once one has been slow.
  bool Shareable() const {
    return work_ == Work::kSuggest || slow_spell_tests_;
  }

  // Whether starting another helper beside `helpers` working ones pays now:
  // for suggestion searches, and for spell tests once one has been slow. A
  // word costs what a suggestion search has cost as last seen, or at least
  // as long as the word a helper works on has taken so far.
  bool ExtraHelperPays(size_t helpers,
                       int64_t start_cost_us,
                       int64_t now_us) const;

  // Every word answered or given up.
  bool done() const { return left_ == 0; }
  // Words not yet handed out.
  size_t waiting() const { return to_send_.size(); }
  // Words `helper` holds.
  size_t held(int helper) const;
  // Batches `helper` holds, partly answered ones included.
  size_t batches(int helper) const;
  Outcome outcome(size_t word) const { return outcomes_[word]; }
  // The running average of a suggestion search's cost.
  int64_t cost_us() const { return cost_us_; }

 private:
  struct Held {
    // In the order sent.
    std::deque<size_t> words;
    // The words of each batch not yet answered, the oldest batch first.
    std::deque<size_t> batches;
    int64_t front_since_us = 0;
  };

  // Helpers that hold words.
  size_t helpers_at_work() const;

  Work work_;
  std::deque<size_t> to_send_;
  std::map<int, Held> held_;
  std::vector<Outcome> outcomes_;
  std::vector<uint8_t> strikes_;
  size_t left_;
  int64_t cost_us_;
  // The batches of spell tests given so far, and whether one has been slow.
  size_t spell_batches_ = 0;
  bool slow_spell_tests_ = false;
  // Spell tests at the front of those to send that a helper held when it
  // ended, to go one at a time.
  size_t suspects_ = 0;
};

}  // namespace spell_check

#endif  // SPELL_CHECK_HELPERS_HAND_OUT_H_
