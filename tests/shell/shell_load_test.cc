// The shipped executable under load and abuse through the engine driver:
// long runs of calls must leave its memory flat, calls too big for the
// driver's frames must cost the connection, never the process, and whatever
// the user's dictionary directory holds, the process answers.
#include <gtest/gtest.h>

#include <flutter_linux/flutter_linux.h>

#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display_server.h"
#include "process.h"
#include "shell_run.h"

namespace shell_test {
namespace {

using harness::Environment;

// A small dictionary: Hunspell's suggestions cost little with so few words
// and so short a TRY line, so that many thousands of them stay quick.
constexpr char kFixtureAff[] = "SET UTF-8\nTRY eaiou\n";
constexpr char kFixtureDic[] = "4\nhello\nworld\nquiet\nzebra\n";

// Resident memory of process `pid`, in KiB, or -1.
long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    long kib = 0;
    if (sscanf(line.c_str(), "VmRSS: %ld kB", &kib) == 1)
      return kib;
  }
  return -1;
}

// The i-th of a run of distinct words that no dictionary here knows: "qz"
// and then i in base 26.
std::string MisspelledWord(int i) {
  std::string word = "qz";
  do {
    word += static_cast<char>('a' + i % 26);
    i /= 26;
  } while (i > 0);
  return word;
}

class ShellLoadTest : public XSessionTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(XSessionTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(
        WriteUserDictionary("zz", kFixtureAff, kFixtureDic));
    ASSERT_NO_FATAL_FAILURE(
        PrepareHome(home_->path() + "/.local/share/hunspell"));
    Environment environment = SessionEnvironment();
    // Under AddressSanitizer, freed memory waits in a quarantine of 256 MiB
    // by default, which would read as growth here; a small one keeps the
    // figures those of the program. Without the sanitizer it means nothing.
    const std::string asan_options =
        environment.Get("ASAN_OPTIONS").value_or("");
    environment.Set(
        "ASAN_OPTIONS",
        asan_options + (asan_options.empty() ? "" : ":") +
            "quarantine_size_mb=1:thread_local_quarantine_size_kb=64");
    std::string error;
    run_ = ShellRun::Start({}, environment, &error);
    ASSERT_TRUE(run_) << error;
    ASSERT_NE(run_->WaitForHello(&error), nullptr) << error;
  }

  // Adds to the user's dictionary directory before the start.
  virtual void PrepareHome(const std::string& /*dictionary_dir*/) {}

  // Sends [tag, text] and returns the reply's rendering, or "" on failure.
  std::string Check(const std::string& text,
                    const char* tag = "zz",
                    int timeout_ms = kTimeoutMs) {
    g_autoptr(FlValue) args = fl_value_new_list();
    fl_value_append_take(args, fl_value_new_string(tag));
    fl_value_append_take(args, fl_value_new_string(text.c_str()));
    std::string error;
    g_autoptr(FlMethodResponse) response = run_->driver().InvokeMethod(
        channel::kName, channel::kSpellCheck, args, timeout_ms, &error);
    if (response == nullptr) {
      ADD_FAILURE() << error;
      return "";
    }
    g_autoptr(GError) response_error = nullptr;
    FlValue* result = fl_method_response_get_result(response, &response_error);
    if (result == nullptr || fl_value_get_type(result) != FL_VALUE_TYPE_LIST) {
      ADD_FAILURE() << "no list in the reply";
      return "";
    }
    g_autofree gchar* rendering = fl_value_to_string(result);
    return rendering;
  }

  // Checks `words` distinct misspelled words, `per_call` in each call,
  // numbered from `first`.
  void CheckDistinctWords(int first, int words, int per_call) {
    for (int call_start = first; call_start < first + words;
         call_start += per_call) {
      std::string text;
      for (int i = call_start; i < call_start + per_call; ++i)
        text += MisspelledWord(i) + " ";
      const std::string reply = Check(text);
      ASSERT_FALSE(reply.empty()) << "call from word " << call_start;
    }
  }

  void CloseAndExpectCleanExit() {
    harness::ExitStatus status = run_->CloseAndWait();
    EXPECT_TRUE(status.ExitedWith(0)) << status.ToString();
    EXPECT_EQ(ForeignStderrLines(run_->process().Stderr()),
              std::vector<std::string>());
  }

  std::unique_ptr<ShellRun> run_;
};

