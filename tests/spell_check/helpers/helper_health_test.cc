// The judgement of one helper's behaviour, without a process: sequences of
// what the pool sees of a helper (clock, processor time and time waiting for
// a processor handed in) and the verdict and what its check is charged
// after each.
#include "spell_check/helpers/helper_health.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using spell_check::CheckBudget;
using spell_check::HelperHealth;
using Verdict = HelperHealth::Verdict;

// Steps are written in milliseconds while samples carry nanoseconds, so this converts each one;
// for example, 250 ms of processor time becomes 250,000,000 ns.
constexpr int64_t kNsPerMs = 1000 * 1000;

// Each bound different, so that a verdict names the one that was crossed.
spell_check::HealthLimits TestLimits() {
  spell_check::HealthLimits limits;
  limits.load_ms = 1000;
  limits.silence_ms = 800;
  limits.stall_ms = 200;
  limits.word_cpu_ms = 700;
  limits.idle_cpu_ms = 50;
  // look_ms is the spacing between looks that NextLookMs returns when no bound falls sooner, as
  // the last test shows.
  limits.look_ms = 100;
  return limits;
}

// The first five events tell the health object that the helper changed state and return nothing;
// only the judgements yield a verdict to check.
enum class Event {
  kLoaded,
  kGotWork,
  kAnswered,
  kRested,
  kEnded,
  // The judgements, each with the verdict expected.
  kJudgeLoading,
  kJudgeWorking,
  // The same, the helper running or waiting for a processor at the sample.
  kJudgeWorkingRunnable,
  kJudgeLoadingRunnable,
  kJudgeResting,
  kJudgeRestingAfterItSpoke,
};

