// The shipped executable as a process: what reaches the Dart entry point,
// independent instances, the registration failure path, and a real spell
// check over the channel with a dictionary the test writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "display_server.h"
#include "greeting_dictionary.h"
#include "register_failure_preload.h"
#include "shell_run.h"
#include "x11_inspect.h"

namespace shell_test {
namespace {

using harness::Environment;
using harness::TempDir;
using test_fixtures::kGreetingAff;
using test_fixtures::kGreetingDic;

using ShellProcessTest = XSessionTest;

// One case of EntrypointArgsTest: a name that becomes the test's name and what gtest prints for
// it, and the exact argument list handed to the executable.
struct ArgsCase {
  const char* name;
  std::vector<std::string> args;
};

// Lets gtest print a case by its name alone, so a failure shows the case's name and not the raw
// bytes of the struct with its vector.
void PrintTo(const ArgsCase& param, std::ostream* os) {
  *os << param.name;
}

// Each case runs the executable in the X session that XSessionTest provides, with that case's
// arguments.
class EntrypointArgsTest : public ShellProcessTest,
                           public testing::WithParamInterface<ArgsCase> {};

// The arguments are compared twice: as they reach the Dart entry point in the hello message, and
// as the running process reports them through Describe. Both must equal the case's list element
// for element, so empty strings, repeats and order all count.
TEST_P(EntrypointArgsTest, HandedOnUnchangedAndInOrder) {
  const std::vector<std::string>& args = GetParam().args;
  std::string error;
  std::unique_ptr<ShellRun> run =
      ShellRun::Start(args, SessionEnvironment(), &error);
  ASSERT_TRUE(run) << error;
  FlValue* hello_args = run->WaitForHello(&error);
  ASSERT_NE(hello_args, nullptr) << error;
  EXPECT_EQ(StringList(hello_args), args);

  g_autoptr(FlValue) state = run->driver().Describe(kTimeoutMs, &error);
  ASSERT_NE(state, nullptr) << error;
  EXPECT_EQ(StringList(fl_value_lookup_string(state, "args")), args);

  // Closing the window must end the process with status 0, even when the arguments include options
  // such as --help that GTK or GApplication would act on.
  harness::ExitStatus status = run->CloseAndWait();
  EXPECT_TRUE(status.ExitedWith(0)) << status.ToString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    EntrypointArgsTest,
    testing::Values(
        ArgsCase{"None", {}},
        ArgsCase{"DashForms", {"-", "--flag", "--", "-x=1", "--", "-"}},
        // GApplication and GTK would act on these if the shell let them.
        ArgsCase{"ToolkitOptions",
                 {"--help", "--gapplication-service", "--display=:999",
                  "--g-fatal-warnings", "--class=Other"}},
        ArgsCase{"EmptyStrings", {"", "x", ""}},
        ArgsCase{"NonAscii", {"naïve", "日本語", "\xF0\x9F\x98\x80"}},
        ArgsCase{"SpacesInsideOneArgument",
                 {"two words", " leading and trailing ", "tab\there"}}),
    [](const testing::TestParamInfo<ArgsCase>& info) {
      // The case's name becomes the test's suffix, so each name must be unique and, as gtest
      // requires, made only of letters, digits and underscores.
      return std::string(info.param.name);
    });

// A private session bus, so that the application can register on a bus:
// only there would a unique application find the first instance and hand
// its work over instead of running.
class SessionBus {
 public:
  // Spawns dbus-daemon in the foreground and takes the bus address from its stdout. It returns
  // nullptr with error set if the spawn fails or if no newline appears within kTimeoutMs.
  static std::unique_ptr<SessionBus> Start(std::string* error) {
    harness::Process::Options options;
    options.argv = {"dbus-daemon", "--session", "--nofork", "--nopidfile",
                    "--print-address=1"};
    std::unique_ptr<harness::Process> process =
        harness::Process::Spawn(options, error);
    if (!process) {
      return nullptr;
    }
    // --print-address=1 writes the address to descriptor 1 and ends it with a newline, so the
    // first newline means the whole address has arrived.
    if (!process->WaitForOutput(harness::Stream::kStdout, "\n", kTimeoutMs)) {
      *error = "dbus-daemon printed no address: " + process->Stderr();
      return nullptr;
    }
    std::string output = process->Stdout();
    // Only the text before the first newline is kept; if find returns npos, substr takes the whole
    // output.
    std::string address = output.substr(0, output.find('\n'));
    return std::unique_ptr<SessionBus>(
        new SessionBus(std::move(process), std::move(address)));
  }

