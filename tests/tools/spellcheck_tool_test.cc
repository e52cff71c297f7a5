// tools/spellcheck as people run it: the tool starts its own Xvfb and the
// shipped executable, with a fixture dictionary "zz" in the HOME it is
// given, so the machine's own dictionaries cannot change a result.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "greeting_dictionary.h"
#include "process.h"

namespace {

using harness::Environment;
using harness::TempDir;
using test_fixtures::kGreetingAff;
using test_fixtures::kGreetingDic;

// Run's wait limit, in milliseconds. It covers the tool starting its own Xvfb and the executable.
constexpr int kTimeoutMs = 60000;

// Exit status and captured output of one run; left default-constructed when the spawn fails.
struct ToolResult {
  harness::ExitStatus status;
  std::string out;
  std::string err;
};

class SpellcheckToolTest : public testing::Test {
 protected:
  // The fixture files go under home_'s .local/share/hunspell, and Run points HOME there, so the
  // tool finds dictionary zz. work_ is a separate directory that serves as the tool's working
  // directory and holds the input files.
  void SetUp() override {
    std::string error;
    home_ = TempDir::Create(&error);
    ASSERT_TRUE(home_) << error;
    ASSERT_FALSE(
        home_->WriteFile(".local/share/hunspell/zz.aff", kGreetingAff, &error)
            .empty())
        << error;
    ASSERT_FALSE(
        home_->WriteFile(".local/share/hunspell/zz.dic", kGreetingDic, &error)
            .empty())
        << error;
    work_ = TempDir::Create(&error);
    ASSERT_TRUE(work_) << error;
  }

  // An empty return from WriteFile is treated as failure, with the reason in error. ASSERT here
  // returns from this helper only, not from the test.
  void WriteWorkFile(const std::string& name, const std::string& contents) {
    std::string error;
    ASSERT_FALSE(work_->WriteFile(name, contents, &error).empty()) << error;
  }

  // Runs the tool in the work directory; `stdin_name` is a file there.
  ToolResult Run(const std::vector<std::string>& args,
                 const std::string& stdin_name = "",
                 const char* path = nullptr) {
    harness::Process::Options options;
    options.argv = {SPELLCHECK_TOOL};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    // Starts from the test's own environment and then overrides it. Unsetting XDG_DATA_HOME keeps
    // the dictionary lookup on the fixture HOME. G_DEBUG=fatal-criticals makes GLib criticals
    // abort, so they surface as a wrong exit status.
    options.environment = Environment::Inherit();
    options.environment.Set("HOME", home_->path())
        .Unset("XDG_DATA_HOME")
        .Unset("FLUTTER_STANDIN_DRIVER")
        .Set("G_DEBUG", "fatal-criticals");
    // PATH is replaced only when a path is given; the CannotStart row uses this to hide Xvfb.
    if (path != nullptr)
      options.environment.Set("PATH", path);
    options.working_directory = work_->path();
    // Standard input is redirected only when a file is named; it is read from the work directory.
    if (!stdin_name.empty())
      options.stdin_path = work_->path() + "/" + stdin_name;
    std::string error;
    std::unique_ptr<harness::Process> tool =
        harness::Process::Spawn(options, &error);
    ToolResult result;
    // A spawn failure is recorded as a test failure, and the default result is returned.
    if (!tool) {
      ADD_FAILURE() << error;
      return result;
    }
    // Wait comes before Stdout and Stderr are read.
    result.status = tool->Wait(kTimeoutMs);
    result.out = tool->Stdout();
    result.err = tool->Stderr();
    return result;
  }

