// The stand-in engine's own demonstration in the shipped executable, which
// runs only when no driver is attached. The test reads the text area back
// through FLUTTER_STANDIN_DEMO_STATE (a file the stand-in writes after every
// check and at shutdown), types into the window with the XTEST extension as
// a user would, and closes it as a window manager's close button would.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display_server.h"
#include "shell_run.h"
#include "x11_input.h"
#include "x11_inspect.h"

namespace shell_test {
namespace {

using harness::Environment;

struct ValueUnref {
  void operator()(FlValue* value) const { fl_value_unref(value); }
};
using Value = std::unique_ptr<FlValue, ValueUnref>;

// What the demo showed, as the stand-in wrote it.
struct DemoState {
  int64_t engine_calls = 0;
  bool running = false;  // "demo" is not null
  std::string text;
  std::string language;
  std::string status;
  int64_t checks = 0;
  bool no_dictionary = false;
  std::vector<int64_t> reported;
  std::vector<int64_t> underlined;
};

std::vector<int64_t> Ranges(FlValue* map, const char* key) {
  FlValue* value = fl_value_lookup_string(map, key);
  if (value == nullptr || fl_value_get_type(value) != FL_VALUE_TYPE_INT64_LIST)
    return {};
  const int64_t* data = fl_value_get_int64_list(value);
  return std::vector<int64_t>(data, data + fl_value_get_length(value));
}

std::string String(FlValue* map, const char* key) {
  FlValue* value = fl_value_lookup_string(map, key);
  return value != nullptr && fl_value_get_type(value) == FL_VALUE_TYPE_STRING
             ? fl_value_get_string(value)
             : "";
}

std::optional<DemoState> ReadDemoState(const std::string& path) {
  g_autofree gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr))
    return std::nullopt;
  g_autoptr(GBytes) bytes = g_bytes_new(contents, length);
  g_autoptr(FlStandardMessageCodec) codec = fl_standard_message_codec_new();
  Value state(
      fl_message_codec_decode_message(FL_MESSAGE_CODEC(codec), bytes, nullptr));
  if (!state || fl_value_get_type(state.get()) != FL_VALUE_TYPE_MAP)
    return std::nullopt;
  DemoState result;
  FlValue* calls = fl_value_lookup_string(state.get(), "engine_calls");
  if (calls != nullptr && fl_value_get_type(calls) == FL_VALUE_TYPE_INT)
    result.engine_calls = fl_value_get_int(calls);
  FlValue* demo = fl_value_lookup_string(state.get(), "demo");
  if (demo == nullptr || fl_value_get_type(demo) != FL_VALUE_TYPE_MAP)
    return result;
  result.running = true;
  result.text = String(demo, "text");
  result.language = String(demo, "language");
  result.status = String(demo, "status");
  FlValue* checks = fl_value_lookup_string(demo, "checks");
  if (checks != nullptr && fl_value_get_type(checks) == FL_VALUE_TYPE_INT)
    result.checks = fl_value_get_int(checks);
  FlValue* no_dictionary = fl_value_lookup_string(demo, "no_dictionary");
  result.no_dictionary =
      no_dictionary != nullptr &&
      fl_value_get_type(no_dictionary) == FL_VALUE_TYPE_BOOL &&
      fl_value_get_bool(no_dictionary);
  result.reported = Ranges(demo, "reported");
  result.underlined = Ranges(demo, "underlined");
  return result;
}

// The words of `text` that the UTF-16 [start, end) pairs in `ranges` cover.
std::vector<std::string> WordsAt(const std::string& text,
                                 const std::vector<int64_t>& ranges) {
  glong units = 0;
  g_autofree gunichar2* utf16 =
      g_utf8_to_utf16(text.c_str(), -1, nullptr, &units, nullptr);
  std::vector<std::string> words;
  for (size_t i = 0; i + 1 < ranges.size(); i += 2) {
    if (utf16 == nullptr || ranges[i] < 0 || ranges[i + 1] > units ||
        ranges[i] >= ranges[i + 1]) {
      words.push_back("<out of range>");
      continue;
    }
    g_autofree gchar* word =
        g_utf16_to_utf8(utf16 + ranges[i], ranges[i + 1] - ranges[i], nullptr,
                        nullptr, nullptr);
    words.push_back(word != nullptr ? word : "<split pair>");
  }
  return words;
}

