// The Debian package as a user gets it, unpacked into a temporary root
// instead of installed: the desktop entry's Exec is the bin/ link, which
// starts the installed executable; that executable loads its libraries and
// finds its dictionaries beside itself, under lib/tessaloom, through the
// link; and the window it opens is the one the entry claims under X11.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display_server.h"
#include "process.h"
#include "shell_run.h"
#include "x11_inspect.h"

namespace shell_test {
namespace {

using harness::Environment;
using harness::TempDir;

// A macro not defined in this file; FindPackage lists only this one directory and does not descend
// into subdirectories.
constexpr char kPackageDir[] = TESSALOOM_PACKAGE_DIR;
constexpr char kDesktopEntry[] =
    "/usr/share/applications/com.orvandel.tessaloom.desktop";
// Absolute paths as they would be installed; the test prefixes them with the temporary root, so
// each must keep its leading slash.
constexpr char kInstalledBundle[] = "/usr/lib/tessaloom";
constexpr char kGroup[] = "Desktop Entry";

// The one .deb that the `deb` target leaves in the package directory.
std::optional<std::string> FindPackage(std::string* error) {
  // On failure g_dir_open fills gerror, whose message is handed back through error.
  g_autoptr(GError) gerror = nullptr;
  g_autoptr(GDir) dir = g_dir_open(kPackageDir, 0, &gerror);
  if (dir == nullptr) {
    *error = gerror->message;
    return std::nullopt;
  }
  std::vector<std::string> debs;
  while (const gchar* name = g_dir_read_name(dir)) {
    if (g_str_has_suffix(name, ".deb")) {
      debs.push_back(std::string(kPackageDir) + "/" + name);
    }
  }
  // Zero packages and several packages both fail, so a stale .deb left beside a fresh one stops
  // the test instead of one being picked in directory order.
  if (debs.size() != 1) {
    *error = "expected one .deb in " + std::string(kPackageDir) + ", found " +
             std::to_string(debs.size());
    return std::nullopt;
  }
  return debs[0];
}

// realpath resolves every symbolic link and every "." or ".." part; any failure, such as a missing
// path, yields an empty string, which then simply fails the comparisons it is used in.
std::string CanonicalPath(const std::string& path) {
  g_autofree gchar* canonical = realpath(path.c_str(), nullptr);
  return canonical != nullptr ? canonical : "";
}

class InstalledPackageTest : public XSessionTest {
 protected:
  // The X session comes up first, then the package is unpacked; a fatal assertion here returns
  // from SetUp, and gtest then skips the test body.
  void SetUp() override {
    XSessionTest::SetUp();
    std::string error;
    std::optional<std::string> deb = FindPackage(&error);
    ASSERT_TRUE(deb) << error;
    root_ = TempDir::Create(&error);
    ASSERT_TRUE(root_) << error;
    harness::Process::Options unpack;
    // dpkg-deb -x only extracts the archive's files under the root; no maintainer scripts run and
    // the system's package database is not touched.
    unpack.argv = {"dpkg-deb", "-x", *deb, root_->path()};
    std::unique_ptr<harness::Process> dpkg_deb =
        harness::Process::Spawn(unpack, &error);
    ASSERT_TRUE(dpkg_deb) << error;
    // A non-zero exit or timeout reports both the status and what dpkg-deb wrote to stderr.
    harness::ExitStatus unpacked = dpkg_deb->Wait(kTimeoutMs);
    ASSERT_TRUE(unpacked.ExitedWith(0))
        << unpacked.ToString() << dpkg_deb->Stderr();
  }