  std::unique_ptr<TempDir> home_;
  std::unique_ptr<TempDir> work_;
};

// Exit status 1 means something was misspelled. clean.txt prints nothing, and "-" reads the stdin
// file and reports it as <stdin>. Output follows argument order: "helo" is at column 3 because the
// emoji counts as one column.
TEST_F(SpellcheckToolTest, FilesAndStandardInputInLineColumnForm) {
  WriteWorkFile("clean.txt", "hello world\n");
  // The misspellings come after a character above U+FFFF: one column, two
  // UTF-16 units.
  WriteWorkFile("notes.txt", "hello\n\xF0\x9F\x98\x80 helo wrold\n");
  WriteWorkFile("stdin.txt", "naïve\nwrold\n");
  ToolResult result = Run({"zz", "clean.txt", "notes.txt", "-"}, "stdin.txt");
  EXPECT_TRUE(result.status.ExitedWith(1))
      << result.status.ToString() << result.err;
  EXPECT_EQ(result.out,
            "notes.txt:2:3: helo -> hello\n"
            "notes.txt:2:8: wrold -> world\n"
            "<stdin>:2:1: wrold -> world\n");
  EXPECT_EQ(result.err, "");
}

// Status 0 means nothing misspelled (or --help), 1 means misspellings, and 2 means a usage, file,
// dictionary or start error. stderr_holds only needs to appear somewhere in stderr.
TEST_F(SpellcheckToolTest, ExitStatuses) {
  WriteWorkFile("clean.txt", "hello world\n");
  WriteWorkFile("typo.txt", "helo\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* stderr_holds;  // nullptr: stderr is empty
    // Left as nullptr to keep the inherited PATH; only the last row sets it.
    const char* path = nullptr;
  };
  const Case cases[] = {
      {"NothingMisspelled", {"zz", "clean.txt"}, 0, nullptr},
      {"NothingMisspelledInText", {"zz", "--text", "hello"}, 0, nullptr},
      {"Misspelled", {"zz", "clean.txt", "typo.txt"}, 1, nullptr},
      {"Help", {"--help"}, 0, nullptr},
      {"NoArguments", {}, 2, "no LANG given"},
      {"NothingToCheck", {"zz"}, 2, "nothing to check"},
      {"UnknownOption", {"zz", "--fast", "clean.txt"}, 2, "unknown option"},
      {"TextWithoutValue", {"zz", "--text"}, 2, "--text needs"},
      {"StandardInputTwice", {"zz", "-", "-"}, 2, "only once"},
      {"MissingFile", {"zz", "absent.txt"}, 2, "absent.txt"},
      {"NoDictionary", {"qq_QQ", "typo.txt"}, 2, "no dictionary for \"qq_QQ\""},
      // Without Xvfb on the PATH the executable cannot be started.
      {"CannotStart", {"zz", "typo.txt"}, 2, "spellcheck: ", "/nonexistent"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    ToolResult result = Run(row.args, "", row.path);
    EXPECT_TRUE(result.status.ExitedWith(row.code))
        << result.status.ToString() << "\n"
        << result.err;
    if (row.stderr_holds == nullptr) {
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_NE(result.err.find(row.stderr_holds), std::string::npos)
          << result.err;
    }
  }
  // The help text must mention the output form, the options, standard input and the exit statuses.
  ToolResult help = Run({"--help"});
  for (const char* part : {"FILE:LINE:COLUMN", "--json", "--languages",
                           "standard input", "Exit status"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }
}

// The reply exactly as the channel gave it, one line per input.
TEST_F(SpellcheckToolTest, JsonIsTheReplyUnchanged) {
  WriteWorkFile("clean.txt", "hello\n");
  // Each input prints one line, in argument order. In the --text input, emoji (2 units) and a
  // space give "helo" at 3–7. "naïve" takes 8–13, so "wrold" runs 14–19. clean.txt prints [].
  ToolResult result = Run({"--json", "zz", "--text",
                           "\xF0\x9F\x98\x80 helo naïve wrold", "clean.txt"});
  EXPECT_TRUE(result.status.ExitedWith(1))
      << result.status.ToString() << result.err;
  EXPECT_EQ(result.out,
            "[{\"startIndex\": 3, \"endIndex\": 7, \"suggestions\": "
            "[\"hello\"]}, {\"startIndex\": 14, \"endIndex\": 19, "
            "\"suggestions\": [\"world\"]}]\n"
            "[]\n");

  // For an unknown dictionary the reply line is null and the exit status is 2.
  ToolResult no_dictionary = Run({"--json", "qq_QQ", "--text", "helo"});
  EXPECT_TRUE(no_dictionary.status.ExitedWith(2));
  EXPECT_EQ(no_dictionary.out, "null\n");

  // --languages prints a JSON array that includes the fixture's "zz".
  ToolResult languages = Run({"--languages"});
  EXPECT_TRUE(languages.status.ExitedWith(0)) << languages.err;
  EXPECT_EQ(languages.out.front(), '[');
  EXPECT_NE(languages.out.find("\"zz\""), std::string::npos) << languages.out;
}

}  // namespace