class StandinDemoTest : public XSessionTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(XSessionTest::SetUp());
    state_path_ = home_->path() + "/demo-state";
  }

  // The locale is given through LANGUAGE: the machine may have no locale
  // but C generated, and GTK warns about a LANG it cannot set.
  Environment DemoEnvironment(const std::string& language) const {
    Environment environment = SessionEnvironment();
    environment.Set("LANG", "C.UTF-8")
        .Unset("LC_ALL")
        .Unset("LC_MESSAGES")
        .Set("LANGUAGE", language)
        .Unset("FLUTTER_STANDIN_DRIVER")
        .Set("FLUTTER_STANDIN_DEMO_STATE", state_path_);
    return environment;
  }

  std::unique_ptr<harness::Process> StartDemo(const std::string& language) {
    harness::Process::Options options;
    options.argv = {kShippedExecutable};
    options.environment = DemoEnvironment(language);
    std::string error;
    std::unique_ptr<harness::Process> process =
        harness::Process::Spawn(options, &error);
    EXPECT_TRUE(process) << error;
    return process;
  }

  // Waits until the demo has answered at least `checks` checks.
  std::optional<DemoState> WaitForChecks(harness::Process& process,
                                         int64_t checks) {
    int64_t deadline = harness::NowMs() + kTimeoutMs;
    while (harness::NowMs() < deadline && process.IsRunning()) {
      std::optional<DemoState> state = ReadDemoState(state_path_);
      if (state && state->checks >= checks)
        return state;
      harness::SleepMs(20);
    }
    ADD_FAILURE() << "the demo did not answer " << checks << " check(s); "
                  << "stderr: " << process.Stderr();
    return std::nullopt;
  }

  // Closes the window as a window manager would and waits for the exit.
  void CloseAndExpectCleanExit(harness::Process& process,
                               unsigned long window) {
    harness::Process::Options options;
    options.argv = {CLOSE_WINDOW_TOOL, std::to_string(window)};
    options.environment = DemoEnvironment("en_US");
    std::string error;
    std::unique_ptr<harness::Process> close =
        harness::Process::Spawn(options, &error);
    ASSERT_TRUE(close) << error;
    EXPECT_TRUE(close->Wait(kTimeoutMs).ExitedWith(0)) << close->Stderr();
    harness::ExitStatus status = process.Wait(kTimeoutMs);
    EXPECT_TRUE(status.ExitedWith(0)) << status.ToString();
    // Nothing in the default domain or GTK's: the demo logs nothing.
    EXPECT_EQ(ForeignStderrLines(process.Stderr()), std::vector<std::string>());
  }

  // Returns: the process's mapped top-level window, or 0 after a failure.
  unsigned long MappedToplevel(pid_t pid) {
    std::string error;
    std::unique_ptr<X11Inspector> inspector =
        X11Inspector::Open(x_server_->display(), &error);
    if (!inspector) {
      ADD_FAILURE() << error;
      return 0;
    }
    for (unsigned long window : inspector->FindToplevels(pid)) {
      std::optional<X11WindowState> state = inspector->Inspect(window);
      if (state && state->mapped)
        return window;
    }
    ADD_FAILURE() << "no mapped window";
    return 0;
  }

  std::string state_path_;
};

