// Puts the six directories that the spell-check service searches for
// dictionaries under a test's control, without touching the machine's own.
//
// The fixture tests run in a copy of their binary in a fresh temporary
// directory (which decides the bundle directory, <exe dir>/data/dictionaries),
// with HOME inside it (which decides ~/.local/share/hunspell), and in a
// private mount namespace where each of the four system directories is an
// empty tmpfs. Tests that need the machine's real dictionaries run with the
// system directories as they are, and only HOME moved.
#ifndef TESTS_SPELL_CHECK_DICTIONARY_SANDBOX_H_
#define TESTS_SPELL_CHECK_DICTIONARY_SANDBOX_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "spell_check/dictionaries/dictionary.h"

namespace spell_check_test {

// The search path, by position.
enum SearchDir : int {
  kUserDir = 0,            // $HOME/.local/share/hunspell
  kUsrLocalShareHunspell,  // /usr/local/share/hunspell
  kUsrShareHunspell,       // /usr/share/hunspell
  kMyspellDicts,           // /usr/share/myspell/dicts
  kMyspell,                // /usr/share/myspell
  kBundleDir,              // <executable's directory>/data/dictionaries
};
constexpr int kSearchDirCount = 6;

enum class SystemDirs {
  // Each system directory is an empty private tmpfs that the tests fill.
  kPrivate,
  // The machine's own dictionaries stay visible.
  kReal,
};

// The body of main() of a test binary: sets the search path up, then runs
// every test. Returns: the exit status.
int RunTestsWithSearchPath(int argc, char** argv, SystemDirs system_dirs);

// Empty when the search path is under the tests' control; otherwise why not,
// and the tests that write dictionaries must skip.
const std::string& SandboxUnavailableReason();

// The six directories, in search order, as the service sees them here.
const std::vector<std::string>& SearchDirs();

// A directory outside the search path for a test's own files; emptied by
// ResetSearchDirs.
std::string ScratchDir();

// Empties all six directories (the user and bundle directories exist
// afterwards, empty) and the scratch directory.
void ResetSearchDirs();

// SearchDirs()[dir] + "/" + name.
std::string PathIn(SearchDir dir, const std::string& name);

// File helpers; each records a test failure when it fails.
void WriteFile(const std::string& path, const std::string& contents);
void MakeDirs(const std::string& path);
void RemoveTree(const std::string& path);

// Writes `base_path`.aff holding `aff` and `base_path`.dic listing `words`.
void WriteDictionary(const std::string& base_path,
                     const std::string& aff,
                     const std::vector<std::string>& words);

// Loads the pair at `base_path` in a helper started as the bundle starts it,
// beside the executable (HelperLaunch::Shipped()), as the service's worker
// loads one. Returns: the dictionary, or null when the pair cannot be loaded.
std::unique_ptr<spell_check::Dictionary> LoadShipped(
    const std::string& base_path);

// Base of the tests that write dictionaries: each starts with an empty
// search path, or skips when the search path is not under control.
class SearchPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SandboxUnavailableReason().empty()) {
      GTEST_SKIP() << SandboxUnavailableReason();
    }
    ResetSearchDirs();
  }
};

}  // namespace spell_check_test

#endif  // TESTS_SPELL_CHECK_DICTIONARY_SANDBOX_H_
