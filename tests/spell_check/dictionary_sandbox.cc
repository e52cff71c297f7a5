// Puts the spell-check service's dictionary search path under the tests'
// control. See dictionary_sandbox.h.
//
// With private system directories, main() runs in two stages. The first
// makes a temporary root, links or copies the test binary to <root>/bin, and
// runs that copy with HOME=<root>/home, waiting for it and removing the root
// afterwards. The copy, started with the root in the environment, enters a
// private mount namespace (as an ordinary user through a user namespace),
// mounts an empty tmpfs over each system directory, and runs the tests.
// Mounts made there vanish with the process; nothing on the machine changes.
#include "dictionary_sandbox.h"

#include <fcntl.h>
#include <ftw.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>

#include "english_dictionary.h"
#include "spell_check/bundle_layout.h"
#include "spell_check/dictionaries/dictionary_cache.h"
#include "spell_check/helpers/helper_launch.h"

namespace spell_check_test {

namespace {

constexpr char kRootVariable[] = "TESSALOOM_SPELL_CHECK_TEST_ROOT";
// The spelling helper of this build.
constexpr char kSpellingHelper[] = TESSALOOM_SPELLING_HELPER;

const char* const kSystemDirs[] = {
    "/usr/local/share/hunspell",
    "/usr/share/hunspell",
    // Mounted before its subdirectory, which then lives inside the tmpfs.
    "/usr/share/myspell",
    "/usr/share/myspell/dicts",
};

struct Sandbox {
  SystemDirs system_dirs = SystemDirs::kPrivate;
  std::string root;
  std::string unavailable_reason = "the search path was not set up";
  std::vector<std::string> search_dirs;
};

Sandbox& TheSandbox() {
  static Sandbox sandbox;
  return sandbox;
}

std::string Errno(const std::string& what) {
  return what + ": " + g_strerror(errno);
}

bool IsDirectoryNoFollow(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string Dirname(const std::string& path) {
  g_autofree gchar* dir = g_path_get_dirname(path.c_str());
  return dir;
}

int RemoveEntry(const char* path,
                const struct stat* /*st*/,
                int /*type*/,
                struct FTW* /*ftw*/) {
  remove(path);
  return 0;
}

void RemoveTreeQuietly(const std::string& path) {
  if (Exists(path)) {
    nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
  }
}

bool CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  return in.good() && out.good();
}

// Makes the mount namespace private to this process, with root rights in it.
std::string EnterPrivateMountNamespace() {
  if (geteuid() == 0) {
    if (unshare(CLONE_NEWNS) != 0) {
      return Errno("unshare(CLONE_NEWNS)");
    }
  } else {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      return Errno("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
    }
    const std::pair<const char*, std::string> maps[] = {
        {"/proc/self/setgroups", "deny"},
        {"/proc/self/uid_map", "0 " + std::to_string(uid) + " 1"},
        {"/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"},
    };
    for (const auto& [file, line] : maps) {
      std::ofstream out(file);
      out << line;
      out.close();
      if (!out) {
        return std::string("cannot write ") + file;
      }
    }
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return Errno("making / private");
  }
  return {};
}

// Lays private directories over the machine's, keeping track of which are
// ours to write in.
class Overlay {
 public:
  explicit Overlay(std::string stash_root)
      : stash_root_(std::move(stash_root)) {}

  // Mounts an empty tmpfs at `dir`, creating it if the machine has none.
  std::string MountEmpty(const std::string& dir) {
    if (!IsDirectoryNoFollow(dir)) {
      // Missing, or a symbolic link that could lead into another search
      // directory: put a real directory in its place.
      if (std::string error = MakeWritable(Dirname(dir)); !error.empty()) {
        return error;
      }
      unlink(dir.c_str());
      if (mkdir(dir.c_str(), 0755) != 0) {
        return Errno("mkdir " + dir);
      }
    }
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "mode=0755") != 0) {
      return Errno("mounting a tmpfs on " + dir);
    }
    writable_.insert(dir);
    return {};
  }

 private:
  // Makes `dir` a directory that entries can be added to.
  std::string MakeWritable(const std::string& dir) {
    if (writable_.count(dir) > 0) {
      return {};
    }
    if (!Exists(dir)) {
      if (std::string error = MakeWritable(Dirname(dir)); !error.empty()) {
        return error;
      }
      if (mkdir(dir.c_str(), 0755) != 0) {
        return Errno("mkdir " + dir);
      }
    } else if (std::string error = Shadow(dir); !error.empty()) {
      return error;
    }
    writable_.insert(dir);
    return {};
  }

