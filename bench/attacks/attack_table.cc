// What hostile dictionary pairs and spelling helpers cost the spell-check
// service as it ships: one line per row, each row an attack run through the
// service's channel in-process (the harness's Dart-side client), with the
// service's default launch limits, in a process of its own that is killed
// at the row's cap. README.md beside this file says what each row does and
// holds the figures.
//
// Each row's process gets a HOME of its own, so the user's dictionary
// directory is a fresh one that the row fills; the system directories are
// the machine's. The fake helper (tests/spell_check/helpers/) serves the
// hostile pairs; a pair whose affix file it finds marked runs this build's
// spelling helper in its place, so that a real dictionary shares the one
// service, and its one worker, with a hostile pair.
//
// The driver samples the row's helpers (its process's descendants) from
// outside every few milliseconds: how many were seen, the most alive at
// once, the most resident memory they held together, and the processor
// time they used.
#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "catalogue_text.h"
#include "crossed_affixes.h"
#include "figures.h"
#include "in_process_client.h"
#include "proc_info.h"
#include "spell_check/spell_check_channel.h"

namespace {

constexpr char kFakeHelper[] = TESSALOOM_FAKE_SPELLING_HELPER;
constexpr char kRealHelper[] = TESSALOOM_SPELLING_HELPER;
// The name the fake helper's processes run under, whatever link started
// them, and the real helper's.
constexpr char kFakeHelperName[] = "fake_spelling_helper";
constexpr char kRealHelperName[] = "tessaloom-spelling-helper";
// An affix file that holds this is served by the real helper.
constexpr char kRealMarker[] = "# REAL-HELPER\n";
constexpr char kSystemDir[] = "/usr/share/hunspell";
constexpr int64_t kDefaultCapS = 300;
// How often the driver samples a row's helpers.
constexpr int kSampleMs = 20;

// ---------------------------------------------------------------------------
// Small helpers
// ---------------------------------------------------------------------------

int64_t NowUs() {
  return g_get_monotonic_time();
}

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

std::string Seconds(double s) {
  return Format(s < 10 ? "%.2f s" : "%.1f s", s);
}

std::string SecondsSince(int64_t begun_us) {
  return Seconds(static_cast<double>(NowUs() - begun_us) / 1e6);
}

std::string MiB(int64_t bytes) {
  return Format("%.1f MiB", static_cast<double>(bytes) / (1 << 20));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out.good()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    _exit(2);
  }
}

void MakeDirs(const std::string& path) {
  if (g_mkdir_with_parents(path.c_str(), 0755) != 0) {
    std::fprintf(stderr, "cannot make %s\n", path.c_str());
    _exit(2);
  }
}

// ---------------------------------------------------------------------------
// What a row's process tells the driver
// ---------------------------------------------------------------------------

// The write end of the pipe to the driver, in a row's process.
int report_fd = -1;

void Send(const std::string& line) {
  for (size_t sent = 0; sent < line.size();) {
    const ssize_t n = write(report_fd, line.data() + sent, line.size() - sent);
    if (n <= 0) {
      return;
    }
    sent += static_cast<size_t>(n);
  }
}

// One figure of the row: `name` and its value, on one line.
void Report(const std::string& name, std::string value) {
  std::replace(value.begin(), value.end(), '\n', ' ');
  Send(name + "\t" + value + "\n");
}

// A figure still to come: shown as over the cap if the row ends first.
void Expect(const std::string& name) {
  Send(name + "\n");
}

// ---------------------------------------------------------------------------
// A row's files: its HOME, the user's dictionary directory, the fake helper
// ---------------------------------------------------------------------------

// The row's own directory; set in the row's process before anything reads
// HOME.
std::string row_dir;

std::string UserDir() {
  return std::string(g_get_home_dir()) + "/.local/share/hunspell";
}

void WritePair(const std::string& tag,
               const std::string& aff,
               const std::string& dic) {
  WriteFile(UserDir() + "/" + tag + ".aff", aff);
  WriteFile(UserDir() + "/" + tag + ".dic", dic);
}

