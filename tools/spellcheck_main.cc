// tessaloom_spellcheck: asks the shipped executable's spell-check channel one
// question and prints the answer as JSON.
//
//   tessaloom_spellcheck LANG TEXT     "spellCheck" [LANG, TEXT]
//   tessaloom_spellcheck --languages   "availableLanguages"
//
// The executable runs on a private Xvfb with the engine driver attached, so
// this tool plays the Dart side: it waits for the engine's hello, sends the
// one call on "tessaloom/spell_check", prints the reply, closes the window
// and waits for the executable to exit. The user's environment is kept
// (HOME decides the user's dictionary directory), except what selects the
// display and the session bus.
#include <driver_client/driver_client.h>
#include <flutter_linux/flutter_linux.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "display_server.h"
#include "json_output.h"
#include "process.h"

namespace {

constexpr char kChannel[] = "tessaloom/spell_check";
constexpr int kTimeoutMs = 20000;

int Usage(const char* program) {
  std::fprintf(stderr,
               "Usage: %s LANG TEXT     check TEXT against LANG's dictionary\n"
               "       %s --languages   list the available languages\n",
               program, program);
  return 2;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "spellcheck: %s\n", message.c_str());
  return 1;
}

// As Fail, followed by what the executable printed on stderr.
int FailWithOutput(const std::string& message,
                   const harness::Process& application) {
  const std::string output = application.Stderr();
  if (!output.empty()) {
    std::fprintf(stderr, "%s", output.c_str());
  }
  return Fail(message);
}

}  // namespace

int main(int argc, char** argv) {
  const char* method = nullptr;
  g_autoptr(FlValue) args = nullptr;
  if (argc == 2 && std::strcmp(argv[1], "--languages") == 0) {
    method = "availableLanguages";
    args = fl_value_new_null();
  } else if (argc == 3) {
    method = "spellCheck";
    args = fl_value_new_list();
    fl_value_append_take(args, fl_value_new_string(argv[1]));
    fl_value_append_take(args, fl_value_new_string(argv[2]));
  } else {
    return Usage(argv[0]);
  }

  std::string error;
  std::unique_ptr<driver_client::Server> server =
      driver_client::Server::Listen(&error);
  if (!server) {
    return Fail(error);
  }
  // Declared before the application, so that it is stopped after it.
  std::unique_ptr<harness::XServer> xvfb =
      harness::XServer::Start(&error);
  if (!xvfb) {
    return Fail(error);
  }
  // The user's environment stays (HOME decides the user's dictionary
  // directory), but for the display, the session bus and the driver.
  harness::Process::Options options;
  options.argv = {TESSALOOM_EXECUTABLE};
  xvfb->ApplyTo(&options.environment);
  options.environment.Set("FLUTTER_STANDIN_DRIVER", server->path())
      .Set("NO_AT_BRIDGE", "1");
  std::unique_ptr<harness::Process> application =
      harness::Process::Spawn(options, &error);
  if (!application) {
    return Fail("cannot start " + std::string(TESSALOOM_EXECUTABLE) + ": " +
                error);
  }

  std::unique_ptr<driver_client::Connection> connection =
      server->Accept(kTimeoutMs, &error);
  if (!connection) {
    return FailWithOutput("the executable did not connect: " + error,
                          *application);
  }
  g_autoptr(FlValue) hello =
      connection->WaitForFrame("hello", kTimeoutMs, &error);
  if (hello == nullptr) {
    return FailWithOutput("no hello from the executable: " + error,
                          *application);
  }
  g_autoptr(FlMethodResponse) response =
      connection->InvokeMethod(kChannel, method, args, kTimeoutMs, &error);
  if (response == nullptr) {
    return FailWithOutput("no reply: " + error, *application);
  }
  std::printf("%s\n", tools::ResponseToJson(response).c_str());
  std::fflush(stdout);

  if (!connection->CloseWindow(&error)) {
    return FailWithOutput("cannot close the window: " + error, *application);
  }
  const harness::ExitStatus status = application->Wait(kTimeoutMs);
  if (!status.ExitedWith(0)) {
    return FailWithOutput("the executable " + status.ToString() +
                              " after its window closed",
                          *application);
  }
  return 0;
}
