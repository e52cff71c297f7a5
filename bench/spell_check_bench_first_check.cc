// First checks with much to suggest: German and French prose of about
// 2,000 words from the machine's translation catalogues (the French also
// with 25 names and identifiers spread through it), Polish prose checked as
// French, and 300 lines of random letters A, C, G and T with en_US, each
// checked by a fresh registration with its dictionary loaded, under taskset
// at 2, 4 and 8 cores (those the machine has), in wall time, since the
// helpers share the work across cores, against the sequential floor's
// processor time, its time on one free core (every distinct word spelled
// once, every distinct misspelling suggested once, in-process); the memory
// of this process and of its helpers at the peak of each check; and what 2,
// 4 and 8 cores would give, from the floor's measured cost of each word.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sched.h>
#include <sys/types.h>
#include <unistd.h>
#include <hunspell.hxx>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "figures.h"
#include "sequence_text.h"
#include "spell_check/dictionaries/apostrophes.h"
#include "spell_check/spell_check_channel.h"
#include "spell_check/spelling_helper/dictionary_charset.h"
#include "spell_check/spelling_helper/hunspell_clock.h"
#include "spell_check/text/word_finder.h"
#include "spell_check_bench_support.h"

namespace spell_check_bench {

using bench::kSequenceLineLength;
using bench::kSequenceLines;
using bench::kSequenceSeed;
using bench::SequenceLines;

namespace channel = spell_check::channel;

// ---------------------------------------------------------------------------
// 7. First check with much to suggest
// ---------------------------------------------------------------------------

namespace {

// What a first check of a text asks of Hunspell, in the service's order:
// each distinct word up to the last record the reply can hold, apostrophes
// replaced and in the dictionary's character set, spelled once; then each
// distinct misspelling among them asked for suggestions once.
struct FirstCheckWork {
  size_t words = 0;
  std::vector<std::string> to_spell;
  std::vector<std::string> to_suggest;
  int64_t records = 0;
};

FirstCheckWork WorkOf(Hunspell& hunspell, const std::string& text) {
  FirstCheckWork work;
  // The set the helper converts to, as it picks it.
  const spelling_helper::DictionaryCharset charset =
      spelling_helper::DictionaryCharset::ForSetName(
          hunspell.get_dic_encoding());
  std::map<std::string, bool> accepted;
  spell_check::WordFinder finder(text.c_str());
  spell_check::WordSpan span;
  while (work.records < static_cast<int64_t>(channel::kMaxRecords) &&
         finder.Next(&span)) {
    ++work.words;
    std::string normalised;
    spell_check::NormaliseApostrophes(finder.Bytes(span), &normalised);
    std::string word;
    if (!charset.FromUtf8(normalised, &word)) {
      continue;  // not tested, not reported
    }
    auto known = accepted.find(word);
    if (known == accepted.end()) {
      known = accepted.emplace(word, hunspell.spell(word)).first;
      work.to_spell.push_back(word);
      if (!known->second) {
        work.to_suggest.push_back(word);
      }
    }
    work.records += known->second ? 0 : 1;
  }
  return work;
}

// The sequential floor of a first check, on a freshly loaded Hunspell.
struct FloorTimes {
  double load_ms = 0;  // processor time of the load
  double spell_ms = 0;
  double spell_wall_ms = 0;
  std::vector<double> suggest_ms;  // each word's, processor time
  double suggest_wall_ms = 0;
};

FloorTimes RunFloor(const std::string& base, const FirstCheckWork& work) {
  FloorTimes times;
  malloc_trim(0);  // a fresh heap, as a helper's is
  double start = ProcessCpuMs();
  Hunspell hunspell((base + ".aff").c_str(), (base + ".dic").c_str());
  benchmark::DoNotOptimize(hunspell.get_dic_encoding());
  times.load_ms = ProcessCpuMs() - start;

  double wall = WallMs();
  start = ProcessCpuMs();
  for (const std::string& word : work.to_spell) {
    benchmark::DoNotOptimize(hunspell.spell(word));
  }
  times.spell_ms = ProcessCpuMs() - start;
  times.spell_wall_ms = WallMs() - wall;

  wall = WallMs();
  for (const std::string& word : work.to_suggest) {
    start = ProcessCpuMs();
    benchmark::DoNotOptimize(hunspell.suggest(word));
    times.suggest_ms.push_back(ProcessCpuMs() - start);
  }
  times.suggest_wall_ms = WallMs() - wall;
  return times;
}

// How long the words take over `helpers` helpers, each with a core of its
// own, when each helper that becomes free takes the next word: the first
// helper spells everything, then extra helpers are started for the
// suggestions and join once loaded (after `start_ms`).
double HandOutMs(double spell_ms,
                 const std::vector<double>& suggest_ms,
                 int helpers,
                 double start_ms) {
  std::vector<double> free_at(static_cast<size_t>(helpers),
                              spell_ms + start_ms);
  free_at[0] = spell_ms;
  double end = spell_ms;
  for (const double cost : suggest_ms) {
    const auto first = std::min_element(free_at.begin(), free_at.end());
    *first += cost;
    end = std::max(end, *first);
  }
  return end;
}

// While it lives, this thread, and every thread and process it starts, runs
// on the first `cores` processors it may use, as under taskset: the
// service's worker starts with a registration's first call, and the helpers
// start from the worker.
class Pinned {
 public:
  explicit Pinned(int cores) {
    sched_getaffinity(0, sizeof(saved_), &saved_);
    const std::vector<int> allowed = bench::AllowedCpus();
    cpu_set_t some;
    CPU_ZERO(&some);
    for (size_t i = 0; i < allowed.size() && i < static_cast<size_t>(cores);
         ++i) {
      CPU_SET(allowed[i], &some);
    }
    sched_setaffinity(0, sizeof(some), &some);
  }
  ~Pinned() { sched_setaffinity(0, sizeof(saved_), &saved_); }
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;