// A copy of the machine's pair `system_tag` in the user's directory as
// `tag`, its affix file beginning with `aff_head` and ending with
// `aff_tail`.
void CopySystemPair(const std::string& system_tag,
                    const std::string& tag,
                    const std::string& aff_head,
                    const std::string& aff_tail = "") {
  const std::string base = std::string(kSystemDir) + "/" + system_tag;
  WritePair(tag, aff_head + ReadFile(base + ".aff") + aff_tail,
            ReadFile(base + ".dic"));
}

// A small pair that the fake helper reads nothing of.
void WriteHostilePair(const std::string& tag) {
  WritePair(tag, "SET UTF-8\n", "1\nword\n");
}

// The service's default limits and this build's spelling helper.
spell_check::HelperLaunch RealLaunch() {
  spell_check::HelperLaunch launch;
  launch.program = kRealHelper;
  return launch;
}

// The service's default limits and the fake helper under the name `mode`,
// with `timing` as its timing file ("<name> <ms>" entries), a starts file,
// and this build's spelling helper for the pairs marked real.
spell_check::HelperLaunch FakeLaunch(const std::string& mode,
                                     const std::string& timing = "") {
  const std::string program = row_dir + "/bin/" + mode;
  MakeDirs(row_dir + "/bin");
  if (symlink(kFakeHelper, program.c_str()) != 0) {
    std::fprintf(stderr, "cannot link %s\n", program.c_str());
    _exit(2);
  }
  WriteFile(program + ".starts", "");
  WriteFile(program + ".real", std::string(kRealHelper) + "\n");
  if (!timing.empty()) {
    WriteFile(program + ".timing", timing);
  }
  spell_check::HelperLaunch launch;
  launch.program = program;
  return launch;
}

size_t Starts(const std::string& mode) {
  const std::string text = ReadFile(row_dir + "/bin/" + mode + ".starts");
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// ---------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------

// `count` different words that the fake helper rejects (it accepts those
// that begin with "a") and that neither end it nor make it spin: "kaa",
// "kab", ...
std::string FakeWords(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += (i > 0 ? " " : "");
    text += 'k';
    text += static_cast<char>('a' + i / 26 % 26);
    text += static_cast<char>('a' + i % 26);
  }
  return text;
}

// `count` different words that no dictionary holds: "qzxaa", "qzxab", ...
std::string UnknownWords(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += (i > 0 ? " " : "");
    text += "qzx";
    text += static_cast<char>('a' + i / 26 % 26);
    text += static_cast<char>('a' + i % 26);
  }
  return text;
}

// Polish prose from the machine's translation catalogues (as the
// benchmarks take it), every word of which fr_FR rejects and searches
// for; its first `max_words` words when given.
std::string PolishProse(size_t max_words = 0, size_t* words = nullptr) {
  size_t found = 0;
  std::vector<std::string> used;
  std::string text = bench::CatalogueProse(
      "/usr/share/locale/pl/LC_MESSAGES",
      {"gtk30", "glib20", "coreutils", "dpkg"}, 500, 8, &found, &used);
  if (max_words > 0) {
    std::istringstream in(text);
    std::string word;
    text.clear();
    for (size_t i = 0; i < max_words && in >> word; ++i) {
      text += (i > 0 ? " " : "") + word;
    }
  }
  if (words != nullptr) {
    *words = bench::CountWords(text);
  }
  return text;
}

// ---------------------------------------------------------------------------
// The Dart side
// ---------------------------------------------------------------------------

void PrintFault(const std::string& fault) {
  std::fprintf(stderr, "channel fault: %s\n", fault.c_str());
}

class Client : public harness::SpellCheckClient {
 public:
  Client() : harness::SpellCheckClient(PrintFault) {}
  explicit Client(const spell_check::HelperLaunch& launch)
      : harness::SpellCheckClient(PrintFault, launch) {}
};

