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

TEST(HandOutTest, SuggestionsGoOneAtATimeLongestFirstSpellTestsAllAtOnce) {
  HandOut suggest(Work::kSuggest, {3, 7, 5, 7, 1}, 0);
  std::vector<size_t> order;
  for (int64_t t = 0; !suggest.done(); t += kMs) {
    const std::vector<size_t> given = suggest.Give(0, t);
    ASSERT_EQ(given.size(), 1u);
    // Nothing more while it works on that one.
    EXPECT_TRUE(suggest.Give(0, t).empty());
    EXPECT_EQ(suggest.Answered(0, t + kMs / 2), given[0]);
    order.push_back(given[0]);
  }
  EXPECT_EQ(order, (std::vector<size_t>{1, 3, 2, 0, 4}));

  HandOut spell(Work::kSpell, std::vector<size_t>(600, 4), 0);
  const std::vector<size_t> first = spell.Give(0, 0);
  ASSERT_EQ(first.size(), HandOut::kSpellWordsAhead);
  EXPECT_EQ(first.front(), 0u);
  EXPECT_EQ(first.back(), HandOut::kSpellWordsAhead - 1);
  // A second helper takes what is left.
  EXPECT_EQ(spell.Give(1, 0).size(), 600 - HandOut::kSpellWordsAhead);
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
    // Three words of which each helper holds one at a time.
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
  HandOut plan(Work::kSuggest, {5, 4, 3}, 0);
  EXPECT_EQ(plan.Give(0, 0), std::vector<size_t>{0});
  EXPECT_EQ(plan.Give(1, 0), std::vector<size_t>{1});
  plan.Gone(0, HandOut::Blame::kItsWord);
  EXPECT_EQ(plan.Give(1, 0), std::vector<size_t>{});
  EXPECT_EQ(plan.Answered(1, kMs), 1u);
  EXPECT_EQ(plan.Give(1, kMs), std::vector<size_t>{0});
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
      {"spell tests never start one", Work::kSpell, 100000, 5 * kMs, 0, 1,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandOut plan(c.work, std::vector<size_t>(c.words + 1, 6), c.seen_cost_us);
    plan.Give(0, 0);  // One word at work since 0.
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