// A step's time and processor time are absolute from the helper's start, not deltas from the
// previous step.
struct Step {
  Event event;
  int64_t at_ms;
  // The helper's processor time, in ms; -1: its clock cannot be read.
  int64_t cpu_ms;
  // Its time waiting for a processor since it started, in ms.
  int64_t queued_ms = 0;
  Verdict expected = Verdict::kHealthy;
  // What the check's budget has been charged by then, in ms; -1: not looked
  // at.
  int64_t charged_ms = -1;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

// Only charged_ns() of this budget is read, so its limits just have to leave the test's charges as
// plain sums.
spell_check::BudgetLimits TestBudgetLimits() {
  spell_check::BudgetLimits limits;
  limits.floor_ms = 1000;
  limits.per_word_ms = 100;
  limits.losses = 2;
  limits.cool_down_ms = 5000;
  return limits;
}

void RunCase(const Case& c) {
  SCOPED_TRACE(c.name);
  // Started at 0, for a check that is open.
  HelperHealth health(TestLimits(), 0);
  CheckBudget budget(TestBudgetLimits());
  // The budget is given work before the first step, so every step runs against a check that
  // already holds work.
  budget.AddWork(1, 0);
  for (size_t i = 0; i < c.steps.size(); ++i) {
    SCOPED_TRACE(i);
    const Step& step = c.steps[i];
    // A cpu_ms of -1 passes through as -1 rather than being scaled, so the health object still
    // sees an unreadable clock.
    const HelperHealth::Sample sample{
        step.at_ms, step.cpu_ms < 0 ? -1 : step.cpu_ms * kNsPerMs,
        step.queued_ms * kNsPerMs};
    // Loaded, Answered and Ended take the budget, as do the loading and working judgements,
    // because those close a span that gets charged; GotWork and Rested only mark where a span
    // starts.
    switch (step.event) {
      case Event::kLoaded:
        health.Loaded(sample, &budget);
        break;
      case Event::kGotWork:
        health.GotWork(sample);
        break;
      case Event::kAnswered:
        health.Answered(sample, &budget);
        break;
      case Event::kRested:
        health.Rested(sample);
        break;
      case Event::kEnded:
        health.Ended(sample, &budget);
        break;
      case Event::kJudgeLoading:
        EXPECT_EQ(health.WhileLoading(sample, &budget), step.expected);
        break;
      case Event::kJudgeWorking:
        EXPECT_EQ(health.WhileWorking(sample, &budget), step.expected);
        break;
      case Event::kJudgeWorkingRunnable: {
        // Only this copy has runnable set, so the helper counts as running or waiting at this one
        // sample alone.
        HelperHealth::Sample runnable = sample;
        runnable.runnable = true;
        EXPECT_EQ(health.WhileWorking(runnable, &budget), step.expected);
        break;
      }
      case Event::kJudgeLoadingRunnable: {
        HelperHealth::Sample runnable = sample;
        runnable.runnable = true;
        EXPECT_EQ(health.WhileLoading(runnable, &budget), step.expected);
        break;
      }
      case Event::kJudgeResting:
        // The flag says whether the helper wrote anything while resting, and the next case passes
        // true.
        EXPECT_EQ(health.WhileResting(sample, false), step.expected);
        break;
      case Event::kJudgeRestingAfterItSpoke:
        EXPECT_EQ(health.WhileResting(sample, true), step.expected);
        break;
    }
    // Integer division truncates the nanoseconds, so 99.9 ms charged would compare as 99.
    if (step.charged_ms >= 0) {
      EXPECT_EQ(budget.charged_ns() / kNsPerMs, step.charged_ms);
    }
  }
}

using E = Event;
constexpr Verdict kHealthy = Verdict::kHealthy;

// Load and silence are crossed on reaching the bound: load at 1000 of 1000, or at 1600 = 1000 +
// 600 queued; silence at 800, or at 1800 = 800 + 1000 queued. A stall counts from the last sample
// at which processor time grew: from 150 it is 199 ms at 349 and 210 at 360. Idle use is crossed
// only beyond the bound: from 1000 at rest, 1050 is 50 ms and healthy, while 1051 is spun. In the
// runnable case, 873 is already past 800 yet still healthy, and the silent verdict comes one look
// later, at 970.
TEST(HelperHealthTest, VerdictsOnSequencesOfSamples) {
  const Case cases[] = {
      {"loading: healthy until the load allowance is spent",
       {{E::kJudgeLoading, 999, 900},
        {E::kJudgeLoading, 1000, 950, 0, Verdict::kLoadTooLong}}},
      {"loading: time waiting for a processor stretches the allowance",
       {{E::kJudgeLoading, 1500, 500, 600},
        {E::kJudgeLoading, 1599, 599, 600},
        {E::kJudgeLoading, 1600, 600, 600, Verdict::kLoadTooLong}}},
      {"a helper that computes and answers stays healthy",
       {{E::kLoaded, 10, 5},
        {E::kGotWork, 10, 5},
        {E::kJudgeWorking, 100, 50},
        {E::kAnswered, 150, 100},
        {E::kJudgeWorking, 300, 250},
        {E::kAnswered, 310, 260},
        {E::kJudgeWorking, 900, 850}}},
      {"silent too long, though it computes all along",
       {{E::kGotWork, 0, 0},
        {E::kJudgeWorking, 190, 100},
        {E::kJudgeWorking, 380, 200},
        {E::kJudgeWorking, 570, 280},
        {E::kJudgeWorking, 799, 290},
        {E::kJudgeWorking, 800, 295, 0, Verdict::kSilent}}},
      {"asleep between looks that find it running: silent a look late",
       {{E::kGotWork, 0, 0},
        {E::kJudgeWorkingRunnable, 97, 2},
        {E::kJudgeWorkingRunnable, 194, 4},
        {E::kJudgeWorkingRunnable, 291, 6},
        {E::kJudgeWorkingRunnable, 388, 8},
        {E::kJudgeWorkingRunnable, 485, 10},
        {E::kJudgeWorkingRunnable, 582, 12},
        {E::kJudgeWorkingRunnable, 679, 14},
        {E::kJudgeWorkingRunnable, 776, 16},
        {E::kJudgeWorkingRunnable, 873, 18},
        {E::kJudgeWorkingRunnable, 970, 20, 0, Verdict::kSilent}}},
      {"waiting for a processor is not silence",
       {{E::kGotWork, 0, 0},
        {E::kJudgeWorking, 1000, 100, 800},
        {E::kJudgeWorking, 1500, 200, 1000},
        {E::kJudgeWorking, 1799, 250, 1000},
        {E::kJudgeWorking, 1800, 260, 1000, Verdict::kSilent}}},
      {"stalled: blocked for the stall bound",
       {{E::kGotWork, 0, 0},
        {E::kJudgeWorking, 150, 10},
        {E::kJudgeWorking, 349, 10},
        {E::kJudgeWorking, 360, 10, 0, Verdict::kStalled}}},
      {"waiting for a processor is not a stall",
       {{E::kGotWork, 0, 0},
        {E::kJudgeWorking, 1000, 0, 1000},
        {E::kJudgeWorking, 1199, 0, 1000},
        {E::kJudgeWorking, 1200, 0, 1000, Verdict::kStalled}}},
      {"lost in one word by processor time",
       {{E::kGotWork, 0, 0},
        {E::kJudgeWorking, 300, 300},
        {E::kJudgeWorking, 699, 699},
        {E::kJudgeWorking, 700, 700, 0, Verdict::kLostInWord}}},
      {"an answer starts the next word's processor count",
       {{E::kGotWork, 0, 0},
        {E::kJudgeWorking, 100, 100},
        {E::kAnswered, 250, 250},
        {E::kJudgeWorking, 900, 900},
        {E::kJudgeWorking, 950, 950, 0, Verdict::kLostInWord}}},
      {"its processor clock gone while it works",
       {{E::kGotWork, 0, 0}, {E::kJudgeWorking, 10, -1, 0, Verdict::kGone}}},
      {"new work after a rest: the bounds count from the work",
       {{E::kGotWork, 0, 0},
        {E::kAnswered, 100, 100},
        {E::kRested, 100, 100},
        {E::kGotWork, 5000, 100},
        {E::kJudgeWorking, 5150, 100},
        {E::kJudgeWorking, 5199, 100},
        {E::kJudgeWorking, 5200, 100, 0, Verdict::kStalled}}},
      {"at rest: healthy within the idle allowance, spun beyond it",
       {{E::kRested, 0, 1000},
        {E::kJudgeResting, 5000, 1050},
        {E::kJudgeResting, 6000, 1051, 0, Verdict::kSpunWhileIdle}}},
      {"at rest: whatever it says, or its clock gone, ends it",
       {{E::kRested, 0, 1000},
        {E::kJudgeRestingAfterItSpoke, 10, 1000, 0, Verdict::kSpokeWhileIdle},
        {E::kJudgeResting, 10, -1, 0, Verdict::kGone}}},
  };
  // Each case gets a fresh HelperHealth and budget inside RunCase, so no state passes from one
  // case to the next.
  for (const Case& c : cases) {
    RunCase(c);
  }
}

// What a helper's time costs the check it works for: all of it but its
// waits for a processor and its time at rest.
TEST(HelperHealthTest, EverySecondItRunsOrIsBlockedForTheCheckIsCharged) {
  // Charged time is elapsed time minus the growth in queued time. In the first case the helper is
  // blocked 0–100 and charged 100; from 100 to 300 it queues 200 and gains nothing; from 300 to
  // 400 it queues 10 more, giving 190. In the second case, runnable looks with no processor gain
  // charge nothing; at 400, 390 queued leaves 10, and the 100 ms to 500 brings it to 110. While
  // loading, the runnable look at 400 holds back 50 ms until Loaded charges the whole 450. At
  // rest, the 4900 ms between 100 and 5000 is never charged.
  const Case cases[] = {
      {"processor and blocked time are charged, waits for a processor not",
       {{E::kGotWork, 0, 0},
        {E::kJudgeWorking, 100, 0, 0, kHealthy, 100},
        {E::kJudgeWorking, 300, 0, 200, kHealthy, 100},
        {E::kAnswered, 400, 90, 210, kHealthy, 190}}},
      {"what looks blocked while it is runnable is held back, and the wait "
       "counted later takes it back",
       {{E::kGotWork, 0, 0},
        {E::kJudgeWorkingRunnable, 150, 0, 0, kHealthy, 0},
        {E::kJudgeWorkingRunnable, 300, 0, 0, kHealthy, 0},
        {E::kJudgeWorking, 400, 10, 390, kHealthy, 10},
        {E::kJudgeWorking, 500, 10, 390, kHealthy, 110}}},
      {"runnable at every look but asleep between: charged a look late",
       {{E::kGotWork, 0, 0},
        {E::kJudgeWorkingRunnable, 97, 2, 0, kHealthy, 2},
        {E::kJudgeWorkingRunnable, 194, 4, 0, kHealthy, 99},
        {E::kJudgeWorkingRunnable, 291, 6, 0, kHealthy, 196},
        {E::kAnswered, 388, 8, 0, kHealthy, 388}}},
      {"a word's processor time is charged as it goes, however long",
       {{E::kGotWork, 0, 0},
        {E::kJudgeWorking, 450, 450, 0, kHealthy, 450},
        {E::kJudgeWorking, 699, 690, 0, kHealthy, 699},
        {E::kEnded, 720, 700, 0, kHealthy, 720}}},
      {"a load is charged whether it computes or sleeps",
       {{E::kJudgeLoading, 150, 150, 0, kHealthy, 150},
        {E::kJudgeLoading, 300, 150, 0, kHealthy, 300},
        {E::kJudgeLoadingRunnable, 400, 200, 0, kHealthy, 350},
        {E::kLoaded, 450, 250, 0, kHealthy, 450}}},
      {"time at rest is not the check's",
       {{E::kAnswered, 100, 100, 0, kHealthy, 100},
        {E::kRested, 100, 100},
        {E::kGotWork, 5000, 140},
        {E::kAnswered, 5100, 240, 0, kHealthy, 200}}},
  };
  for (const Case& c : cases) {
    RunCase(c);
  }
}

TEST(HelperHealthTest, NextLookIsTheFirstBoundThatCanBeCrossed) {
  // The health object starts at 100, so loading began at 100.
  HelperHealth health(TestLimits(), 100);
  // Loading: every so often, and no later than its load allowance.
  EXPECT_EQ(health.NextLookMs(150, true, false), 150 + TestLimits().look_ms);
  // A null budget is passed here and below, so these calls judge without charging anything.
  EXPECT_EQ(health.WhileLoading({1000, 800, 0}, nullptr), kHealthy);
  // At 1050 a look would come at 1150, but the load bound of 100 + 1000 = 1100 falls first.
  EXPECT_EQ(health.NextLookMs(1050, true, false), 1100);
  health.Loaded({1000, 800, 0}, nullptr);
  // At rest: never.
  EXPECT_EQ(health.NextLookMs(1050, false, false), INT64_MAX);
  // At work: every so often, and no later than the silence bound.
  health.GotWork({1500, 800, 0});
  EXPECT_EQ(health.NextLookMs(1600, false, true), 1600 + TestLimits().look_ms);
  // Work began at 1500, so the silence bound is at 1500 + 800 = 2300, earlier than 2250 + 100.
  EXPECT_EQ(health.NextLookMs(2250, false, true), 2300);
}

}  // namespace
