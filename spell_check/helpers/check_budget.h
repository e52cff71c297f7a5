// What the helpers of one check may spend on it, all of them together:
// every processor second each spends while it loads for the check or holds
// its words, and every second it is blocked meanwhile (neither running nor
// waiting for a processor). Hunspell's own limits (hunspell_clock.cc) keep
// a real word of a real dictionary to a fraction of a second, so a real
// check spends a few per cent of its allowance; what a hostile dictionary,
// a compromised helper or a text can make a check cost ends there. Once it
// is spent, or the check has lost too many helpers, the check's other words
// are given up.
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
  explicit CheckBudget(const BudgetLimits& limits);

  // A batch of the check begins: `spell_tests` words to spell, or
  // `searches` words to search suggestions for.
  void AddWork(size_t spell_tests, size_t searches);

  // A helper working for the check ran, or was blocked, for `ns`.
  void Charge(int64_t ns);
  // A helper was lost during the check.
  void HelperLost() { ++losses_; }

  // Whether the check has used up its allowance.
  bool spent() const { return charged_ns_ >= allowance_ns_; }
  // Whether the check has lost helpers too often to go on.
  bool too_many_losses() const { return losses_ > limits_.losses; }

  int64_t charged_ns() const { return charged_ns_; }
  int64_t allowance_ns() const { return allowance_ns_; }

  // Whether the check's last batch of spell tests was answered in full with
  // none of them slow: what they cost is known, so its next batch needs no
  // small first hand-outs (HandOut::SpellTestsAreQuick). Not a budget
  // matter; it rides with the check because it lasts as long.
  bool spell_tests_quick() const { return spell_tests_quick_; }
  void SpellTestsWere(bool quick) { spell_tests_quick_ = quick; }

 private:
  BudgetLimits limits_;
  // The work asked so far, in milliseconds of allowance.
  int64_t work_ms_ = 0;
  int64_t allowance_ns_;
  int64_t charged_ns_ = 0;
  int losses_ = 0;
  bool spell_tests_quick_ = false;
};

}  // namespace spell_check

#endif  // SPELL_CHECK_HELPERS_CHECK_BUDGET_H_
