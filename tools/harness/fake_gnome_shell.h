// A stand-in for GNOME Shell on an X server: just enough of a window manager
// that X11 clients read its name as "GNOME Shell". It does not manage
// windows; it only announces itself the way EWMH window managers do.
#ifndef TOOLS_HARNESS_FAKE_GNOME_SHELL_H_
#define TOOLS_HARNESS_FAKE_GNOME_SHELL_H_

#include <memory>
#include <string>

typedef struct _XDisplay Display;

namespace harness {

class FakeGnomeShell {
 public:
  // Connects to `display` (for example ":5") and announces the window
  // manager. The announcement lasts as long as the object: the X server
  // drops the check window when the connection closes.
  // Returns: the running fake, or nullptr with `error` set.
  static std::unique_ptr<FakeGnomeShell> Start(const std::string& display,
                                               std::string* error);
  ~FakeGnomeShell();

  FakeGnomeShell(const FakeGnomeShell&) = delete;
  FakeGnomeShell& operator=(const FakeGnomeShell&) = delete;

 private:
  explicit FakeGnomeShell(Display* display);
  Display* display_;
};

}  // namespace harness

#endif  // TOOLS_HARNESS_FAKE_GNOME_SHELL_H_
