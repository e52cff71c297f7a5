// The spelling helper's own clock for Hunspell's time limits, which counts
// the work Hunspell does (hunspell_clock.cc says what a limit comes to).
//
// libhunspell bounds its searches by the processor time that clock()
// reports. The helper defines and exports clock(), so libhunspell's
// reference binds to it, and CountHunspellsWork() points libhunspell's own
// slots for four functions of its inner loops at counters: the clock is a
// weighted sum of their calls and of its own reads, which tracks what a
// quiet core spends, word by word, and is the same on any machine and under
// any load. Which of those names the library reaches through its slots
// decides whether that can be done (PlanWorkClock); where it cannot, the
// clock counts its reads alone, a fixed step each.
//
// Called on the helper's one thread, at its start, before its first filter
// (which refuses mprotect); nothing here blocks. Tests, benchmarks and
// tools that load Hunspell in their own process call it the same way.
#ifndef SPELL_CHECK_SPELLING_HELPER_HUNSPELL_CLOCK_H_
#define SPELL_CHECK_SPELLING_HELPER_HUNSPELL_CLOCK_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace spelling_helper {

// The functions whose calls the clock counts, by their names in the
// library's symbol table.
enum class Work : size_t {
  // std::binary_search<unsigned short*, unsigned short>: a flag test of a
  // word's flags (TESTAFF on a hash entry), the inner step of every lookup.
  kFlagTest,
  // std::binary_search<const unsigned short*, unsigned short>: a flag test
  // on an affix's own flags (continuation classes).
  kConstFlagTest,
  // std::string::_M_append: the candidates and stems that the suggestion
  // passes and the compound check build.
  kAppend,
  // std::string::resize.
  kResize,
};
constexpr size_t kWorkKinds = 4;
constexpr size_t Index(Work kind) {
  return static_cast<size_t>(kind);
}
extern const std::array<const char*, kWorkKinds> kWorkSymbols;

// The clocks a Hunspell library may read for its limits: 1.7.1 reads
// clock(); later ones read std::chrono::steady_clock::now().
enum class LibraryClock { kClock, kSteadyClock, kNone };
extern const char kClockSymbol[];
extern const char kSteadyClockSymbol[];

// How the helper's clock counts.
enum class ClockCount {
  // The weighted sum of the counted calls and of the reads.
  kWork,
  // Each read a fixed step: the library reads clock() but reaches one of
  // the counted functions some other way (a build that inlines them).
  kFixedStep,
  // The library does not read clock(): no clock of ours bounds it.
  kNotRead,
};

struct ClockPlan {
  LibraryClock clock = LibraryClock::kNone;
  // Which of kWorkSymbols the library reaches through a slot.
  std::array<bool, kWorkKinds> slots{};
  ClockCount count = ClockCount::kNotRead;
};

// What can be counted, from the names of the symbols that the library
// reaches through its slots (its imports, and its own exported functions,
// which it calls through its procedure linkage table too). Pure.
ClockPlan PlanWorkClock(const std::vector<std::string>& slot_symbols);

// The names of the symbols that the loaded libhunspell reaches through its
// slots, in its relocations' order; empty when no libhunspell is loaded.
std::vector<std::string> HunspellSlotSymbols();

// Plans from the loaded libhunspell and, where the plan is kWork, points its
// slots for kWorkSymbols at the counters and sets the clock to count work.
// Once per process, before the first filter; later calls return the first
// one's plan. With no libhunspell loaded, or a slot that cannot be
// written, the clock keeps its fixed step.
// Returns: the plan that the clock now follows.
ClockPlan CountHunspellsWork();

// The counts so far, for tests and for fitting the weights.
struct WorkCounts {
  std::array<uint64_t, kWorkKinds> calls{};
  uint64_t reads = 0;
};
WorkCounts ReadWorkCounts();

// For the tool that fits the weights and compares lists: a function called
// at every read of the clock with the counts so far, and the clock's answer
// taken from the C library's clock() instead (Hunspell as a quiet core runs
// it). Never set in the helper.
using ReadObserver = void (*)(const WorkCounts& counts);
void ObserveReads(ReadObserver observer);
enum class ClockAnswer { kCounted, kLibrary };
void AnswerWith(ClockAnswer answer);

// What a clock read is worth in counted work, in picoseconds of a quiet
// core, from the counts of each kind and the reads.
uint64_t WorkPicoseconds(const WorkCounts& counts);

}  // namespace spelling_helper

#endif  // SPELL_CHECK_SPELLING_HELPER_HUNSPELL_CLOCK_H_
