// Xvfb, Openbox and weston as children of the test.
#include "display_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace harness {

namespace {

constexpr int kStopTimeoutMs = 5000;
constexpr int kPollIntervalMs = 20;

// Without a bus address, GLib under a display would start a session bus of
// its own for each client, which outlives the test. A test that wants a bus
// starts one and sets its address after ApplyTo.
constexpr char kNoSessionBus[] = "unix:path=/nonexistent/tessaloom-test-no-bus";

// Nothing here draws with OpenGL, and these servers have no GPU. Without it
// GDK probes GLX (or EGL) when it opens the display, which loads Mesa's
// driver modules into the client: system code that the clients do not need,
// which changes with every Mesa update and has leaked under LeakSanitizer.
constexpr char kNoOpenGl[] = "disable";

std::string Failed(const std::string& what, Process* process) {
  return what + " (" +
         (process->IsRunning() ? std::string("still running")
                               : process->Wait(0).ToString()) +
         "); its stderr:\n" + process->Stderr();
}

// Ignores X errors while reading properties of a window that may be gone.
int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

std::optional<Window> ReadWindowProperty(Display* display,
                                         Window window,
                                         Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW,
                         &type, &format, &count, &after, &data) != Success) {
    return std::nullopt;
  }
  std::optional<Window> result;
  if (type == XA_WINDOW && format == 32 && count == 1)
    result = *reinterpret_cast<Window*>(data);
  if (data != nullptr)
    XFree(data);
  return result;
}

}  // namespace

XServer::XServer(std::unique_ptr<Process> process, std::string display)
    : process_(std::move(process)), display_(std::move(display)) {}

std::unique_ptr<XServer> XServer::Start(std::string* error) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + strerror(errno);
    return nullptr;
  }
  // Xvfb writes the display number it chose to descriptor 3 once it accepts
  // connections.
  constexpr int kDisplayFd = 3;
  Process::Options options;
  // -noreset: by default the server resets whenever its last client goes,
  // and a client connecting meanwhile (a window manager starting while a
  // test's probe disconnects) is cut off.
  options.argv = {"Xvfb",      "-displayfd", std::to_string(kDisplayFd),
                  "-nolisten", "tcp",        "-noreset",
                  "-screen",   "0",          "1920x1080x24"};
  options.inherited_fds = {{fds[1], kDisplayFd}};
  std::unique_ptr<Process> process = Process::Spawn(options, error);
  close(fds[1]);
  if (process == nullptr) {
    close(fds[0]);
    return nullptr;
  }

  std::string number;
  const int64_t deadline = NowMs() + kServerStartTimeoutMs;
  bool done = false;
  while (!done) {
    int64_t left = deadline - NowMs();
    struct pollfd pfd = {fds[0], POLLIN, 0};
    int ready = poll(&pfd, 1, left > 0 ? static_cast<int>(left) : 0);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      break;
    char buffer[32];
    ssize_t n = read(fds[0], buffer, sizeof(buffer));
    if (n <= 0)
      break;
    for (ssize_t i = 0; i < n && !done; i++) {
      if (buffer[i] == '\n')
        done = true;
      else
        number += buffer[i];
    }
  }
  close(fds[0]);
  if (!done || number.empty()) {
    *error = Failed("Xvfb did not report a display", process.get());
    return nullptr;
  }

  // Under load a client can still be refused just after the number is
  // reported, so wait until a connection really succeeds.
  const std::string display = ":" + number;
  for (;;) {
    if (Display* probe = XOpenDisplay(display.c_str())) {
      XCloseDisplay(probe);
      break;
    }
    if (!process->IsRunning() || NowMs() >= deadline) {
      *error =
          Failed("Xvfb on " + display + " accepts no clients", process.get());
      return nullptr;
    }
    SleepMs(kPollIntervalMs);
  }
  return std::unique_ptr<XServer>(new XServer(std::move(process), display));
}

XServer::~XServer() {
  process_->Terminate(kStopTimeoutMs);
}

void XServer::ApplyTo(Environment* environment) const {
  environment->Set("DISPLAY", display_)
      .Set("GDK_BACKEND", "x11")
      .Set("GDK_GL", kNoOpenGl)
      .Set("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus)
      .Unset("WAYLAND_DISPLAY");
}

std::optional<std::string> ReadWindowManagerName(
    const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr)
    return std::nullopt;
  int (*old_handler)(Display*, XErrorEvent*) = XSetErrorHandler(IgnoreXError);

  std::optional<std::string> result;
  Atom check_atom = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom name_atom = XInternAtom(display, "_NET_WM_NAME", False);
  Atom utf8_string = XInternAtom(display, "UTF8_STRING", False);
  std::optional<Window> check =
      ReadWindowProperty(display, DefaultRootWindow(display), check_atom);
  if (check) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, *check, name_atom, 0, 1024, False,
                           utf8_string, &type, &format, &count, &after,
                           &data) == Success &&
        type == utf8_string && format == 8) {
      result = std::string(reinterpret_cast<char*>(data), count);
    }
    if (data != nullptr)
      XFree(data);
  }
  XSync(display, False);
  XSetErrorHandler(old_handler);
  XCloseDisplay(display);
  return result;
}

