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
// 1. Clean text: the GPL-3, once and 30 times over, with en_US extended by
//    the words en_US rejects in the GPL (so that nothing reaches
//    Hunspell::suggest): the first request, with the dictionary loaded and
//    nothing remembered yet, and the same text again under another tag on
//    the same pair (a whole check, every verdict remembered; the same tag
//    would find the text unchanged), each against a bare loop that splits
//    the text the simple way and calls Hunspell::spell on every word. Every
//    distinct word spelled once, in a bare loop too, is the floor that no first
//    request can go below.
// 2. Editing: a 2,000-word text with 40 misspellings, checked cold by a fresh
//    registration, then 50 requests as typing makes them: a word retyped
//    letter by letter, typos made and corrected, a phrase typed at the end.
//    The median warm request that meets no new misspelling and the worst
//    warm request, against the cold one; a warm request that meets exactly
//    one new misspelling, against one bare Hunspell::suggest for that word.
// 3. Reply size: encoding and decoding a reply of 512 records with five
//    suggestions each, against a memcpy of the same bytes.
// 4. Catalogue: "availableLanguages" with 200 dictionary pairs in the user's
//    directory, against a bare listing of the same six directories.
// 5. Memory: the resident memory of this process that a first check with
//    en_US adds, against what an in-process Hunspell load of en_US and the
//    same check add (what the application held while Hunspell ran in it),
//    with the helper's own resident memory beside it; and what three more
//    tags that resolve to the same pair add to the first.
// 6. First load: a first request with an empty text for a tag on a fresh
//    registration (a helper started, the pair loaded in it), against an
//    in-process Hunspell load of the same pair into a trimmed heap.
// 7. First check with much to suggest: German and French prose of about
//    2,000 words from the machine's translation catalogues, and 300 lines of
//    random letters A, C, G and T with en_US, each checked by a fresh
//    registration with its dictionary loaded, under taskset at 2, 4 and 8
//    cores (those the machine has), in wall time, since the helpers share
//    the work across cores, against the sequential floor's processor time,
//    its time on one free core (every distinct word spelled once, every
//    distinct misspelling suggested once, in-process); the memory of this
//    process and of its helpers at the peak of each check; and what 2, 4 and 8
//    cores would give, from the floor's measured cost of each word.
// 8. The main loop's longest hold: while a first check of the 300 lines of
//    ACGT runs, and while keystrokes are checked in a text of over 100,000
//    words, the longest stretch in which the main loop ran nothing else,
//    against one frame at 60 Hz (16 ms).
// 9. Keystrokes in long texts: the GPL repeated to 5,000, 20,000 and
//    100,000 words with 30 misspellings, one letter typed in the middle
//    (making an accepted word) and taken out again: the service's own part
//    of each request (the delivery, less the embedder's decoding of the
//    call and encoding of the reply, each timed on its own) against the
//    embedder's decoding of the same call. And a paste that replaces the
//    whole 100,000-word text, against the same text for a tag the service
//    has resolved but keeps no last check of: a whole check.
//
// HOME points at a temporary directory for the run; the extended dictionary
// and the 200 pairs live there.
#include <benchmark/benchmark.h>
#include <fl_standin_testing.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <malloc.h>
#include <sched.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>
#include <hunspell.hxx>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "catalogue_text.h"
#include "figures.h"
#include "in_process_client.h"
#include "proc_info.h"
#include "sequence_text.h"
#include "spell_check/dictionaries/apostrophes.h"
#include "spell_check/dictionaries/dictionary_search.h"
#include "spell_check/spell_check_channel.h"
#include "spell_check/spelling_helper/dictionary_charset.h"
#include "spell_check/spelling_helper/hunspell_clock.h"
#include "spell_check/text/word_finder.h"
#include "spell_check_bench_support.h"

namespace spell_check_bench {
namespace {

using bench::kSequenceLineLength;
using bench::kSequenceLines;
using bench::kSequenceSeed;
using bench::Ms;
using bench::ProcessCpuMs;
using bench::ReportFigure;
using bench::SequenceLines;
using bench::ThreadCpuMs;
using bench::WallMs;

namespace channel = spell_check::channel;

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

// The memory figure comes first, while the heap holds little else.
BENCHMARK(BM_Memory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CleanText)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_CleanText)->Arg(30)->Unit(benchmark::kMillisecond)->Iterations(3);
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
