// The main loop's longest hold: while a first check of the 300 lines of
// ACGT runs, and while keystrokes are checked in a text of over 100,000
// words, the longest stretch in which the main loop ran nothing else,
// against one frame at 60 Hz (16 ms), in wall time and in the main thread's
// processor time.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "figures.h"
#include "sequence_text.h"
#include "spell_check_bench_support.h"

namespace spell_check_bench {

using bench::kSequenceLines;
using bench::SequenceLines;

// ---------------------------------------------------------------------------
// 8. The main loop's longest hold
// ---------------------------------------------------------------------------

namespace {

// One frame at 60 Hz: the longest the main loop may be held.
constexpr double kFrameMs = 16;

void ReportHold(const std::string& what,
                const LoopWatch& watch,
                const std::string& detail) {
  ReportFigure(
      "main loop's longest hold, " + what + " / 16 ms",
      watch.worst_wall_ms() / kFrameMs,
      Ms(watch.worst_wall_ms()) + " of wall time (" + Ms(watch.worst_cpu_ms()) +
          " the longest in the main thread's processor time), " +
          std::to_string(watch.ticks()) + " turns of the loop; " + detail);
  ReportFigure(
      "main loop's longest hold, " + what + ", processor time / 16 ms",
      watch.worst_cpu_ms() / kFrameMs,
      Ms(watch.worst_cpu_ms()) + " of the main thread's processor time");
}

}  // namespace

// A first check of the 300 lines on a fresh registration: the dictionary
// loaded, then every line spelled and suggested for.
void BM_MainLoopHoldFirstCheck(benchmark::State& state) {
  const std::string text = SequenceLines();
  LoopWatch watch;
  int64_t records = 0;
  double request_wall_ms = 0;
  for (auto _ : state) {
    Service service;
    const double wall = WallMs();
    service.Check("en_US", text, &records, &watch);
    request_wall_ms += WallMs() - wall;
  }
  if (records != kSequenceLines) {
    state.SkipWithError("the lines did not come back as misspellings");
    return;
  }
  ReportHold(
      "first check of " + std::to_string(kSequenceLines) + " lines of ACGT",
      watch,
      "the request took " +
          Ms(request_wall_ms / static_cast<double>(state.iterations())) + ", " +
          std::to_string(records) + " records, en_US");
}

// Keystrokes in a long text: a word typed letter by letter in its middle,
// every keystroke a request with the whole text, after a first request has
// checked the text as it was.
void BM_MainLoopHoldKeystroke(benchmark::State& state) {
  const std::string license = ReadFile(kLicense);
  // Words as the bare loop counts them: runs of two letters or more.
  int64_t per_copy = 0;
  size_t run = 0;
  for (const char c : license + " ") {
    if (g_ascii_isalpha(c) || c == '\'') {
      ++run;
      continue;
    }
    per_copy += run >= 2 ? 1 : 0;
    run = 0;
  }
  int64_t words = 0;
  std::string text;
  while (words < 100000) {
    text += license + "\n";
    words += per_copy;
  }
  int64_t records = 0;
  double cold_hold_ms = 0;
  double typing_wall_ms = 0;
  int keystrokes = 0;
  LoopWatch watch;
  for (auto _ : state) {
    state.PauseTiming();
    Service service;
    {
      LoopWatch cold;
      service.Check("en_US", text, &records, &cold);
      cold_hold_ms = std::max(cold_hold_ms, cold.worst_wall_ms());
    }
    state.ResumeTiming();
    const std::string word = "Tessaloom";
    const size_t at = text.find(' ', text.size() / 2) + 1;
    for (size_t length = 1; length <= word.size(); ++length) {
      std::string typed = text;
      typed.insert(at, word.substr(0, length) + " ");
      const double wall = WallMs();
      service.Check("en_US", typed, &records, &watch);
      typing_wall_ms += WallMs() - wall;
      ++keystrokes;
    }
  }
  ReportHold("a keystroke in a text of " + std::to_string(words) + " words",
             watch,
             std::to_string(keystrokes) + " keystrokes of " +
                 Ms(typing_wall_ms / keystrokes) + " each, " +
                 std::to_string(records) +
                 " records, en_US; the first request for the text held it " +
                 Ms(cold_hold_ms));
}

}  // namespace spell_check_bench
