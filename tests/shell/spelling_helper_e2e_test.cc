// The shipped executable's spelling helpers, through the engine driver: a
// helper killed or stopped in the middle of a check costs nothing but time,
// helpers end with the application however it ends, and a running helper is
// locked down.
#include <gtest/gtest.h>
#include <flutter_linux/flutter_linux.h>
#include <dirent.h>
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

#include "process.h"
#include "shell_run.h"

namespace shell_test {
namespace {

constexpr char kChannel[] = "tessaloom/spell_check";
constexpr char kHelperName[] = "tessaloom-spelling-helper";

// The i-th of a run of distinct words: `prefix` and then i in base 26.
std::string Word(const std::string& prefix, int i) {
  std::string word = prefix;
  do {
    word += static_cast<char>('a' + i % 26);
    i /= 26;
  } while (i > 0);
  return word;
}

// A dictionary big enough that suggesting its misspellings takes a while:
// each suggestion search looks at every word.
std::string FixtureDic() {
  constexpr int kWords = 6000;
  std::string dic = std::to_string(kWords) + "\n";
  for (int i = 0; i < kWords; ++i) {
    dic += Word("lorem", i * 7919) + "\n";
  }
  return dic;
}
constexpr char kFixtureAff[] = "SET UTF-8\nTRY esianrtolcdugmphbyfvkwzxjq\n";

// 500 distinct misspellings, each close to a word of the dictionary.
std::string LongText() {
  std::string text;
  for (int i = 0; i < 500; ++i) {
    text += Word("lorme", i * 7919) + " ";
  }
  return text;
}

// The processes whose parent is `parent` and whose program is the helper.
std::vector<pid_t> Helpers(pid_t parent) {
  std::vector<pid_t> helpers;
  const std::string task_dir = "/proc/" + std::to_string(parent) + "/task";
  DIR* tasks = opendir(task_dir.c_str());
  if (tasks == nullptr) {
    return helpers;
  }
  while (dirent* task = readdir(tasks)) {
    std::ifstream children(task_dir + "/" + task->d_name + "/children");
    pid_t child = 0;
    while (children >> child) {
      char exe[4096];
      const std::string link = "/proc/" + std::to_string(child) + "/exe";
      const ssize_t length = readlink(link.c_str(), exe, sizeof(exe) - 1);
      if (length > 0) {
        exe[length] = '\0';
        const std::string path = exe;
        if (path.size() >= sizeof(kHelperName) - 1 &&
            path.compare(path.size() - (sizeof(kHelperName) - 1),
                         std::string::npos, kHelperName) == 0) {
          helpers.push_back(child);
        }
      }
    }
  }
  closedir(tasks);
  return helpers;
}

// Nanoseconds that `pid` has run on a processor, or -1.
int64_t RunTimeNs(pid_t pid) {
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  int64_t ns = -1;
  schedstat >> ns;
  return ns;
}

// A helper has loaded its dictionary once it has locked itself down.
bool HasLoaded(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("NoNewPrivs:", 0) == 0) {
      return line.find('1') != std::string::npos;
    }
  }
  return false;
}

// A process that still runs: it exists and is no zombie.
bool IsAlive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string content((std::istreambuf_iterator<char>(stat)),
                      std::istreambuf_iterator<char>());
  const size_t close = content.rfind(')');
  return close != std::string::npos && close + 2 < content.size() &&
         content[close + 2] != 'Z' && content[close + 2] != 'X';
}

bool WaitUntilGone(pid_t pid) {
  for (int i = 0; i < 500 && IsAlive(pid); ++i) {
    usleep(10 * 1000);
  }
  return !IsAlive(pid);
}

class SpellingHelperTest : public XSessionTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(XSessionTest::SetUp());
    const std::string dic = FixtureDic();
    // Three names for the same words: each loads afresh, with a helper and
    // a memo of its own.
    for (const char* name : {"qq_QQ", "qq_RR", "qq_SS"}) {
      ASSERT_NO_FATAL_FAILURE(WriteUserDictionary(name, kFixtureAff, dic));
    }
    std::string error;
    run_ = ShellRun::Start({}, SessionEnvironment(), &error);
    ASSERT_TRUE(run_) << error;
    ASSERT_NE(run_->WaitForHello(&error), nullptr) << error;
  }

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
          if (std::find(before.begin(), before.end(), helper) !=
              before.end()) {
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

  std::unique_ptr<ShellRun> run_;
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
  EXPECT_EQ(lockdown, (std::vector<std::string>{"NoNewPrivs:\t1",
                                                "Seccomp:\t0"}));
#else
  EXPECT_EQ(lockdown, (std::vector<std::string>{"NoNewPrivs:\t1",
                                                "Seccomp:\t2"}));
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