 private:
  cpu_set_t saved_;
};

// Resident memory of `pid`, in MiB, or 0.
double ResidentMib(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  long pages = 0;
  long resident = 0;
  if (!(statm >> pages >> resident)) {
    return 0;
  }
  return static_cast<double>(resident) *
         static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// While it lives, samples every 10 ms this process's resident memory and
// its helpers' together, and keeps the peak of each.
class MemoryPeaks {
 public:
  MemoryPeaks() : before_mib_(ResidentMib(getpid())) {
    sampler_ = std::thread([this] {
      while (!stop_.load()) {
        Sample();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  ~MemoryPeaks() { Stop(); }

  void Stop() {
    if (sampler_.joinable()) {
      stop_.store(true);
      sampler_.join();
      Sample();
    }
  }

  // This process's growth over what it held when sampling began.
  double app_added_mib() const { return app_peak_mib_ - before_mib_; }
  double app_peak_mib() const { return app_peak_mib_; }
  double helpers_peak_mib() const { return helpers_peak_mib_; }
  size_t helpers_at_peak() const { return helpers_at_peak_; }

 private:
  void Sample() {
    app_peak_mib_ = std::max(app_peak_mib_, ResidentMib(getpid()));
    double helpers_mib = 0;
    const std::vector<pid_t> pids = HelperPids();
    for (pid_t pid : pids) {
      helpers_mib += ResidentMib(pid);
    }
    if (helpers_mib > helpers_peak_mib_) {
      helpers_peak_mib_ = helpers_mib;
      helpers_at_peak_ = pids.size();
    }
  }

  const double before_mib_;
  double app_peak_mib_ = 0;
  double helpers_peak_mib_ = 0;
  size_t helpers_at_peak_ = 0;
  std::atomic<bool> stop_{false};
  std::thread sampler_;
};

// The core counts the first checks are measured at, under taskset: those of
// 2, 4 and 8 that the machine has.
std::vector<int> CoreCounts() {
  const size_t allowed = bench::AllowedCpus().size();
  std::vector<int> counts;
  for (const int cores : {2, 4, 8}) {
    if (static_cast<size_t>(cores) <= allowed) {
      counts.push_back(cores);
    }
  }
  return counts;
}

// What the requests at one core count measured, summed over the iterations.
struct PinnedRequests {
  double wall_ms = 0;
  double cpu_ms = 0;
  double helper_ms = 0;
  size_t helpers = 0;  // running after the last one
  double app_added_mib = 0;
  double app_peak_mib = 0;
  double helpers_peak_mib = 0;
  size_t helpers_at_peak = 0;
};

// A first check of `text` for `tag`, the dictionary loaded beforehand, under
// taskset at 2, 4 and 8 cores, each against the sequential floor on an
// in-process Hunspell of the same pair, in wall time, with the memory of the
// application and of its helpers at the peak of the check; and what
// hand-out over 2, 4 and 8 helpers would give, from the floor's costs.
void FirstCheck(benchmark::State& state,
                const std::string& what,
                const std::string& tag,
                const std::string& text,
                const std::string& about_text) {
  const std::string base = BaseOf(tag);
  FirstCheckWork work;
  {
    Hunspell hunspell((base + ".aff").c_str(), (base + ".dic").c_str());
    work = WorkOf(hunspell, text);
  }
  if (work.words == 0) {
    state.SkipWithError(("no text for " + what).c_str());
    return;
  }

  const std::vector<int> core_counts = CoreCounts();
  std::vector<PinnedRequests> pinned(core_counts.size());
  double load_request_wall_ms = 0;
  double floor_wall_ms = 0;
  double floor_ms = 0;
  double library_clock_ms = 0;
  double load_ms = 0;
  double spell_ms = 0;
  std::vector<double> suggest_ms(work.to_suggest.size());
  int64_t records = 0;
  for (auto _ : state) {
    for (size_t c = 0; c < core_counts.size(); ++c) {
      PinnedRequests& at = pinned[c];
      state.PauseTiming();
      Pinned cores(core_counts[c]);
      auto service = std::make_unique<Service>();
      const double load_wall = WallMs();
      service->Check(tag, "", &records);
      load_request_wall_ms += WallMs() - load_wall;
      state.ResumeTiming();

      RequestTimer timer;
      MemoryPeaks peaks;
      benchmark::DoNotOptimize(service->Check(tag, text, &records));
      double wall_ms = 0;
      double helper_ms = 0;
      at.cpu_ms += timer.Stop(&wall_ms, &helper_ms);
      peaks.Stop();
      at.wall_ms += wall_ms;
      at.helper_ms += helper_ms;
      at.helpers = timer.EachHelperMs().size();
      at.app_added_mib = std::max(at.app_added_mib, peaks.app_added_mib());
      at.app_peak_mib = std::max(at.app_peak_mib, peaks.app_peak_mib());
      if (peaks.helpers_peak_mib() > at.helpers_peak_mib) {
        at.helpers_peak_mib = peaks.helpers_peak_mib();
        at.helpers_at_peak = peaks.helpers_at_peak();
      }
      if (records != work.records) {
        break;
      }

      state.PauseTiming();
      service.reset();
      state.ResumeTiming();
    }

    const FloorTimes floor = RunFloor(base, work);
    // The same floor with Hunspell's limits on the C library's clock, as
    // they run on a quiet core: what the helpers' counted work is held to.
    spelling_helper::AnswerWith(spelling_helper::ClockAnswer::kLibrary);
    const FloorTimes library_clock = RunFloor(base, work);
    spelling_helper::AnswerWith(spelling_helper::ClockAnswer::kCounted);
    library_clock_ms += library_clock.spell_ms;
    for (const double cost : library_clock.suggest_ms) {
      library_clock_ms += cost;
    }
    floor_wall_ms += floor.spell_wall_ms + floor.suggest_wall_ms;
    load_ms += floor.load_ms;
    spell_ms += floor.spell_ms;
    floor_ms += floor.spell_ms;
    for (size_t i = 0; i < floor.suggest_ms.size(); ++i) {
      suggest_ms[i] += floor.suggest_ms[i];
      floor_ms += floor.suggest_ms[i];
    }
  }
  if (records != work.records) {
    const std::string error =
        "the service reported " + std::to_string(records) +
        " records, the floor's words give " + std::to_string(work.records);
    state.SkipWithError(error.c_str());
    return;
  }
  const auto n = static_cast<double>(state.iterations());
  for (double& cost : suggest_ms) {
    cost /= n;
  }
  const std::string floor_text =
      "floor " + Ms(floor_wall_ms / n) + " (processor " + Ms(floor_ms / n) +
      ": spell " + Ms(spell_ms / n) + " for " +
      std::to_string(work.to_spell.size()) + " distinct words, suggest " +
      Ms((floor_ms - spell_ms) / n) + " for " +
      std::to_string(work.to_suggest.size()) + " misspellings); " +
      std::to_string(work.words) + " words, " + std::to_string(records) +
      " records, " + tag + "; " + about_text;
  for (size_t c = 0; c < core_counts.size(); ++c) {
    const PinnedRequests& at = pinned[c];
    const std::string cores = std::to_string(core_counts[c]) + " cores";
    char target[32];
    std::snprintf(target, sizeof(target), "%.3f", 1.1 / core_counts[c] + 0.05);
    // Against the floor's processor time, its time on one free core: on a
    // shared machine its wall time also counts its waits for a processor.
    ReportFigure(
        "first check, " + what + " under taskset at " + cores +
            ", wall time / the sequential floor on one core",
        at.wall_ms / floor_ms,
        "request " + Ms(at.wall_ms / n) + " with " +
            std::to_string(at.helpers) + " helper" +
            (at.helpers == 1 ? "" : "s") + " running after it (processor " +
            Ms(at.cpu_ms / n) + ", " + Ms(at.helper_ms / n) +
            " of it in helpers); " + Ratio(at.wall_ms / floor_wall_ms) +
            " of the floor's wall time; " + floor_text + "; target " + target);
    ReportFigure("first check, " + what + " under taskset at " + cores +
                     ", the helpers' processor time / the floor's with the C "
                     "library's clock",
                 at.helper_ms / library_clock_ms,
                 "helpers " + Ms(at.helper_ms / n) + ", the floor " +
                     Ms(library_clock_ms / n) +
                     " with the C library's clock, " + Ms(floor_ms / n) +
                     " with the helpers'; target 1.15");
    char memory[200];
    std::snprintf(
        memory, sizeof(memory),
        "the application %+.1f MiB over what it held before "
        "(%.1f MiB resident at its peak); %zu helpers %.1f MiB "
        "together at their peak, %.1f MiB each",
        at.app_added_mib, at.app_peak_mib, at.helpers_at_peak,
        at.helpers_peak_mib,
        at.helpers_at_peak == 0
            ? 0.0
            : at.helpers_peak_mib / static_cast<double>(at.helpers_at_peak));
    ReportFigure(
        "first check, " + what +
            ", memory at the peak under "
            "taskset at " +
            cores +
            ": the application's growth / "
            "the helpers'",
        at.helpers_peak_mib == 0 ? 0.0 : at.app_added_mib / at.helpers_peak_mib,
        memory);
  }
  const double floor_per_run = floor_ms / n;
  const double start = load_ms / n;
  const double slowest =
      suggest_ms.empty()
          ? 0
          : *std::max_element(suggest_ms.begin(), suggest_ms.end());
  for (const int cores : {2, 4, 8}) {
    const double estimate = HandOutMs(spell_ms / n, suggest_ms, cores, start);
    ReportFigure(
        "first check, " + what + " / sequential floor, expected at " +
            std::to_string(cores) + " cores",
        estimate / floor_per_run,
        "each free helper of " + std::to_string(cores) +
            " takes the next misspelling at its measured suggest cost, the "
            "extra ones after a load of " +
            Ms(start) + " (a first request with an empty text took " +
            Ms(load_request_wall_ms / n /
               static_cast<double>(core_counts.size())) +
            "): " + Ms(estimate) + " of " + Ms(floor_per_run) +
            ", the slowest word " + Ms(slowest));
  }
}

}  // namespace

void BM_FirstCheckGerman(benchmark::State& state) {
  size_t words = 0;
  std::string sources;
  const std::string text = Prose("de", &words, &sources);
  FirstCheck(state, "German prose", "de_DE", text,
             "messages of " + (sources.empty() ? "no catalogue" : sources));
}

void BM_FirstCheckFrench(benchmark::State& state) {
  size_t words = 0;
  std::string sources;
  const std::string text = Prose("fr", &words, &sources);
  FirstCheck(state, "French prose", "fr_FR", text,
             "messages of " + (sources.empty() ? "no catalogue" : sources));
}

namespace {

// Names and identifiers of the kind a French text about software holds,
// which fr_FR rejects and whose searches are among its dearest.
const char* const kNamesAndIdentifiers[] = {
    "NetworkManager", "GSettings",          "GApplication",
    "GtkBuilder",     "VeraCrypt",          "GhostScript",
    "CreateDC",       "PrintDlgEx",         "GSocket",
    "GFileIcon",      "GTlsBackend",        "GSeekType",
    "GThemedIcon",    "GCredentials",       "GTestDbus",
    "SELinux",        "StartServiceByName", "GEmblemedIcon",
    "GVariant",       "GdkEvents",          "APUinfo",
    "GObject",        "DBusProxy",          "GMainLoop",
    "GtkWidget"};

}  // namespace

void BM_FirstCheckFrenchWithNames(benchmark::State& state) {
  size_t words = 0;
  std::string sources;
  std::string text = Prose("fr", &words, &sources);
  // One name after every hundredth space, so that they are spread over the
  // text rather than queued at its end.
  size_t at = 0;
  for (const char* name : kNamesAndIdentifiers) {
    for (int spaces = 0; spaces < 100 && at != std::string::npos; ++spaces) {
      at = text.find(' ', at + 1);
    }
    if (at == std::string::npos) {
      text += std::string(" ") + name;
    } else {
      text.insert(at, std::string(" ") + name);
    }
  }
  FirstCheck(state, "French prose with 25 names and identifiers", "fr_FR", text,
             "messages of " + (sources.empty() ? "no catalogue" : sources) +
                 " and 25 names");
}

// Text in another language pasted into a French document: every word
// misspelled, and each with a search of its own.
void BM_FirstCheckPolishAsFrench(benchmark::State& state) {
  size_t words = 0;
  std::string sources;
  const std::string text = Prose("pl", &words, &sources);
  FirstCheck(
      state, "Polish prose checked as French", "fr_FR", text,
      "Polish messages of " + (sources.empty() ? "no catalogue" : sources));
}

void BM_FirstCheckSequences(benchmark::State& state) {
  FirstCheck(state,
             std::to_string(kSequenceLines) + " lines of " +
                 std::to_string(kSequenceLineLength) + " letters ACGT",
             "en_US", SequenceLines(), "seed " + std::to_string(kSequenceSeed));
}

}  // namespace spell_check_bench
