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
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "json_output.h"

namespace {

constexpr char kChannel[] = "tessaloom/spell_check";
constexpr int kTimeoutMs = 20000;

// A child process that is ended, if it still runs, when the object goes.
class Child {
 public:
  Child() = default;
  ~Child() { Stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void Adopt(GPid pid) { pid_ = pid; }
  bool running() const { return pid_ > 0; }

  // Waits up to `timeout_ms` for the child to exit by itself.
  // Returns: the wait status, or -1 when it did not exit in time.
  int WaitForExit(int timeout_ms) {
    for (int waited = 0; pid_ > 0; waited += 20) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return status;
      }
      if (waited >= timeout_ms) {
        break;
      }
      g_usleep(20 * 1000);
    }
    return -1;
  }

  // Asks the child to end, then forces it.
  void Stop() {
    if (pid_ <= 0) {
      return;
    }
    kill(pid_, SIGTERM);
    if (WaitForExit(5000) == -1) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = 0;
  }

 private:
  GPid pid_ = 0;
};

// Starts Xvfb on a display number of its own choosing, which it writes to
// the pipe given with -displayfd once it accepts connections.
bool StartXvfb(Child* xvfb, std::string* display, std::string* error) {
  int fds[2];
  if (!g_unix_open_pipe(fds, FD_CLOEXEC, nullptr)) {
    *error = "cannot create a pipe";
    return false;
  }
  const gchar* argv[] = {"Xvfb",      "-displayfd",   "3",
                         "-nolisten", "tcp",          "-screen",
                         "0",         "1920x1080x24", nullptr};
  int source_fds[] = {fds[1]};
  int target_fds[] = {3};
  GPid pid = 0;
  g_autoptr(GError) spawn_error = nullptr;
  gboolean spawned = g_spawn_async_with_pipes_and_fds(
      nullptr, argv, nullptr,
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                               G_SPAWN_STDOUT_TO_DEV_NULL |
                               G_SPAWN_STDERR_TO_DEV_NULL),
      nullptr, nullptr, -1, -1, -1, source_fds, target_fds, 1, &pid, nullptr,
      nullptr, nullptr, &spawn_error);
  close(fds[1]);
  if (!spawned) {
    close(fds[0]);
    *error = std::string("cannot start Xvfb: ") + spawn_error->message;
    return false;
  }
  xvfb->Adopt(pid);

  std::string number;
  bool complete = false;
  while (!complete) {
    struct pollfd readable = {fds[0], POLLIN, 0};
    if (poll(&readable, 1, kTimeoutMs) <= 0) {
      break;
    }
    char c;
    if (read(fds[0], &c, 1) != 1) {
      break;
    }
    if (c == '\n') {
      complete = !number.empty();
    } else {
      number.push_back(c);
    }
  }
  close(fds[0]);
  if (!complete) {
    *error = "Xvfb did not report a display";
    return false;
  }
  *display = ":" + number;
  return true;
}

bool StartApplication(Child* application,
                      const std::string& display,
                      const std::string& driver_socket,
                      std::string* error) {
  g_auto(GStrv) env = g_get_environ();
  env = g_environ_setenv(env, "DISPLAY", display.c_str(), TRUE);
  env = g_environ_setenv(env, "GDK_BACKEND", "x11", TRUE);
  env = g_environ_unsetenv(env, "WAYLAND_DISPLAY");
  env = g_environ_setenv(env, "FLUTTER_STANDIN_DRIVER", driver_socket.c_str(),
                         TRUE);
  // No accessibility bus and no session bus: with a display but no bus
  // address, D-Bus would otherwise start a session bus of its own that
  // outlives the run.
  env = g_environ_setenv(env, "NO_AT_BRIDGE", "1", TRUE);
  env = g_environ_setenv(env, "DBUS_SESSION_BUS_ADDRESS",
                         "unix:path=/nonexistent/tessaloom-no-bus", TRUE);

  const gchar* argv[] = {TESSALOOM_EXECUTABLE, nullptr};
  GPid pid = 0;
  g_autoptr(GError) spawn_error = nullptr;
  if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), env,
                     static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD |
                                              G_SPAWN_STDOUT_TO_DEV_NULL),
                     nullptr, nullptr, &pid, &spawn_error)) {
    *error = std::string("cannot start ") + TESSALOOM_EXECUTABLE + ": " +
             spawn_error->message;
    return false;
  }
  application->Adopt(pid);
  return true;
}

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
  Child xvfb;
  std::string display;
  if (!StartXvfb(&xvfb, &display, &error)) {
    return Fail(error);
  }
  Child application;
  if (!StartApplication(&application, display, server->path(), &error)) {
    return Fail(error);
  }

  std::unique_ptr<driver_client::Connection> connection =
      server->Accept(kTimeoutMs, &error);
  if (!connection) {
    return Fail("the executable did not connect: " + error);
  }
  g_autoptr(FlValue) hello =
      connection->WaitForFrame("hello", kTimeoutMs, &error);
  if (hello == nullptr) {
    return Fail("no hello from the executable: " + error);
  }
  g_autoptr(FlMethodResponse) response =
      connection->InvokeMethod(kChannel, method, args, kTimeoutMs, &error);
  if (response == nullptr) {
    return Fail("no reply: " + error);
  }
  std::printf("%s\n", tools::ResponseToJson(response).c_str());
  std::fflush(stdout);

  if (!connection->CloseWindow(&error)) {
    return Fail("cannot close the window: " + error);
  }
  int status = application.WaitForExit(kTimeoutMs);
  if (status == -1) {
    return Fail("the executable did not exit after its window closed");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Fail("the executable ended with wait status " +
                std::to_string(status));
  }
  return 0;
}
