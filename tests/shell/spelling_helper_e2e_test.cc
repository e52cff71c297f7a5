// The shipped executable's spelling helpers, through the engine driver: a
// helper killed or stopped in the middle of a check costs nothing but time,
// helpers end with the application however it ends, a helper is confined
// while it loads and locked down once it runs, and a dictionary's character
// set or affix file reaches nothing in the application.
#include <dirent.h>
#include <fcntl.h>
#include <flutter_linux/flutter_linux.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "proc_info.h"
#include "process.h"
#include "shell_run.h"
#include "slow_dictionary.h"

namespace shell_test {
namespace {

constexpr char kHelperName[] = "tessaloom-spelling-helper";

// 500 distinct misspellings, each close to a word of the dictionary.
std::string LongText() {
  return test_fixtures::SlowDictionaryText(500);
}

// The helpers that `parent` runs.
std::vector<pid_t> Helpers(pid_t parent) {
  return harness::ChildrenRunning(parent, kHelperName);
}

using harness::IsAlive;
using harness::RunTimeNs;

bool WaitUntilGone(pid_t pid) {
  for (int i = 0; i < 500 && IsAlive(pid); ++i) {
    usleep(10 * 1000);
  }
  return !IsAlive(pid);
}

// qq_QQ, qq_RR and qq_SS: three names for the same words.
class SpellingHelperTest : public SlowDictionarySessionTest {
 protected:
  // Sends [tag, text]. Returns: the reply's rendering, or "" on failure.
  std::string Check(const char* tag, const std::string& text) {
    g_autoptr(FlValue) args = fl_value_new_list();
    fl_value_append_take(args, fl_value_new_string(tag));
    fl_value_append_take(args, fl_value_new_string(text.c_str()));
    std::string error;
    g_autoptr(FlMethodResponse) response = run_->driver().InvokeMethod(
        channel::kName, channel::kSpellCheck, args, 60000, &error);
    if (response == nullptr) {
      ADD_FAILURE() << error;
      return "";
    }
    FlValue* result = fl_method_response_get_result(response, nullptr);
    if (result == nullptr || fl_value_get_type(result) != FL_VALUE_TYPE_LIST) {
      ADD_FAILURE() << "no list in the reply";
      return "";
    }
    g_autofree gchar* rendering = fl_value_to_string(result);
    return rendering;
  }

