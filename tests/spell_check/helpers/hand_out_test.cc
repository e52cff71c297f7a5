// The pool's decisions for one batch, without a process: the order words are
// handed out in, what a helper's end costs which word, and when another
// helper pays, with the clock handed in.
#include "spell_check/helpers/hand_out.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using spell_check::HandOut;
using Outcome = HandOut::Outcome;
using Work = HandOut::Work;

constexpr int64_t kMs = 1000;

TEST(HandOutTest, SuggestionsGoOneABatchLongestFirstSpellTestsManyABatch) {
  // One helper: the word it works on and the next, queued behind it.
  HandOut suggest(Work::kSuggest, {3, 7, 5, 7, 1}, 0);
  EXPECT_EQ(suggest.Give(0, 0), (std::vector<size_t>{1, 3}));
  EXPECT_EQ(suggest.batches(0), 2u);
  // Nothing more while it holds two.
  EXPECT_TRUE(suggest.Give(0, 0).empty());
  std::vector<size_t> order;
  std::vector<size_t> given;
  for (int64_t t = kMs; !suggest.done(); t += kMs) {
    order.push_back(suggest.Answered(0, t));
    const std::vector<size_t> next = suggest.Give(0, t);
    ASSERT_LE(next.size(), 1u);
    given.insert(given.end(), next.begin(), next.end());
  }
  EXPECT_EQ(order, (std::vector<size_t>{1, 3, 2, 0, 4}));
  EXPECT_EQ(given, (std::vector<size_t>{2, 0, 4}));

  // Spell tests: a few words in each of the first two batches, then many.
  constexpr size_t kFirst = HandOut::kFirstSpellBatchWords;
  constexpr size_t kMany = HandOut::kSpellBatchWords;
  HandOut spell(Work::kSpell, std::vector<size_t>(1000, 4), 0);
  const std::vector<size_t> first = spell.Give(0, 0);
  ASSERT_EQ(first.size(), 2 * kFirst);
  EXPECT_EQ(first.front(), 0u);
  EXPECT_EQ(first.back(), 2 * kFirst - 1);
  // The next batch goes once the first is answered whole, before the
  // second's answers are read.
  for (size_t i = 0; i + 1 < kFirst; ++i) {
    spell.Answered(0, 0);
  }
  EXPECT_TRUE(spell.Give(0, 0).empty());
  spell.Answered(0, 0);
  EXPECT_EQ(spell.batches(0), 1u);
  const std::vector<size_t> third = spell.Give(0, 0);
  ASSERT_EQ(third.size(), kMany);
  EXPECT_EQ(third.front(), 2 * kFirst);
  // A second helper takes two batches, and a third what is left.
  EXPECT_EQ(spell.Give(1, 0).size(), 2 * kMany);
  EXPECT_EQ(spell.Give(2, 0).size(), 1000 - 2 * kFirst - 3 * kMany);

  // A later batch of a check whose spell tests were quick starts with many.
  HandOut later(Work::kSpell, std::vector<size_t>(1000, 4), 0);
  later.SpellTestsAreQuick();
  EXPECT_EQ(later.Give(0, 0).size(), 2 * kMany);
}

// Spell tests that take long, as a hostile dictionary's can, go out a word
// at a time once one has been slow, and make other helpers pay, so that no
// helper holds the check's words.
TEST(HandOutTest, SlowSpellTestsGoAWordAtATimeAndAreShared) {
  constexpr int64_t kStartUs = 10 * kMs;
  constexpr int64_t kSlowUs = HandOut::kSlowSpellTestMs * kMs;
  HandOut spell(Work::kSpell, std::vector<size_t>(100, 4), 0);
  ASSERT_EQ(spell.Give(0, 0).size(), 2 * HandOut::kFirstSpellBatchWords);
  EXPECT_FALSE(spell.Shareable());
  EXPECT_FALSE(spell.ExtraHelperPays(1, kStartUs, kSlowUs));
  spell.SpellTestsAreSlow();
  EXPECT_TRUE(spell.ExtraHelperPays(1, kStartUs, kSlowUs));
  // One word, and the next only once it is answered.
  EXPECT_EQ(spell.Give(1, kSlowUs).size(), 1u);
  EXPECT_TRUE(spell.Give(1, kSlowUs).empty());
  spell.Answered(0, kSlowUs + kMs);
  spell.Answered(1, kSlowUs + kMs);
  EXPECT_EQ(spell.Give(1, kSlowUs + kMs).size(), 1u);
}

