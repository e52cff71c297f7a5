// What a pair's load costs. Memory: the resident memory of this process
// that a first check with en_US adds, against what an in-process Hunspell
// load of en_US and the same check add (what the application held while
// Hunspell ran in it), with the helper's own resident memory beside it; and
// what three more tags that resolve to the same pair add to the first.
// First load: a first request with an empty text for a tag on a fresh
// registration (a helper started, the pair loaded in it), against an
// in-process Hunspell load of the same pair into a trimmed heap.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/types.h>
#include <unistd.h>
#include <hunspell.hxx>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "figures.h"
#include "spell_check_bench_support.h"

namespace spell_check_bench {

// ---------------------------------------------------------------------------
// 5. Memory
// ---------------------------------------------------------------------------

namespace {

// Returns: this process's resident memory in MiB, with the allocator's free
// memory handed back first, so that only what is held counts.
double ResidentMiB() {
  malloc_trim(0);
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) *
         static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Returns: the resident memory of process `pid` in MiB, from its status.
double ProcessResidentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      return std::atof(line.c_str() + 6) / 1024.0;  // in kB
    }
  }
  return 0;
}

// A short text for the memory figure, with two misspellings, so that the
// check spells and suggests.
constexpr char kMemoryText[] =
    "You may recieve copies of the Program's source code as you receive it, "
    "in any medium, provided that you conspicuosly publish on each copy.";

// What the application did with the text while Hunspell ran in it: every
// word spelled, every rejected one given suggestions. Returns: the number
// of suggestions.
size_t InProcessCheck(Hunspell& hunspell, const std::string& text) {
  size_t suggestions = 0;
  for (const std::string& word : WordsOf(text)) {
    if (!hunspell.spell(word)) {
      suggestions += hunspell.suggest(word).size();
    }
  }
  return suggestions;
}

}  // namespace

void BM_Memory(benchmark::State& state) {
  const std::string base = BaseOf("en_US");
  double first_mib = 0;
  double more_mib = 0;
  double in_process_mib = 0;
  double helper_mib = 0;
  double more_helper_mib = 0;
  size_t helpers = 0;
  size_t helpers_after_more = 0;
  int64_t records = 0;
  for (auto _ : state) {
    auto service = std::make_unique<Service>();
    double before = ResidentMiB();
    service->Check("en_US", kMemoryText, &records);
    const double one = ResidentMiB();
    const std::vector<pid_t> pids = HelperPids();
    helpers = pids.size();
    double one_helpers_mib = 0;
    for (pid_t pid : pids) {
      one_helpers_mib += ProcessResidentMiB(pid);
    }
    for (const char* tag : {"en-US", "en", "en_ZZ"}) {
      int64_t none = 0;
      service->Check(tag, "", &none);
    }
    const double four = ResidentMiB();
    const std::vector<pid_t> pids_after_more = HelperPids();
    helpers_after_more = pids_after_more.size();
    double four_helpers_mib = 0;
    for (pid_t pid : pids_after_more) {
      four_helpers_mib += ProcessResidentMiB(pid);
    }
    first_mib += one - before;
    more_mib += four - one;
    helper_mib += one_helpers_mib;
    more_helper_mib += four_helpers_mib - one_helpers_mib;
    service.reset();

    before = ResidentMiB();
    auto hunspell = std::make_unique<Hunspell>((base + ".aff").c_str(),
                                               (base + ".dic").c_str());
    benchmark::DoNotOptimize(InProcessCheck(*hunspell, kMemoryText));
    in_process_mib += ResidentMiB() - before;
    hunspell.reset();
  }
  const auto n = static_cast<double>(state.iterations());
  char detail[240];
  // The helpers' memory counts here: a tag that started a helper of its
  // own would not show in this process.
  std::snprintf(detail, sizeof(detail),
                "the first tag en_US adds %.2f MiB here and %.1f MiB in %zu "
                "helper; en-US, en and en_ZZ add %.2f MiB here and %.2f MiB "
                "in helpers (%zu now)",
                first_mib / n, helper_mib / n, helpers, more_mib / n,
                more_helper_mib / n, helpers_after_more);
  ReportFigure(
      "memory, three more tags on one pair / the first tag, helpers "
      "included",
      (more_mib + more_helper_mib) / (first_mib + helper_mib), detail);
  std::snprintf(
      detail, sizeof(detail),
      "the application grows by %.2f MiB, by %.1f MiB with Hunspell "
      "in it: %.1f MiB less; %zu helper holds %.1f MiB, %" PRId64 " records",
      first_mib / n, in_process_mib / n, (in_process_mib - first_mib) / n,
      helpers, helper_mib / n, records);
  ReportFigure(
      "memory, the application after an en_US check / an in-process en_US "
      "load and the same check",
      first_mib / in_process_mib, detail);
}

// ---------------------------------------------------------------------------
// 6. First load
// ---------------------------------------------------------------------------

void BM_FirstLoad(benchmark::State& state) {
  const std::string base = BaseOf("en_US");
  double request_ms = 0;
  double request_wall_ms = 0;
  double request_helper_ms = 0;
  double load_ms = 0;
  double load_wall_ms = 0;
  int64_t records = 0;
  size_t helpers = 0;
  for (auto _ : state) {
    // A fresh registration, so that nothing of the pair is loaded yet; and
    // the heap trimmed, so that the in-process load, like the helper's and
    // like an application's first, does not reuse pages that the last load
    // left behind (that would halve its cost).
    state.PauseTiming();
    auto service = std::make_unique<Service>();
    malloc_trim(0);
    state.ResumeTiming();

    RequestTimer timer;
    service->Check("en_US", "", &records);
    double wall_ms = 0;
    double helper_ms = 0;
    request_ms += timer.Stop(&wall_ms, &helper_ms);
    request_wall_ms += wall_ms;
    request_helper_ms += helper_ms;
    helpers = HelperPids().size();

    const double wall = WallMs();
    const double start = ProcessCpuMs();
    auto hunspell = std::make_unique<Hunspell>((base + ".aff").c_str(),
                                               (base + ".dic").c_str());
    benchmark::DoNotOptimize(hunspell->get_dic_encoding());
    load_ms += ProcessCpuMs() - start;
    load_wall_ms += WallMs() - wall;

    state.PauseTiming();
    hunspell.reset();
    service.reset();
    state.ResumeTiming();
  }
  if (records != 0 || helpers != 1) {
    state.SkipWithError("the first request did not load en_US in one helper");
    return;
  }
  const auto n = static_cast<double>(state.iterations());
  ReportFigure(
      "first request for a tag, empty text / in-process load of the "
      "pair",
      request_ms / load_ms,
      "request " + Ms(request_ms / n) + ", " + Ms(request_helper_ms / n) +
          " of it in the helper (wall " + Ms(request_wall_ms / n) + "), load " +
          Ms(load_ms / n) + " (wall " + Ms(load_wall_ms / n) + "), en_US");
  ReportFigure(
      "first request for a tag, empty text / in-process load of the "
      "pair, wall time",
      request_wall_ms / load_wall_ms,
      "request " + Ms(request_wall_ms / n) + ", load " + Ms(load_wall_ms / n));
}

}  // namespace spell_check_bench