  // Checks `text` with `tag` while another thread sends `signal` to the
  // helper once it has loaded and worked on the words for a while.
  // Returns: the reply.
  std::string CheckWhileSignalling(const char* tag,
                                   const std::string& text,
                                   int signal,
                                   pid_t* signalled) {
    const pid_t app = run_->process().pid();
    const std::vector<pid_t> before = Helpers(app);
    std::atomic<bool> done{false};
    std::atomic<pid_t> target{0};
    std::thread signaller([&]() {
      // Each new helper's processor time when it was first seen loaded.
      std::map<pid_t, int64_t> loaded_at;
      while (!done) {
        for (pid_t helper : Helpers(app)) {
          if (std::find(before.begin(), before.end(), helper) != before.end()) {
            continue;
          }
          if (loaded_at.count(helper) == 0) {
            if (HelperHasLoaded(helper)) {
              loaded_at[helper] = RunTimeNs(helper);
            }
            continue;
          }
          // Twenty milliseconds of work on the words: well into the check.
          if (RunTimeNs(helper) - loaded_at[helper] >= 20 * 1000 * 1000) {
            kill(helper, signal);
            target = helper;
            return;
          }
        }
        usleep(1000);
      }
    });
    const std::string reply = Check(tag, text);
    done = true;
    signaller.join();
    *signalled = target;
    return reply;
  }
};

TEST_F(SpellingHelperTest, HelperKilledMidCheckCostsNothingButTime) {
  const std::string text = LongText();
  pid_t killed = 0;
  const std::string faulted =
      CheckWhileSignalling("qq_QQ", text, SIGKILL, &killed);
  ASSERT_NE(killed, 0) << "the check ended before the helper could be killed";
  const std::string undisturbed = Check("qq_RR", text);
  ASSERT_FALSE(undisturbed.empty());
  EXPECT_EQ(faulted, undisturbed);
  // A new helper took over, and the next call works.
  EXPECT_NE(Check("qq_QQ", "loremb lormeb"), "");
  EXPECT_TRUE(WaitUntilGone(killed));

  harness::ExitStatus status = run_->CloseAndWait();
  EXPECT_TRUE(status.ExitedWith(0)) << status.ToString();
  EXPECT_EQ(ForeignStderrLines(run_->process().Stderr()),
            std::vector<std::string>());
}

TEST_F(SpellingHelperTest, HelperStoppedMidCheckIsReplacedAfterTheBound) {
  const std::string text = LongText();
  pid_t stopped = 0;
  const std::string faulted =
      CheckWhileSignalling("qq_SS", text, SIGSTOP, &stopped);
  ASSERT_NE(stopped, 0) << "the check ended before the helper could be stopped";
  EXPECT_EQ(faulted, Check("qq_RR", text));
  EXPECT_TRUE(WaitUntilGone(stopped));
}

// What /proc says of a helper: the lines of its status that tell its
// confinement, and each descriptor with what it leads to.
struct HelperSample {
  std::vector<std::string> lockdown;
  std::map<int, std::string> descriptors;
  std::map<int, std::string> descriptors_after;
};

std::map<int, std::string> Descriptors(const std::string& proc) {
  std::map<int, std::string> descriptors;
  if (DIR* fds = opendir((proc + "/fd").c_str())) {
    while (dirent* fd = readdir(fds)) {
      if (fd->d_name[0] == '.') {
        continue;
      }
      char target[4096];
      const std::string link = proc + "/fd/" + fd->d_name;
      const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
      target[length > 0 ? length : 0] = '\0';
      descriptors[atoi(fd->d_name)] = target;
    }
    closedir(fds);
  }
  return descriptors;
}

// The descriptors are read before and after the status: a state that both
// readings show held while the status was read.
HelperSample Sample(pid_t helper) {
  HelperSample sample;
  const std::string proc = "/proc/" + std::to_string(helper);
  sample.descriptors = Descriptors(proc);
  std::ifstream status(proc + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("NoNewPrivs:", 0) == 0 || line.rfind("Seccomp:", 0) == 0 ||
        line.rfind("Seccomp_filters:", 0) == 0) {
      sample.lockdown.push_back(line);
    }
  }
  sample.descriptors_after = Descriptors(proc);
  return sample;
}

// The status lines of a helper with no new privileges and `filters`
// seccomp filters; a sanitizer build leaves the filters out (its runtime
// needs more).
std::vector<std::string> LockdownWithFilters(int filters) {
#if defined(__SANITIZE_ADDRESS__)
  filters = 0;
#endif
  return {"NoNewPrivs:\t1", filters > 0 ? "Seccomp:\t2" : "Seccomp:\t0",
          "Seccomp_filters:\t" + std::to_string(filters)};
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(SpellingHelperTest, RunningHelperIsLockedDownAndEndsWithTheWindow) {
  ASSERT_NE(Check("qq_QQ", "lorema"), "");
  const pid_t app = run_->process().pid();
  const std::vector<pid_t> helpers = Helpers(app);
  ASSERT_EQ(helpers.size(), 1u);
  const HelperSample sample = Sample(helpers[0]);
  // The load's filter and the stricter one stacked on it.
  EXPECT_EQ(sample.lockdown, LockdownWithFilters(2));
  // One descriptor: the channel, a socket; no file, no directory.
  ASSERT_EQ(sample.descriptors.size(), 1u);
  EXPECT_EQ(sample.descriptors.begin()->first, 0);
  EXPECT_EQ(sample.descriptors.begin()->second.rfind("socket:", 0), 0u);

  harness::ExitStatus exit = run_->CloseAndWait();
  EXPECT_TRUE(exit.ExitedWith(0)) << exit.ToString();
  // The application reaped it before it ended.
  EXPECT_NE(kill(helpers[0], 0), 0);
}

// What /proc shows for the memory file that holds the helper's copy of its
// affix file.
constexpr char kSealedAffix[] = "/memfd:affix (deleted)";

// Whether `descriptors` hold a file of the pair beyond the two the service
// passed: Hunspell's own open, while it loads. Only once the affix file's
// copy has taken its place on 3: while the helper makes the copy, the copy
// is on a descriptor of its own too.
bool HoldsHunspellsOwnOpen(const std::map<int, std::string>& descriptors) {
  const auto affix = descriptors.find(3);
  if (affix == descriptors.end() || affix->second != kSealedAffix) {
    return false;
  }
  for (const auto& [fd, target] : descriptors) {
    if (fd != 0 && fd != 3 && fd != 4 &&
        (target == kSealedAffix || EndsWith(target, ".dic"))) {
      return true;
    }
  }
  return false;
}

// A user dictionary of two million words takes Hunspell a few hundred
// milliseconds to load: long enough to look at the helper while Hunspell
// reads the word list, which is when it holds a descriptor of its own on it.
TEST_F(SpellingHelperTest, HelperIsConfinedWhileHunspellLoads) {
  std::string dic = "2000000\n";
  for (int i = 0; i < 2000000; ++i) {
    dic += test_fixtures::DistinctWord("big", i) + "\n";
  }
  const pid_t app = run_->process().pid();
  std::vector<HelperSample> mid_load;
  // Each tag loads afresh; a load that goes by unseen is tried again.
  for (int attempt = 0; attempt < 5 && mid_load.empty(); ++attempt) {
    const std::string tag = "qq_L" + std::string(1, 'A' + attempt);
    ASSERT_NO_FATAL_FAILURE(
        WriteUserDictionary(tag, test_fixtures::kSlowDictionaryAff, dic));
    const std::vector<pid_t> before = Helpers(app);
    std::atomic<bool> done{false};
    std::thread sampler([&]() {
      while (!done) {
        for (pid_t helper : Helpers(app)) {
          if (std::find(before.begin(), before.end(), helper) != before.end()) {
            continue;
          }
          HelperSample sample = Sample(helper);
          // Hunspell's own open of a file of the pair, before and after the
          // status was read: mid-load (the dynamic loader's descriptors
          // come and go before).
          if (HoldsHunspellsOwnOpen(sample.descriptors) &&
              HoldsHunspellsOwnOpen(sample.descriptors_after)) {
            mid_load.push_back(std::move(sample));
          }
        }
      }
    });
    Check(tag.c_str(), "bigb bigz");
    done = true;
    sampler.join();
  }
  ASSERT_FALSE(mid_load.empty()) << "no load was seen under way";
  for (const HelperSample& sample : mid_load) {
    EXPECT_EQ(sample.lockdown, LockdownWithFilters(1));
    for (const auto& [fd, target] : sample.descriptors) {
      SCOPED_TRACE(std::to_string(fd) + " " + target);
      // The affix file's bytes are on 3, in the sealed memory file that
      // Hunspell reads them from; no other file but the word list.
      if (fd == 0) {
        EXPECT_EQ(target.rfind("socket:", 0), 0u);
      } else if (fd == 3) {
        EXPECT_EQ(target, kSealedAffix);
      } else if (fd == 4) {
        EXPECT_TRUE(EndsWith(target, ".dic"));
      } else {
        EXPECT_TRUE(target == kSealedAffix || EndsWith(target, ".dic"));
      }
    }
  }
}

// The character-set converters (glibc's gconv modules, not its cache of
// their names) that `pid` has mapped.
std::vector<std::string> ConvertersMapped(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::vector<std::string> found;
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("/gconv/") != std::string::npos && EndsWith(line, ".so")) {
      found.push_back(line);
    }
  }
  return found;
}