TEST(HandOutTest, TheLastWordsGoToWhicheverHelperIsFreeFirst) {
  HandOut plan(Work::kSuggest, {6, 5, 4, 3}, 0);
  EXPECT_EQ(plan.Give(0, 0), (std::vector<size_t>{0, 1}));
  // Two words wait for two helpers at work: one of them is the second's
  // first, the other for whoever is free first.
  EXPECT_EQ(plan.Give(1, 0), std::vector<size_t>{2});
  EXPECT_EQ(plan.Answered(0, kMs), 0u);
  EXPECT_TRUE(plan.Give(0, kMs).empty());  // It still has word 1 to do.
  EXPECT_EQ(plan.Answered(1, kMs), 2u);
  EXPECT_EQ(plan.Give(1, kMs), std::vector<size_t>{3});
}

// What one helper's end costs, in a table of event sequences.
TEST(HandOutTest, AHelpersEndStrikesTheWordItWorkedOn) {
  enum Step { kGive0, kGive1, kAnswer0, kGone0, kGoneLast0, kGone0Loading };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<Outcome> outcomes;  // of the three words
  };
  const Case cases[] = {
      {"one end: asked again and answered",
       {kGive0, kGoneLast0, kGive0, kAnswer0, kGive0, kAnswer0, kGive0,
        kAnswer0},
       {Outcome::kAnswered, Outcome::kAnswered, Outcome::kAnswered}},
      {"two ends on the same word: given up, the others answered",
       {kGive0, kGoneLast0, kGive0, kGoneLast0, kGive0, kAnswer0, kGive0,
        kAnswer0},
       {Outcome::kFailed, Outcome::kAnswered, Outcome::kAnswered}},
      {"ends while loading cost nothing",
       {kGone0Loading, kGone0Loading, kGone0Loading, kGive0, kAnswer0, kGive0,
        kAnswer0, kGive0, kAnswer0},
       {Outcome::kAnswered, Outcome::kAnswered, Outcome::kAnswered}},
      {"the last helper ending with nothing held blames the next word",
       {kGoneLast0, kGoneLast0},
       {Outcome::kFailed, Outcome::kUnanswered, Outcome::kUnanswered}},
      {"another helper ending with nothing held blames no word",
       {kGive1, kGone0, kGone0, kAnswer0},
       {Outcome::kUnanswered, Outcome::kUnanswered, Outcome::kUnanswered}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Three words, of which a helper holds two: one at work, one queued.
    HandOut plan(Work::kSuggest, {5, 4, 3}, 0);
    for (Step step : c.steps) {
      switch (step) {
        case kGive0:
          plan.Give(0, 0);
          break;
        case kGive1:
          plan.Give(1, 0);
          break;
        case kAnswer0:
          if (plan.held(0) > 0) {
            plan.Answered(0, kMs);
          }
          break;
        case kGone0:
          plan.Gone(0, HandOut::Blame::kItsWord);
          break;
        case kGoneLast0:
          plan.Gone(0, HandOut::Blame::kItsWordOrTheNext);
          break;
        case kGone0Loading:
          plan.Gone(0, HandOut::Blame::kNoWord);
          break;
      }
    }
    for (size_t word = 0; word < c.outcomes.size(); ++word) {
      SCOPED_TRACE(word);
      EXPECT_EQ(plan.outcome(word), c.outcomes[word]);
    }
  }
}

TEST(HandOutTest, WordsOfAHelperThatEndsAreHandedOutFirst) {
  HandOut plan(Work::kSuggest, {5, 4, 3, 2, 1}, 0);
  EXPECT_EQ(plan.Give(0, 0), (std::vector<size_t>{0, 1}));
  EXPECT_EQ(plan.Give(1, 0), (std::vector<size_t>{2, 3}));
  plan.Gone(0, HandOut::Blame::kItsWord);
  // Both of its batches come back before word 4, in their order.
  EXPECT_EQ(plan.Give(1, 0), std::vector<size_t>{});
  EXPECT_EQ(plan.Answered(1, kMs), 2u);
  EXPECT_EQ(plan.Give(1, kMs), std::vector<size_t>{0});
  EXPECT_EQ(plan.Answered(1, kMs), 3u);
  EXPECT_EQ(plan.Give(1, kMs), std::vector<size_t>{1});
}

