// Whether a spelling helper still behaves as a helper that runs Hunspell
// does: it loads within its allowance, answers the words it holds in time,
// keeps running while it has work, does not get lost in one word, and
// neither computes nor says anything between batches; and what its time
// costs the check it works for (check_budget.h): every processor second it
// spends loading for the check or holding its words, and every second it is
// blocked meanwhile.
//
// Time spent waiting for a processor never counts against a helper: on a
// crowded machine every bound stretches by it, so that load alone never ends
// a helper nor cuts a check. The scheduler counts a wait only once it ends,
// so what looks blocked at a moment the helper is runnable is held back and
// settled at the next sample, once the wait it may be has been counted.
//
// Pure: the pool hands in the clock and what the scheduler says of the helper
// as samples, so that every judgement can be tested without a process. Used
// by one thread at a time (the pool's); nothing blocks.
#ifndef SPELL_CHECK_HELPERS_HELPER_HEALTH_H_
#define SPELL_CHECK_HELPERS_HELPER_HEALTH_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "spell_check/helpers/check_budget.h"
#include "spell_check/helpers/helper_launch.h"

namespace spell_check {

class HelperHealth {
 public:
  // What the pool reads of the helper at one moment.
  struct Sample {
    // The time on the pool's clock (pool_clock.h), in milliseconds.
    int64_t now_ms = 0;
    // The processor time it has used, in nanoseconds; -1 when it cannot be
    // read (the process is gone).
    int64_t cpu_ns = -1;
    // The time it has spent waiting for a processor since it started, in
    // nanoseconds; 0 when the scheduler does not say.
    int64_t queued_ns = 0;
    // The same of the pool's own thread: while it waits, the helper's answers
    // wait unread and its next word unsent, which is not the helper's doing.
    int64_t pool_queued_ns = 0;
    // Whether it runs or waits for a processor at this moment. The scheduler
    // counts a wait only once it ends, so the time since the sample before
    // may hold a wait not yet counted.
    bool runnable = false;
  };

  // How a helper is doing: well, or why it is to go. The judgements below
  // give the bounds it crossed; the pool adds what its channel says.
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
    // Its channel ended or failed: it exited, or died.
    kEnded,
    // It was ended while it loaded by a signal from outside it (the
    // out-of-memory killer's, say), which says nothing of its files.
    kKilled,
    // It said something the protocol does not allow.
    kBrokeProtocol,
  };

  // A helper started at `started_ms`, when the pool's thread had waited
  // `pool_queued_ns` for a processor.
  HelperHealth(const HealthLimits& limits,
               int64_t started_ms,
               int64_t pool_queued_ns = 0);

  // Its hello came; `budget`, when it loaded for a check, is charged.
  void Loaded(const Sample& sample, CheckBudget* budget);
  // It got work while it held none: from here the bounds of work count.
  void GotWork(const Sample& sample);
  // It answered the oldest words it held; the budget is charged.
  void Answered(const Sample& sample, CheckBudget* budget);
  // The batch is over: from here it is at rest.
  void Rested(const Sample& sample);
  // It is being ended while it loads or holds work, for whatever reason:
  // the budget is charged with what it cost since it was last looked at.
  void Ended(const Sample& sample, CheckBudget* budget);

  // Judges it while it loads, and charges `budget` as due.
  Verdict WhileLoading(const Sample& sample, CheckBudget* budget);
  // Judges it while it holds work, and charges `budget` as due.
  Verdict WhileWorking(const Sample& sample, CheckBudget* budget);
  // Judges it at rest, between batches: `said_something` when it wrote
  // anything, or its channel ended, since its last answer.
  Verdict WhileResting(const Sample& sample, bool said_something) const;

  // The longest it has gone without answering while it held work, in
  // milliseconds, not counting time spent waiting for a processor: so far,
  // or before its last answer.
  int64_t quiet_ms() const {
    return std::max(quiet_ns_, answered_after_ns_) / kNsPerMs;
  }

  // Returns: when it is next to be looked at, at the latest, while it loads
  // or (`working`) holds work; INT64_MAX at rest.
  int64_t NextLookMs(int64_t now_ms, bool loading, bool working) const;

 private:
  static constexpr int64_t kNsPerMs = 1000 * 1000;

  // What it did since the sample before.
  struct Interval {
    int64_t ran_ns = 0;
    // Time neither running nor waiting for a processor, as far as it is
    // settled (held_ns_), and time not waiting for a processor: the two
    // together.
    int64_t blocked_ns = 0;
    int64_t unqueued_ns = 0;
  };
  Interval Advance(const Sample& sample);
  // Advances to `sample` and charges `budget` (if any) with the interval.
  Interval Charge(const Sample& sample, CheckBudget* budget);

  HealthLimits limits_;
  // The sample before.
  Sample last_;
  // Time not waiting for a processor: loading, and since its last answer
  // (or since it got work).
  int64_t loaded_ns_ = 0;
  int64_t quiet_ns_ = 0;
  // What quiet_ns_ had come to when it last answered.
  int64_t answered_after_ns_ = 0;
  // Time blocked since it last ran.
  int64_t blocked_ns_ = 0;
  // What looked blocked while it was runnable: perhaps a wait for a
  // processor that the scheduler has not counted yet.
  int64_t held_ns_ = 0;
  // Its processor time when the word it works on began.
  int64_t word_cpu_ns_ = 0;
  // Its processor time when it came to rest.
  int64_t rest_cpu_ns_ = 0;
};

}  // namespace spell_check

#endif  // SPELL_CHECK_HELPERS_HELPER_HEALTH_H_