  std::unique_ptr<TempDir> root_;
};

TEST_F(InstalledPackageTest,
       LauncherStartsTheBundleWhoseWindowTheDesktopEntryClaims) {
  std::string error;
  const std::string root = root_->path();
  g_autoptr(GKeyFile) entry = g_key_file_new();
  g_autoptr(GError) gerror = nullptr;
  // The entry is read from its installed path under the temporary root, not from the host's /usr.
  ASSERT_TRUE(g_key_file_load_from_file(entry, (root + kDesktopEntry).c_str(),
                                        G_KEY_FILE_NONE, &gerror))
      << gerror->message;
  g_autofree gchar* exec =
      g_key_file_get_string(entry, kGroup, "Exec", nullptr);
  g_autofree gchar* wm_class =
      g_key_file_get_string(entry, kGroup, "StartupWMClass", nullptr);
  g_autofree gchar* icon =
      g_key_file_get_string(entry, kGroup, "Icon", nullptr);
  ASSERT_NE(exec, nullptr);
  ASSERT_NE(wm_class, nullptr);
  ASSERT_NE(icon, nullptr);
  // Icon holds a theme name without extension, so the test looks for the scalable SVG of that name
  // in the unpacked hicolor theme.
  EXPECT_TRUE(g_file_test(
      (root + "/usr/share/icons/hicolor/scalable/apps/" + icon + ".svg")
          .c_str(),
      G_FILE_TEST_IS_REGULAR))
      << icon;

  // Exec names the launcher in bin/, a link to the bundle's executable.
  g_auto(GStrv) exec_argv = nullptr;
  // g_shell_parse_argv splits with shell quoting rules; requiring exactly one word rules out field
  // codes such as %U and any extra arguments.
  ASSERT_TRUE(g_shell_parse_argv(exec, nullptr, &exec_argv, nullptr)) << exec;
  ASSERT_EQ(g_strv_length(exec_argv), 1u) << exec;
  EXPECT_STREQ(exec_argv[0], "/usr/bin/tessaloom");
  const std::string launcher = root + exec_argv[0];
  struct stat link_stat;
  // lstat examines the link itself rather than its target, which is what S_ISLNK needs.
  ASSERT_EQ(lstat(launcher.c_str(), &link_stat), 0) << launcher;
  EXPECT_TRUE(S_ISLNK(link_stat.st_mode)) << launcher;
  // The bundle path is canonicalised too, so both sides of the comparison have every link
  // resolved, even if a directory above it under the root is itself a link.
  const std::string bundle = CanonicalPath(root + kInstalledBundle);
  const std::string executable = bundle + "/tessaloom";
  EXPECT_EQ(CanonicalPath(launcher), executable);

  // A dictionary that only the installed bundle has.
  const std::string dictionaries =
      std::string(kInstalledBundle).substr(1) + "/data/dictionaries/qq_QQ";
  // WriteFile signals failure with an empty result, which is why the assertions check for
  // emptiness.
  ASSERT_FALSE(
      root_->WriteFile(dictionaries + ".aff", "SET UTF-8\n", &error).empty())
      << error;
  ASSERT_FALSE(
      root_->WriteFile(dictionaries + ".dic", "1\nloom\n", &error).empty())
      << error;

  Environment environment = SessionEnvironment();
  // Without LD_LIBRARY_PATH the executable cannot borrow the build tree's libraries, so loading
  // them from the bundle shows it finds its own lib/ unaided.
  environment.Unset("LD_LIBRARY_PATH");
  std::unique_ptr<ShellRun> run =
      ShellRun::StartExecutable(launcher, {}, environment, &error);
  ASSERT_TRUE(run) << error;
  ASSERT_NE(run->WaitForHello(&error), nullptr) << error;
  const std::string proc = "/proc/" + std::to_string(run->process().pid());
  // The process was started through the link; /proc/<pid>/exe names the file actually executed, so
  // this shows the link led to the bundle's executable.
  EXPECT_EQ(CanonicalPath(proc + "/exe"), executable);

  // Every library of the installed bundle's lib/ is loaded from there.
  g_autofree gchar* maps = nullptr;
  ASSERT_TRUE(
      g_file_get_contents((proc + "/maps").c_str(), &maps, nullptr, nullptr));
  g_autoptr(GDir) lib_dir = g_dir_open((bundle + "/lib").c_str(), 0, nullptr);
  ASSERT_NE(lib_dir, nullptr);
  int libraries = 0;
  while (const gchar* name = g_dir_read_name(lib_dir)) {
    // Every entry of lib/ is counted and must appear in maps; the kernel lists mapped files by
    // resolved path, which is why the canonical bundle path prefixes the search.
    libraries++;
    EXPECT_NE(std::string(maps).find(bundle + "/lib/" + name),
              std::string::npos)
        << name;
  }
  // An empty lib/ would let the loop pass without checking anything, so at least one library is
  // required.
  EXPECT_GT(libraries, 0);

  std::optional<std::vector<std::string>> tags =
      run->AvailableLanguages(&error);
  ASSERT_TRUE(tags) << error;
  // qq_QQ exists only in the files written above, so finding it shows the dictionaries are looked
  // up beside the installed executable.
  EXPECT_NE(std::find(tags->begin(), tags->end(), "qq_QQ"), tags->end());

  // The window the entry claims: StartupWMClass is its X11 class.
  std::unique_ptr<X11Inspector> inspector =
      X11Inspector::Open(x_server_->display(), &error);
  ASSERT_TRUE(inspector) << error;
  std::vector<unsigned long> toplevels =
      inspector->FindToplevels(run->process().pid());
  ASSERT_EQ(toplevels.size(), 1u);
  // The first frame is drawn before waiting, since the window is expected to be mapped only once
  // it has something to show.
  ASSERT_TRUE(run->driver().DrawFirstFrame(&error)) << error;
  std::optional<X11WindowState> shown =
      inspector->WaitUntilMapped(toplevels[0], kTimeoutMs);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->mapped);
  // StartupWMClass must equal the class half of the window's WM_CLASS, which is what a desktop
  // uses to tie the running window to this entry.
  EXPECT_EQ(shown->wm_class_class, std::string(wm_class));

  harness::ExitStatus status = run->CloseAndWait();
  EXPECT_TRUE(status.ExitedWith(0)) << status.ToString();
  // Any stderr line that ForeignStderrLines picks out fails the test; the expected list is empty.
  EXPECT_EQ(ForeignStderrLines(run->process().Stderr()),
            std::vector<std::string>());
}

}  // namespace
}  // namespace shell_test