// SET lines naming converters only glibc has: the words are read as
// Hunspell reads them, in ISO8859-1, and no converter is loaded anywhere.
TEST_F(SpellingHelperTest, CharsetOnlyGlibcKnowsLoadsNoConverter) {
  const pid_t app = run_->process().pid();
  for (const char* set : {"ISO-2022-CN-EXT", "IBM1364"}) {
    SCOPED_TRACE(set);
    const std::string tag =
        std::string("qq_") + (set[0] == 'I' && set[1] == 'S' ? "CN" : "IB");
    ASSERT_NO_FATAL_FAILURE(WriteUserDictionary(
        tag, std::string("SET ") + set + "\nTRY e\xE9\n", "1\ncaf\xE9\n"));
    EXPECT_EQ(Check(tag.c_str(), "caf\u00E9 cafe \u4E2D"),
              "[{\"startIndex\": 5, \"endIndex\": 9, \"suggestions\": "
              "[\"caf\u00E9\"]}]");
    EXPECT_EQ(ConvertersMapped(app), std::vector<std::string>());
    for (pid_t helper : Helpers(app)) {
      EXPECT_EQ(ConvertersMapped(helper), std::vector<std::string>());
    }
  }
}

// Hunspell skips a byte-order mark at the start of an affix file, and then
// takes a TRY line that is not UTF-8, which its suggestion search reads past
// the end of. The mark hides nothing: the misspelled words come without
// suggestions, and the helper that gave them lives on.
TEST_F(SpellingHelperTest, ByteOrderMarkBeforeABadTryLineCostsOnlyItsWords) {
  ASSERT_NO_FATAL_FAILURE(WriteUserDictionary(
      "qq_BM", "\xEF\xBB\xBFTRY \xFF\nSET UTF-8\n", "1\nhello\n"));
  const std::string reply = Check("qq_BM", "hello wrold");
  EXPECT_EQ(reply,
            "[{\"startIndex\": 6, \"endIndex\": 11, \"suggestions\": []}]");
  const std::vector<pid_t> helpers = Helpers(run_->process().pid());
  ASSERT_EQ(helpers.size(), 1u);
  EXPECT_EQ(Check("qq_BM", "hello wrold wrolds"),
            "[{\"startIndex\": 6, \"endIndex\": 11, \"suggestions\": []}, "
            "{\"startIndex\": 12, \"endIndex\": 18, \"suggestions\": []}]");
  EXPECT_EQ(Helpers(run_->process().pid()), helpers);
}