// Memory may move by allocator noise (glibc keeps freed pages in its arenas
// and trims them when it likes, and each reply's buffers come and go), but
// it must not climb with the number of calls or words. Four MiB is well
// above that noise and well below what even a leak of a few bytes a call
// would show over these runs: 10,000 calls leaking 100 bytes each is 1 MiB
// of the figure, 100,000 words leaking 64 bytes each 6 MiB.
constexpr long kAllowedGrowthKiB = 4 * 1024;

struct Reading {
  const char* when;
  long kib;
};

// Prints the readings of VmRSS and records them with the test's result; the
// last two, taken after the warm-up and at the end, may differ by less than
// kAllowedGrowthKiB.
void ExpectFlatAfterWarmUp(const std::vector<Reading>& readings) {
  std::string line = "VmRSS";
  for (const Reading& reading : readings) {
    ASSERT_GT(reading.kib, 0) << reading.when;
    line += std::string(" ") + reading.when + " " +
            std::to_string(reading.kib) + " KiB;";
    std::string key = std::string("rss_kib_") + reading.when;
    for (char& c : key) {
      if (!g_ascii_isalnum(c))
        c = '_';
    }
    testing::Test::RecordProperty(key, std::to_string(reading.kib));
  }
  printf("%s\n", line.c_str());
  ASSERT_GE(readings.size(), 2u);
  EXPECT_LT(readings.back().kib - readings[readings.size() - 2].kib,
            kAllowedGrowthKiB);
}

// The same call 10,000 times: every reply equals the first, and memory stays
// flat after the first hundred (the first loads the dictionary; the rest let
// the allocator settle on the sizes a call uses).
TEST_F(ShellLoadTest, TenThousandCallsInARow) {
  constexpr int kCalls = 10000;
  constexpr int kWarmUpCalls = 100;
  const std::string first = Check("hello wrold quiet zebar");
  ASSERT_NE(first, "");
  const long after_first = ResidentKiB(run_->process().pid());
  long warm = 0;
  for (int i = 1; i < kCalls; ++i) {
    const std::string reply = Check("hello wrold quiet zebar");
    ASSERT_EQ(reply, first) << "call " << i;
    if (i + 1 == kWarmUpCalls)
      warm = ResidentKiB(run_->process().pid());
  }
  ExpectFlatAfterWarmUp(
      {{"after the first call", after_first},
       {"after 100 calls", warm},
       {"after 10,000 calls", ResidentKiB(run_->process().pid())}});
  CloseAndExpectCleanExit();
}

// 200,000 distinct misspelled words, 100 a call. The first 100,000 fill
// whatever the service remembers of words (its memory of verdicts is capped
// well below that count); the next 100,000 must then leave memory flat.
TEST_F(ShellLoadTest, DistinctMisspelledWordsLeaveMemoryFlatOnceWarm) {
  constexpr int kWords = 100000;
  constexpr int kPerCall = 100;
  const long before = ResidentKiB(run_->process().pid());
  ASSERT_NO_FATAL_FAILURE(CheckDistinctWords(0, kWords, kPerCall));
  const long warm = ResidentKiB(run_->process().pid());
  ASSERT_NO_FATAL_FAILURE(CheckDistinctWords(kWords, kWords, kPerCall));
  ExpectFlatAfterWarmUp(
      {{"before the first call", before},
       {"after 100,000 words", warm},
       {"after 200,000 words", ResidentKiB(run_->process().pid())}});
  CloseAndExpectCleanExit();
}