TEST_F(StandinDemoTest,
       SampleUnderlinedWhereTheChannelReportedAndAnEditChecksAgain) {
  std::unique_ptr<harness::Process> process = StartDemo("en_US");
  ASSERT_TRUE(process);
  std::optional<DemoState> first = WaitForChecks(*process, 1);
  ASSERT_TRUE(first);

  EXPECT_EQ(first->engine_calls, 1);
  EXPECT_EQ(first->language, "en_US");
  EXPECT_FALSE(first->no_dictionary);
  EXPECT_EQ(WordsAt(first->text, first->reported),
            (std::vector<std::string>{"Teh", "dgo", "mispelled"}));
  // Read back from the text area, in UTF-16 units: the same characters.
  EXPECT_EQ(first->underlined, first->reported);
  // The last misspelling comes after characters above U+FFFF, so its UTF-16
  // offset and its character offset differ: a mapping that confused the two
  // would underline the wrong characters.
  size_t byte_offset = first->text.find("mispelled");
  ASSERT_NE(byte_offset, std::string::npos);
  ASSERT_EQ(first->reported.size(), 6u);
  EXPECT_GT(first->reported[4],
            g_utf8_pointer_to_offset(first->text.c_str(),
                                     first->text.c_str() + byte_offset));
  EXPECT_NE(first->status.find("en_US"), std::string::npos) << first->status;
  EXPECT_NE(first->status.find("3 misspellings"), std::string::npos)
      << first->status;
  EXPECT_NE(first->status.find(" ms"), std::string::npos) << first->status;

  // The cursor starts at the beginning of the text: "x" makes "xThis".
  unsigned long window = MappedToplevel(process->pid());
  ASSERT_NE(window, 0u);
  std::string error;
  ASSERT_TRUE(TypeKey(x_server_->display(), window, "x", &error)) << error;
  std::optional<DemoState> edited = WaitForChecks(*process, 2);
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->engine_calls, 2);
  EXPECT_EQ(edited->text, "x" + first->text);
  EXPECT_EQ(WordsAt(edited->text, edited->reported),
            (std::vector<std::string>{"xThis", "Teh", "dgo", "mispelled"}));
  EXPECT_EQ(edited->underlined, edited->reported);
  EXPECT_NE(edited->status.find("4 misspellings"), std::string::npos)
      << edited->status;

  CloseAndExpectCleanExit(*process, window);
}

TEST_F(StandinDemoTest, NoDictionaryForTheLanguageIsSaidInTheStatusLine) {
  std::unique_ptr<harness::Process> process = StartDemo("qq_QQ");
  ASSERT_TRUE(process);
  std::optional<DemoState> state = WaitForChecks(*process, 1);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->language, "qq_QQ");
  EXPECT_TRUE(state->no_dictionary);
  EXPECT_TRUE(state->reported.empty());
  EXPECT_TRUE(state->underlined.empty());
  EXPECT_NE(state->status.find("no dictionary"), std::string::npos)
      << state->status;

  unsigned long window = MappedToplevel(process->pid());
  ASSERT_NE(window, 0u);
  CloseAndExpectCleanExit(*process, window);
}

// With a driver the engine plays no Dart side of its own: over the whole run
// (it writes its count at shutdown) it sends no message by itself, and the
// view keeps the focus the shell gave it.
TEST_F(StandinDemoTest, WithADriverTheEngineSendsNothingOfItsOwn) {
  std::string error;
  std::unique_ptr<ShellRun> run =
      ShellRun::Start({}, DemoEnvironment("en_US"), &error);
  ASSERT_TRUE(run) << error;
  ASSERT_NE(run->WaitForHello(&error), nullptr) << error;
  ASSERT_TRUE(run->driver().DrawFirstFrame(&error)) << error;
  g_autoptr(FlValue) first_frame =
      run->driver().WaitForFrame("first-frame", kTimeoutMs, &error);
  ASSERT_NE(first_frame, nullptr) << error;
  // Long past the low-priority idle on which the demo would start.
  harness::SleepMs(500);
  g_autoptr(FlValue) state = run->driver().Describe(kTimeoutMs, &error);
  ASSERT_NE(state, nullptr) << error;
  FlValue* window = fl_value_lookup_string(state, "window");
  ASSERT_NE(window, nullptr);
  FlValue* view_is_focus = fl_value_lookup_string(window, "view_is_focus");
  ASSERT_NE(view_is_focus, nullptr);
  EXPECT_TRUE(fl_value_get_bool(view_is_focus));

  harness::ExitStatus status = run->CloseAndWait();
  EXPECT_TRUE(status.ExitedWith(0)) << status.ToString();
  std::optional<DemoState> demo = ReadDemoState(state_path_);
  ASSERT_TRUE(demo) << "the engine wrote no state at shutdown";
  EXPECT_EQ(demo->engine_calls, 0);
  EXPECT_FALSE(demo->running);
  EXPECT_EQ(ForeignStderrLines(run->process().Stderr()),
            std::vector<std::string>());
}

}  // namespace
}  // namespace shell_test