// The affix file rewritten in place while Hunspell loads a long word list
// (after the helper has confined itself, so after it has read the file):
// what Hunspell parses and what the helper screens are the bytes the file
// held when the helper started. A TRY line made bad changes nothing, and
// one made good does not bring Hunspell's suggestion search to a bad one.
TEST_F(SpellingHelperTest, AffixFileRewrittenWhileHunspellLoadsChangesNothing) {
  std::string dic = "2000001\nabc\n";
  for (int i = 0; i < 2000000; ++i) {
    dic += test_fixtures::DistinctWord("big", i) + "\n";
  }
  struct Case {
    const char* tag;
    const char* at_start;
    const char* rewritten;
    // The reply, up to where the search's other suggestions (from the
    // long list) may follow.
    const char* reply_start;
  };
  const Case cases[] = {
      {"qq_TA", "SET UTF-8\nTRY c\n", "SET UTF-8\nTRY \xFF\n",
       "[{\"startIndex\": 0, \"endIndex\": 3, \"suggestions\": [\"abc\""},
      {"qq_TB", "SET UTF-8\nTRY \xFF\n", "SET UTF-8\nTRY c\n",
       "[{\"startIndex\": 0, \"endIndex\": 3, \"suggestions\": []}]"},
  };
  const pid_t app = run_->process().pid();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    ASSERT_NO_FATAL_FAILURE(WriteUserDictionary(c.tag, c.at_start, dic));
    const std::string aff =
        home_->path() + "/.local/share/hunspell/" + c.tag + ".aff";
    const std::vector<pid_t> before = Helpers(app);
    std::atomic<bool> done{false};
    std::atomic<bool> rewritten_mid_load{false};
    std::thread rewriter([&]() {
      while (!done) {
        for (pid_t helper : Helpers(app)) {
          if (std::find(before.begin(), before.end(), helper) != before.end()) {
            continue;
          }
          // No new privileges is the first step of the load's confinement,
          // after the helper has copied the file; the pair's word list is
          // held until the load is over.
          std::ifstream status("/proc/" + std::to_string(helper) + "/status");
          std::string line;
          bool confined = false;
          while (std::getline(status, line)) {
            confined = confined || line == "NoNewPrivs:\t1";
          }
          if (!confined || HelperHasLoaded(helper)) {
            continue;
          }
          const int fd = open(aff.c_str(), O_WRONLY);
          const size_t size = strlen(c.rewritten);
          const bool written = fd >= 0 && pwrite(fd, c.rewritten, size, 0) ==
                                              static_cast<ssize_t>(size);
          if (fd >= 0) {
            close(fd);
          }
          rewritten_mid_load = written && !HelperHasLoaded(helper);
          return;
        }
        usleep(200);
      }
    });
    const std::string reply = Check(c.tag, "abd");
    done = true;
    rewriter.join();
    ASSERT_TRUE(rewritten_mid_load) << "the file was not rewritten mid-load";
    EXPECT_EQ(reply.substr(0, strlen(c.reply_start)), c.reply_start) << reply;
  }
}

TEST_F(SpellingHelperTest, HelpersEndWhenTheApplicationIsKilled) {
  ASSERT_NE(Check("qq_QQ", "lorema"), "");
  ASSERT_NE(Check("qq_RR", "lorema"), "");
  const std::vector<pid_t> helpers = Helpers(run_->process().pid());
  ASSERT_EQ(helpers.size(), 2u);
  kill(run_->process().pid(), SIGKILL);
  harness::ExitStatus status = run_->process().Wait(kTimeoutMs);
  EXPECT_EQ(status.kind, harness::ExitStatus::Kind::kSignaled);
  for (pid_t helper : helpers) {
    EXPECT_TRUE(WaitUntilGone(helper)) << helper;
  }
}

}  // namespace
}  // namespace shell_test
