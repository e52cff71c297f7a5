// How the service starts spelling helpers: which program, and every bound on
// what a helper may do, what a check may cost and how many helpers a pair
// may have. Each bound is a named field with its default beside it; nothing
// else in the service holds one, so a test sets any of them here. Plain
// settings, made on any thread and copied to the thread that starts helpers;
// nothing blocks.
#ifndef SPELL_CHECK_HELPERS_HELPER_LAUNCH_H_
#define SPELL_CHECK_HELPERS_HELPER_LAUNCH_H_

#include <cstdint>
#include <string>

namespace spell_check {

// How many times the processor time of a quiet core's release build a
// helper of this build spends on the same work: a sanitizer build checks
// every allocation Hunspell makes. The bounds on processor time below are
// a release build's, times this.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int64_t kBuildSlowdown = 5;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr int64_t kBuildSlowdown = 5;
#else
inline constexpr int64_t kBuildSlowdown = 1;
#endif
#else
inline constexpr int64_t kBuildSlowdown = 1;
#endif

// What one helper may do (HelperHealth judges it), in milliseconds. Each
// counts time not spent waiting for a processor.
struct HealthLimits {
  // Longest it may take to load its pair: the largest real dictionaries
  // load in about a second.
  int64_t load_ms = 30000;
  // Longest it may go without answering a word it holds, whatever it does
  // meanwhile: twice the processor time a word may take.
  int64_t silence_ms = 6000 * kBuildSlowdown;
  // Longest it may be blocked (neither running nor waiting for a processor)
  // while it holds work: it is stopped, or waits for something it will not
  // get.
  int64_t stall_ms = 2000;
  // Most processor time it may spend on one word: past it, the word is
  // given up and the helper replaced. Hunspell's own limits, which the
  // helper counts in the work Hunspell does (hunspell_clock.cc), end a
  // search well before: the dearest real words seen (fr_FR: capitals,
  // CamelCase names) take 0.3 to 0.4 s on a quiet core.
  int64_t word_cpu_ms = 3000 * kBuildSlowdown;
  // Most processor time it may use between two batches: a helper at rest
  // sits in read(). One that uses more spins, and is ended by the next
  // watch or before it is next given work.
  int64_t idle_cpu_ms = 50;
  // While it loads or holds work, how often it is looked at, at least.
  int64_t look_ms = 100;
};

// What the helpers of one check may spend on it together, processor and
// blocked time (CheckBudget keeps the account), in milliseconds.
struct BudgetLimits {
  // The least a check is allowed...
  int64_t floor_ms = 10000 * kBuildSlowdown;
  // ...or this much for each word it spells, and for each word it searches
  // suggestions for, if more: a spell test costs microseconds, and the
  // dearest real suggestion searches 0.3 to 0.4 s.
  int64_t per_word_ms = 250 * kBuildSlowdown;
  int64_t per_search_ms = 500 * kBuildSlowdown;
  // A check that loses more helpers than this gives up its other words.
  int losses = 4;
  // How long a pair whose budget was spent is left alone.
  int64_t cool_down_ms = 60000;
};

// How many helpers a pair has, and how the pool tends them between
// batches.
struct PoolLimits {
  // Whether the processors the process may run on (usable_processors.h),
  // counted when the pool starts, bound max_helpers further.
  enum class Processors : uint8_t {
    kBound,
    // Exactly max_helpers at most, for a test that needs so many.
    kIgnored,
  };

  // Most helpers for one pair.
  int max_helpers = 8;
  Processors processors = Processors::kBound;
  // A helper beyond the first for a pair ends after this long without
  // work, in milliseconds.
  int64_t extra_idle_ms = 30000;
  // How often the helpers at rest are looked at, in milliseconds: one that
  // spins is ended within a second.
  int64_t idle_watch_ms = 500;
  // While the helpers are busy, how often the work left is weighed again to
  // see whether another helper pays, in milliseconds: the first word of a
  // first check tells its cost only as it goes on.
  int64_t reweigh_ms = 5;
  // How long a helper whose channel ended while it loaded is waited for, in
  // milliseconds, to learn how it ended: the kernel closes a dying
  // process's descriptors a moment before it reports its end.
  int64_t end_grace_ms = 1000;
};

struct HelperLaunch {
  // Absolute path of the helper program.
  std::string program;
  HealthLimits health;
  BudgetLimits budget;
  PoolLimits pool;
  // Where the machine's proc and sys file systems are read from to count
  // the processors: "" for the machine's own; tests give a directory of
  // their own.
  std::string system_root;

  // The helper shipped beside the running executable, in
  // <executable's directory>/libexec.
  static HelperLaunch Shipped();
};

}  // namespace spell_check

#endif  // SPELL_CHECK_HELPERS_HELPER_LAUNCH_H_
