// Key presses through XTEST.
#include "x11_input.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace shell_test {

bool TypeKey(const std::string& display_name,
             unsigned long window,
             const char* keysym_name,
             std::string* error) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) {
    *error = "cannot open display " + display_name;
    return false;
  }
  int event_base, error_base, major, minor;
  bool typed = false;
  // An unknown keysym name gives NoSymbol, and a keysym that no key produces maps to keycode 0;
  // both end in the "no key" error below.
  KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym_name));
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    *error = "the X server has no XTEST extension";
  } else if (code == 0) {
    *error = std::string("no key for ") + keysym_name;
  } else {
    // XTEST events go to whichever window has the focus, so focus is set and synced before the
    // press is sent.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    // Waits until the server has handled both the press and the release before reporting success.
    XSync(display, False);
    typed = true;
  }
  XCloseDisplay(display);
  return typed;
}

}  // namespace shell_test
