// The judgement of one helper's behaviour, without a process: sequences of
// what the pool sees of a helper (clock and processor time handed in) and
// the verdict after each.
#include "spell_check/helper_health.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using spell_check::HelperHealth;
using Verdict = HelperHealth::Verdict;

// Sample carries processor time in nanoseconds, so each step's milliseconds are scaled here; 250
// ms becomes 250,000,000.
constexpr int64_t kNsPerMs = 1000 * 1000;

// Each bound different, so that a verdict names the one that was crossed.
HelperHealth::Limits TestLimits() {
  HelperHealth::Limits limits;
  limits.load_ms = 1000;
  limits.silence_ms = 800;
  // The stall bound counts from the last gain in processor time: in the stalled case the time
  // stays at 10 ms from 150 on, so 349 is healthy and 350, 200 ms later, is kStalled.
  limits.stall_ms = 200;
  limits.word_cpu_ms = 300;
  // The idle allowance is crossed only when exceeded: resting at 1000 ms of processor time, 1050
  // is healthy and 1051 is kSpunWhileIdle. The load, silence and word bounds, by contrast, are
  // crossed on reaching them exactly.
  limits.idle_cpu_ms = 50;
  return limits;
}

// The first four events only feed the helper's state; the judge events ask for a verdict and
// compare it with the step's expected one.
enum class Event {
  kLoaded,
  kGotWork,
  kAnswered,
  kRested,
  // The judgements, each with the verdict expected.
  kJudgeLoading,
  kJudgeWorking,
  kJudgeResting,
  kJudgeRestingAfterItSpoke,
};

