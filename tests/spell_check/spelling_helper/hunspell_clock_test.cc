// The clock that Hunspell's limits read counts the work Hunspell does: the
// plan is made from the library's slots, the counters are the functions
// libhunspell calls, and the machine's libhunspell is one whose work can be
// counted (a new library that cannot fails here, rather than being trusted).
#include "spell_check/spelling_helper/hunspell_clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <hunspell.hxx>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using spelling_helper::ClockCount;
using spelling_helper::Index;
using spelling_helper::ClockPlan;
using spelling_helper::kClockSymbol;
using spelling_helper::kSteadyClockSymbol;
using spelling_helper::kWorkKinds;
using spelling_helper::kWorkSymbols;
using spelling_helper::LibraryClock;
using spelling_helper::PlanWorkClock;
using spelling_helper::Work;

// Takes the list by value and erases every copy of left_out with erase-remove, so each case below
// starts from its own copy of the full list.
std::vector<std::string> Without(std::vector<std::string> names,
                                 const std::string& left_out) {
  names.erase(std::remove(names.begin(), names.end(), left_out), names.end());
  return names;
}

TEST(WorkClockPlanTest, CountsWorkOnlyWhereTheClockAndEveryCountedCallHaveSlots) {
  // "malloc" is a slot the plan does not count, so its presence must not change any verdict; the
  // list then gains the clock and every counted symbol.
  std::vector<std::string> all = {"malloc", kClockSymbol};
  for (const char* symbol : kWorkSymbols) {
    all.push_back(symbol);
  }
  const std::string flag_test = kWorkSymbols[Index(Work::kFlagTest)];
  const std::string resize = kWorkSymbols[Index(Work::kResize)];
  struct Case {
    const char* what;
    std::vector<std::string> symbols;
    LibraryClock clock;
    ClockCount count;
  };
  // Work is counted only when the clock symbol and every counted symbol are present. Dropping any
  // one counted symbol falls back to kFixedStep. Without the clock symbol the count is kNotRead,
  // with the clock named kSteadyClock or kNone.
  const Case cases[] = {
      {"1.7.1's slots", all, LibraryClock::kClock, ClockCount::kWork},
      {"the flag tests inlined", Without(all, flag_test), LibraryClock::kClock,
       ClockCount::kFixedStep},
      {"resize inlined", Without(all, resize), LibraryClock::kClock,
       ClockCount::kFixedStep},
      {"no counted call at all", {kClockSymbol}, LibraryClock::kClock,
       ClockCount::kFixedStep},
      {"reads no clock", Without(all, kClockSymbol), LibraryClock::kNone,
       ClockCount::kNotRead},
      {"reads the steady clock",
       [&] {
         // Same slots as the full list, but the clock symbol is swapped for the steady one.
         std::vector<std::string> later = Without(all, kClockSymbol);
         later.push_back(kSteadyClockSymbol);
         return later;
       }(),
       LibraryClock::kSteadyClock, ClockCount::kNotRead},
      {"nothing", {}, LibraryClock::kNone, ClockCount::kNotRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ClockPlan plan = PlanWorkClock(c.symbols);
    EXPECT_EQ(plan.clock, c.clock);
    EXPECT_EQ(plan.count, c.count);
  }
  // Even when the count falls back, the plan's per-kind slots still record which counted symbols
  // were found: flag test yes, resize no.
  const ClockPlan partial = PlanWorkClock(Without(all, resize));
  EXPECT_TRUE(partial.slots[Index(Work::kFlagTest)]);
  EXPECT_FALSE(partial.slots[Index(Work::kResize)]);
}

// The installed en_US pair is read as base plus ".aff" and ".dic", so the test needs these files
// on the machine.
constexpr char kEnglish[] = "/usr/share/hunspell/en_US";

// Runs first in its own process (the plan is made once per process).
TEST(WorkClockTest, HunspellsOwnCallsAreCountedAndItsClockIsOurs) {
  // The plan is built from the slots the loaded libhunspell actually has; the failure messages say
  // which assumption broke.
  const ClockPlan loaded = PlanWorkClock(spelling_helper::HunspellSlotSymbols());
  ASSERT_EQ(loaded.clock, LibraryClock::kClock)
      << "this libhunspell reads another clock: count its work there";
  ASSERT_EQ(loaded.count, ClockCount::kWork)
      << "this libhunspell reaches a counted function some other way";
  ASSERT_EQ(spelling_helper::CountHunspellsWork().count, ClockCount::kWork);

  const std::string base = kEnglish;
  auto hunspell = std::make_unique<Hunspell>((base + ".aff").c_str(),
                                             (base + ".dic").c_str());
  // Counts are snapshotted around spell and suggest; every kind and the clock reads must each
  // rise.
  const spelling_helper::WorkCounts before = spelling_helper::ReadWorkCounts();
  EXPECT_TRUE(hunspell->spell(std::string("known")));
  EXPECT_FALSE(hunspell->suggest(std::string("knwon")).empty());
  const spelling_helper::WorkCounts after = spelling_helper::ReadWorkCounts();
  for (size_t kind = 0; kind < kWorkKinds; ++kind) {
    EXPECT_GT(after.calls[kind], before.calls[kind]) << kWorkSymbols[kind];
  }
  EXPECT_GT(after.reads, before.reads);
  // This process's own string appends are not Hunspell's work.
  std::string mine = "a";
  // An append made here, outside Hunspell, must leave the append count where Hunspell's calls left
  // it.
  mine.append(std::string(40, 'b'));
  EXPECT_EQ(spelling_helper::ReadWorkCounts().calls[Index(Work::kAppend)],
            after.calls[Index(Work::kAppend)]);
}

}  // namespace
