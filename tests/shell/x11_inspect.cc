// X11 queries for the shell's end-to-end tests. Every call syncs with the
// server, so the answers reflect requests the application has flushed.
#include "x11_inspect.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <glib.h>

namespace shell_test {

namespace {

// X errors are expected here: a window may vanish between listing and
// reading it. They must not end the test process.
int IgnoreXError(Display*, XErrorEvent*) {
  // Returning normally replaces Xlib's default handler, which exits the process; the failed call
  // then reports failure through its own return value, which the checks below test.
  return 0;
}

// Flags bit in word 0 of _MOTIF_WM_HINTS that says word 2, the decorations, is set; Inspect needs
// both before it reports a window as undecorated.
constexpr unsigned long kMotifHintsDecorations = 1 << 1;

}  // namespace

std::unique_ptr<X11Inspector> X11Inspector::Open(const std::string& display,
                                                 std::string* error) {
  Display* x_display = XOpenDisplay(display.c_str());
  if (x_display == nullptr) {
    *error = "cannot open X display " + display;
    return nullptr;
  }
  // The handler is process-wide, so it covers every display opened after this one too.
  XSetErrorHandler(IgnoreXError);
  return std::unique_ptr<X11Inspector>(new X11Inspector(x_display));
}

X11Inspector::X11Inspector(Display* display) : display_(display) {}

X11Inspector::~X11Inspector() {
  XCloseDisplay(display_);
}

std::vector<unsigned long> X11Inspector::FindToplevels(pid_t pid) {
  std::vector<unsigned long> found;
  XSync(display_, False);
  Collect(DefaultRootWindow(display_), pid, &found);
  return found;
}

// Pre-order walk: each child is tested, then descended into whether it matched or not, so a client
// window inside a window manager's frame is reached through the frame.
void X11Inspector::Collect(unsigned long window,
                           pid_t pid,
                           std::vector<unsigned long>* found) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  // A window destroyed in the meantime fails here and adds nothing.
  if (!XQueryTree(display_, window, &root, &parent, &children, &count)) {
    return;
  }
  Atom net_wm_pid = XInternAtom(display_, "_NET_WM_PID", False);
  for (unsigned int i = 0; i < count; i++) {
    Window child = children[i];
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, child, &attributes) &&
        attributes.c_class == InputOutput) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      // Asks for one 32-bit item; Xlib returns format-32 data as longs, hence the read through an
      // unsigned long.
      if (XGetWindowProperty(display_, child, net_wm_pid, 0, 1, False,
                             XA_CARDINAL, &type, &format, &items, &after,
                             &data) == Success &&
          type == XA_CARDINAL && format == 32 && items == 1 &&
          static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) {
        found->push_back(child);
      }
      // Freed whether or not the property matched, since Xlib may return data of another type.
      if (data != nullptr) {
        XFree(data);
      }
    }
    Collect(child, pid, found);
  }
  if (children != nullptr) {
    XFree(children);
  }
}

std::optional<std::string> X11Inspector::StringProperty(unsigned long window,
                                                        const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::optional<std::string> value;
  // Length is counted in 32-bit units, so at most 4096 bytes are read and longer values are cut
  // off. Any type is accepted, STRING or UTF8_STRING alike, as long as its format is 8.
  if (XGetWindowProperty(display_, window, XInternAtom(display_, name, False),
                         0, 1024, False, AnyPropertyType, &type, &format,
                         &items, &after, &data) == Success &&
      type != None && format == 8) {
    // For format 8, items is the byte count, so embedded NULs are kept.
    value.emplace(reinterpret_cast<const char*>(data), items);
  }
  if (data != nullptr) {
    XFree(data);
  }
  return value;
}

std::optional<X11WindowState> X11Inspector::Inspect(unsigned long window) {
  XSync(display_, False);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, window, &attributes)) {
    return std::nullopt;
  }
  X11WindowState state;
  // IsViewable and IsUnviewable both count, so a mapped window under an unmapped parent still
  // reads as mapped.
  state.mapped = attributes.map_state != IsUnmapped;
  state.width = attributes.width;
  state.height = attributes.height;
  state.wm_name = StringProperty(window, "WM_NAME");
  state.net_wm_name = StringProperty(window, "_NET_WM_NAME");
  XClassHint class_hint = {nullptr, nullptr};
  // Both strings are Xlib allocations: they are copied, then freed.
  if (XGetClassHint(display_, window, &class_hint)) {
    if (class_hint.res_name != nullptr) {
      state.wm_class_instance = class_hint.res_name;
      XFree(class_hint.res_name);
    }
    if (class_hint.res_class != nullptr) {
      state.wm_class_class = class_hint.res_class;
      XFree(class_hint.res_class);
    }
  }

  Atom motif_hints = XInternAtom(display_, "_MOTIF_WM_HINTS", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // flags, functions, decorations, input mode, status.
  if (XGetWindowProperty(display_, window, motif_hints, 0, 5, False,
                         AnyPropertyType, &type, &format, &items, &after,
                         &data) == Success &&
      format == 32 && items >= 3) {
    const unsigned long* hints = reinterpret_cast<unsigned long*>(data);
    // Example: flags 2 with decorations 0 gives true; flags 0 gives false whatever the decorations
    // word holds.
    state.undecorated_by_wm =
        (hints[0] & kMotifHintsDecorations) != 0 && hints[2] == 0;
  }
  if (data != nullptr) {
    XFree(data);
    // Cleared because the next query reuses data, and the check after it must not free this buffer
    // a second time.
    data = nullptr;
  }

  Atom frame_extents = XInternAtom(display_, "_GTK_FRAME_EXTENTS", False);
  if (XGetWindowProperty(display_, window, frame_extents, 0, 4, False,
                         AnyPropertyType, &type, &format, &items, &after,
                         &data) == Success &&
      type != None) {
    // Only the property's presence is recorded; the four extents are not read.
    state.has_gtk_frame_extents = true;
  }
  if (data != nullptr) {
    XFree(data);
  }
  return state;
}

std::optional<X11WindowState> X11Inspector::WaitUntilMapped(
    unsigned long window,
    int timeout_ms) {
  std::optional<X11WindowState> state;
  // Reads every 20 ms, so a timeout of 100 allows at most five reads. A timeout of zero or less
  // reads nothing and returns nullopt, the same answer as for a window that is gone.
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    state = Inspect(window);
    if (!state || state->mapped) {
      break;
    }
    g_usleep(20 * 1000);
  }
  return state;
}

}  // namespace shell_test