  // Lays a tmpfs over the existing `dir` that holds a symbolic link to each of
  // its entries, which stay reachable through a bind mount elsewhere.
  std::string Shadow(const std::string& dir) {
    const std::string stash = stash_root_ + dir;
    if (g_mkdir_with_parents(stash.c_str(), 0755) != 0) {
      return Errno("mkdir " + stash);
    }
    if (mount(dir.c_str(), stash.c_str(), nullptr, MS_BIND | MS_REC, nullptr) !=
        0) {
      return Errno("bind-mounting " + dir);
    }
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "mode=0755") != 0) {
      return Errno("mounting a tmpfs on " + dir);
    }
    GDir* listing = g_dir_open(stash.c_str(), 0, nullptr);
    if (listing == nullptr) {
      return "cannot list " + stash;
    }
    while (const gchar* name = g_dir_read_name(listing)) {
      const std::string target = stash + "/" + name;
      const std::string link = dir + "/" + name;
      if (symlink(target.c_str(), link.c_str()) != 0) {
        g_dir_close(listing);
        return Errno("symlink " + link);
      }
    }
    g_dir_close(listing);
    return {};
  }

  std::string stash_root_;
  std::set<std::string> writable_;
};

std::string MountPrivateSystemDirs(const std::string& root) {
  if (std::string error = EnterPrivateMountNamespace(); !error.empty()) {
    return error;
  }
  Overlay overlay(root + "/stash");
  for (const char* dir : kSystemDirs) {
    if (std::string error = overlay.MountEmpty(dir); !error.empty()) {
      return error;
    }
  }
  return {};
}

void ComputeSearchDirs(Sandbox& sandbox) {
  sandbox.search_dirs.clear();
  sandbox.search_dirs.push_back(std::string(g_get_home_dir()) +
                                "/.local/share/hunspell");
  for (const char* dir : {"/usr/local/share/hunspell", "/usr/share/hunspell",
                          "/usr/share/myspell/dicts", "/usr/share/myspell"}) {
    sandbox.search_dirs.push_back(dir);
  }
  sandbox.search_dirs.push_back(spell_check::BundleDir() + "/" +
                                spell_check::kBundleDictionaries);
}

bool IsListingOnly(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) {
      return true;
    }
  }
  return false;
}

