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

// A floor of 1 s, or 100 ms a spell test and 300 ms a suggestion search;
// two losses.
BudgetLimits TestLimits() {
  BudgetLimits limits;
  limits.floor_ms = 1000;
  limits.per_word_ms = 100;
  limits.per_search_ms = 300;
  limits.losses = 2;
  return limits;
}

enum class Event {
  // A batch of `a` spell tests and `b` suggestion searches.
  kAddWork,
  // A helper ran or was blocked for `a` ms.
  kCharge,
  kHelperLost,
};

struct Step {
  Event event;
  int64_t a = 0;
  int64_t b = 0;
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
  CheckBudget budget(TestLimits());
  for (size_t i = 0; i < c.steps.size(); ++i) {
    SCOPED_TRACE(i);
    const Step& step = c.steps[i];
    switch (step.event) {
      case Event::kAddWork:
        budget.AddWork(static_cast<size_t>(step.a),
                       static_cast<size_t>(step.b));
        break;
      case Event::kCharge:
        budget.Charge(step.a * kNsPerMs);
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
      {"the allowance: the floor, or the work of all the batches, whatever "
       "the helpers",
       {{E::kAddWork, 8, 0, 0, 1000},
        {E::kAddWork, 12, 0, 0, 2000},
        {E::kAddWork, 0, 5, 0, 3500}}},
      {"spent once the charges reach the allowance; nothing is taken back",
       {{E::kAddWork, 1},
        {E::kCharge, 999, 0, 999},
        {E::kCharge, -5, 0, 999},
        {E::kCharge, 1, 0, 1000, 1000, true}}},
      {"a grown allowance covers what was spent on the batch before",
       {{E::kAddWork, 10},
        {E::kCharge, 1000, 0, 1000, 1000, true},
        {E::kAddWork, 0, 2, 1000, 1600}}},
      {"more losses than the limit are too many",
       {{E::kHelperLost},
        {E::kHelperLost},
        {E::kHelperLost, 0, 0, 0, 1000, false, true}}},
  };
  for (const Case& c : cases) {
    RunCase(c);
  }
}

}  // namespace
