// The account of one check's budget.

#include "spell_check/helpers/check_budget.h"

#include <algorithm>

namespace spell_check {
namespace {

constexpr int64_t kNsPerMs = 1000 * 1000;

}  // namespace

CheckBudget::CheckBudget(const BudgetLimits& limits, int64_t first_load_ms)
    : limits_(limits),
      first_load_ms_(first_load_ms),
      allowance_ns_(limits.floor_ms * kNsPerMs) {}

void CheckBudget::AddWords(size_t words, int helpers) {
  words_ += words;
  const int64_t shared_ms =
      static_cast<int64_t>(words_) * limits_.per_word_ms / std::max(1, helpers);
  allowance_ns_ = std::max(limits_.floor_ms, shared_ms) * kNsPerMs;
}

void CheckBudget::ChargeBlocked(int64_t ns) {
  if (ns > 0) {
    charged_ns_ += ns;
  }
}

void CheckBudget::ChargeLoading(int64_t blocked_ns,
                                int64_t loading_ns,
                                int64_t loaded_ns) {
  const int64_t free_ns = limits_.load_factor * first_load_ms_ * kNsPerMs;
  const int64_t beyond_ns = std::min(loading_ns, loaded_ns - free_ns);
  charged_ns_ += std::max({int64_t{0}, blocked_ns, beyond_ns});
}

void CheckBudget::ChargeWord(int64_t cpu_ns, int64_t* charged_ns) {
  // All of it once it is beyond what a word may take free, as it goes.
  const int64_t due = cpu_ns > limits_.word_cpu_free_ms * kNsPerMs ? cpu_ns : 0;
  if (due > *charged_ns) {
    charged_ns_ += due - *charged_ns;
  }
  *charged_ns = std::max(*charged_ns, due);
}

}  // namespace spell_check
