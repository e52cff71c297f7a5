// Announces "GNOME Shell" as the running window manager: a check window of
// our own carries _NET_SUPPORTING_WM_CHECK pointing at itself and the
// window manager's _NET_WM_NAME, and the root window's
// _NET_SUPPORTING_WM_CHECK points at it. That is what clients read to learn
// the window manager's name.
#include "fake_gnome_shell.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>

namespace harness {

std::unique_ptr<FakeGnomeShell> FakeGnomeShell::Start(
    const std::string& display_name,
    std::string* error) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) {
    *error = "cannot open X display " + display_name;
    return nullptr;
  }
  // Owning the connection from here on closes it on every early return.
  std::unique_ptr<FakeGnomeShell> shell(new FakeGnomeShell(display));

  Window root = DefaultRootWindow(display);
  Window check = XCreateSimpleWindow(display, root, -100, -100, 1, 1, 0, 0, 0);
  Atom supporting_wm_check =
      XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom utf8_string = XInternAtom(display, "UTF8_STRING", False);

  constexpr char kName[] = "GNOME Shell";
  XChangeProperty(display, check, net_wm_name, utf8_string, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(kName),
                  std::strlen(kName));
  XChangeProperty(display, check, supporting_wm_check, XA_WINDOW, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&check), 1);
  // The root points at the check window last, so that a client never sees
  // a check window without its name.
  XChangeProperty(display, root, supporting_wm_check, XA_WINDOW, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&check), 1);
  XSync(display, False);
  return shell;
}

FakeGnomeShell::FakeGnomeShell(Display* display) : display_(display) {}

FakeGnomeShell::~FakeGnomeShell() {
  // The check window goes with the connection; the root must not keep
  // pointing at it.
  XDeleteProperty(display_, DefaultRootWindow(display_),
                  XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False));
  XCloseDisplay(display_);
}

}  // namespace harness
