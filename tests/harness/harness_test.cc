// The test-support library itself: children, their output and exit
// statuses, and the private X server with a window manager on it. The GUI
// tests trust these, so a fault here would hide faults there.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "display_server.h"
#include "process.h"

namespace {

using harness::Environment;
using harness::ExitStatus;
using harness::Process;
using harness::Stream;

// The wait each child gets, except where a case means its deadline to pass (100 ms and 50 ms
// below).
constexpr int kTimeoutMs = 20000;

// Runs `script` under /bin/sh, with an empty environment unless one is given, so a child sees only
// the variables a test sets. A failed spawn is recorded as a test failure with its error but still
// returns null, so every caller asserts on the result before using it.
std::unique_ptr<Process> Shell(const std::string& script,
                               Environment environment = Environment::Empty(),
                               const std::string& working_directory = "") {
  Process::Options options;
  options.argv = {"/bin/sh", "-c", script};
  options.environment = std::move(environment);
  options.working_directory = working_directory;
  std::string error;
  std::unique_ptr<Process> process = Process::Spawn(options, &error);
  EXPECT_NE(process, nullptr) << error;
  return process;
}

TEST(ProcessTest, ReportsHowTheChildEnded) {
  struct Case {
    const char* name;
    const char* script;
    int timeout_ms;
    ExitStatus::Kind kind;
    int code;
    int signal;
  };
  // Each case ends the child a different way. "exit 3" gives kExited with code 3. The shell
  // signalling its own pid ($$) gives kSignaled with SIGUSR1. A 30-second sleep waited on for only
  // 100 ms gives kTimedOut, with code and signal left 0, and the test then expects that child to
  // be gone as well.
  const Case cases[] = {
      {"exit status", "exit 3", kTimeoutMs, ExitStatus::Kind::kExited, 3, 0},
      {"signal", "kill -USR1 $$", kTimeoutMs, ExitStatus::Kind::kSignaled, 0,
       SIGUSR1},
      {"deadline", "exec sleep 30", 100, ExitStatus::Kind::kTimedOut, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Process> process = Shell(c.script);
    ASSERT_NE(process, nullptr);
    ExitStatus status = process->Wait(c.timeout_ms);
    EXPECT_EQ(status.kind, c.kind) << status.ToString();
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(status.signal, c.signal);
    EXPECT_FALSE(process->IsRunning());
    // Once ended, the same status comes back at once.
    EXPECT_EQ(process->Wait(0).kind, c.kind);
  }
}

TEST(ProcessTest, GetsItsEnvironmentDirectoryAndCapturesOutput) {
  std::string error;
  std::unique_ptr<harness::TempDir> dir = harness::TempDir::Create(&error);
  ASSERT_NE(dir, nullptr) << error;
  Environment environment = Environment::Empty();
  environment.Set("GREETING", "hello there").Set("PATH", "/usr/bin:/bin");
  // `test -z "$HOME"` makes the script exit 0 only if HOME is unset, which shows the parent's
  // variables did not leak in; `pwd` shows the working directory was applied.
  std::unique_ptr<Process> process =
      Shell("echo \"$GREETING\"; pwd; echo oops >&2; test -z \"$HOME\"",
            environment, dir->path());
  ASSERT_NE(process, nullptr);
  EXPECT_TRUE(process->Wait(kTimeoutMs).ExitedWith(0)) << process->Stderr();
  EXPECT_EQ(process->Stdout(), "hello there\n" + dir->path() + "\n");
  EXPECT_EQ(process->Stderr(), "oops\n");
}

TEST(ProcessTest, WaitForOutputSeesTextAsItIsWritten) {
  std::unique_ptr<Process> process =
      Shell("echo ready; exec sleep 30", Environment::Inherit());
  ASSERT_NE(process, nullptr);
  EXPECT_TRUE(process->WaitForOutput(Stream::kStdout, "ready", kTimeoutMs));
  EXPECT_TRUE(process->IsRunning());
  // A wait for text that is never written must give up after 50 ms while the child still runs.
  EXPECT_FALSE(process->WaitForOutput(Stream::kStdout, "never", 50));
  ExitStatus status = process->Terminate(kTimeoutMs);
  EXPECT_EQ(status.kind, ExitStatus::Kind::kSignaled);
  EXPECT_EQ(status.signal, SIGTERM);
}

TEST(ProcessTest, ProgramThatDoesNotExistIsAnError) {
  Process::Options options;
  options.argv = {"/nonexistent/program"};
  std::string error;
  // The error must name the missing path, so a test failure can show what could not be started.
  EXPECT_EQ(Process::Spawn(options, &error), nullptr);
  EXPECT_NE(error.find("/nonexistent/program"), std::string::npos) << error;
}

TEST(DisplayServerTest, OpenboxAnnouncesItselfOnAPrivateXServer) {
  std::string error;
  std::unique_ptr<harness::XServer> server = harness::XServer::Start(&error);
  ASSERT_NE(server, nullptr) << error;
  // A fresh server reports no window manager, so the later "Openbox" reading comes from this
  // instance alone.
  EXPECT_EQ(harness::ReadWindowManagerName(server->display()), std::nullopt);
  {
    std::unique_ptr<harness::Openbox> openbox =
        harness::Openbox::Start(*server, &error);
    ASSERT_NE(openbox, nullptr) << error;
    EXPECT_EQ(harness::ReadWindowManagerName(server->display()), "Openbox");
  }
  // Leaving the block destroys the Openbox object, and its name must vanish with it.
  EXPECT_EQ(harness::ReadWindowManagerName(server->display()), std::nullopt)
      << "a stopped window manager is gone";
}

}  // namespace