// Helpers that each take two batches of spell tests and end after
// answering some of them, one after the other: which word each end
// strikes, and what the next helper is given.
TEST(HandOutTest, AHelperThatHoldsTwoBatchesIsBlamedForTheWordAtWork) {
  constexpr size_t kWords = 600;
  // The first helper holds two batches of 4 words; the next holds two of
  // 256, unless an end while it held several makes them go one at a time.
  constexpr size_t kFirst = HandOut::kFirstSpellBatchWords;
  constexpr size_t kSecondHolds = 2 * HandOut::kSpellBatchWords;
  using Blame = HandOut::Blame;
  struct Case {
    const char* name;
    // For each helper in turn: the words it answers before it ends.
    std::vector<size_t> answered;
    // What the next helper is then given: its first word and how many.
    size_t next_first;
    size_t next_count;
    // The words given up.
    std::vector<size_t> failed;
    Blame blame = Blame::kItsWord;
  };
  const Case cases[] = {
      {"ends in its first batch: both batches asked again, one at a time",
       {2},
       2,
       1,
       {}},
      {"ends at the first word of its second batch", {kFirst}, kFirst, 1, {}},
      {"ends at its last word", {7}, 7, kSecondHolds, {}},
      {"two ends on the same word give it up", {5, 0}, 6, 1, {5}},
      {"a second end after the word was answered strikes none",
       {5, 1},
       6,
       1,
       {}},
      {"ends twice on its first word", {0, 0}, 1, 1, {0}},
      {"a word that cost more than any may is given up at its first end if "
       "it was the only one held",
       {7},
       8,
       kSecondHolds,
       {7},
       Blame::kItsWordAlone},
      {"held with others, it takes one strike",
       {5},
       5,
       1,
       {},
       Blame::kItsWordAlone},
      {"then, alone, it is given up",
       {5, 0},
       6,
       1,
       {5},
       Blame::kItsWordAlone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandOut plan(Work::kSpell, std::vector<size_t>(kWords, 4), 0);
    int helper = 0;
    for (size_t answers : c.answered) {
      const std::vector<size_t> given = plan.Give(helper, 0);
      ASSERT_GE(given.size(), answers);
      for (size_t i = 0; i < answers; ++i) {
        EXPECT_EQ(plan.Answered(helper, kMs), given[i]);
      }
      plan.Gone(helper, c.blame);
      ++helper;
    }
    const std::vector<size_t> next = plan.Give(helper, 0);
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(next.front(), c.next_first);
    EXPECT_EQ(next.size(), c.next_count);
    // Then every word is answered, or given up.
    for (size_t left = next.size(); left > 0; --left) {
      plan.Answered(helper, kMs);
      if (plan.held(helper) == 0) {
        left += plan.Give(helper, kMs).size();
      }
    }
    EXPECT_TRUE(plan.done());
    std::vector<size_t> failed;
    for (size_t word = 0; word < kWords; ++word) {
      if (plan.outcome(word) == Outcome::kFailed) {
        failed.push_back(word);
      } else {
        EXPECT_EQ(plan.outcome(word), Outcome::kAnswered) << word;
      }
    }
    EXPECT_EQ(failed, c.failed);
  }
}

TEST(HandOutTest, AnotherHelperPaysWhenTheWorkLeftIsWorthTwoStarts) {
  struct Case {
    const char* name;
    Work work;
    size_t words;
    int64_t seen_cost_us;  // from earlier batches
    int64_t at_work_us;    // how long the word at work has taken so far
    size_t helpers;
    bool pays;
    // Whether a spell test has been slow.
    bool slow = false;
  };
  // Starting a helper costs 50 ms here.
  constexpr int64_t kStartUs = 50 * kMs;
  const Case cases[] = {
      {"nothing known, the first word just begun", Work::kSuggest, 20, 0, 0, 1,
       false},
      {"the first word at work for long enough", Work::kSuggest, 20, 0,
       20 * kMs, 1, true},
      {"a known cost, much left", Work::kSuggest, 100, 5 * kMs, 0, 1, true},
      {"a known cost, little left", Work::kSuggest, 10, 5 * kMs, 0, 1, false},
      {"shared among more helpers it pays less", Work::kSuggest, 40, 5 * kMs, 0,
       3, false},
      {"quick spell tests never start one", Work::kSpell, 100000, 5 * kMs,
       400 * kMs, 1, false},
      {"once one has been slow, they do", Work::kSpell, 100, 0, 400 * kMs, 1,
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandOut plan(c.work, std::vector<size_t>(c.words + 1, 6), c.seen_cost_us);
    plan.Give(0, 0);  // One word at work since 0.
    if (c.slow) {
      plan.SpellTestsAreSlow();
    }
    EXPECT_EQ(plan.ExtraHelperPays(c.helpers, kStartUs, c.at_work_us), c.pays);
  }
}

TEST(HandOutTest, TheCostOfASearchIsARunningAverage) {
  HandOut plan(Work::kSuggest, {5, 5, 5}, 0);
  plan.Give(0, 0);
  plan.Answered(0, 8 * kMs);
  EXPECT_EQ(plan.cost_us(), 8 * kMs);
  plan.Give(0, 8 * kMs);
  plan.Answered(0, 12 * kMs);
  EXPECT_EQ(plan.cost_us(), 7 * kMs);
}

}  // namespace
