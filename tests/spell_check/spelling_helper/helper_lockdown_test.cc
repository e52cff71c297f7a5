// The helper's confinement, seen from outside: the load probe (the helper
// built to try something where Hunspell would begin to load) is ended for
// every try that reaches outside, Landlock leaves it only its pair, and the
// running helper has its own session, no core dumps and small limits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "proc_info.h"
#include "process.h"
#include "spell_check/helpers/helper_pool.h"
#include "spell_check/spelling_helper/lockdown.h"

namespace {

using spelling_helper::kFullLockdown;

class ConfinementTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    temp_dir_ = harness::TempDir::Create(&error);
    ASSERT_NE(temp_dir_, nullptr) << error;
    dir_ = temp_dir_->path();
    Write("zz.aff", "SET UTF-8\nTRY abc\n");
    Write("zz.dic", "1\nabc\n");
  }

  void Write(const std::string& name, const std::string& content) {
    std::string error;
    ASSERT_NE(temp_dir_->WriteFile(name, content, &error), "") << error;
  }

  // Starts `program` as the service starts a helper, with the fixture pair,
  // under the file name `name`, in the kernel's legacy memory layout (new
  // mappings below the program) if `legacy_layout`. Returns: its pid, with
  // `channel` set to the service's end of its channel.
  pid_t StartAs(const char* program,
                const std::string& name,
                int* channel,
                bool legacy_layout = false) {
    const std::string path = dir_ + "/" + name;
    // A name may be started more than once.
    if (symlink(program, path.c_str()) != 0) {
      EXPECT_EQ(errno, EEXIST);
    }
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const int affix = open((dir_ + "/zz.aff").c_str(), O_RDONLY | O_CLOEXEC);
    const int dictionary =
        open((dir_ + "/zz.dic").c_str(), O_RDONLY | O_CLOEXEC);
    const pid_t pid = fork();
    if (pid == 0) {
      // Above 4 first, so that no dup2 below lands on a source.
      const int c = fcntl(ends[1], F_DUPFD, 10);
      const int a = fcntl(affix, F_DUPFD, 10);
      const int d = fcntl(dictionary, F_DUPFD, 10);
      dup2(c, spelling_helper::kChannelFd);
      dup2(a, spelling_helper::kAffixFd);
      dup2(d, spelling_helper::kDictionaryFd);
      if (legacy_layout && personality(ADDR_COMPAT_LAYOUT) == -1) {
        _exit(126);
      }
      char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
      char* envp[] = {nullptr};
      execve(path.c_str(), argv, envp);
      _exit(127);
    }
    close(ends[1]);
    close(affix);
    close(dictionary);
    *channel = ends[0];
    return pid;
  }

  std::unique_ptr<harness::TempDir> temp_dir_;
  std::string dir_;
};

// How a process ended, for messages.
std::string Describe(int status) {
  if (WIFSIGNALED(status)) {
    return std::string("signal ") + strsignal(WTERMSIG(status));
  }
  return "exit " + std::to_string(WEXITSTATUS(status));
}