bool WaitForWindowManagerName(const std::string& display,
                              const std::string& name,
                              int timeout_ms,
                              std::string* error) {
  const int64_t deadline = NowMs() + timeout_ms;
  std::optional<std::string> seen;
  for (;;) {
    seen = ReadWindowManagerName(display);
    if (seen == name)
      return true;
    if (NowMs() >= deadline)
      break;
    SleepMs(kPollIntervalMs);
  }
  *error = "window manager \"" + name + "\" did not appear on " + display +
           " (last seen: " + (seen ? "\"" + *seen + "\"" : "none") + ")";
  return false;
}

Openbox::Openbox(std::unique_ptr<TempDir> home,
                 std::unique_ptr<Process> process)
    : home_(std::move(home)), process_(std::move(process)) {}

std::unique_ptr<Openbox> Openbox::Start(const XServer& server,
                                        std::string* error) {
  std::unique_ptr<TempDir> home = TempDir::Create(error);
  if (home == nullptr)
    return nullptr;
  Process::Options options;
  options.argv = {"openbox", "--sm-disable"};
  server.ApplyTo(&options.environment);
  options.environment.Set("HOME", home->path())
      .Set("XDG_CONFIG_HOME", home->path() + "/config")
      .Set("XDG_CACHE_HOME", home->path() + "/cache")
      .Set("XDG_DATA_HOME", home->path() + "/data");
  std::unique_ptr<Process> process = Process::Spawn(options, error);
  if (process == nullptr)
    return nullptr;
  const int64_t deadline = NowMs() + kServerStartTimeoutMs;
  while (ReadWindowManagerName(server.display()) != "Openbox") {
    if (!process->IsRunning() || NowMs() >= deadline) {
      *error = Failed("Openbox did not announce itself on " + server.display(),
                      process.get());
      return nullptr;
    }
    SleepMs(kPollIntervalMs);
  }
  return std::unique_ptr<Openbox>(
      new Openbox(std::move(home), std::move(process)));
}

Openbox::~Openbox() {
  process_->Terminate(kStopTimeoutMs);
}

Weston::Weston(std::unique_ptr<TempDir> runtime_dir,
               std::string socket_name,
               std::unique_ptr<Process> process)
    : runtime_dir_(std::move(runtime_dir)),
      socket_name_(std::move(socket_name)),
      process_(std::move(process)) {}

std::unique_ptr<Weston> Weston::Start(std::string* error) {
  return Launch("headless-backend.so", nullptr, error);
}

std::unique_ptr<Weston> Weston::StartNested(const XServer& server,
                                            std::string* error) {
  return Launch("x11-backend.so", &server, error);
}

std::unique_ptr<Weston> Weston::Launch(const std::string& backend,
                                       const XServer* server,
                                       std::string* error) {
  std::unique_ptr<TempDir> runtime_dir = TempDir::Create(error);
  if (runtime_dir == nullptr)
    return nullptr;
  // Wayland clients refuse a runtime directory others can read.
  chmod(runtime_dir->path().c_str(), 0700);
  const std::string socket_name = "wayland-test";

  Process::Options options;
  options.argv = {"weston", "--backend=" + backend, "--socket=" + socket_name,
                  "--idle-time=0", "--no-config"};
  options.environment.Set("XDG_RUNTIME_DIR", runtime_dir->path())
      .Unset("DISPLAY")
      .Unset("WAYLAND_DISPLAY")
      .Unset("WAYLAND_SOCKET");
  if (server != nullptr)
    options.environment.Set("DISPLAY", server->display());
  std::unique_ptr<Process> process = Process::Spawn(options, error);
  if (process == nullptr)
    return nullptr;

  // Clients that connect once the socket exists are served as soon as the
  // compositor's loop runs.
  const std::string socket_path = runtime_dir->path() + "/" + socket_name;
  const int64_t deadline = NowMs() + kServerStartTimeoutMs;
  for (;;) {
    struct stat info;
    if (stat(socket_path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
      break;
    if (!process->IsRunning() || NowMs() >= deadline) {
      *error = Failed("weston did not create its socket", process.get());
      return nullptr;
    }
    SleepMs(kPollIntervalMs);
  }
  return std::unique_ptr<Weston>(
      new Weston(std::move(runtime_dir), socket_name, std::move(process)));
}

Weston::~Weston() {
  process_->Terminate(kStopTimeoutMs);
}

void Weston::ApplyTo(Environment* environment) const {
  environment->Set("XDG_RUNTIME_DIR", runtime_dir_->path())
      .Set("WAYLAND_DISPLAY", socket_name_)
      .Set("GDK_BACKEND", "wayland")
      .Set("GDK_GL", kNoOpenGl)
      .Set("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus)
      .Unset("DISPLAY");
}

}  // namespace harness
