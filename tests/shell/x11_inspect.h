// Reads what the X server itself knows about the application's top-level
// window, independently of what the application reports about itself.
#ifndef TESTS_SHELL_X11_INSPECT_H_
#define TESTS_SHELL_X11_INSPECT_H_

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace shell_test {

struct X11WindowState {
  bool mapped = false;
  int width = 0;
  int height = 0;
  std::optional<std::string> wm_name;      // WM_NAME
  std::optional<std::string> net_wm_name;  // _NET_WM_NAME
  // WM_CLASS: the instance name and the class name, which desktop entries
  // match through StartupWMClass.
  std::optional<std::string> wm_class_instance;
  std::optional<std::string> wm_class_class;
  // The window asks the window manager for no decorations of its own
  // (_MOTIF_WM_HINTS with decorations 0), as client-side decorations do.
  bool undecorated_by_wm = false;
  // _GTK_FRAME_EXTENTS is set: the window's edges hold its own shadow.
  bool has_gtk_frame_extents = false;
};

class X11Inspector {
 public:
  // Returns: an inspector on `display`, or nullptr with `error` set.
  static std::unique_ptr<X11Inspector> Open(const std::string& display,
                                            std::string* error);
  ~X11Inspector();

  X11Inspector(const X11Inspector&) = delete;
  X11Inspector& operator=(const X11Inspector&) = delete;

  // The top-level windows that process `pid` has created (InputOutput
  // windows carrying its _NET_WM_PID), mapped or not, at any depth, so that
  // windows a window manager has reparented into its frames are found too.
  std::vector<unsigned long> FindToplevels(pid_t pid);

  std::optional<X11WindowState> Inspect(unsigned long window);

  // Polls the server until `window` is mapped, is gone or `timeout_ms`
  // passes.
  // Returns: the last state read, nullopt when the window is gone.
  std::optional<X11WindowState> WaitUntilMapped(unsigned long window,
                                                int timeout_ms);

 private:
  explicit X11Inspector(Display* display);
  void Collect(unsigned long window,
               pid_t pid,
               std::vector<unsigned long>* found);
  std::optional<std::string> StringProperty(unsigned long window,
                                            const char* name);
  Display* display_;
};

}  // namespace shell_test

#endif  // TESTS_SHELL_X11_INSPECT_H_
