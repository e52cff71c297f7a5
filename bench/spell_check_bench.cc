// The spell-check service's benchmark suite, reached through its channel as
// the Dart side reaches it: every measured call is encoded, delivered through
// the stand-in messenger, checked, and its reply decoded. Every figure is a
// ratio against a baseline measured in the same iterations, taking turns,
// in processor time; they are printed after the last benchmark (see
// figures.h). The start-up figure has a program of its own, startup_bench.
//
// The service does its work on a worker thread of its own, and Hunspell runs
// in spelling helper processes, so a request's cost is this process's
// processor time (every thread: this one, which plays the Dart side and runs
// the main loop, and the service's worker) plus what the helpers used
// meanwhile (the processor clock of each helper, read before and after). An
// in-process baseline costs the process's processor time too: it runs on
// this thread while the worker waits for a job. Where a figure is about
// waiting, its wall times are given beside it.
//
// Each subject's benchmarks live in a file of their own
// (spell_check_bench_<subject>.cc), and what several of them use in
// spell_check_bench_support.h. This file writes the fixtures they share and
// registers every benchmark, in the order they run.
//
// HOME points at a temporary directory for the run; the extended dictionary
// and the 200 pairs live there.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "figures.h"
#include "spell_check/spelling_helper/hunspell_clock.h"
#include "spell_check_bench_support.h"

namespace spell_check_bench {
namespace {

constexpr int kCatalogueFixtures = 200;

// The text as UTF-16 offsets can address it: the GPL is ASCII, so one byte
// is one unit.
std::string Slice(const std::string& ascii_text, int64_t start, int64_t end) {
  return ascii_text.substr(static_cast<size_t>(start),
                           static_cast<size_t>(end - start));
}

// Writes en_US extended by every word en_US rejects in the GPL, found by the
// service itself over one copy.
bool WriteExtendedDictionary() {
  const std::string license = ReadFile(kLicense);
  Service service;
  int64_t count = 0;
  std::string extra;
  int extra_count = 0;
  for (const auto& [start, end] : service.Check("en_US", license, &count)) {
    extra += Slice(license, start, end) + "\n";
    ++extra_count;
  }
  if (count < 0) {
    return false;
  }
  std::string dic = ReadFile(BaseOf("en_US") + ".dic");
  const size_t first_line = dic.find('\n');
  const long words = std::atol(dic.substr(0, first_line).c_str());
  dic = std::to_string(words + extra_count) + dic.substr(first_line);
  if (!dic.empty() && dic.back() != '\n') {
    dic += '\n';
  }
  dic += extra;
  const std::string base = HomeDictionaryBase(kExtendedTag);
  g_autofree gchar* dir = g_path_get_dirname(base.c_str());
  g_mkdir_with_parents(dir, 0755);
  return g_file_set_contents((base + ".aff").c_str(),
                             ReadFile(BaseOf("en_US") + ".aff").c_str(), -1,
                             nullptr) &&
         g_file_set_contents((base + ".dic").c_str(), dic.c_str(),
                             static_cast<gssize>(dic.size()), nullptr);
}

// Writes 200 small dictionary pairs into the user's directory.
bool WriteCatalogueFixtures() {
  for (int i = 0; i < kCatalogueFixtures; ++i) {
    char name[16];
    std::snprintf(name, sizeof(name), "qq_%03d", i);
    const std::string base = HomeDictionaryBase(name);
    if (!g_file_set_contents((base + ".aff").c_str(), "SET UTF-8\n", -1,
                             nullptr) ||
        !g_file_set_contents((base + ".dic").c_str(), "1\nword\n", -1,
                             nullptr)) {
      return false;
    }
  }
  return true;
}

// The memory figure comes first, while the heap holds little else.
BENCHMARK(BM_Memory)->Unit(benchmark::kMillisecond)->Iterations(3);
// Copies of the text, and whether the first request comes right after its
// dictionary's load (1) or after the bare loop's (0).
BENCHMARK(BM_CleanText)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(BM_CleanText)
    ->Args({30, 0})
    ->Args({30, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_Editing)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstLoad)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ReplySize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Catalogue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Keystroke)
    ->Args({5000, 30})
    ->Args({20000, 30})
    ->Args({100000, 30})
    ->Args({100000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);
BENCHMARK(BM_Paste)->Unit(benchmark::kMillisecond)->Iterations(10);
// Seconds per iteration; last, so that their helpers, idle or going, are
// not about while the figures above are taken.
BENCHMARK(BM_FirstCheckGerman)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FirstCheckFrench)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FirstCheckFrenchWithNames)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_FirstCheckPolishAsFrench)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_TypingFrench)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FirstCheckSequences)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MainLoopHoldKeystroke)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_MainLoopHoldFirstCheck)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace spell_check_bench

int main(int argc, char** argv) {
  // Hunspell in this process counts its work as the helpers' does.
  spelling_helper::CountHunspellsWork();
  // GLib reads HOME once, on first use; nothing has asked yet.
  char home[] = "/tmp/spell-check-bench-XXXXXX";
  if (mkdtemp(home) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  setenv("HOME", home, 1);
  if (!spell_check_bench::WriteExtendedDictionary() ||
      !spell_check_bench::WriteCatalogueFixtures()) {
    std::fprintf(stderr, "cannot write the fixtures from %s.* under %s\n",
                 spell_check_bench::BaseOf("en_US").c_str(), home);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::PrintFigures();

  const gchar* argv_rm[] = {"rm", "-rf", home, nullptr};
  g_spawn_sync(nullptr, const_cast<gchar**>(argv_rm), nullptr,
               G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, nullptr,
               nullptr);
  return 0;
}
