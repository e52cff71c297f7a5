// The budget of one check, without a process: sequences of what the pool
// charges it with, and what it says after each.
#include "spell_check/helpers/check_budget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using spell_check::BudgetLimits;
using spell_check::CheckBudget;

constexpr int64_t kNsPerMs = 1000 * 1000;

// A floor of 1 s or 100 ms a word, words over 500 ms of processor time
// charged whole, loads free up to twice the first (100 ms), two losses.
BudgetLimits TestLimits() {
  BudgetLimits limits;
  limits.floor_ms = 1000;
  limits.per_word_ms = 100;
  limits.word_cpu_free_ms = 500;
  limits.load_factor = 2;
  limits.losses = 2;
  return limits;
}
constexpr int64_t kFirstLoadMs = 100;

enum class Event {
  // A batch of `a` words for `b` helpers.
  kAddWords,
  // Blocked for `a` ms.
  kBlocked,
  // Loading: blocked `a` ms of an interval of `b` ms not waiting for a
  // processor, `c` ms loaded so far.
  kLoading,
  // The word at work has taken `a` ms of processor time so far.
  kWord,
  kHelperLost,
};

struct Step {
  Event event;
  int64_t a = 0;
  int64_t b = 0;
  int64_t c = 0;
  // Afterwards: the charges and the allowance in ms, and the verdicts.
  int64_t charged_ms = 0;
  int64_t allowance_ms = 1000;
  bool spent = false;
  bool too_many_losses = false;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

void RunCase(const Case& c) {
  SCOPED_TRACE(c.name);
  CheckBudget budget(TestLimits(), kFirstLoadMs);
  int64_t word_charged_ns = 0;
  for (size_t i = 0; i < c.steps.size(); ++i) {
    SCOPED_TRACE(i);
    const Step& step = c.steps[i];
    switch (step.event) {
      case Event::kAddWords:
        budget.AddWords(static_cast<size_t>(step.a), static_cast<int>(step.b));
        break;
      case Event::kBlocked:
        budget.ChargeBlocked(step.a * kNsPerMs);
        break;
      case Event::kLoading:
        budget.ChargeLoading(step.a * kNsPerMs, step.b * kNsPerMs,
                             step.c * kNsPerMs);
        break;
      case Event::kWord:
        budget.ChargeWord(step.a * kNsPerMs, &word_charged_ns);
        break;
      case Event::kHelperLost:
        budget.HelperLost();
        break;
    }
    EXPECT_EQ(budget.charged_ns() / kNsPerMs, step.charged_ms);
    EXPECT_EQ(budget.allowance_ns() / kNsPerMs, step.allowance_ms);
    EXPECT_EQ(budget.spent(), step.spent);
    EXPECT_EQ(budget.too_many_losses(), step.too_many_losses);
  }
}

using E = Event;

TEST(CheckBudgetTest, ChargesAgainstTheAllowance) {
  const Case cases[] = {
      {"the allowance: the floor, or the words' share among the helpers",
       {{E::kAddWords, 8, 1, 0, 0, 1000},
        {E::kAddWords, 12, 1, 0, 0, 2000},
        {E::kAddWords, 20, 4, 0, 0, 1000}}},
      {"spent once the charges reach the allowance",
       {{E::kAddWords, 1, 1},
        {E::kBlocked, 999, 0, 0, 999},
        {E::kBlocked, -5, 0, 0, 999},
        {E::kBlocked, 1, 0, 0, 1000, 1000, true}}},
      {"more losses than the limit are too many",
       {{E::kHelperLost},
        {E::kHelperLost},
        {E::kHelperLost, 0, 0, 0, 0, 1000, false, true}}},
      {"a word within the free line costs nothing, then all of it as it goes",
       {{E::kWord, 500},
        {E::kWord, 501, 0, 0, 501},
        {E::kWord, 700, 0, 0, 700},
        {E::kWord, 1000, 0, 0, 1000, 1000, true}}},
      {"a load within twice the first costs its blocked time only",
       {{E::kLoading, 30, 120, 150, 30}, {E::kLoading, 0, 50, 200, 30}}},
      {"a load beyond twice the first costs its loading time from there on",
       {{E::kLoading, 0, 150, 250, 50},
        {E::kLoading, 0, 100, 350, 150},
        {E::kLoading, 20, 10, 360, 170}}},
  };
  for (const Case& c : cases) {
    RunCase(c);
  }
}

}  // namespace
