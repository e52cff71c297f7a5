// Private display servers for GUI tests and tools: an Xvfb X server
// (optionally with a real window manager on it) and a headless weston Wayland
// compositor. Each runs as a child of its caller and is stopped and reaped
// with its object, so a test sees only the windows it made, and never the
// machine's own display.
//
// A session is described to a child by its environment: ApplyTo sets the
// variables that send GTK to this server and no other.
#ifndef TOOLS_HARNESS_DISPLAY_SERVER_H_
#define TOOLS_HARNESS_DISPLAY_SERVER_H_

#include <memory>
#include <optional>
#include <string>

#include "process.h"

namespace harness {

// Generous: only there so that a broken server fails a test instead of
// hanging it.
constexpr int kServerStartTimeoutMs = 20000;

class XServer {
 public:
  // Starts Xvfb on the first free display number (-displayfd), with TCP
  // off, and returns once it accepts clients.
  // Returns: the server, or nullptr with `error` set.
  static std::unique_ptr<XServer> Start(std::string* error);
  ~XServer();

  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // The display name, for example ":3".
  const std::string& display() const { return display_; }

  // DISPLAY, GDK_BACKEND=x11, GDK_GL=disable (no OpenGL driver is loaded),
  // a session bus address that leads nowhere; no WAYLAND_DISPLAY.
  void ApplyTo(Environment* environment) const;

 private:
  XServer(std::unique_ptr<Process> process, std::string display);
  std::unique_ptr<Process> process_;
  std::string display_;
};

// The window manager name that X11 clients read from `display`: the
// _NET_WM_NAME of the window the root's _NET_SUPPORTING_WM_CHECK names, as
// GDK reads it. Returns: the name, or nullopt when no window manager has
// announced itself.
std::optional<std::string> ReadWindowManagerName(const std::string& display);

// Waits until `display` names `name` as its window manager.
// Returns: true when it does; false with `error` set at the deadline.
bool WaitForWindowManagerName(const std::string& display,
                              const std::string& name,
                              int timeout_ms,
                              std::string* error);

// The Openbox window manager, which announces itself as "Openbox".
class Openbox {
 public:
  // Starts it on `server`, which must outlive it, with its configuration
  // and cache in a private directory, and returns once it has announced
  // itself. Returns: the running window manager, or nullptr with `error` set.
  static std::unique_ptr<Openbox> Start(const XServer& server,
                                        std::string* error);
  ~Openbox();

  Openbox(const Openbox&) = delete;
  Openbox& operator=(const Openbox&) = delete;

 private:
  Openbox(std::unique_ptr<TempDir> home, std::unique_ptr<Process> process);
  std::unique_ptr<TempDir> home_;
  std::unique_ptr<Process> process_;
};

// weston with the desktop shell, listening on a socket in a private
// XDG_RUNTIME_DIR (mode 0700).
class Weston {
 public:
  // With the headless backend. It has no input seat, so GTK itself logs one
  // "gdk_seat_get_keyboard" critical when a client opens the display.
  // Returns once the compositor's socket exists.
  // Returns: the compositor, or nullptr with `error` set.
  static std::unique_ptr<Weston> Start(std::string* error);

  // With the X11 backend, as a window on `server` (which must outlive it);
  // its seat has a keyboard and a pointer. Returns: as Start.
  static std::unique_ptr<Weston> StartNested(const XServer& server,
                                             std::string* error);
  ~Weston();

  Weston(const Weston&) = delete;
  Weston& operator=(const Weston&) = delete;

  const std::string& runtime_dir() const { return runtime_dir_->path(); }
  const std::string& socket_name() const { return socket_name_; }

  // XDG_RUNTIME_DIR, WAYLAND_DISPLAY, GDK_BACKEND=wayland, GDK_GL=disable,
  // a session bus address that leads nowhere; no DISPLAY.
  void ApplyTo(Environment* environment) const;

 private:
  Weston(std::unique_ptr<TempDir> runtime_dir,
         std::string socket_name,
         std::unique_ptr<Process> process);
  static std::unique_ptr<Weston> Launch(const std::string& backend,
                                        const XServer* server,
                                        std::string* error);
  std::unique_ptr<TempDir> runtime_dir_;
  std::string socket_name_;
  std::unique_ptr<Process> process_;
};

}  // namespace harness

#endif  // TOOLS_HARNESS_DISPLAY_SERVER_H_
