// What the benchmarks of spell_check_bench share: the fixtures' names, the
// texts that several figures build from, the service reached through its
// channel as the Dart side reaches it, and the clocks a request and the
// main loop are timed with. Everything here is called from the benchmark
// thread, the one that plays the Dart side and runs the default main
// context; the calls to the service wait for its reply, iterating that
// context.
#ifndef BENCH_SPELL_CHECK_BENCH_SUPPORT_H_
#define BENCH_SPELL_CHECK_BENCH_SUPPORT_H_

#include <benchmark/benchmark.h>
#include <flutter_linux/flutter_linux.h>
#include <glib.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "figures.h"
#include "in_process_client.h"

namespace spell_check_bench {

// How every benchmark here reads its clocks and reports its figures.
using bench::Ms;
using bench::ProcessCpuMs;
using bench::ReportFigure;
using bench::ThreadCpuMs;
using bench::WallMs;

constexpr char kLicense[] = "/usr/share/common-licenses/GPL-3";
// Written at start-up beside HOME: en_US plus the GPL's rejected words.
constexpr char kExtendedTag[] = "zz_GPL";

// The whole file, or nothing.
std::string ReadFile(const std::string& path);

// The base path of the pair that the service finds for `tag`, by the
// service's own search path; empty for none.
std::string BaseOf(const std::string& tag);

// The base path of the pair `name` in the user's directory, the first of
// the search path.
std::string HomeDictionaryBase(const std::string& name);

// The median of `values`, the mean of the middle two for an even count; 0
// for none.
double Median(std::vector<double> values);

// `copies` copies of `text`, each followed by a newline.
std::string Copies(const std::string& text, int copies);

// The words of `text` split the simple way (the texts here are ASCII
// letters and spaces).
std::set<std::string> WordsOf(const std::string& text);

// Prose from the translation catalogues of `language` (a directory of
// /usr/share/locale), the same text on every run of one machine. `words`
// receives its number of words and `sources` gains the names of the
// catalogues that could be read, comma-separated.
std::string Prose(const std::string& language,
                  size_t* words,
                  std::string* sources);

// `ratio` with three decimals.
std::string Ratio(double ratio);

// The spelling helpers this process runs.
std::vector<pid_t> HelperPids();

// Times a request: this process's processor time plus the helpers', and the
// wall time.
class RequestTimer {
 public:
  RequestTimer();
  // Returns: the processor time used since construction; `wall_ms`,
  // `helper_ms` and `worker_ms`, if given, receive the wall time, the
  // helpers' share and the service's worker thread's.
  double Stop(double* wall_ms = nullptr,
              double* helper_ms = nullptr,
              double* worker_ms = nullptr);
  // Each helper's share so far, in the order of their process ids (the
  // first started first).
  std::vector<double> EachHelperMs() const;

 private:
  std::map<pid_t, double> helpers_;
  int64_t worker_ns_;
  double wall_;
  double process_;
};

// The main loop watched from inside: while armed, a high-priority timeout
// runs on every iteration (every millisecond when the loop is idle) and
// keeps the longest stretch between two of its runs, in wall time and in
// this thread's processor time. A stretch is time in which the loop ran
// something other than its sources' next turn: the service's own work on
// the main thread, or, with a service that answers before returning, the
// whole check. On a loaded machine the wall time also holds the time the
// thread waited for a processor; the processor time does not.
class LoopWatch {
 public:
  LoopWatch();
  ~LoopWatch();
  LoopWatch(const LoopWatch&) = delete;
  LoopWatch& operator=(const LoopWatch&) = delete;

  void Arm();
  // Ends the stretch under way, as if the source ran now.
  void Disarm();

  double worst_wall_ms() const { return worst_wall_ms_; }
  double worst_cpu_ms() const { return worst_cpu_ms_; }
  int64_t ticks() const { return ticks_; }

 private:
  static gboolean OnTick(gpointer self);
  void Tick();

  guint source_;
  bool armed_ = false;
  double last_wall_ms_ = 0;
  double last_cpu_ms_ = 0;
  double worst_wall_ms_ = 0;
  double worst_cpu_ms_ = 0;
  int64_t ticks_ = 0;
};

// A registration of the service on a messenger of its own, reached through
// the in-process client.
class Service {
 public:
  Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // The catalogue, decoded. Returns: its number of tags, or -1.
  int64_t AvailableLanguages();

  FlMethodCodec* codec() const { return client_.codec(); }

  // Returns: the call ["tag", "text"] to "spellCheck", encoded; release with
  // g_bytes_unref.
  GBytes* EncodeCheck(const std::string& tag, const std::string& text) {
    return client_.EncodeCheck(tag, text);
  }

  // Returns: the reply to `message`, as the service encoded it; release with
  // g_bytes_unref.
  GBytes* Deliver(GBytes* message) { return client_.Deliver(message); }

  // Returns: the decoded records (ranges only, in UTF-16 units), or -1 in
  // `count` for a null result. `watch`, if given, watches the main loop
  // from the call's delivery to its reply; the Dart side's encoding and
  // decoding are not the main loop's.
  std::vector<std::pair<int64_t, int64_t>> Check(const std::string& tag,
                                                 const std::string& text,
                                                 int64_t* count,
                                                 LoopWatch* watch = nullptr);

 private:
  harness::SpellCheckClient client_;
};

// The benchmarks, each in the file of its subject; spell_check_bench.cc
// registers them in the order they run.

void BM_CleanText(benchmark::State& state);

void BM_Editing(benchmark::State& state);
void BM_TypingFrench(benchmark::State& state);

void BM_ReplySize(benchmark::State& state);
void BM_Catalogue(benchmark::State& state);

void BM_Memory(benchmark::State& state);
void BM_FirstLoad(benchmark::State& state);

void BM_FirstCheckGerman(benchmark::State& state);
void BM_FirstCheckFrench(benchmark::State& state);
void BM_FirstCheckFrenchWithNames(benchmark::State& state);
void BM_FirstCheckPolishAsFrench(benchmark::State& state);
void BM_FirstCheckSequences(benchmark::State& state);

void BM_MainLoopHoldFirstCheck(benchmark::State& state);
void BM_MainLoopHoldKeystroke(benchmark::State& state);

void BM_Keystroke(benchmark::State& state);
void BM_Paste(benchmark::State& state);

}  // namespace spell_check_bench

#endif  // BENCH_SPELL_CHECK_BENCH_SUPPORT_H_
