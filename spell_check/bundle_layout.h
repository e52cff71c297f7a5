// Where the service's files lie in the application bundle: the bundle is
// the running executable's directory, wherever it was copied or installed,
// and what the service needs from it lies at fixed places beneath. The
// packaging lays the bundle out so. Any thread; reads /proc/self/exe.
#ifndef SPELL_CHECK_BUNDLE_LAYOUT_H_
#define SPELL_CHECK_BUNDLE_LAYOUT_H_

#include <glib.h>
#include <unistd.h>

#include <string>

namespace spell_check {

// The spelling helper program, and the bundle's own dictionaries, below
// the bundle's directory.
inline constexpr char kBundleHelperProgram[] =
    "libexec/tessaloom-spelling-helper";
inline constexpr char kBundleDictionaries[] = "data/dictionaries";

// Returns: the running executable's file, links resolved; empty when it
// cannot be read.
inline std::string ExecutablePath() {
  char exe_path[4096];
  const ssize_t length =
      readlink("/proc/self/exe", exe_path, sizeof(exe_path) - 1);
  if (length <= 0) {
    return {};
  }
  return std::string(exe_path, static_cast<size_t>(length));
}

// Returns: the directory of the running executable, without a trailing
// "/"; empty when it cannot be read.
inline std::string BundleDir() {
  const std::string exe_path = ExecutablePath();
  if (exe_path.empty()) {
    return {};
  }
  g_autofree gchar* dir = g_path_get_dirname(exe_path.c_str());
  return dir;
}

}  // namespace spell_check

#endif  // SPELL_CHECK_BUNDLE_LAYOUT_H_