struct Step {
  Event event;
  int64_t at_ms;
  // The helper's processor time, in ms; -1: its clock cannot be read.
  int64_t cpu_ms;
  // Healthy by default, so feeding steps and healthy judgements need only three fields.
  Verdict expected = Verdict::kHealthy;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

void RunCase(const Case& c) {
  SCOPED_TRACE(c.name);
  // Started at 0.
  HelperHealth health(TestLimits(), 0);
  // Steps run in order on one HelperHealth, so each verdict depends on everything fed before it.
  for (size_t i = 0; i < c.steps.size(); ++i) {
    SCOPED_TRACE(i);
    const Step& step = c.steps[i];
    // An unreadable clock stays -1 instead of being scaled to -1,000,000.
    const HelperHealth::Sample sample{
        step.at_ms, step.cpu_ms < 0 ? -1 : step.cpu_ms * kNsPerMs};
    switch (step.event) {
      case Event::kLoaded:
        // Loaded takes only the clock time, not a sample.
        health.Loaded(step.at_ms);
        break;
      case Event::kGotWork:
        health.GotWork(sample);
        break;
      case Event::kAnswered:
        health.Answered(sample);
        break;
      case Event::kRested:
        health.Rested(sample);
        break;
      case Event::kJudgeLoading:
        // Loading is judged on clock time alone; processor time plays no part.
        EXPECT_EQ(health.WhileLoading(step.at_ms), step.expected);
        break;
      case Event::kJudgeWorking:
        EXPECT_EQ(health.WhileWorking(sample), step.expected);
        break;
      case Event::kJudgeResting:
        // The flag says whether the helper wrote anything while at rest; false here, true in the
        // next case.
        EXPECT_EQ(health.WhileResting(sample, false), step.expected);
        break;
      case Event::kJudgeRestingAfterItSpoke:
        EXPECT_EQ(health.WhileResting(sample, true), step.expected);
        break;
    }
  }
}

using E = Event;

TEST(HelperHealthTest, VerdictsOnSequencesOfSamples) {
  const Case cases[] = {
      {"loading: healthy until the load allowance is spent",
       {{E::kJudgeLoading, 999, 0},
        {E::kJudgeLoading, 1000, 0, Verdict::kLoadTooLong}}},
      {"a helper that computes and answers stays healthy",
       {{E::kLoaded, 10, 5},
        {E::kGotWork, 10, 5},
        {E::kJudgeWorking, 100, 50},
        {E::kAnswered, 150, 100},
        {E::kJudgeWorking, 300, 250},
        {E::kAnswered, 310, 260},
        {E::kJudgeWorking, 900, 400}}},
      {"silent too long, though it computes all along",
       {{E::kGotWork, 0, 0},
        {E::kJudgeWorking, 190, 100},
        {E::kJudgeWorking, 380, 200},
        {E::kJudgeWorking, 570, 280},
        {E::kJudgeWorking, 799, 290},
        {E::kJudgeWorking, 800, 295, Verdict::kSilent}}},
      {"stalled: no processor time for the stall bound",
       {{E::kGotWork, 0, 0},
        {E::kJudgeWorking, 150, 10},
        {E::kJudgeWorking, 349, 10},
        {E::kJudgeWorking, 350, 10, Verdict::kStalled}}},
      {"lost in one word by processor time",
       {{E::kGotWork, 0, 0},
        {E::kJudgeWorking, 100, 100},
        {E::kJudgeWorking, 200, 299},
        {E::kJudgeWorking, 300, 300, Verdict::kLostInWord}}},
      {"an answer starts the next word's processor count",
       {{E::kGotWork, 0, 0},
        {E::kJudgeWorking, 100, 250},
        {E::kAnswered, 100, 250},
        {E::kJudgeWorking, 200, 500},
        {E::kJudgeWorking, 250, 550, Verdict::kLostInWord}}},
      {"its processor clock gone while it works",
       {{E::kGotWork, 0, 0}, {E::kJudgeWorking, 10, -1, Verdict::kGone}}},
      {"new work after a rest: the bounds count from the work",
       {{E::kGotWork, 0, 0},
        {E::kAnswered, 100, 50},
        {E::kRested, 100, 50},
        {E::kGotWork, 5000, 50},
        {E::kJudgeWorking, 5150, 50},
        {E::kJudgeWorking, 5199, 50},
        {E::kJudgeWorking, 5200, 50, Verdict::kStalled}}},
      {"at rest: healthy within the idle allowance, spun beyond it",
       {{E::kRested, 0, 1000},
        {E::kJudgeResting, 5000, 1050},
        {E::kJudgeResting, 6000, 1051, Verdict::kSpunWhileIdle}}},
      {"at rest: whatever it says, or its clock gone, ends it",
       {{E::kRested, 0, 1000},
        {E::kJudgeRestingAfterItSpoke, 10, 1000, Verdict::kSpokeWhileIdle},
        {E::kJudgeResting, 10, -1, Verdict::kGone}}},
  };
  // Each case builds its own HelperHealth, so no state carries over between cases.
  for (const Case& c : cases) {
    RunCase(c);
  }
}

TEST(HelperHealthTest, NextLookIsTheFirstBoundThatCanBeCrossed) {
  // The helper starts at 100. In NextLookMs, the first flag is set while loading and the second
  // while at work.
  HelperHealth health(TestLimits(), 100);
  // Loading: its load allowance.
  EXPECT_EQ(health.NextLookMs(150, true, false), 1100);
  health.Loaded(400);
  // At rest: never.
  EXPECT_EQ(health.NextLookMs(500, false, false), INT64_MAX);
  // At work: at least every so often, and no later than the silence bound.
  health.GotWork({500, 0});
  // Work began at 500, so the silence bound falls at 1300, well after the regular working look
  // from 600.
  EXPECT_EQ(health.NextLookMs(600, false, true),
            600 + HelperHealth::kWorkingLookMs);
  // At 1250 the silence bound at 500 + 800 = 1300 comes before 1250 + kWorkingLookMs, so it is
  // chosen.
  EXPECT_EQ(health.NextLookMs(1250, false, true), 1300);
}

}  // namespace