int RunTests(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// First stage: runs a copy of this binary from a fresh root and cleans up.
int RunCopyInFreshRoot(int argc, char** argv) {
  char root_template[] = "/tmp/spell-check-test-XXXXXX";
  if (mkdtemp(root_template) == nullptr) {
    TheSandbox().unavailable_reason = Errno("mkdtemp");
    return RunTests(argc, argv);
  }
  const std::string root = root_template;
  const std::string self = spell_check::ExecutablePath();
  g_autofree gchar* name = g_path_get_basename(self.c_str());
  const std::string copy = root + "/bin/" + name;
  MakeDirs(root + "/bin");
  MakeDirs(root + "/home");
  // A hard link is enough and saves copying a large binary.
  if (link(self.c_str(), copy.c_str()) != 0 &&
      (!CopyFile(self, copy) || chmod(copy.c_str(), 0755) != 0)) {
    TheSandbox().unavailable_reason = "cannot copy the test binary";
    RemoveTreeQuietly(root);
    return RunTests(argc, argv);
  }
  // The service starts the spelling helper found beside the executable, as
  // in the bundle.
  const std::string helper = root + "/bin/" + spell_check::kBundleHelperProgram;
  MakeDirs(Dirname(helper));
  if (link(kSpellingHelper, helper.c_str()) != 0 &&
      (!CopyFile(kSpellingHelper, helper) ||
       chmod(helper.c_str(), 0755) != 0)) {
    TheSandbox().unavailable_reason = "cannot copy the spelling helper";
    RemoveTreeQuietly(root);
    return RunTests(argc, argv);
  }

  std::vector<char*> args(argv, argv + argc);
  args.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    setenv(kRootVariable, root.c_str(), 1);
    setenv("HOME", (root + "/home").c_str(), 1);
    execv(copy.c_str(), args.data());
    _exit(127);
  }
  int status = 0;
  while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  RemoveTreeQuietly(root);
  if (child < 0) {
    return 1;
  }
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

int RunTestsWithSearchPath(int argc, char** argv, SystemDirs system_dirs) {
  Sandbox& sandbox = TheSandbox();
  sandbox.system_dirs = system_dirs;

  if (system_dirs == SystemDirs::kReal) {
    // GLib reads HOME once, on first use; nothing has asked yet.
    char root_template[] = "/tmp/spell-check-test-XXXXXX";
    if (mkdtemp(root_template) == nullptr) {
      sandbox.unavailable_reason = Errno("mkdtemp");
      return RunTests(argc, argv);
    }
    sandbox.root = root_template;
    MakeDirs(sandbox.root + "/home");
    setenv("HOME", (sandbox.root + "/home").c_str(), 1);
    ComputeSearchDirs(sandbox);
    sandbox.unavailable_reason.clear();
    const int status = RunTests(argc, argv);
    RemoveTreeQuietly(sandbox.root);
    return status;
  }

  if (IsListingOnly(argc, argv)) {
    return RunTests(argc, argv);
  }
  const char* root = getenv(kRootVariable);
  if (root == nullptr) {
    return RunCopyInFreshRoot(argc, argv);
  }
  sandbox.root = root;
  // Children of the tests must not take the sandbox for theirs.
  unsetenv(kRootVariable);
  sandbox.unavailable_reason = MountPrivateSystemDirs(sandbox.root);
  if (!sandbox.unavailable_reason.empty()) {
    sandbox.unavailable_reason =
        "cannot make the system dictionary directories private (" +
        sandbox.unavailable_reason + ")";
  }
  ComputeSearchDirs(sandbox);
  return RunTests(argc, argv);
}

const std::string& SandboxUnavailableReason() {
  return TheSandbox().unavailable_reason;
}

const std::vector<std::string>& SearchDirs() {
  return TheSandbox().search_dirs;
}

std::string ScratchDir() {
  return TheSandbox().root + "/scratch";
}

void ResetSearchDirs() {
  const Sandbox& sandbox = TheSandbox();
  ASSERT_TRUE(sandbox.unavailable_reason.empty());
  const std::string home = g_get_home_dir();
  RemoveTree(home);
  MakeDirs(sandbox.search_dirs[kUserDir]);
  RemoveTree(ScratchDir());
  MakeDirs(ScratchDir());
  if (sandbox.system_dirs == SystemDirs::kReal) {
    return;
  }
  RemoveTree(Dirname(sandbox.search_dirs[kBundleDir]));
  MakeDirs(sandbox.search_dirs[kBundleDir]);
  for (const char* dir : kSystemDirs) {
    GDir* listing = g_dir_open(dir, 0, nullptr);
    ASSERT_NE(listing, nullptr) << dir;
    std::vector<std::string> entries;
    while (const gchar* name = g_dir_read_name(listing)) {
      entries.push_back(std::string(dir) + "/" + name);
    }
    g_dir_close(listing);
    for (const std::string& entry : entries) {
      // /usr/share/myspell/dicts is a search directory of its own.
      if (std::find(std::begin(kSystemDirs), std::end(kSystemDirs), entry) ==
          std::end(kSystemDirs)) {
        RemoveTree(entry);
      }
    }
  }
}

std::string PathIn(SearchDir dir, const std::string& name) {
  return SearchDirs()[dir] + "/" + name;
}

void WriteFile(const std::string& path, const std::string& contents) {
  MakeDirs(Dirname(path));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  out.close();
  EXPECT_TRUE(out.good()) << "cannot write " << path;
}

void MakeDirs(const std::string& path) {
  EXPECT_EQ(g_mkdir_with_parents(path.c_str(), 0755), 0)
      << Errno("mkdir " + path);
}

void RemoveTree(const std::string& path) {
  RemoveTreeQuietly(path);
  EXPECT_FALSE(Exists(path)) << "cannot remove " << path;
}

void WriteDictionary(const std::string& base_path,
                     const std::string& aff,
                     const std::vector<std::string>& words) {
  WriteFile(base_path + ".aff", aff);
  WriteFile(base_path + ".dic", test_fixtures::DicOf(words));
}

std::unique_ptr<spell_check::Dictionary> LoadShipped(
    const std::string& base_path) {
  return spell_check::LoadPair(spell_check::HelperLaunch::Shipped(), base_path)
      .dictionary;
}

}  // namespace spell_check_test
