// The judgement of one helper's behaviour.

#include "spell_check/helpers/helper_health.h"

#include <algorithm>

namespace spell_check {

HelperHealth::HelperHealth(const HealthLimits& limits,
                           int64_t started_ms,
                           int64_t pool_queued_ns)
    : limits_(limits) {
  last_.now_ms = started_ms;
  last_.cpu_ns = 0;
  last_.queued_ns = 0;
  last_.pool_queued_ns = pool_queued_ns;
}

HelperHealth::Interval HelperHealth::Advance(const Sample& sample) {
  // A clock that cannot be read says the helper did not run; a scheduler
  // that says nothing, that it never waited.
  Sample now = sample;
  if (now.cpu_ns < 0) {
    now.cpu_ns = last_.cpu_ns;
  }
  now.queued_ns = std::max(now.queued_ns, last_.queued_ns);
  now.pool_queued_ns = std::max(now.pool_queued_ns, last_.pool_queued_ns);
  const int64_t wall_ns =
      std::max<int64_t>(0, now.now_ms - last_.now_ms) * kNsPerMs;
  const int64_t ran_ns = std::max<int64_t>(0, now.cpu_ns - last_.cpu_ns);
  const int64_t queued_ns = now.queued_ns - last_.queued_ns +
                            now.pool_queued_ns - last_.pool_queued_ns;
  // Neither run nor a counted wait; below zero when the scheduler counted
  // a wait of the interval before, which was held back then.
  const int64_t unexplained_ns = wall_ns - ran_ns - queued_ns;
  Interval interval;
  interval.ran_ns = ran_ns;
  if (!now.runnable) {
    // Asleep or stopped: no wait is left uncounted.
    interval.blocked_ns = std::max<int64_t>(0, held_ns_ + unexplained_ns);
    held_ns_ = 0;
  } else if (ran_ns == 0) {
    // It may have waited for a processor all along.
    held_ns_ = std::max<int64_t>(0, held_ns_ + unexplained_ns);
  } else {
    // It ran, so a wait held back before has ended and been counted: what
    // is held is settled, less what that count explains; what this interval
    // leaves unexplained may end in a wait not yet counted, and is held.
    interval.blocked_ns =
        std::max<int64_t>(0, held_ns_ + std::min<int64_t>(0, unexplained_ns));
    held_ns_ = std::max<int64_t>(0, unexplained_ns);
  }
  // What is held back counts once it is settled, for its bounds as for the
  // check.
  interval.unqueued_ns = ran_ns + interval.blocked_ns;
  last_ = now;
  return interval;
}

HelperHealth::Interval HelperHealth::Charge(const Sample& sample,
                                            CheckBudget* budget) {
  const Interval interval = Advance(sample);
  if (budget != nullptr) {
    budget->Charge(interval.ran_ns + interval.blocked_ns);
  }
  return interval;
}

void HelperHealth::Loaded(const Sample& sample, CheckBudget* budget) {
  loaded_ns_ += Charge(sample, budget).unqueued_ns;
  quiet_ns_ = 0;
  blocked_ns_ = 0;
}

void HelperHealth::GotWork(const Sample& sample) {
  // What it did at rest is not the check's.
  last_ = sample;
  if (last_.cpu_ns < 0) {
    last_.cpu_ns = 0;
  }
  held_ns_ = 0;
  quiet_ns_ = 0;
  answered_after_ns_ = 0;
  blocked_ns_ = 0;
  word_cpu_ns_ = last_.cpu_ns;
}

void HelperHealth::Answered(const Sample& sample, CheckBudget* budget) {
  answered_after_ns_ = quiet_ns_ + Charge(sample, budget).unqueued_ns;
  word_cpu_ns_ = last_.cpu_ns;
  quiet_ns_ = 0;
  blocked_ns_ = 0;
}

void HelperHealth::Rested(const Sample& sample) {
  rest_cpu_ns_ = sample.cpu_ns;
}

void HelperHealth::Ended(const Sample& sample, CheckBudget* budget) {
  Charge(sample, budget);
}

HelperHealth::Verdict HelperHealth::WhileLoading(const Sample& sample,
                                                 CheckBudget* budget) {
  loaded_ns_ += Charge(sample, budget).unqueued_ns;
  return loaded_ns_ < limits_.load_ms * kNsPerMs ? Verdict::kHealthy
                                                 : Verdict::kLoadTooLong;
}

HelperHealth::Verdict HelperHealth::WhileWorking(const Sample& sample,
                                                 CheckBudget* budget) {
  if (sample.cpu_ns < 0) {
    return Verdict::kGone;
  }
  const Interval interval = Charge(sample, budget);
  quiet_ns_ += interval.unqueued_ns;
  blocked_ns_ =
      interval.ran_ns > 0 ? 0 : blocked_ns_ + interval.blocked_ns;
  if (quiet_ns_ >= limits_.silence_ms * kNsPerMs) {
    return Verdict::kSilent;
  }
  if (blocked_ns_ >= limits_.stall_ms * kNsPerMs) {
    return Verdict::kStalled;
  }
  if (sample.cpu_ns - word_cpu_ns_ >= limits_.word_cpu_ms * kNsPerMs) {
    return Verdict::kLostInWord;
  }
  return Verdict::kHealthy;
}

HelperHealth::Verdict HelperHealth::WhileResting(const Sample& sample,
                                                 bool said_something) const {
  if (said_something) {
    return Verdict::kSpokeWhileIdle;
  }
  if (sample.cpu_ns < 0) {
    return Verdict::kGone;
  }
  return sample.cpu_ns - rest_cpu_ns_ > limits_.idle_cpu_ms * kNsPerMs
             ? Verdict::kSpunWhileIdle
             : Verdict::kHealthy;
}

int64_t HelperHealth::NextLookMs(int64_t now_ms,
                                 bool loading,
                                 bool working) const {
  // The bound it would cross first if it waited no more for a processor.
  int64_t left_ns;
  if (loading) {
    left_ns = limits_.load_ms * kNsPerMs - loaded_ns_;
  } else if (working) {
    left_ns = limits_.silence_ms * kNsPerMs - quiet_ns_;
  } else {
    return INT64_MAX;
  }
  const int64_t bound_ms =
      last_.now_ms + (std::max<int64_t>(0, left_ns) + kNsPerMs - 1) / kNsPerMs;
  return std::min(bound_ms, now_ms + limits_.look_ms);
}

}  // namespace spell_check
