// The helper's own clock(): Hunspell's time limits made work limits.
//
// libhunspell bounds its searches by the process's processor time, read
// with clock(), so how far a search got depended on how fast the processor
// ran at that moment: under load the same word got fewer suggestions (or
// none), and a long compound could be rejected. The helper executable
// defines clock() and exports it (see CMakeLists.txt), so the dynamic
// linker binds libhunspell's clock@GLIBC reference here. Each read advances
// the clock by kClockStep, whatever the time, so every limit becomes a
// fixed number of Hunspell's own checkpoints and a word gets the same
// answer on any machine and under any load. Nothing else in the helper
// reads clock(); this one makes no system call, which the lockdown's
// filters would have to allow.
//
// Where libhunspell 1.7 reads the clock, and what each limit comes to at
// kClockStep = 30 "microseconds" a read (CLOCKS_PER_SEC is 1,000,000):
// - Hunspell::suggest reads it at the start and after each of its phases
//   (a SuggestMgr::suggest pass for each case form, the n-gram search, each
//   dotted or dashed part), and returns what it has found once the clock is
//   more than CLOCKS_PER_SEC / 4 past the start: after 8,333 reads.
// - SuggestMgr::suggest reads it at the start of each of its two passes
//   (simple words, then compounds) and after each kind of edit (replacement
//   table, map, swap, keyboard, extra, forgotten, moved, bad and doubled
//   characters, two words), and ends the pass once the clock is more than
//   CLOCKS_PER_SEC / 10 past its start: after 3,333 reads.
// - SuggestMgr::checkword reads it at every 100th candidate of the map,
//   bad, forgotten and extra character edits, and rejects every later
//   candidate of that edit once the clock is more than CLOCKS_PER_SEC / 20
//   past the edit's start: after 1,666 reads, about 166,000 candidates
//   when no compound check reads the clock meanwhile.
// - AffixMgr::compound_check (and compound_check_morph) reads it at a
//   word's first part and at every further part tried, and fails the whole
//   compound once the clock is more than CLOCKS_PER_SEC / 20 past the first
//   part: after 1,666 further parts. spell() makes this check, so it bounds
//   verdicts too, not only suggestions.
// The reads of all of them advance one clock: a compound check made for a
// candidate counts against the edit that made the candidate, and so on up.
//
// What a read stands for differs by dictionary: some 15 to 120 us of work
// for en_US and de_DE on this project's machines, 0.3 to 3 ms for fr_FR,
// whose affix rules make each candidate dear. At 30 a read, the English and
// German searches that the C library's clock let finish on a quiet core
// still finish (a plain English typo makes 1,000 to 1,700 reads; at 50 a
// read real German and English typos already lose suggestions), and only
// searches of more than 8,333 reads are cut: long CamelCase names that
// only the n-gram search matches. French searches run to the lists that a
// Hunspell without limits gives, at up to several seconds for the dearest
// words (capitals, CamelCase names); HelperLaunch's bound on a word's
// processor time is set well above that. No verdict on real German prose
// comes near the compound limit: of 37,365 distinct words, none made more
// than 13 reads, and the 1,422 whose verdict a clock that jumps at every
// read would change all get the verdict of a Hunspell without limits.

#include <time.h>

#include <atomic>

#ifndef TESSALOOM_HELPER_CLOCK_STEP
#define TESSALOOM_HELPER_CLOCK_STEP 30
#endif

namespace {

constexpr clock_t kClockStep = TESSALOOM_HELPER_CLOCK_STEP;

// The helper answers on one thread; atomic all the same, as a clock read
// from two threads must not lose a step.
std::atomic<clock_t> reads_times_step{0};

}  // namespace

extern "C" __attribute__((visibility("default"))) clock_t clock() noexcept {
  return reads_times_step.fetch_add(kClockStep, std::memory_order_relaxed) +
         kClockStep;
}