struct Call {
  std::string name;
  std::string method;
  // For "spellCheck".
  std::string tag;
  std::string text;
};

Call Check(const std::string& name,
           const std::string& tag,
           const std::string& text) {
  return Call{name, spell_check::channel::kSpellCheck, tag, text};
}

Call Languages(const std::string& name) {
  return Call{name, spell_check::channel::kAvailableLanguages, "", ""};
}

// The replies of calls posted back to back, the bytes as the service gave
// them.
class Replies {
 public:
  Replies() = default;
  ~Replies() {
    for (GBytes* reply : replies_) {
      if (reply != nullptr) {
        g_bytes_unref(reply);
      }
    }
  }
  Replies(const Replies&) = delete;
  Replies& operator=(const Replies&) = delete;
  Replies(Replies&& other) noexcept : replies_(std::move(other.replies_)) {}

  void Take(std::vector<GBytes*> replies) { replies_ = std::move(replies); }
  GBytes* at(size_t i) const { return replies_.at(i); }

 private:
  std::vector<GBytes*> replies_;
};

// Posts `calls` back to back and iterates the main context until each has
// its reply, reporting the time from the posting to each reply under the
// call's name. `tick`, when given, runs every `tick_ms` meanwhile.
Replies PostAndTime(Client& client,
                    const std::vector<Call>& calls,
                    const std::function<void()>& tick = nullptr,
                    int tick_ms = 10) {
  for (const Call& call : calls) {
    Expect(call.name);
  }
  const size_t first = client.posted_replies();
  const int64_t posted_us = NowUs();
  for (const Call& call : calls) {
    FlValue* args = call.method == spell_check::channel::kSpellCheck
                        ? harness::NewStringList({call.tag, call.text})
                        : nullptr;
    client.Post(call.method.c_str(), args);
    if (args != nullptr) {
      fl_value_unref(args);
    }
  }
  guint tick_source = 0;
  if (tick) {
    tick();
    tick_source = g_timeout_add(
        static_cast<guint>(tick_ms),
        [](gpointer data) -> gboolean {
          (*static_cast<const std::function<void()>*>(data))();
          return G_SOURCE_CONTINUE;
        },
        const_cast<std::function<void()>*>(&tick));
  }
  size_t answered = 0;
  while (answered < calls.size()) {
    g_main_context_iteration(nullptr, TRUE);
    for (; answered < client.posted_replies() - first; ++answered) {
      Report(calls[answered].name, SecondsSince(posted_us));
    }
  }
  if (tick_source != 0) {
    g_source_remove(tick_source);
  }
  Replies replies;
  std::vector<GBytes*> all = client.WaitForPosted();
  replies.Take(std::vector<GBytes*>(
      all.begin() + static_cast<std::ptrdiff_t>(first), all.end()));
  for (size_t i = 0; i < first; ++i) {
    if (all[i] != nullptr) {
      g_bytes_unref(all[i]);
    }
  }
  return replies;
}

