// The account of one check's budget.

#include "spell_check/helpers/check_budget.h"

#include <algorithm>

namespace spell_check {
namespace {

constexpr int64_t kNsPerMs = 1000 * 1000;

}  // namespace

CheckBudget::CheckBudget(const BudgetLimits& limits)
    : limits_(limits), allowance_ns_(limits.floor_ms * kNsPerMs) {}

void CheckBudget::AddWork(size_t spell_tests, size_t searches) {
  work_ms_ += static_cast<int64_t>(spell_tests) * limits_.per_word_ms +
              static_cast<int64_t>(searches) * limits_.per_search_ms;
  // Work accumulates over the check's batches, and the allowance is the larger of floor and total:
  // floor 100 ms plus three searches at 50 ms gives 150,000,000 ns.
  allowance_ns_ = std::max(limits_.floor_ms, work_ms_) * kNsPerMs;
}

void CheckBudget::Charge(int64_t ns) {
  // Zero or negative charges are ignored, so charged_ns_ never falls.
  if (ns > 0) {
    charged_ns_ += ns;
  }
}

}  // namespace spell_check
