// Whether one spelling helper still behaves as a helper that runs Hunspell
// does: it loads within its allowance, answers the words it holds in time,
// keeps using the processor while it has work, does not get lost in one
// word, and neither computes nor says anything between batches. Pure: the
// pool hands in the clock and the helper's processor time as samples, so
// that every judgement can be tested without a process. Used by one thread
// at a time (the pool's); nothing blocks.
#ifndef SPELL_CHECK_HELPER_HEALTH_H_
#define SPELL_CHECK_HELPER_HEALTH_H_

#include <cstdint>

namespace spell_check {

class HelperHealth {
 public:
  // The bounds, in milliseconds (the launch settings give them).
  struct Limits {
    // Longest it may take to load its pair: the largest real dictionaries
    // load in about a second.
    int64_t load_ms = 0;
    // Longest it may go without answering a word it holds, whatever it does
    // meanwhile.
    int64_t silence_ms = 0;
    // Longest it may go without using the processor while it holds work:
    // it is stopped, or waits for something it will not get.
    int64_t stall_ms = 0;
    // Most processor time it may spend on one word: Hunspell's own budgets
    // end a suggestion search well before (the slowest real word seen took
    // 0.35 s).
    int64_t word_cpu_ms = 0;
    // Most processor time it may use between two batches: a helper at rest
    // sits in read().
    int64_t idle_cpu_ms = 0;
  };

  // What the pool reads of the helper at one moment.
  struct Sample {
    // The monotonic clock, in milliseconds.
    int64_t now_ms = 0;
    // The processor time it has used, in nanoseconds; -1 when it cannot be
    // read (the process is gone).
    int64_t cpu_ns = -1;
  };

  enum class Verdict : uint8_t {
    kHealthy,
    kLoadTooLong,
    kSilent,
    kStalled,
    kLostInWord,
    // Its processor clock cannot be read.
    kGone,
    kSpunWhileIdle,
    kSpokeWhileIdle,
  };

  // While it holds work, how often it is to be looked at, at least.
  static constexpr int64_t kWorkingLookMs = 100;

  // A helper started at `started_ms`.
  HelperHealth(const Limits& limits, int64_t started_ms);

  // Its hello came at `now_ms`.
  void Loaded(int64_t now_ms);
  // It got work while it held none: from here the bounds of work count.
  void GotWork(const Sample& sample);
  // It answered the oldest word it held.
  void Answered(const Sample& sample);
  // The batch is over: from here it is at rest.
  void Rested(const Sample& sample);

  // Judges it while it loads.
  Verdict WhileLoading(int64_t now_ms) const;
  // Judges it while it holds work.
  Verdict WhileWorking(const Sample& sample);
  // Judges it at rest, between batches: `said_something` when it wrote
  // anything, or its channel ended, since its last answer.
  Verdict WhileResting(const Sample& sample, bool said_something) const;

  // Returns: when it is next to be looked at, at the latest, while it loads
  // or (`working`) holds work; INT64_MAX at rest.
  int64_t NextLookMs(int64_t now_ms, bool loading, bool working) const;

 private:
  Limits limits_;
  int64_t started_ms_;
  // When it last answered, or got work while it had none.
  int64_t last_answer_ms_;
  // Its processor time as last read, and when that last grew.
  int64_t cpu_ns_ = 0;
  int64_t cpu_grew_ms_ = 0;
  // Its processor time when the word it works on began.
  int64_t word_cpu_ns_ = 0;
  // Its processor time when it came to rest.
  int64_t rest_cpu_ns_ = 0;
};

}  // namespace spell_check

#endif  // SPELL_CHECK_HELPER_HEALTH_H_
