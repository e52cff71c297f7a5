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

// ---------------------------------------------------------------------------
// 7. First check with much to suggest
// ---------------------------------------------------------------------------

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

// ---------------------------------------------------------------------------
// 8. The main loop's longest hold
// ---------------------------------------------------------------------------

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

// ---------------------------------------------------------------------------
// 9. Keystrokes in long texts
// ---------------------------------------------------------------------------

// Where the words of an ASCII text lie: runs of letters, two or more long.
std::vector<std::pair<size_t, size_t>> LetterRuns(const std::string& text) {
  std::vector<std::pair<size_t, size_t>> runs;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && g_ascii_isalpha(text[i])) {
      continue;
    }
    if (i - start >= 2) {
      runs.emplace_back(start, i);
    }
    start = i + 1;
  }
  return runs;
}

// The GPL repeated and cut after its `words`-th word, with `typos` words,
// evenly spread, given a "q" after their first letter (which the extended
// dictionary rejects).
std::string LongText(size_t words, size_t typos) {
  const std::string license = ReadFile(kLicense);
  const size_t per_copy = LetterRuns(license).size();
  std::string text = Copies(license, static_cast<int>(words / per_copy + 1));
  text.resize(LetterRuns(text)[words - 1].second);
  const std::vector<std::pair<size_t, size_t>> runs = LetterRuns(text);
  // From the last, so that the earlier positions stay where they are.
  for (size_t i = typos; i-- > 0;) {
    const size_t word = (2 * i + 1) * runs.size() / (2 * typos);
    text.insert(runs[word].first + 1, "q");
  }
  return text;
}

std::string Us(double ms) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f us", ms * 1000);
  return text;
}

constexpr size_t kLongTextTypos = 30;
constexpr int kKeystrokesPerIteration = 50;

void BM_Keystroke(benchmark::State& state) {
  const auto words = static_cast<size_t>(state.range(0));
  const auto typos = static_cast<size_t>(state.range(1));
  const std::string text = LongText(words, typos);
  // The first word from the middle on that takes an "s" and stays accepted.
  const std::string base = HomeDictionaryBase(kExtendedTag);
  size_t at = 0;
  {
    Hunspell hunspell((base + ".aff").c_str(), (base + ".dic").c_str());
    const std::vector<std::pair<size_t, size_t>> runs = LetterRuns(text);
    for (size_t i = runs.size() / 2; i < runs.size() && at == 0; ++i) {
      const std::string word =
          text.substr(runs[i].first, runs[i].second - runs[i].first);
      if (word.size() >= 3 && hunspell.spell(word) &&
          hunspell.spell(word + "s")) {
        at = runs[i].second;
      }
    }
  }
  std::string typed = text;
  typed.insert(at, "s");

  Service service;
  int64_t records = 0;
  int64_t typed_records = 0;
  // Cold, then the typed word remembered, then back.
  service.Check(kExtendedTag, text, &records);
  service.Check(kExtendedTag, typed, &typed_records);
  service.Check(kExtendedTag, text, &records);
  GBytes* messages[2] = {service.EncodeCheck(kExtendedTag, typed),
                         service.EncodeCheck(kExtendedTag, text)};

  std::vector<double> own_ms;
  std::vector<double> decode_ms;
  std::vector<double> encode_ms;
  std::vector<double> round_trip_ms;
  std::vector<double> reply_values_ms;
  for (auto _ : state) {
    for (int i = 0; i < kKeystrokesPerIteration; ++i) {
      for (GBytes* message : messages) {
        RequestTimer timer;
        g_autoptr(GBytes) reply = service.Deliver(message);
        const double round_trip = timer.Stop();

        double start = ThreadCpuMs();
        g_autofree gchar* name = nullptr;
        g_autoptr(FlValue) args = nullptr;
        fl_method_codec_decode_method_call(service.codec(), message, &name,
                                           &args, nullptr);
        const double decode = ThreadCpuMs() - start;

        // Decoding the reply builds the channel values that the service
        // builds for it: a measure of that share of the service's part.
        start = ThreadCpuMs();
        g_autoptr(FlMethodResponse) response =
            fl_method_codec_decode_response(service.codec(), reply, nullptr);
        reply_values_ms.push_back(ThreadCpuMs() - start);
        FlValue* result = fl_method_success_response_get_result(
            FL_METHOD_SUCCESS_RESPONSE(response));
        start = ThreadCpuMs();
        g_autoptr(GBytes) encoded = fl_method_codec_encode_success_envelope(
            service.codec(), result, nullptr);
        const double encode = ThreadCpuMs() - start;

        round_trip_ms.push_back(round_trip);
        decode_ms.push_back(decode);
        encode_ms.push_back(encode);
        own_ms.push_back(round_trip - decode - encode);
      }
    }
  }
  for (GBytes* message : messages) {
    g_bytes_unref(message);
  }
  if (records != static_cast<int64_t>(typos) || typed_records != records) {
    state.SkipWithError("the texts do not hold exactly their typos");
    return;
  }
  const double own = Median(own_ms);
  const double decode = Median(decode_ms);
  ReportFigure(
      "keystroke in " + std::to_string(words) + " words with " +
          std::to_string(typos) +
          " misspellings, the service's own part / the embedder's decoding "
          "of the call (median)",
      own / decode,
      "service " + Us(own) + ", decoding " + Us(decode) + ", encoding the " +
          std::to_string(records) + "-record reply " + Us(Median(encode_ms)) +
          " and decoding it " + Us(Median(reply_values_ms)) +
          ", the whole delivery " + Us(Median(round_trip_ms)) + "; " +
          std::to_string(text.size()) + " bytes, " +
          std::to_string(own_ms.size()) + " requests");
}

void BM_Paste(benchmark::State& state) {
  const std::string before = LongText(100000, kLongTextTypos);
  // Other typos, and other words at both ends.
  const std::string pasted =
      "Pasted " + LongText(100000, kLongTextTypos + 1) + " here";
  Service service;
  int64_t records = 0;
  service.Check(kExtendedTag, before, &records);
  service.Check(kExtendedTag, pasted, &records);
  // Tags on the same pair, resolved, of which the service keeps no last
  // check: those resolved first have dropped out of what it keeps (the last
  // check of a few tags only).
  const size_t fresh_tags = 16;
  for (size_t i = 0; i < 2 * fresh_tags; ++i) {
    int64_t none = 0;
    service.Check("zz_GPL_" + std::to_string(i), "", &none);
  }
  size_t next_fresh = 0;
  double paste_ms = 0;
  double whole_ms = 0;
  int64_t whole_records = 0;
  for (auto _ : state) {
    if (next_fresh == fresh_tags) {
      state.SkipWithError("out of fresh tags");
      return;
    }
    state.PauseTiming();
    service.Check(kExtendedTag, before, &records);
    state.ResumeTiming();
    RequestTimer paste;
    benchmark::DoNotOptimize(service.Check(kExtendedTag, pasted, &records));
    paste_ms += paste.Stop();
    RequestTimer whole;
    benchmark::DoNotOptimize(service.Check(
        "zz_GPL_" + std::to_string(next_fresh++), pasted, &whole_records));
    whole_ms += whole.Stop();
  }
  const auto n = static_cast<double>(state.iterations());
  ReportFigure(
      "paste replacing a 100000-word text / a whole check of the same text",
      paste_ms / whole_ms,
      "paste " + Ms(paste_ms / n) + ", whole check " + Ms(whole_ms / n) + ", " +
          std::to_string(records) + " and " + std::to_string(whole_records) +
          " records");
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
