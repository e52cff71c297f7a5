// One run of the shipped executable as its own process, with the engine
// driver playing the Dart side, for the shell's end-to-end tests.
#ifndef TESTS_SHELL_SHELL_RUN_H_
#define TESTS_SHELL_SHELL_RUN_H_

#include <driver_client/driver_client.h>
#include <flutter_linux/flutter_linux.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display_server.h"
#include "process.h"
#include "spell_check/spell_check_channel.h"
#include "spelling_helper_watch.h"

namespace shell_test {

namespace channel = spell_check::channel;

// Generous deadlines: only there so that a broken run fails instead of
// hanging.
constexpr int kTimeoutMs = 20000;

// The executable in the build's bundle.
extern const char kShippedExecutable[];

// The plug-in names the shell asks for, in the order it must ask.
extern const std::vector<std::string> kExpectedRegistrars;

// The child environment for a run: this process's environment with a
// private HOME, no accessibility bridge, no session bus unless the caller
// sets one, and criticals made fatal so that they cannot go unnoticed.
// The caller adds the display session (XServer/Weston ApplyTo).
harness::Environment BaseEnvironment(const std::string& home);

// Base of the tests that run the executable on X: each test gets a private
// X server and home directory.
class XSessionTest : public testing::Test {
 protected:
  void SetUp() override;

  // BaseEnvironment for the home directory, on the private X server.
  harness::Environment SessionEnvironment() const;

  // Writes `aff` and `dic` as the user's dictionary pair `name` (under
  // ~/.local/share/hunspell), failing the test if it cannot.
  void WriteUserDictionary(const std::string& name,
                           const std::string& aff,
                           const std::string& dic);

  std::unique_ptr<harness::XServer> x_server_;
  std::unique_ptr<harness::TempDir> home_;
};

// The executable under test, started with `args` after the program name
// and `environment` plus FLUTTER_STANDIN_DRIVER.
class ShellRun {
 public:
  // Starts the process; does not wait for the driver connection.
  // Returns: the run, or nullptr with `error` set.
  static std::unique_ptr<ShellRun> Start(const std::vector<std::string>& args,
                                         harness::Environment environment,
                                         std::string* error);
  // The same with another copy of the executable.
  static std::unique_ptr<ShellRun> StartExecutable(
      const std::string& executable,
      const std::vector<std::string>& args,
      harness::Environment environment,
      std::string* error);

  // Waits for the engine to connect and say hello.
  // Returns: the hello frame's argument list (borrowed from the run), or
  // nullptr with `error` set.
  FlValue* WaitForHello(std::string* error);

  harness::Process& process() { return *process_; }
  driver_client::Server& server() { return *server_; }
  // Valid after WaitForHello succeeded.
  driver_client::Connection& driver() { return *connection_; }

  // Asks the spell-check channel for "availableLanguages".
  // Returns: the catalogue, or nullopt with `error` set when the reply is
  // missing or no list of strings.
  std::optional<std::vector<std::string>> AvailableLanguages(
      std::string* error);

  // Closes the window through the driver and waits for the process to end.
  harness::ExitStatus CloseAndWait();

 private:
  ShellRun(std::unique_ptr<driver_client::Server> server,
           std::unique_ptr<harness::Process> process);
  std::unique_ptr<driver_client::Server> server_;
  std::unique_ptr<harness::Process> process_;
  std::unique_ptr<driver_client::Connection> connection_;
  struct ValueUnref {
    void operator()(FlValue* value) const { fl_value_unref(value); }
  };
  std::unique_ptr<FlValue, ValueUnref> hello_;
};

// An X session whose user has the slow fixture dictionary under three
// names, qq_QQ, qq_RR and qq_SS (each loads afresh, with helpers and a memo
// of its own), and the executable running in it with the driver connected.
class SlowDictionarySessionTest : public XSessionTest {
 protected:
  void SetUp() override;

  std::unique_ptr<ShellRun> run_;
};

using harness::HelperHasLoaded;

// The strings of a list value, or nullopt when `value` is not a list of
// strings.
std::optional<std::vector<std::string>> StringList(FlValue* value);

// Lines of `stderr_text` that are neither empty nor log messages of the
// stand-in platform's own "flutter-standin" domain: everything the system,
// GLib or GTK printed.
std::vector<std::string> ForeignStderrLines(const std::string& stderr_text);

}  // namespace shell_test

#endif  // TESTS_SHELL_SHELL_RUN_H_