  const std::string& address() const { return address_; }

 private:
  // Private, so a SessionBus exists only after its daemon has printed an address; the object holds
  // the daemon's Process for its whole lifetime.
  SessionBus(std::unique_ptr<harness::Process> process, std::string address)
      : process_(std::move(process)), address_(std::move(address)) {}
  std::unique_ptr<harness::Process> process_;
  std::string address_;
};

// Both processes share one private bus and are started before either says hello. A unique
// application would make the second hand its work to the first, so the test requires that each
// reaches its entry point with its own arguments, shows its window and owns exactly one toplevel.
TEST_F(ShellProcessTest, TwoInstancesStartedTogetherEachShowTheirOwnWindow) {
  std::string error;
  std::unique_ptr<SessionBus> bus = SessionBus::Start(&error);
  ASSERT_TRUE(bus) << error;
  Environment environment = SessionEnvironment();
  environment.Set("DBUS_SESSION_BUS_ADDRESS", bus->address());

  std::unique_ptr<ShellRun> first =
      ShellRun::Start({"first"}, environment, &error);
  ASSERT_TRUE(first) << error;
  std::unique_ptr<ShellRun> second =
      ShellRun::Start({"second"}, environment, &error);
  ASSERT_TRUE(second) << error;

  FlValue* first_args = first->WaitForHello(&error);
  ASSERT_NE(first_args, nullptr) << error;
  EXPECT_EQ(StringList(first_args), std::vector<std::string>{"first"});
  FlValue* second_args = second->WaitForHello(&error);
  ASSERT_NE(second_args, nullptr) << error;
  EXPECT_EQ(StringList(second_args), std::vector<std::string>{"second"});

  // Both first frames are requested before either is awaited, so the two processes draw at the
  // same time.
  ASSERT_TRUE(first->driver().DrawFirstFrame(&error)) << error;
  ASSERT_TRUE(second->driver().DrawFirstFrame(&error)) << error;
  for (ShellRun* run : {first.get(), second.get()}) {
    g_autoptr(FlValue) frame =
        run->driver().WaitForFrame("first-frame", kTimeoutMs, &error);
    ASSERT_NE(frame, nullptr) << error;
    g_autoptr(FlValue) state = run->driver().Describe(kTimeoutMs, &error);
    ASSERT_NE(state, nullptr) << error;
    FlValue* visible = fl_value_lookup_string(
        fl_value_lookup_string(state, "window"), "visible");
    ASSERT_NE(visible, nullptr);
    EXPECT_TRUE(fl_value_get_bool(visible));
  }

  // Each process has a window of its own on the server.
  std::unique_ptr<X11Inspector> inspector =
      X11Inspector::Open(x_server_->display(), &error);
  ASSERT_TRUE(inspector) << error;
  // FindToplevels picks windows by process id, which tells the two instances' windows apart on the
  // shared X server.
  std::vector<unsigned long> first_windows =
      inspector->FindToplevels(first->process().pid());
  std::vector<unsigned long> second_windows =
      inspector->FindToplevels(second->process().pid());
  EXPECT_EQ(first_windows.size(), 1u);
  EXPECT_EQ(second_windows.size(), 1u);

  harness::ExitStatus first_status = first->CloseAndWait();
  EXPECT_TRUE(first_status.ExitedWith(0)) << first_status.ToString();
  // The second keeps running after the first has gone.
  EXPECT_TRUE(second->process().IsRunning());
  harness::ExitStatus second_status = second->CloseAndWait();
  EXPECT_TRUE(second_status.ExitedWith(0)) << second_status.ToString();
}

// The preloaded library makes every g_application_register call fail. The shell must then print
// one warning, exit with status 1, write nothing to stdout and never connect an engine to the
// driver.
TEST_F(ShellProcessTest, FailedRegistrationWarnsAndExitsWithoutAWindow) {
  Environment environment = SessionEnvironment();
  environment.Set("LD_PRELOAD", REGISTER_FAILURE_PRELOAD);
  // In a sanitizer build the executable links the ASan runtime, which would
  // refuse to start behind a preloaded library. Ignored otherwise.
  std::string asan_options =
      environment.Get("ASAN_OPTIONS").value_or("detect_leaks=0");
  // If ASAN_OPTIONS is unset, the list starts as detect_leaks=0; either way
  // verify_asan_link_order=0 is appended after a colon.
  environment.Set("ASAN_OPTIONS", asan_options + ":verify_asan_link_order=0");
  std::string error;
  std::unique_ptr<ShellRun> run =
      ShellRun::Start({"--flag"}, environment, &error);
  ASSERT_TRUE(run) << error;

  // The process is waited on, not closed, because it should never create a window to close.
  harness::ExitStatus status = run->process().Wait(kTimeoutMs);
  EXPECT_TRUE(status.ExitedWith(1)) << status.ToString();
  // The one message is GLib's rendering of a warning in the default domain,
  // which GLib sets apart with a blank line before it.
  const std::regex expected(
      R"(\n?\*\* \(com\.orvandel\.tessaloom:[0-9]+\): WARNING \*\*: )"
      R"([0-9:.]+: Failed to register: )" +
      std::string(kRegisterFailureMessage) + "\n");
  std::string stderr_text = run->process().Stderr();
  // regex_match must cover all of stderr: an optional leading newline, the program name and pid, a
  // timestamp of digits, colons and dots, then the message from register_failure_preload.h and one
  // final newline. Any extra line fails the match.
  EXPECT_TRUE(std::regex_match(stderr_text, expected)) << stderr_text;
  EXPECT_EQ(run->process().Stdout(), "");
  // No view was ever realised, so no engine ever connected to the driver.
  std::unique_ptr<driver_client::Connection> connection =
      run->server().Accept(200, &error);
  EXPECT_FALSE(connection);
}

// Writes the greeting fixtures as the user's dictionary "zz", then checks that the tag is listed
// and that a mixed text is answered with the exact records expected.
TEST_F(ShellProcessTest, SpellCheckThroughTheChannel) {
  ASSERT_NO_FATAL_FAILURE(
      WriteUserDictionary("zz", kGreetingAff, kGreetingDic));
  std::string error;
  std::unique_ptr<ShellRun> run =
      ShellRun::Start({}, SessionEnvironment(), &error);
  ASSERT_TRUE(run) << error;
  ASSERT_NE(run->WaitForHello(&error), nullptr) << error;

  std::optional<std::vector<std::string>> tags =
      run->AvailableLanguages(&error);
  ASSERT_TRUE(tags) << error;
  EXPECT_NE(std::find(tags->begin(), tags->end(), "zz"), tags->end());

  // The emoji before the words takes two UTF-16 units.
  g_autoptr(FlValue) check_args = fl_value_new_list();
  fl_value_append_take(check_args, fl_value_new_string("zz"));
  fl_value_append_take(
      check_args, fl_value_new_string("\xF0\x9F\x98\x80 helo naïve wrold"));
  g_autoptr(FlMethodResponse) check = run->driver().InvokeMethod(
      channel::kName, channel::kSpellCheck, check_args, kTimeoutMs, &error);
  ASSERT_NE(check, nullptr) << error;
  g_autoptr(GError) response_error = nullptr;
  FlValue* records = fl_method_response_get_result(check, &response_error);
  ASSERT_NE(records, nullptr) << response_error->message;

  // Indices count UTF-16 units and the end is exclusive. With the emoji at 0–1 and a space at 2,
  // "helo" spans 3–6, giving 3 and 7. "naïve" (ï is one unit) spans 8–12, a space follows at 13,
  // and "wrold" spans 14–18, giving 14 and 19. "naïve" has no record, so it must not be flagged.
  g_autoptr(FlValue) expected = fl_value_new_list();
  struct Expected {
    int64_t start;
    int64_t end;
    const char* suggestion;
  };
  for (const Expected& record :
       {Expected{3, 7, "hello"}, Expected{14, 19, "world"}}) {
    FlValue* map = fl_value_new_map();
    fl_value_set_string_take(map, "startIndex", fl_value_new_int(record.start));
    fl_value_set_string_take(map, "endIndex", fl_value_new_int(record.end));
    FlValue* suggestions = fl_value_new_list();
    fl_value_append_take(suggestions, fl_value_new_string(record.suggestion));
    fl_value_set_string_take(map, "suggestions", suggestions);
    fl_value_append_take(expected, map);
  }
  g_autofree gchar* actual_text = fl_value_to_string(records);
  // fl_value_equal compares the whole list, so extra records, other suggestions or a different
  // order all fail.
  EXPECT_TRUE(fl_value_equal(records, expected)) << actual_text;

  // A tag that has no dictionary must give a success response whose result is null, not an error
  // response.
  g_autoptr(FlValue) unknown_args = fl_value_new_list();
  fl_value_append_take(unknown_args, fl_value_new_string("qq_QQ"));
  fl_value_append_take(unknown_args, fl_value_new_string("helo"));
  g_autoptr(FlMethodResponse) unknown = run->driver().InvokeMethod(
      channel::kName, channel::kSpellCheck, unknown_args, kTimeoutMs, &error);
  ASSERT_NE(unknown, nullptr) << error;
  FlValue* unknown_result =
      fl_method_response_get_result(unknown, &response_error);
  ASSERT_NE(unknown_result, nullptr);
  EXPECT_EQ(fl_value_get_type(unknown_result), FL_VALUE_TYPE_NULL);

  harness::ExitStatus status = run->CloseAndWait();
  EXPECT_TRUE(status.ExitedWith(0)) << status.ToString();
  // Stderr may hold no line that ForeignStderrLines does not filter out.
  EXPECT_EQ(ForeignStderrLines(run->process().Stderr()),
            std::vector<std::string>());
}

// The second request for a text meets every word's verdict remembered and
// must answer it exactly as the first: for the real en_US (UTF-8) and the
// real es (ISO8859-1, so words and suggestions are converted).
TEST_F(ShellProcessTest, RealDictionariesAnswerARepeatedTextAlike) {
  // One real system dictionary and a text with several misspelled words in it.
  struct Row {
    const char* tag;
    const char* text;
  };
  const Row rows[] = {
      {"en_US", "Teh wrold is beatiful; we recieve teh mesage don\u2019t we."},
      {"es", "El ni\u00F1o compr\u00F3 una manzna y un libor en la tienda."},
  };
  std::string error;
  std::unique_ptr<ShellRun> run =
      ShellRun::Start({}, SessionEnvironment(), &error);
  ASSERT_TRUE(run) << error;
  ASSERT_NE(run->WaitForHello(&error), nullptr) << error;
  // Each text is sent twice on the same process. The first reply comes before any verdict is
  // remembered; the second meets all of them remembered.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tag);
    g_autoptr(FlValue) args = fl_value_new_list();
    fl_value_append_take(args, fl_value_new_string(row.tag));
    fl_value_append_take(args, fl_value_new_string(row.text));
    g_autoptr(FlMethodResponse) first = run->driver().InvokeMethod(
        channel::kName, channel::kSpellCheck, args, kTimeoutMs, &error);
    ASSERT_NE(first, nullptr) << error;
    g_autoptr(FlMethodResponse) second = run->driver().InvokeMethod(
        channel::kName, channel::kSpellCheck, args, kTimeoutMs, &error);
    ASSERT_NE(second, nullptr) << error;
    // With a null error argument, an error response gives a null result, which the next assertions
    // catch.
    FlValue* cold = fl_method_response_get_result(first, nullptr);
    FlValue* warm = fl_method_response_get_result(second, nullptr);
    ASSERT_NE(cold, nullptr);
    ASSERT_NE(warm, nullptr);
    // A non-list result, such as the null an unknown tag gets, most likely means the system lacks
    // that dictionary, hence the hint.
    ASSERT_EQ(fl_value_get_type(cold), FL_VALUE_TYPE_LIST)
        << "is the " << row.tag << " dictionary installed?";
    // Each text holds several misspelled words, so fewer than two records means words went
    // unflagged.
    EXPECT_GE(fl_value_get_length(cold), 2u);
    g_autofree gchar* cold_text = fl_value_to_string(cold);
    g_autofree gchar* warm_text = fl_value_to_string(warm);
    EXPECT_TRUE(fl_value_equal(cold, warm))
        << "cold: " << cold_text << "\nwarm: " << warm_text;
  }
  harness::ExitStatus status = run->CloseAndWait();
  EXPECT_TRUE(status.ExitedWith(0)) << status.ToString();
}

// Copies the directory of the shipped executable elsewhere, adds a dictionary only to the copy,
// and runs the copy without LD_LIBRARY_PATH. The copy must map its own lib/ and list the added
// tag.
TEST_F(ShellProcessTest, CopyOfTheBundleRunsWithoutLibraryPath) {
  std::string error;
  std::unique_ptr<TempDir> elsewhere = TempDir::Create(&error);
  ASSERT_TRUE(elsewhere) << error;
  g_autofree gchar* bundle_dir = g_path_get_dirname(kShippedExecutable);
  const std::string copy_dir = elsewhere->path() + "/bundle";
  harness::Process::Options copy;
  // cp -a keeps symlinks and modes, so the copy has the same layout as the bundle and can still
  // run.
  copy.argv = {"cp", "-a", bundle_dir, copy_dir};
  std::unique_ptr<harness::Process> cp = harness::Process::Spawn(copy, &error);
  ASSERT_TRUE(cp) << error;
  harness::ExitStatus copied = cp->Wait(kTimeoutMs);
  ASSERT_TRUE(copied.ExitedWith(0)) << copied.ToString() << cp->Stderr();
  // A dictionary only the copy has shows that the copy looks beside itself.
  const std::string dictionaries = "bundle/data/dictionaries/qq_QQ";
  // An empty path returned by WriteFile is taken as failure.
  ASSERT_FALSE(
      elsewhere->WriteFile(dictionaries + ".aff", kGreetingAff, &error).empty())
      << error;
  ASSERT_FALSE(
      elsewhere->WriteFile(dictionaries + ".dic", kGreetingDic, &error).empty())
      << error;

  Environment environment = SessionEnvironment();
  // Removes any library path the session environment points at the build, so the loader can find
  // the libraries only through the executable's own search path.
  environment.Unset("LD_LIBRARY_PATH");
  std::unique_ptr<ShellRun> run = ShellRun::StartExecutable(
      copy_dir + "/tessaloom", {}, environment, &error);
  ASSERT_TRUE(run) << error;
  ASSERT_NE(run->WaitForHello(&error), nullptr) << error;
  // The libraries come from the copy's lib/, not from the build.
  g_autofree gchar* maps = nullptr;
  std::string maps_path =
      "/proc/" + std::to_string(run->process().pid()) + "/maps";
  ASSERT_TRUE(g_file_get_contents(maps_path.c_str(), &maps, nullptr, nullptr));
  for (const char* library :
       {"libflutter_linux_gtk.so", "libaudioplayers_linux_plugin.so",
        "librecord_linux_plugin.so", "libscreen_retriever_linux_plugin.so",
        "liburl_launcher_linux_plugin.so", "libwindow_manager_plugin.so"}) {
    // Each library must appear in /proc/<pid>/maps under the copy's lib/; a mapping from the build
    // tree would not contain copy_dir.
    EXPECT_NE(std::string(maps).find(copy_dir + "/lib/" + library),
              std::string::npos)
        << library;
  }

  std::optional<std::vector<std::string>> tags =
      run->AvailableLanguages(&error);
  ASSERT_TRUE(tags) << error;
  // "qq_QQ" exists only in the copy's data/dictionaries, so finding it shows the copy looks for
  // dictionaries beside itself.
  EXPECT_NE(std::find(tags->begin(), tags->end(), "qq_QQ"), tags->end());

  harness::ExitStatus status = run->CloseAndWait();
  EXPECT_TRUE(status.ExitedWith(0)) << status.ToString();
}

}  // namespace
}  // namespace shell_test