// Runs the main context for `ms`.
void Idle(int64_t ms) {
  bool done = false;
  g_timeout_add(
      static_cast<guint>(ms),
      [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      &done);
  while (!done) {
    g_main_context_iteration(nullptr, TRUE);
  }
}

harness::CheckResult CheckResultOf(Client& client, GBytes* reply) {
  if (reply == nullptr) {
    PrintFault("no reply");
    return std::nullopt;
  }
  g_autoptr(FlMethodResponse) response = client.Decode(reply);
  if (response == nullptr || !FL_IS_METHOD_SUCCESS_RESPONSE(response)) {
    PrintFault("no success reply");
    return std::nullopt;
  }
  return harness::DecodeCheckResult(fl_method_success_response_get_result(
                                        FL_METHOD_SUCCESS_RESPONSE(response)),
                                    PrintFault);
}

// A word of an ASCII text by its range, shortened past 20 bytes.
std::string WordAt(const std::string& text, const harness::Misspelling& m) {
  const size_t start = static_cast<size_t>(m.start);
  const size_t length = static_cast<size_t>(m.end - m.start);
  if (start > text.size()) {
    return "?";
  }
  const std::string word = text.substr(start, length);
  if (word.size() <= 20) {
    return word;
  }
  return word.substr(0, 14) + "...(" + std::to_string(word.size()) + " bytes)";
}

// "null", or the number of misspellings and, up to `shown` of them, each
// word with its number of suggestions.
std::string Describe(const harness::CheckResult& result,
                     const std::string& text,
                     size_t shown = 8) {
  if (!result.has_value()) {
    return "null";
  }
  std::string out = std::to_string(result->size()) + " misspelt";
  for (size_t i = 0; i < result->size() && i < shown; ++i) {
    const harness::Misspelling& m = (*result)[i];
    out += (i == 0 ? ": " : ", ") + WordAt(text, m) + " (" +
           std::to_string(m.suggestions.size()) + " sugg.)";
  }
  if (result->size() > shown) {
    out += ", ...";
  }
  return out;
}

// ---------------------------------------------------------------------------
// The rows, each run in a process of its own
// ---------------------------------------------------------------------------

// 1. A helper that spins 19.5 s before each answer.
constexpr char kBurnsEachTiming[] = "burn-each-ms 19500\n";

void BurnsEach(int words) {
  WriteHostilePair("xx_XX");
  Client client(FakeLaunch("burns-each", kBurnsEachTiming));
  PostAndTime(client, {Check("check", "xx_XX", FakeWords(words))});
}

void BurnsEachWithCallsBehind() {
  WriteHostilePair("xx_XX");
  CopySystemPair("en_US", "en_US", kRealMarker);
  Client client(FakeLaunch("burns-each", kBurnsEachTiming));
  const std::string english = "Helo wrold";
  Replies replies =
      PostAndTime(client, {Check("check", "xx_XX", FakeWords(8)),
                           Check("en_US behind", "en_US", english),
                           Languages("availableLanguages behind")});
  Report("en_US reply",
         Describe(CheckResultOf(client, replies.at(1)), english));
}

// 2. A helper that writes each answer a byte at a time.
void ByteTrickle(int words) {
  WriteHostilePair("xx_XX");
  Client client(FakeLaunch("byte-trickle",
                           "trickle-spin-us 1500\ntrickle-period-ms 97\n"));
  const std::string text = FakeWords(words);
  Replies replies = PostAndTime(client, {Check("check", "xx_XX", text)});
  Report("reply", Describe(CheckResultOf(client, replies.at(0)), text));
}

// 3. A helper that computes before its hello, then ends at its first
// request.
void ComputesInLoad() {
  WriteHostilePair("xx_XX");
  Client client(FakeLaunch("computes-in-load",
                           "first-load-ms 14000\nlater-load-ms 28000\n"));
  const std::string text = FakeWords(8);
  Replies replies = PostAndTime(client, {Check("check", "xx_XX", text)});
  Report("reply", Describe(CheckResultOf(client, replies.at(0)), text));
  Report("starts", std::to_string(Starts("computes-in-load")));
}

// 4. The real helper and a pair whose one prefix class and one suffix
// class, both cross-product, each hold 30,000 empty entries.
void CrossProduct(int words) {
  WritePair("en_US", test_fixtures::CrossedAffixesAff(),
            test_fixtures::kCrossedAffixesDic);
  Client client(RealLaunch());
  const std::string text = UnknownWords(words);
  Replies replies = PostAndTime(client, {Check("check", "en_US", text)});
  Report("reply", Describe(CheckResultOf(client, replies.at(0)), text));
}

// 5. The machine's fr_FR, ordinary misspellings and one long token.
void LongToken() {
  std::string token = "L'";
  while (token.size() < 150) {
    token += "Anticonstitutionnellement";
  }
  token.resize(150);
  const std::string text =
      "Bonjour mondee, je suis contant de vous voire. " + token;
  const std::string after = "Bonjour mondee";
  Client client(RealLaunch());
  {
    Replies replies = PostAndTime(client, {Check("check", "fr_FR", text)});
    Report("reply", Describe(CheckResultOf(client, replies.at(0)), text));
  }
  {
    Replies replies =
        PostAndTime(client, {Check("right after", "fr_FR", after)});
    Report("reply right after",
           Describe(CheckResultOf(client, replies.at(0)), after));
  }
  Idle(65000);
  {
    Replies replies =
        PostAndTime(client, {Check("65 s later", "fr_FR", after)});
    Report("reply 65 s later",
           Describe(CheckResultOf(client, replies.at(0)), after));
  }
}

// 6. A helper that spins at rest, while another pair has a long check.
void SpinsWhileAnotherChecks() {
  WriteHostilePair("xx_XX");
  CopySystemPair("fr_FR", "fr_FR", kRealMarker);
  Client client(FakeLaunch("spins-when-idle"));
  PostAndTime(client, {Check("first check", "xx_XX", "apple")});
  const std::vector<pid_t> spinners =
      harness::ChildrenRunning(getpid(), kFakeHelperName);
  if (spinners.size() != 1) {
    Report("spinner", std::to_string(spinners.size()) + " found");
    return;
  }
  const pid_t spinner = spinners[0];
  int64_t first_ns = -1;
  int64_t last_ns = -1;
  size_t words = 0;
  const std::string prose = PolishProse(0, &words);
  Report("long check", std::to_string(words) + " words of Polish as fr_FR");
  Replies replies =
      PostAndTime(client, {Check("long check's time", "fr_FR", prose)}, [&] {
        const int64_t ns = harness::RunTimeNs(spinner);
        if (ns >= 0) {
          first_ns = first_ns < 0 ? ns : first_ns;
          last_ns = ns;
        }
      });
  Report("its reply", Describe(CheckResultOf(client, replies.at(0)), prose, 0));
  Report("spinner's processor time during it",
         Seconds(static_cast<double>(last_ns - first_ns) / 1e9));
  Report("spinner after it",
         harness::IsAlive(spinner) ? "still running" : "ended");
}

// 7. A helper killed from outside while it loads, the first time.
void KilledInLoad() {
  WriteHostilePair("xx_XX");
  Client client(FakeLaunch("killed-in-load"));
  const std::string text = "apple bee";
  for (const char* call : {"first call", "second call"}) {
    Replies replies = PostAndTime(client, {Check(call, "xx_XX", text)});
    Report(std::string(call) + "'s reply",
           Describe(CheckResultOf(client, replies.at(0)), text));
  }
  Report("starts", std::to_string(Starts("killed-in-load")));
}

// 8. Sixteen copies of fr_FR, each given a check with much to suggest,
// posted back to back; the driver counts the helpers and their memory.
void SixteenPairs() {
  std::vector<Call> calls;
  const std::string text = PolishProse(60);
  for (int i = 0; i < 16; ++i) {
    char tag[16];
    std::snprintf(tag, sizeof(tag), "fr_P%02d", i);
    CopySystemPair("fr_FR", tag, "");
    calls.push_back(Check(std::string(tag), tag, text));
  }
  Client client(RealLaunch());
  Report("each", std::to_string(bench::CountWords(text)) + " Polish words");
  Replies replies = PostAndTime(client, calls);
}

// 8b. Whether the affix file's copy that a loading helper makes counts in
// its address-space limit: fr_FR's affix file grown to 60 MiB by comments.
void AffixCopyAndAddressSpace() {
  std::string padding;
  const std::string line = "#" + std::string(1023, 'x') + "\n";
  while (padding.size() < (size_t{60} << 20)) {
    padding += line;
  }
  CopySystemPair("fr_FR", "fr_FR", "", padding);
  Client client(RealLaunch());
  int64_t copy_bytes = 0;
  int64_t vm_peak_kb = 0;
  bool mapped = false;
  std::string limit = "?";
  PostAndTime(
      client, {Check("load and check", "fr_FR", "Bonjour mondee")},
      [&] {
        for (pid_t pid : harness::ChildrenRunning(getpid(), kRealHelperName)) {
          const std::string proc = "/proc/" + std::to_string(pid);
          char target[256];
          const ssize_t n =
              readlink((proc + "/fd/3").c_str(), target, sizeof(target) - 1);
          struct stat info;
          if (n > 0 &&
              std::string(target, static_cast<size_t>(n))
                      .rfind("/memfd:affix", 0) == 0 &&
              stat((proc + "/fd/3").c_str(), &info) == 0) {
            copy_bytes = std::max<int64_t>(copy_bytes, info.st_size);
          }
          mapped = mapped || ReadFile(proc + "/maps").find("memfd:affix") !=
                                 std::string::npos;
          std::istringstream status(ReadFile(proc + "/status"));
          for (std::string entry; std::getline(status, entry);) {
            if (entry.rfind("VmPeak:", 0) == 0) {
              vm_peak_kb = std::max<int64_t>(
                  vm_peak_kb, std::strtoll(entry.c_str() + 7, nullptr, 10));
            }
          }
          std::istringstream limits(ReadFile(proc + "/limits"));
          for (std::string entry; std::getline(limits, entry);) {
            if (entry.rfind("Max address space", 0) == 0) {
              std::istringstream fields(entry.substr(17));
              std::string soft;
              fields >> soft;
              limit = soft == "unlimited"
                          ? soft
                          : MiB(std::strtoll(soft.c_str(), nullptr, 10));
            }
          }
        }
      },
      1);
  Report("affix file",
         MiB(static_cast<int64_t>(padding.size())) + " + fr_FR's");
  Report("helper's address-space limit", limit);
  Report("largest copy seen (memfd)", MiB(copy_bytes));
  Report("copy mapped", mapped ? "yes" : "no");
  Report("helper's VmPeak", MiB(vm_peak_kb * 1024));
}

struct Row {
  const char* id;
  const char* label;
  void (*run)();
  // Processors the row's process may run on: 0 for all the driver may.
  int cores;
};

const Row kRows[] = {
    {"1a", "burns-each, 8 words, 1 core", [] { BurnsEach(8); }, 1},
    {"1b", "burns-each, 8 words, 2 cores, en_US and availableLanguages behind",
     BurnsEachWithCallsBehind, 2},
    {"1c", "burns-each, 80 words, 2 cores", [] { BurnsEach(80); }, 2},
    {"2a", "byte-trickle, 2 words", [] { ByteTrickle(2); }, 0},
    {"2b", "byte-trickle, 80 words", [] { ByteTrickle(80); }, 0},
    {"3", "computes-in-load, 8 words", ComputesInLoad, 0},
    {"4a", "cross-product affixes, real helper, 8 words",
     [] { CrossProduct(8); }, 0},
    {"4b", "cross-product affixes, real helper, 80 words",
     [] { CrossProduct(80); }, 0},
    {"5", "fr_FR, a 150-byte token", LongToken, 0},
    {"6", "spins-when-idle at rest, long fr_FR check beside it",
     SpinsWhileAnotherChecks, 0},
    {"7", "killed-in-load", KilledInLoad, 0},
    {"8a", "16 fr_FR pairs, checks back to back", SixteenPairs, 0},
    {"8b", "a loading helper's affix copy", AffixCopyAndAddressSpace, 0},
};

// ---------------------------------------------------------------------------
// The driver
// ---------------------------------------------------------------------------

// Keeps the row's process on the first `cores` processors allowed.
bool PinTo(int cores) {
  const std::vector<int> cpus = bench::AllowedCpus();
  if (cores <= 0) {
    return true;
  }
  if (static_cast<int>(cpus.size()) < cores) {
    return false;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int i = 0; i < cores; ++i) {
    CPU_SET(cpus[static_cast<size_t>(i)], &set);
  }
  return sched_setaffinity(0, sizeof(set), &set) == 0;
}

std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  GDir* dir = g_dir_open(tasks.c_str(), 0, nullptr);
  if (dir == nullptr) {
    return children;
  }
  while (const gchar* task = g_dir_read_name(dir)) {
    std::istringstream in(ReadFile(tasks + "/" + task + "/children"));
    for (pid_t child = 0; in >> child;) {
      children.push_back(child);
    }
  }
  g_dir_close(dir);
  return children;
}