// A text of 20 MB goes through the driver and is answered; then a frame
// longer than the driver's limit of 64 MiB costs the connection, and the
// process runs on (its window stays; it is ended here by a signal).
TEST_F(ShellLoadTest, HugeTextIsAnsweredAndAnOversizedFrameOnlyDropsTheDriver) {
  std::string text;
  text.reserve(20 * 1024 * 1024 + 16);
  while (text.size() < 20 * 1024 * 1024)
    text += "hello world, ";
  text += "wrold";
  // Over three million words to look up: a sanitizer build needs minutes.
  const std::string reply = Check(text, "zz", 10 * kTimeoutMs);
  EXPECT_NE(reply.find("world"), std::string::npos) << reply.substr(0, 200);

  // The header of a frame one byte over the limit and a mebibyte of it.
  const uint8_t header[4] = {0x01, 0x00, 0x00, 0x04};
  std::string error;
  ASSERT_TRUE(run_->driver().WriteRaw(header, sizeof(header), &error)) << error;
  const std::string body(1024 * 1024, 'x');
  run_->driver().WriteRaw(body.data(), body.size(), &error);
  g_autoptr(FlValue) frame =
      run_->driver().WaitForFrame("never", kTimeoutMs, &error);
  EXPECT_EQ(frame, nullptr);
  EXPECT_TRUE(run_->process().WaitForOutput(
      harness::Stream::kStderr, "dropping the connection", kTimeoutMs));
  EXPECT_TRUE(run_->process().IsRunning());
  run_->process().Terminate(kTimeoutMs);
}

// The user's dictionary directory holds special files, a link loop, a name
// that is not UTF-8 and broken pairs, as in the in-process tests of the
// service; the shipped executable lists, resolves, loads and answers.
class HostileDictionaryDirectoryTest : public ShellLoadTest {
 protected:
  void PrepareHome(const std::string& dir) override {
    for (const char* name : {"zz_FIFO.aff", "zz_FIFO.dic"})
      ASSERT_EQ(mkfifo((dir + "/" + name).c_str(), 0644), 0) << name;
    for (const char* name : {"zz_SOCK.aff", "zz_SOCK.dic"}) {
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      ASSERT_GE(fd, 0);
      sockaddr_un address = {};
      address.sun_family = AF_UNIX;
      const std::string path = dir + "/" + name;
      ASSERT_LT(path.size(), sizeof(address.sun_path));
      path.copy(address.sun_path, path.size());
      EXPECT_EQ(
          bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
      close(fd);
    }
    ASSERT_EQ(symlink("zz_LOOP.dic", (dir + "/zz_LOOP.aff").c_str()), 0);
    ASSERT_EQ(symlink("zz_LOOP.aff", (dir + "/zz_LOOP.dic").c_str()), 0);
    std::string error;
    const std::string base = ".local/share/hunspell/";
    struct Pair {
      const char* name;
      std::string aff;
      std::string dic;
    };
    const Pair pairs[] = {
        {"zz_\xFF", "SET UTF-8\n", "1\nhello\n"},
        {"zz_EMPTY", "", ""},
        {"zz_HUGE", "SET UTF-8\n", "2000000000\nhello\n"},
        {"zz_LINE", "SET UTF-8\n", "1\n" + std::string(5 * 1024 * 1024, 'a')},
    };
    for (const Pair& pair : pairs) {
      ASSERT_FALSE(
          home_->WriteFile(base + pair.name + ".aff", pair.aff, &error).empty())
          << error;
      ASSERT_FALSE(
          home_->WriteFile(base + pair.name + ".dic", pair.dic, &error).empty())
          << error;
    }
  }
};

TEST_F(HostileDictionaryDirectoryTest, ListsResolvesAndAnswers) {
  std::string error;
  const std::optional<std::vector<std::string>> tags =
      run_->AvailableLanguages(&error);
  ASSERT_TRUE(tags) << error;
  for (const char* tag : {"zz", "zz_EMPTY", "zz_HUGE", "zz_LINE"}) {
    EXPECT_NE(std::find(tags->begin(), tags->end(), tag), tags->end()) << tag;
  }
  for (const char* tag : {"zz_FIFO", "zz_SOCK", "zz_LOOP"}) {
    EXPECT_EQ(std::find(tags->begin(), tags->end(), tag), tags->end()) << tag;
  }
  for (const char* tag :
       {"zz_EMPTY", "zz_HUGE", "zz_LINE", "zz_FIFO", "zz_SOCK", "zz_LOOP"}) {
    SCOPED_TRACE(tag);
    EXPECT_NE(Check("hello wrold", tag), "");
  }
  CloseAndExpectCleanExit();
}

}  // namespace
}  // namespace shell_test