#if defined(__x86_64__)
// Whether the kernel takes 32-bit calls at all: one built without them, or
// started with ia32_emulation=0, answers int 0x80 with SIGSEGV before any
// filter sees the call, so there is nothing for the filter to end.
bool KernelTakes32BitCalls() {
  const pid_t child = fork();
  if (child == 0) {
    long result = 20;  // getpid in the 32-bit table
    asm volatile("int $0x80" : "+a"(result) : : "memory");
    _exit(0);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child &&
         WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

// With Landlock and without it, as on a kernel that lacks it: the seccomp
// filter alone ends every try, those that would put a page of the probe's
// own where the allowed paths are included.
TEST_F(ConfinementTest, ProbeThatReachesOutWhileLoadingIsEnded) {
  if (!kFullLockdown) {
    GTEST_SKIP() << "a sanitizer build leaves the seccomp filters out";
  }
  std::vector<std::string> modes;
  for (const char* mode :
       {"open-file", "open-pair-to-write", "socket", "spawn", "thread", "exec",
        "ioctl", "signal", "ptrace", "stat-file", "unmap-paths",
        "unmap-from-below", "remap-paths", "protect-paths", "advise-paths"}) {
    modes.push_back(mode);
    modes.push_back(std::string(mode) + "-without-landlock");
  }
#if defined(__x86_64__)
  // The calls of other tables than the process's own.
  modes.push_back("x32-call");
  if (KernelTakes32BitCalls()) {
    modes.push_back("i386-call");
  }
#endif
  for (const std::string& mode : modes) {
    for (bool legacy_layout : {false, true}) {
      SCOPED_TRACE(mode + (legacy_layout ? ", legacy layout" : ""));
      int channel = -1;
      const pid_t probe = StartAs(TESSALOOM_SPELLING_HELPER_LOAD_PROBE, mode,
                                  &channel, legacy_layout);
      int status = 0;
      ASSERT_EQ(waitpid(probe, &status, 0), probe);
      close(channel);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS)
          << Describe(status);
    }
  }
}

// In either memory layout: the rules on unmapping let the load's own
// through wherever the kernel puts its mappings.
TEST_F(ConfinementTest, ProbeThatOnlyLoadsAnswersAsTheHelperDoes) {
  for (const char* mode : {"load", "load-without-landlock"}) {
    for (bool legacy_layout : {false, true}) {
      if (legacy_layout && !kFullLockdown) {
        // The sanitizers' runtimes want their own memory layout, and their
        // builds leave out the filters whose rules the layout tests.
        continue;
      }
      SCOPED_TRACE(std::string(mode) +
                   (legacy_layout ? ", legacy layout" : ""));
      int channel = -1;
      const pid_t probe = StartAs(TESSALOOM_SPELLING_HELPER_LOAD_PROBE, mode,
                                  &channel, legacy_layout);
      // Hello, then a spell test of "abc".
      char hello[5] = {};
      ASSERT_EQ(read(channel, hello, sizeof(hello)), 5);
      EXPECT_EQ(std::string(hello, 5), std::string("\x01\0\0\0H", 5));
      ASSERT_EQ(write(channel, "\x04\0\0\0Sabc", 8), 8);
      char verdict[6] = {};
      ASSERT_EQ(read(channel, verdict, sizeof(verdict)), 6);
      EXPECT_EQ(std::string(verdict, 6), std::string("\x02\0\0\0V\x01", 6));
      close(channel);
      int status = 0;
      ASSERT_EQ(waitpid(probe, &status, 0), probe);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << Describe(status);
    }
  }
}

// The helper copies at most kMaxAffixBytes of an affix file before it
// loads: a larger one (here sparse, so that it costs the disk nothing) ends
// it before its hello, as a pair Hunspell cannot load does.
TEST_F(ConfinementTest, AffixFileOverTheCopysBoundIsNoDictionary) {
  const std::string affix = dir_ + "/zz.aff";
  ASSERT_EQ(truncate(affix.c_str(), spelling_helper::kMaxAffixBytes + 1), 0);
  int channel = -1;
  const pid_t probe =
      StartAs(TESSALOOM_SPELLING_HELPER_LOAD_PROBE, "load", &channel);
  char byte = 0;
  EXPECT_EQ(read(channel, &byte, 1), 0);
  close(channel);
  int status = 0;
  ASSERT_EQ(waitpid(probe, &status, 0), probe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0)
      << Describe(status);
}

// Landlock on its own: the pair stays readable, by its descriptors' paths
// and by its own, and nothing else can be opened.
TEST_F(ConfinementTest, LandlockLeavesOnlyThePair) {
  if (spelling_helper::LandlockAbi() < 1) {
    GTEST_SKIP() << "no Landlock in this kernel or this build";
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(open((dir_ + "/zz.aff").c_str(), O_RDONLY), spelling_helper::kAffixFd);
    dup2(open((dir_ + "/zz.dic").c_str(), O_RDONLY),
         spelling_helper::kDictionaryFd);
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        !spelling_helper::RestrictFilesToPair()) {
      _exit(10);
    }
    if (open(spelling_helper::kAffixPath, O_RDONLY) < 0 ||
        open(spelling_helper::kDictionaryPath, O_RDONLY) < 0 ||
        open((dir_ + "/zz.dic").c_str(), O_RDONLY) < 0) {
      _exit(11);
    }
    if (open((dir_ + "/zz.dic").c_str(), O_WRONLY) >= 0) {
      _exit(12);
    }
    for (const char* other :
         {"/etc/passwd", "/proc/self/maps", "/dev/tty", "/", "/tmp"}) {
      if (open(other, O_RDONLY) >= 0 || errno != EACCES) {
        _exit(13);
      }
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << Describe(status);
}

// Each rule of the filters, at its edges, as the kernel applies it: a child
// confines itself as a helper does (the load's filter, then the answers'
// stacked on it) and makes one call. The pages of the allowed paths are
// those of this test program, which links the same strings.
TEST(FilterRulesTest, EachCallIsAllowedFailsOrEndsTheProcessAsItsRuleSays) {
  if (!kFullLockdown) {
    GTEST_SKIP() << "a sanitizer build leaves the seccomp filters out";
  }
  enum Outcome { kAllowed, kBadDescriptor, kEnded };
  enum Stage { kLoad, kAnswer };
  const auto page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto affix = reinterpret_cast<uintptr_t>(spelling_helper::kAffixPath);
  const auto dictionary =
      reinterpret_cast<uintptr_t>(spelling_helper::kDictionaryPath);
  const uintptr_t first = std::min(affix, dictionary) & ~(page_size - 1);
  const uintptr_t above =
      (std::max(affix + sizeof(spelling_helper::kAffixPath),
                dictionary + sizeof(spelling_helper::kDictionaryPath)) +
       page_size - 1) &
      ~(page_size - 1);
  const uintptr_t space = spelling_helper::kAddressSpaceBytes;
  ASSERT_GT(first, space) << "the test program lies too low for its cases";
  void* mapping =
      mmap(nullptr, page_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapping, MAP_FAILED);
  munmap(mapping, page_size);
  if (reinterpret_cast<uintptr_t>(mapping) < first) {
    GTEST_SKIP() << "written for the usual layout: mappings above the program";
  }
  const uintptr_t far_below = first - space;
  static char copy_of_path[sizeof(spelling_helper::kAffixPath)];
  strcpy(copy_of_path, spelling_helper::kAffixPath);
  struct Case {
    const char* name;
    Stage stage;
    Outcome outcome;
    std::function<long()> call;
  };
  const Case cases[] = {
      {"open the affix path", kLoad, kAllowed,
       [] {
         return syscall(SYS_openat, AT_FDCWD, spelling_helper::kAffixPath,
                        O_RDONLY | O_CLOEXEC);
       }},
      {"open the dictionary path", kLoad, kAllowed,
       [] {
         return syscall(SYS_openat, AT_FDCWD, spelling_helper::kDictionaryPath,
                        O_RDONLY);
       }},
      {"open the affix path to write", kLoad, kEnded,
       [] {
         return syscall(SYS_openat, AT_FDCWD, spelling_helper::kAffixPath,
                        O_RDWR);
       }},
      {"open a copy of the path", kLoad, kEnded,
       [] { return syscall(SYS_openat, AT_FDCWD, copy_of_path, O_RDONLY); }},
      {"open the path from a directory", kLoad, kEnded,
       [] {
         return syscall(SYS_openat, 3, spelling_helper::kAffixPath, O_RDONLY);
       }},
      {"open the path after the load", kAnswer, kEnded,
       [] {
         return syscall(SYS_openat, AT_FDCWD, spelling_helper::kAffixPath,
                        O_RDONLY);
       }},
      {"fstat", kLoad, kAllowed,
       [] {
         struct stat info;
         return syscall(SYS_fstat, 0, &info);
       }},
      {"newfstatat of an empty path", kLoad, kEnded,
       [] {
         struct stat info;
         return syscall(SYS_newfstatat, 0, "", &info, AT_EMPTY_PATH);
       }},
      {"write to the channel", kAnswer, kAllowed,
       [] { return syscall(SYS_write, spelling_helper::kChannelFd, "", 0); }},
      {"write elsewhere while loading", kLoad, kBadDescriptor,
       [] { return syscall(SYS_write, 2, "", 0); }},
      {"write elsewhere after the load", kAnswer, kEnded,
       [] { return syscall(SYS_write, 2, "", 0); }},
      {"read elsewhere after the load", kAnswer, kEnded,
       [] {
         char byte;
         return syscall(SYS_read, 3, &byte, 0);
       }},
      {"map memory", kAnswer, kAllowed,
       [=] {
         return syscall(SYS_mmap, nullptr, page_size, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
       }},
      {"map code", kLoad, kEnded,
       [=] {
         return syscall(SYS_mmap, nullptr, page_size, PROT_READ | PROT_EXEC,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
       }},
      {"map at a fixed address", kAnswer, kEnded,
       [=] {
         return syscall(SYS_mmap, far_below, page_size, PROT_READ,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1,
                        0);
       }},
      {"mprotect", kAnswer, kEnded,
       [=] { return syscall(SYS_mprotect, above, page_size, PROT_READ); }},
      {"unmap the paths", kLoad, kEnded,
       [=] { return syscall(SYS_munmap, first, page_size); }},
      {"unmap right above the paths", kAnswer, kAllowed,
       [=] { return syscall(SYS_munmap, above, page_size); }},
      {"unmap right below the paths", kLoad, kEnded,
       [=] { return syscall(SYS_munmap, first - page_size, page_size); }},
      {"unmap into the paths from far below", kLoad, kEnded,
       [=] { return syscall(SYS_munmap, far_below, space + page_size); }},
      {"unmap from nearer than far below", kLoad, kEnded,
       [=] { return syscall(SYS_munmap, far_below + page_size, space); }},
      {"advise on the paths", kAnswer, kEnded,
       [=] { return syscall(SYS_madvise, first, page_size, MADV_DONTNEED); }},
      // In this layout nothing may start below the paths (the probes show
      // the legacy one, where mappings go below the program).
      {"advise from far below", kLoad, kEnded,
       [=] { return syscall(SYS_madvise, far_below, space, MADV_NORMAL); }},
      {"advise above the paths", kAnswer, kAllowed,
       [=] { return syscall(SYS_madvise, above, page_size, MADV_NORMAL); }},
      {"move the paths", kLoad, kEnded,
       [=] {
         return syscall(SYS_mremap, first, page_size, page_size,
                        MREMAP_MAYMOVE);
       }},
      {"move a mapping above to a fixed address", kLoad, kEnded,
       [=] {
         return syscall(SYS_mremap, above, page_size, page_size,
                        MREMAP_MAYMOVE | MREMAP_FIXED, far_below);
       }},
      {"resize a mapping above", kAnswer, kAllowed,
       [=] { return syscall(SYS_mremap, above, page_size, page_size, 0); }},
      {"another filter while loading", kLoad, kAllowed,
       [] {
         return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, nullptr);
       }},
      {"another filter after the load", kAnswer, kEnded,
       [] {
         return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, nullptr);
       }},
      {"strict mode while loading", kLoad, kEnded,
       [] {
         return syscall(SYS_seccomp, SECCOMP_SET_MODE_STRICT, 0, nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A channel and a standard error that can be written to, so that a
      // write the filter fails is told from one the kernel would.
      int ends[2];
      if (pipe(ends) != 0 || dup2(ends[1], spelling_helper::kChannelFd) != 0 ||
          dup2(ends[1], 2) != 2) {
        _exit(11);
      }
      if (!spelling_helper::ConfineLoad(spelling_helper::Landlock::kLeftOut) ||
          (c.stage == kAnswer && !spelling_helper::LockDown())) {
        _exit(10);
      }
      const long result = c.call();
      _exit(result == -1 && errno == EBADF ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    switch (c.outcome) {
      case kAllowed:
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << Describe(status);
        break;
      case kBadDescriptor:
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
            << Describe(status);
        break;
      case kEnded:
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS)
            << Describe(status);
        break;
    }
  }
}

// The real helper, locked down: an open() after the second filter ends the
// process with SIGSYS, while its channel still works.
TEST(LockdownTest, OpenAfterTheFilterEndsTheProcessWithSigsys) {
  if (!kFullLockdown) {
    GTEST_SKIP() << "a sanitizer build leaves the seccomp filters out";
  }
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The channel is the child's standard input; no pair (whatever the test
    // runner left on its descriptors is not one), so empty stand-ins.
    dup2(channel[0], spelling_helper::kChannelFd);
    close(spelling_helper::kAffixFd);
    close(spelling_helper::kDictionaryFd);
    if (!spelling_helper::PrepareProcess() || !spelling_helper::ConfineLoad() ||
        !spelling_helper::LockDown()) {
      _exit(10);
    }
    char byte = 0;
    if (read(spelling_helper::kChannelFd, &byte, 1) != 1 || byte != 'x') {
      _exit(11);
    }
    syscall(SYS_openat, AT_FDCWD, spelling_helper::kAffixPath, O_RDONLY);
    _exit(12);
  }
  close(channel[0]);
  ASSERT_EQ(write(channel[1], "x", 1), 1);
  close(channel[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << Describe(status);
  EXPECT_EQ(WTERMSIG(status), SIGSYS);
}

// The process's hygiene, from inside: each check that fails sets a bit of
// the exit status.
TEST(HygieneTest, PrepareProcessLeavesNoCoreNoSessionOfTheParentNoLimits) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (chdir("/tmp") != 0) {
      _exit(1);
    }
    // No pair (whatever the test runner left on these is not one).
    close(spelling_helper::kAffixFd);
    close(spelling_helper::kDictionaryFd);
    if (!spelling_helper::PrepareProcess()) {
      _exit(1);
    }
    int failed = 0;
    char cwd[64] = {};
    failed |=
        getcwd(cwd, sizeof(cwd)) == nullptr || std::string(cwd) != "/" ? 2 : 0;
    failed |= getsid(0) != getpid() || getpgid(0) != getpid() ? 4 : 0;
    failed |= prctl(PR_GET_DUMPABLE) != 0 ? 8 : 0;
    rlimit limit{};
    getrlimit(RLIMIT_CORE, &limit);
    failed |= limit.rlim_cur != 0 || limit.rlim_max != 0 ? 16 : 0;
    getrlimit(RLIMIT_FSIZE, &limit);
    failed |= limit.rlim_cur != 0 || limit.rlim_max != 0 ? 32 : 0;
    getrlimit(RLIMIT_NOFILE, &limit);
    failed |= limit.rlim_max > spelling_helper::kMaxDescriptors ? 64 : 0;
    // Nothing open but the channel and the pair (empty stand-ins here).
    for (int fd = 0; fd < 64; ++fd) {
      const bool expected = fd == spelling_helper::kChannelFd ||
                            fd == spelling_helper::kAffixFd ||
                            fd == spelling_helper::kDictionaryFd;
      if ((fcntl(fd, F_GETFD) != -1) != expected && fd != 0) {
        failed |= 128;
      }
    }
    _exit(failed);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << Describe(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The parent-death signal covers only a parent that ends after it is set.
// A helper whose application has already ended (here: its parent ended and
// it was handed to a subreaper before it ran) sees its channel closed and
// ends at once, with status 0, before it loads; without that it would load
// and die of SIGPIPE on its hello.
TEST_F(ConfinementTest, HelperWhoseApplicationIsGoneEndsAtOnce) {
  const std::string affix = dir_ + "/zz.aff";
  const std::string dictionary = dir_ + "/zz.dic";
  const pid_t reaper = fork();
  ASSERT_GE(reaper, 0);
  if (reaper == 0) {
    int go[2];
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0 || pipe(go) != 0) {
      _exit(20);
    }
    const pid_t application = fork();
    if (application == 0) {
      int ends[2];
      if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
        _exit(1);
      }
      if (fork() == 0) {
        // The helper-to-be: waits until its application is gone.
        close(ends[0]);
        dup2(ends[1], spelling_helper::kChannelFd);
        dup2(open(affix.c_str(), O_RDONLY), spelling_helper::kAffixFd);
        dup2(open(dictionary.c_str(), O_RDONLY),
             spelling_helper::kDictionaryFd);
        char byte;
        if (read(go[0], &byte, 1) != 1) {
          _exit(21);
        }
        char* argv[] = {const_cast<char*>(TESSALOOM_SPELLING_HELPER), nullptr};
        char* envp[] = {nullptr};
        execve(argv[0], argv, envp);
        _exit(22);
      }
      _exit(0);
    }
    int status = 0;
    if (waitpid(application, &status, 0) != application) {
      _exit(23);
    }
    if (write(go[1], "x", 1) != 1) {
      _exit(24);
    }
    const pid_t helper = wait(&status);
    if (helper <= 0) {
      _exit(25);
    }
    if (WIFSIGNALED(status)) {
      _exit(30 + WTERMSIG(status));
    }
    _exit(WEXITSTATUS(status));
  }
  int status = 0;
  ASSERT_EQ(waitpid(reaper, &status, 0), reaper);
  ASSERT_TRUE(WIFEXITED(status)) << Describe(status);
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "20-25: the test's own steps; 30 + n: the helper died of signal n";
}

// A file the service could not open reaches the helper as a closed
// descriptor; the helper reads it as an empty file (as Hunspell reads a
// missing one) through the same confinement, and answers.
TEST(MissingPairTest, PairTheServiceCouldNotOpenLoadsAsAnEmptyDictionary) {
  spell_check::HelperLaunch launch;
  launch.program = TESSALOOM_SPELLING_HELPER;
  std::unique_ptr<spell_check::HelperPool> pool =
      spell_check::HelperPool::Start(launch, spell_check::PairFiles());
  ASSERT_NE(pool, nullptr);
  std::vector<spell_check::HelperPool::SpellAnswer> answers;
  spell_check::CheckBudget check = pool->OpenCheck();
  pool->Spell({"abc", "caf\u00E9"}, check, &answers);
  ASSERT_EQ(answers.size(), 2u);
  for (const auto& answer : answers) {
    EXPECT_EQ(answer.outcome, spell_check::HelperPool::Outcome::kAnswered);
    EXPECT_FALSE(answer.accepted);
    // No SET line: ISO8859-1, which holds both words.
    EXPECT_TRUE(answer.representable);
  }
}

// The same from outside, on the real helper the pool runs. Its affix file
// is padded with comments to a few MiB (and not a whole number of pages),
// so that its sealed copy shows in the address-space limit.
TEST_F(ConfinementTest, RunningHelperHasItsOwnSessionAndSmallLimits) {
  std::string affix = "SET UTF-8\nTRY abc\n";
  const std::string comment = "# " + std::string(97, 'x') + "\n";
  while (affix.size() < (size_t{3} << 20)) {
    affix += comment;
  }
  Write("big.aff", affix);
  Write("big.dic", "1\nabc\n");
  spell_check::HelperLaunch launch;
  launch.program = TESSALOOM_SPELLING_HELPER;
  std::unique_ptr<spell_check::HelperPool> pool =
      spell_check::HelperPool::Start(
          launch, spell_check::PairFiles::Open(dir_ + "/big"));
  ASSERT_NE(pool, nullptr);
  const pid_t helper = pool->helper_pids().at(0);
  const std::string proc = "/proc/" + std::to_string(helper);

  std::ifstream stat_file(proc + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(stat_file)),
                         std::istreambuf_iterator<char>());
  // After the command's closing parenthesis: state, ppid, pgrp, session.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string state;
  pid_t ppid = 0, pgrp = 0, session = 0;
  fields >> state >> ppid >> pgrp >> session;
  EXPECT_EQ(ppid, getpid());
  EXPECT_EQ(pgrp, helper);
  EXPECT_EQ(session, helper);

  char cwd[64] = {};
  ASSERT_GT(readlink((proc + "/cwd").c_str(), cwd, sizeof(cwd) - 1), 0);
  EXPECT_STREQ(cwd, "/");

  std::ifstream limits(proc + "/limits");
  std::string line;
  std::vector<std::string> seen;
  while (std::getline(limits, line)) {
    for (const char* name : {"Max core file size", "Max file size",
                             "Max open files", "Max address space"}) {
      // A sanitizer build sets no address-space limit.
      if (line.rfind(name, 0) == 0 &&
          (kFullLockdown || std::string(name) != "Max address space")) {
        std::istringstream values(line.substr(26));
        std::string soft, hard;
        values >> soft >> hard;
        seen.push_back(std::string(name) + " " + soft + " " + hard);
      }
    }
  }
  std::vector<std::string> expected = {
      "Max file size 0 0", "Max core file size 0 0", "Max open files 8 8"};
  if (kFullLockdown) {
    // 1 GiB less the copy of the affix file, in whole pages.
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const std::string space = std::to_string(
        (size_t{1} << 30) - (affix.size() + page - 1) / page * page);
    expected.push_back("Max address space " + space + " " + space);
  }
  std::sort(seen.begin(), seen.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen, expected);

  // No environment, no argument.
  std::ifstream environ_file(proc + "/environ");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(environ_file)),
                        std::istreambuf_iterator<char>()),
            "");
  std::ifstream cmdline(proc + "/cmdline");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(cmdline)),
                        std::istreambuf_iterator<char>()),
            std::string(TESSALOOM_SPELLING_HELPER) + '\0');
}

}  // namespace
