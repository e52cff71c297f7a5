/*
 * Holds the code the benchmarks share: reading files, building texts, medians and formatting, and
 * the clocks. RequestTimer snapshots this process's processor time, the wall time, each helper
 * child's processor clock and the worker thread's run time when built, and Stop subtracts those
 * snapshots. LoopWatch adds a high-priority 1 ms timeout to the default main context when built,
 * but it records nothing until Arm; Disarm closes the stretch under way. Service wraps the
 * in-process client. Its Check encodes the call before arming the watch, delivers it while armed,
 * and decodes only after disarming.
 */
#include "spell_check_bench_support.h"

#include <glib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "catalogue_text.h"
#include "figures.h"
#include "proc_info.h"
#include "spell_check/dictionaries/dictionary_search.h"
#include "spell_check/spell_check_channel.h"

namespace spell_check_bench {
namespace {

namespace channel = spell_check::channel;

// Children of this process with this program name are the helpers whose processor clocks are read.
constexpr char kHelperProgramName[] = "tessaloom-spelling-helper";
// The name the service gives its worker thread.
constexpr char kWorkerThreadName[] = "spell-check";

// The translation catalogues the prose comes from, in order, and how many
// words each gives.
const std::vector<std::string> kProseCatalogues = {"gtk30", "glib20",
                                                   "coreutils", "dpkg"};
constexpr size_t kWordsPerCatalogue = 500;
// Messages shorter than this are labels and menu items, not prose.
constexpr size_t kMinMessageWords = 8;

// Processor time each running helper has used so far, by process id.
std::map<pid_t, double> HelperCpuMs() {
  std::map<pid_t, double> used;
  for (pid_t pid : HelperPids()) {
    clockid_t clock;
    timespec now;
    // A helper whose clock cannot be read, for one that ended after the listing, is left out of
    // the map instead of counted as zero.
    if (clock_getcpuclockid(pid, &clock) == 0 &&
        clock_gettime(clock, &now) == 0) {
      used[pid] = static_cast<double>(now.tv_sec) * 1e3 +
                  static_cast<double>(now.tv_nsec) / 1e6;
    }
  }
  return used;
}

// Processor time the helpers used since `before` was taken; a helper
// started since counts from its start.
double HelperCpuMsSince(const std::map<pid_t, double>& before) {
  double used = 0;
  for (const auto& [pid, now] : HelperCpuMs()) {
    const auto earlier = before.find(pid);
    // A process id absent from `before` counts from zero, so a helper started since contributes
    // all its processor time.
    used += now - (earlier == before.end() ? 0 : earlier->second);
  }
  return used;
}

// Each helper's processor time since `before` was taken, in the order of
// their process ids (the first started first).
std::vector<double> HelperCpuMsEachSince(
    const std::map<pid_t, double>& before) {
  std::vector<double> used;
  for (const auto& [pid, now] : HelperCpuMs()) {
    const auto earlier = before.find(pid);
    // std::map iterates by ascending process id, which gives this order.
    used.push_back(now - (earlier == before.end() ? 0 : earlier->second));
  }
  return used;
}

// What the in-process client reports of a reply that breaks the channel's
// contract; the figures of such a run are not to be trusted.
void ReportFault(const std::string& fault) {
  // Only printed; the run goes on and its figures are still reported.
  std::fprintf(stderr, "spell_check_bench: %s\n", fault.c_str());
}

}  // namespace

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream contents;
  // A file that cannot be opened leaves `contents` empty, so the result is "".
  contents << in.rdbuf();
  return contents.str();
}

std::string BaseOf(const std::string& tag) {
  return spell_check::ResolveBasePath(tag).value_or("");
}

std::string HomeDictionaryBase(const std::string& name) {
  // front() requires the search path to hold at least one directory.
  return spell_check::SystemDictDirs().front() + "/" + name;
}

double Median(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  // For {3,1,2,4}, sorted 1,2,3,4 and middle 2, this gives (2+3)/2 = 2.5. For {5,2,9}, middle 1
  // gives 5.
  return values.size() % 2 == 1 ? values[middle]
                                : (values[middle - 1] + values[middle]) / 2;
}

std::string Copies(const std::string& text, int copies) {
  std::string out;
  for (int i = 0; i < copies; ++i) {
    // Each copy adds text.size() + 1 bytes, because of the newline after it.
    out += text;
    out += '\n';
  }
  return out;
}

std::set<std::string> WordsOf(const std::string& text) {
  std::set<std::string> words;
  std::string word;
  for (size_t i = 0; i <= text.size(); ++i) {
    // The space past the end flushes the last word. One-letter runs are dropped, and the set keeps
    // each word once.
    const char c = i < text.size() ? text[i] : ' ';
    if (g_ascii_isalpha(c)) {
      word.push_back(c);
    } else {
      if (word.size() >= 2) {
        words.insert(word);
      }
      word.clear();
    }
  }
  return words;
}

std::string Prose(const std::string& language,
                  size_t* words,
                  std::string* sources) {
  std::vector<std::string> used;
  std::string text = bench::CatalogueProse(
      "/usr/share/locale/" + language + "/LC_MESSAGES", kProseCatalogues,
      kWordsPerCatalogue, kMinMessageWords, words, &used);
  for (const std::string& domain : used) {
    *sources += (sources->empty() ? "" : ", ") + domain;
  }
  return text;
}

