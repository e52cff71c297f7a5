// The shipped executable's spelling helpers, through the engine driver: a
// helper killed or stopped in the middle of a check costs nothing but time,
// helpers end with the application however it ends, and a running helper is
// locked down.
#include <dirent.h>
#include <flutter_linux/flutter_linux.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

constexpr char kChannel[] = "tessaloom/spell_check";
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

// A helper has loaded its dictionary once it has locked itself down.
bool HasLoaded(pid_t pid) {
  return harness::HasNoNewPrivs(pid);
}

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
        kChannel, "spellCheck", args, 60000, &error);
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
            if (HasLoaded(helper)) {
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

TEST_F(SpellingHelperTest, RunningHelperIsLockedDownAndEndsWithTheWindow) {
  ASSERT_NE(Check("qq_QQ", "lorema"), "");
  const pid_t app = run_->process().pid();
  const std::vector<pid_t> helpers = Helpers(app);
  ASSERT_EQ(helpers.size(), 1u);
  const std::string proc = "/proc/" + std::to_string(helpers[0]);

  std::ifstream status(proc + "/status");
  std::string line;
  std::vector<std::string> lockdown;
  while (std::getline(status, line)) {
    if (line.rfind("NoNewPrivs:", 0) == 0 || line.rfind("Seccomp:", 0) == 0) {
      lockdown.push_back(line);
    }
  }
#if defined(__SANITIZE_ADDRESS__)
  // A sanitizer build leaves the filter out (its runtime needs more).
  EXPECT_EQ(lockdown,
            (std::vector<std::string>{"NoNewPrivs:\t1", "Seccomp:\t0"}));
#else
  EXPECT_EQ(lockdown,
            (std::vector<std::string>{"NoNewPrivs:\t1", "Seccomp:\t2"}));
#endif
  // One descriptor: the channel, a socket; no file, no directory.
  std::vector<std::string> descriptors;
  DIR* fds = opendir((proc + "/fd").c_str());
  ASSERT_NE(fds, nullptr);
  while (dirent* fd = readdir(fds)) {
    if (fd->d_name[0] == '.') {
      continue;
    }
    char target[256];
    const std::string link = proc + "/fd/" + fd->d_name;
    const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
    target[length > 0 ? length : 0] = '\0';
    descriptors.push_back(std::string(fd->d_name) + " " +
                          std::string(target).substr(0, 7));
  }
  closedir(fds);
  EXPECT_EQ(descriptors, std::vector<std::string>{"0 socket:"});

  harness::ExitStatus exit = run_->CloseAndWait();
  EXPECT_TRUE(exit.ExitedWith(0)) << exit.ToString();
  // The application reaped it before it ended.
  EXPECT_NE(kill(helpers[0], 0), 0);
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
