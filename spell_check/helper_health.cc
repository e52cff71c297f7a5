// The judgement of one helper's behaviour.

#include "spell_check/helper_health.h"

#include <algorithm>

namespace spell_check {
namespace {

// Limits are given in milliseconds but samples carry nanoseconds, so each processor bound is
// scaled here: a word_cpu_ms of 500 becomes 500,000,000 ns.
constexpr int64_t kNsPerMs = 1000 * 1000;

}  // namespace

// Silence counts from the start until Loaded or GotWork moves last_answer_ms_.
HelperHealth::HelperHealth(const Limits& limits, int64_t started_ms)
    : limits_(limits), started_ms_(started_ms), last_answer_ms_(started_ms) {}

void HelperHealth::Loaded(int64_t now_ms) {
  last_answer_ms_ = now_ms;
}

// Every work counter restarts from this sample, so processor time spent at rest counts against
// neither the stall nor the first word.
void HelperHealth::GotWork(const Sample& sample) {
  last_answer_ms_ = sample.now_ms;
  cpu_ns_ = sample.cpu_ns;
  cpu_grew_ms_ = sample.now_ms;
  word_cpu_ns_ = sample.cpu_ns;
}

void HelperHealth::Answered(const Sample& sample) {
  last_answer_ms_ = sample.now_ms;
  word_cpu_ns_ = sample.cpu_ns;
}

void HelperHealth::Rested(const Sample& sample) {
  rest_cpu_ns_ = sample.cpu_ns;
}

HelperHealth::Verdict HelperHealth::WhileLoading(int64_t now_ms) const {
  return now_ms < started_ms_ + limits_.load_ms ? Verdict::kHealthy
                                                : Verdict::kLoadTooLong;
}

HelperHealth::Verdict HelperHealth::WhileWorking(const Sample& sample) {
  if (sample.cpu_ns < 0) {
    return Verdict::kGone;
  }
  // Only growth moves cpu_grew_ms_, so the stall is measured from the last rise.
  if (sample.cpu_ns > cpu_ns_) {
    cpu_ns_ = sample.cpu_ns;
    cpu_grew_ms_ = sample.now_ms;
  }
  // Silence wins over stall and word time when several bounds are passed at once.
  if (sample.now_ms >= last_answer_ms_ + limits_.silence_ms) {
    return Verdict::kSilent;
  }
  if (sample.now_ms >= cpu_grew_ms_ + limits_.stall_ms) {
    return Verdict::kStalled;
  }
  if (sample.cpu_ns - word_cpu_ns_ >= limits_.word_cpu_ms * kNsPerMs) {
    return Verdict::kLostInWord;
  }
  return Verdict::kHealthy;
}

HelperHealth::Verdict HelperHealth::WhileResting(const Sample& sample,
                                                 bool said_something) const {
  // Checked first, so a channel that ended reads as speaking rather than kGone.
  if (said_something) {
    return Verdict::kSpokeWhileIdle;
  }
  if (sample.cpu_ns < 0) {
    return Verdict::kGone;
  }
  // Strictly greater: using exactly idle_cpu_ms is still healthy.
  return sample.cpu_ns - rest_cpu_ns_ > limits_.idle_cpu_ms * kNsPerMs
             ? Verdict::kSpunWhileIdle
             : Verdict::kHealthy;
}

int64_t HelperHealth::NextLookMs(int64_t now_ms,
                                 bool loading,
                                 bool working) const {
  if (loading) {
    return started_ms_ + limits_.load_ms;
  }
  if (working) {
    // With last answer 1000, silence 3000 and now 3950, this gives min(4000, 4050) = 4000.
    return std::min(last_answer_ms_ + limits_.silence_ms,
                    now_ms + kWorkingLookMs);
  }
  return INT64_MAX;
}

}  // namespace spell_check