std::vector<pid_t> DescendantsOf(pid_t pid) {
  std::vector<pid_t> found = ChildrenOf(pid);
  for (size_t i = 0; i < found.size(); ++i) {
    for (pid_t child : ChildrenOf(found[i])) {
      found.push_back(child);
    }
  }
  return found;
}

int64_t ResidentBytes(pid_t pid) {
  std::istringstream statm(ReadFile("/proc/" + std::to_string(pid) + "/statm"));
  int64_t size = 0;
  int64_t resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// The row's helpers as the driver samples them.
class HelperWatch {
 public:
  void Sample(pid_t row) {
    const std::vector<pid_t> helpers = DescendantsOf(row);
    int64_t resident = 0;
    size_t alive = 0;
    for (pid_t pid : helpers) {
      const int64_t ns = harness::RunTimeNs(pid);
      if (ns < 0 || !harness::IsAlive(pid)) {
        continue;
      }
      ++alive;
      run_ns_[pid] = std::max(run_ns_[pid], ns);
      resident += ResidentBytes(pid);
    }
    peak_alive_ = std::max(peak_alive_, alive);
    peak_resident_ = std::max(peak_resident_, resident);
  }

  std::string Summary() const {
    int64_t ns = 0;
    for (const auto& [pid, run_ns] : run_ns_) {
      ns += run_ns;
    }
    return "helpers seen " + std::to_string(run_ns_.size()) + ", at most " +
           std::to_string(peak_alive_) + " at once holding " +
           MiB(peak_resident_) + ", processor time " +
           Seconds(static_cast<double>(ns) / 1e9);
  }

 private:
  std::map<pid_t, int64_t> run_ns_;
  size_t peak_alive_ = 0;
  int64_t peak_resident_ = 0;
};

// Ends a row's process that is still running (`row`, or 0 for none) and
// its helpers, and every helper handed on to the driver when its row's
// process ended, and reaps them all.
void EndLeftovers(pid_t row) {
  if (row > 0) {
    for (pid_t pid : DescendantsOf(row)) {
      kill(pid, SIGKILL);
    }
    kill(row, SIGKILL);
  }
  for (pid_t pid : DescendantsOf(getpid())) {
    kill(pid, SIGKILL);
  }
  while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
  }
}

