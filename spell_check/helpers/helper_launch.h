// How the service starts spelling helpers: which program, and the bounds on
// what a helper may do and a check may cost. Plain settings, made on any
// thread and copied to the thread that starts helpers.
#ifndef SPELL_CHECK_HELPERS_HELPER_LAUNCH_H_
#define SPELL_CHECK_HELPERS_HELPER_LAUNCH_H_

#include <string>

#include "spell_check/helpers/helper_health.h"

namespace spell_check {

// Where the helper program is, and the bounds on what a helper may do
// (HelperHealth::Limits says what each means).
struct HelperLaunch {
  // Longest a helper may go without answering a word it holds: twice the
  // processor time a word may take.
  static constexpr int kDefaultSilenceMs = 120000;
  // Longest a helper with work may go without using the processor (it is
  // stopped, or waits for something it will not get).
  static constexpr int kDefaultStallMs = 2000;
  // Most processor time a helper may spend on one word. Hunspell's own
  // limits, which the helper counts in checkpoints (hunspell_clock.cc), end
  // a search well before: the dearest real words seen (fr_FR: capitals,
  // CamelCase names) took up to 9.5 s with every core of the machine
  // shared by four or five processes, 19 s at half that speed.
  static constexpr int kDefaultWordCpuMs = 60000;
  // Longest a helper may take to load its pair: the largest real
  // dictionaries load in about a second.
  static constexpr int kDefaultLoadMs = 30000;

  // A helper beyond the first for a pair ends after this long without work.
  static constexpr int kDefaultExtraIdleMs = 30000;
  // Most helpers for one pair; never more than the processors the process
  // may run on (usable_processors.h).
  static constexpr int kMaxHelpers = 8;

  // Absolute path of the helper program.
  std::string program;
  int silence_ms = kDefaultSilenceMs;
  int stall_ms = kDefaultStallMs;
  int word_cpu_ms = kDefaultWordCpuMs;
  int load_ms = kDefaultLoadMs;
  int extra_idle_ms = kDefaultExtraIdleMs;
  // 0: kMaxHelpers, or the processors the process may run on when there
  // are fewer, as they are when the pool starts.
  int max_helpers = 0;
  // Where the machine's proc and sys file systems are read from to count
  // those processors: "" for the machine's own; tests give a directory of
  // their own.
  std::string system_root;
  // What the words of one check may cost beyond Hunspell's work.
  CheckBudget::Limits budget;

  // The helper shipped beside the running executable, in
  // <executable's directory>/libexec.
  static HelperLaunch Shipped();
};

}  // namespace spell_check

#endif  // SPELL_CHECK_HELPERS_HELPER_LAUNCH_H_
