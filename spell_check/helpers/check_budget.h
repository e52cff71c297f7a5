// What the words of one check may cost beyond Hunspell's work, whichever
// helpers of the pair work on them: time a helper with work spends blocked,
// loads of replacements beyond a multiple of the pair's first load, and
// words that take far more processor time than Hunspell's own limits allow.
// Once it is spent, or the check has lost too many helpers, the check's
// other words are given up.
//
// A check is a value: whoever starts one opens its budget
// (HelperPool::OpenCheck), hands it to every batch of the check, and lets it
// go when the check ends. Pure: the charges are handed in, so that every
// account can be tested without a process. Used by one thread at a time
// (the one that runs the check); nothing blocks.
#ifndef SPELL_CHECK_HELPERS_CHECK_BUDGET_H_
#define SPELL_CHECK_HELPERS_CHECK_BUDGET_H_

#include <cstddef>
#include <cstdint>

#include "spell_check/helpers/helper_launch.h"

namespace spell_check {

class CheckBudget {
 public:
  // A check of a pair whose first helper took `first_load_ms` to load, not
  // counting time spent waiting for a processor.
  CheckBudget(const BudgetLimits& limits, int64_t first_load_ms);

  // A batch of `words` of the check begins; the pool has up to `helpers`.
  void AddWords(size_t words, int helpers);

  // A helper with work was blocked for `ns`.
  void ChargeBlocked(int64_t ns);
  // A loading helper was blocked for `blocked_ns` of an interval of which it
  // spent `loading_ns` not waiting for a processor, and has so far loaded
  // for `loaded_ns` (that interval included).
  void ChargeLoading(int64_t blocked_ns, int64_t loading_ns, int64_t loaded_ns);
  // A word has taken `cpu_ns` so far, of which `*charged_ns` has been
  // charged already; updates `*charged_ns`.
  void ChargeWord(int64_t cpu_ns, int64_t* charged_ns);
  // A helper was lost during the check.
  void HelperLost() { ++losses_; }

  // Whether the check has used up its budget.
  bool spent() const { return charged_ns_ >= allowance_ns_; }
  // Whether the check has lost helpers too often to go on.
  bool too_many_losses() const { return losses_ > limits_.losses; }

  int64_t charged_ns() const { return charged_ns_; }
  int64_t allowance_ns() const { return allowance_ns_; }

 private:
  BudgetLimits limits_;
  int64_t first_load_ms_;
  size_t words_ = 0;
  int64_t allowance_ns_;
  int64_t charged_ns_ = 0;
  int losses_ = 0;
};

}  // namespace spell_check

#endif  // SPELL_CHECK_HELPERS_CHECK_BUDGET_H_