std::string Ratio(double ratio) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.3f", ratio);
  return text;
}

std::vector<pid_t> HelperPids() {
  return harness::ChildrenRunning(getpid(), kHelperProgramName);
}

// Members start in declaration order, so the process clock is read last here and first in Stop.
// That keeps the timer's own helper and thread lookups out of the processor figure.
RequestTimer::RequestTimer()
    : helpers_(HelperCpuMs()),
      worker_ns_(harness::OwnThreadsRunTimeNs(kWorkerThreadName)),
      wall_(WallMs()),
      process_(ProcessCpuMs()) {}

double RequestTimer::Stop(double* wall_ms,
                          double* helper_ms,
                          double* worker_ms) {
  const double process = ProcessCpuMs() - process_;
  const double wall = WallMs() - wall_;
  const double helpers = HelperCpuMsSince(helpers_);
  if (wall_ms != nullptr) {
    *wall_ms = wall;
  }
  if (helper_ms != nullptr) {
    *helper_ms = helpers;
  }
  if (worker_ms != nullptr) {
    *worker_ms =
        static_cast<double>(harness::OwnThreadsRunTimeNs(kWorkerThreadName) -
                            worker_ns_) /
        1e6;
  }
  // The worker thread belongs to this process and is already inside `process`, so only the helpers
  // are added.
  return process + helpers;
}

std::vector<double> RequestTimer::EachHelperMs() const {
  return HelperCpuMsEachSince(helpers_);
}

// The source goes on the default main context. Its ticks before Arm fall into Tick's early return.
LoopWatch::LoopWatch()
    : source_(g_timeout_add_full(G_PRIORITY_HIGH, 1, OnTick, this, nullptr)) {}

LoopWatch::~LoopWatch() {
  g_source_remove(source_);
}

void LoopWatch::Arm() {
  armed_ = true;
  // Restarting the stamps makes the first stretch begin at Arm. The worst values are not reset, so
  // one watch keeps the longest stretch over many Arm/Disarm spans.
  last_wall_ms_ = WallMs();
  last_cpu_ms_ = ThreadCpuMs();
}

void LoopWatch::Disarm() {
  // The tick runs before disarming so that the stretch from the last tick up to the reply is
  // counted.
  Tick();
  armed_ = false;
}

gboolean LoopWatch::OnTick(gpointer self) {
  static_cast<LoopWatch*>(self)->Tick();
  return G_SOURCE_CONTINUE;
}

void LoopWatch::Tick() {
  if (!armed_) {
    return;
  }
  const double wall = WallMs();
  const double cpu = ThreadCpuMs();
  // With a tick at 100.0 ms and the next at 123.5 ms, the stretch is 23.5 ms, and it replaces the
  // worst value only if larger.
  worst_wall_ms_ = std::max(worst_wall_ms_, wall - last_wall_ms_);
  worst_cpu_ms_ = std::max(worst_cpu_ms_, cpu - last_cpu_ms_);
  last_wall_ms_ = wall;
  last_cpu_ms_ = cpu;
  ++ticks_;
}

Service::Service() : client_(ReportFault) {}

int64_t Service::AvailableLanguages() {
  g_autoptr(FlMethodResponse) response =
      client_.Call(channel::kAvailableLanguages, nullptr);
  if (response == nullptr || !FL_IS_METHOD_SUCCESS_RESPONSE(response)) {
    // Both a missing response and an error response give -1.
    return -1;
  }
  return static_cast<int64_t>(
      fl_value_get_length(fl_method_success_response_get_result(
          FL_METHOD_SUCCESS_RESPONSE(response))));
}

std::vector<std::pair<int64_t, int64_t>> Service::Check(const std::string& tag,
                                                        const std::string& text,
                                                        int64_t* count,
                                                        LoopWatch* watch) {
  // Encoding happens before Arm, so it never counts toward the main loop's hold.
  g_autoptr(GBytes) message = client_.EncodeCheck(tag, text);
  if (watch != nullptr) {
    watch->Arm();
  }
  g_autoptr(GBytes) reply = client_.Deliver(message);
  if (watch != nullptr) {
    watch->Disarm();
  }
  // Decoding happens after Disarm, for the same reason.
  g_autoptr(FlMethodResponse) response =
      reply == nullptr ? nullptr : client_.Decode(reply);
  std::vector<std::pair<int64_t, int64_t>> ranges;
  *count = -1;
  if (response == nullptr || !FL_IS_METHOD_SUCCESS_RESPONSE(response)) {
    return ranges;
  }
  FlValue* result = fl_method_success_response_get_result(
      FL_METHOD_SUCCESS_RESPONSE(response));
  if (fl_value_get_type(result) != FL_VALUE_TYPE_LIST) {
    return ranges;
  }
  // The ranges alone, read by key: a figure pays for no more decoding
  // than the Dart side's.
  *count = static_cast<int64_t>(fl_value_get_length(result));
  for (size_t i = 0; i < fl_value_get_length(result); ++i) {
    FlValue* record = fl_value_get_list_value(result, i);
    // Each record is read by its start and end keys only, and any other keys are left undecoded.
    ranges.emplace_back(
        fl_value_get_int(fl_value_lookup_string(record, channel::kStartIndex)),
        fl_value_get_int(fl_value_lookup_string(record, channel::kEndIndex)));
  }
  return ranges;
}

}  // namespace spell_check_bench