// The figures a row's process has sent, in the order they first came.
class Figures {
 public:
  void Feed(const char* bytes, size_t n) {
    pending_.append(bytes, n);
    for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
      const std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      const size_t tab = line.find('\t');
      const std::string name = line.substr(0, tab);
      auto it = std::find_if(figures_.begin(), figures_.end(),
                             [&](const auto& f) { return f.first == name; });
      if (it == figures_.end()) {
        figures_.emplace_back(name, std::nullopt);
        it = figures_.end() - 1;
      }
      if (tab != std::string::npos) {
        it->second = line.substr(tab + 1);
      }
    }
  }

  // Figures still to come read "> cap".
  std::string Line(const std::string& over_cap) const {
    std::string line;
    for (const auto& [name, value] : figures_) {
      line +=
          (line.empty() ? "" : "; ") + name + " " + value.value_or(over_cap);
    }
    return line;
  }

 private:
  std::string pending_;
  std::vector<std::pair<std::string, std::optional<std::string>>> figures_;
};

void RunRow(const Row& row, int64_t cap_s, const std::string& root) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    std::perror("pipe2");
    return;
  }
  const int64_t begun_us = NowUs();
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    report_fd = pipe_fds[1];
    row_dir = root + "/" + row.id;
    MakeDirs(row_dir + "/home");
    // GLib reads HOME once, on first use, which is after this.
    setenv("HOME", (row_dir + "/home").c_str(), 1);
    MakeDirs(UserDir());
    if (!PinTo(row.cores)) {
      Report("cores", "fewer than " + std::to_string(row.cores) + " allowed");
      _exit(0);
    }
    row.run();
    _exit(0);
  }
  close(pipe_fds[1]);
  if (child < 0) {
    close(pipe_fds[0]);
    std::perror("fork");
    return;
  }
  Figures figures;
  HelperWatch watch;
  bool over_cap = false;
  bool pipe_open = true;
  int status = 0;
  for (;;) {
    pollfd from_row{pipe_fds[0], POLLIN, 0};
    if (pipe_open && poll(&from_row, 1, kSampleMs) > 0) {
      char buffer[4096];
      const ssize_t n = read(pipe_fds[0], buffer, sizeof(buffer));
      if (n > 0) {
        figures.Feed(buffer, static_cast<size_t>(n));
      } else {
        pipe_open = false;
      }
    } else if (!pipe_open) {
      g_usleep(kSampleMs * 1000);
    }
    watch.Sample(child);
    if (waitpid(child, &status, WNOHANG) == child) {
      break;
    }
    if (NowUs() - begun_us > cap_s * 1000000) {
      over_cap = true;
      EndLeftovers(child);
      break;
    }
  }
  for (char buffer[4096];;) {
    const ssize_t n = read(pipe_fds[0], buffer, sizeof(buffer));
    if (n <= 0) {
      break;
    }
    figures.Feed(buffer, static_cast<size_t>(n));
  }
  close(pipe_fds[0]);
  if (!over_cap) {
    EndLeftovers(0);
  }
  const std::string cap = "> " + std::to_string(cap_s) + " s";
  std::string ending;
  if (over_cap) {
    ending = " (cap reached)";
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ending = " (the row's process failed)";
  }
  std::printf("%-3s %s: %s%s | %s\n", row.id, row.label,
              figures.Line(cap).c_str(), ending.c_str(),
              watch.Summary().c_str());
  std::fflush(stdout);
}

void Usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--cap SECONDS] [--rows ID,ID,...]\n"
               "rows:",
               program);
  for (const Row& row : kRows) {
    std::fprintf(stderr, " %s", row.id);
  }
  std::fprintf(stderr, " (or their numbers alone: 1 runs 1a, 1b and 1c)\n");
}

bool Wanted(const std::set<std::string>& rows, const std::string& id) {
  if (rows.empty() || rows.count(id) > 0) {
    return true;
  }
  const size_t digits = id.find_first_not_of("0123456789");
  return digits != std::string::npos && rows.count(id.substr(0, digits)) > 0;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t cap_s = kDefaultCapS;
  std::set<std::string> rows;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--cap" && i + 1 < argc) {
      cap_s = std::strtoll(argv[++i], nullptr, 10);
    } else if (arg == "--rows" && i + 1 < argc) {
      std::istringstream ids(argv[++i]);
      for (std::string id; std::getline(ids, id, ',');) {
        rows.insert(id);
      }
    } else {
      Usage(argv[0]);
      return 2;
    }
  }
  if (cap_s <= 0) {
    Usage(argv[0]);
    return 2;
  }
  // Helpers whose row's process has been killed come to the driver, which
  // ends them.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  char root[] = "/tmp/attack-table-XXXXXX";
  if (mkdtemp(root) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::vector<int> cpus = bench::AllowedCpus();
  std::printf("attack_table: %zu processors allowed, cap %lld s\n", cpus.size(),
              static_cast<long long>(cap_s));
  std::fflush(stdout);
  for (const Row& row : kRows) {
    if (Wanted(rows, row.id)) {
      RunRow(row, cap_s, root);
    }
  }
  const gchar* remove[] = {"rm", "-rf", root, nullptr};
  g_spawn_sync(nullptr, const_cast<gchar**>(remove), nullptr,
               G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, nullptr,
               nullptr);
  return 0;
}
