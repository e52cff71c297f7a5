// The main window of the shipped executable in each kind of session it meets:
// X11 with no window manager, with Openbox, with GNOME Shell, and Wayland
// (a headless compositor, and one with an input seat).
// One run per session checks the title bar, the default size, that the
// window stays hidden until the first frame and is shown after it, the
// focus, the plug-in registrations, the arguments, a clean exit on close and
// a quiet stderr. Under X11 the window is also read from the X server itself.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "display_server.h"
#include "fake_gnome_shell.h"
#include "shell_run.h"
#include "x11_inspect.h"

namespace shell_test {
namespace {

using harness::Environment;

enum class Session {
  kX11Bare,
  kX11Openbox,
  kX11GnomeShell,
  kWayland,
  kWaylandWithSeat,
};
enum class TitleBar { kWindowTitle, kHeaderBar };

struct WindowCase {
  const char* name;
  Session session;
  TitleBar title_bar;
};

void PrintTo(const WindowCase& param, std::ostream* os) {
  *os << param.name;
}

// GTK itself asks for the keyboard of the default seat while it initialises,
// before the application runs any code of its own, and a headless compositor
// has no seat. Only this critical is let through there, and criticals are not
// made fatal in that session; the session with a seat lets nothing through.
bool IsSeatlessCompositorCritical(const std::string& line) {
  return line.find("Gdk-CRITICAL **: ") != std::string::npos &&
         line.find(
             "gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT (seat)' "
             "failed") != std::string::npos;
}

// Whatever serves one session, stopped in reverse order when it goes.
struct SessionServers {
  std::unique_ptr<harness::XServer> x_server;
  std::unique_ptr<harness::Openbox> openbox;
  std::unique_ptr<harness::FakeGnomeShell> gnome_shell;
  std::unique_ptr<harness::Weston> weston;

  // Under Wayland an X server, if any, only hosts the compositor.
  void ApplyTo(Environment* environment) const {
    if (weston) {
      weston->ApplyTo(environment);
    } else {
      x_server->ApplyTo(environment);
    }
  }

  // The X server the application's window lives on, if any.
  const harness::XServer* application_x_server() const {
    return weston ? nullptr : x_server.get();
  }
};

std::unique_ptr<SessionServers> StartSession(Session session,
                                             std::string* error) {
  auto servers = std::make_unique<SessionServers>();
  if (session == Session::kWayland) {
    servers->weston = harness::Weston::Start(error);
    return servers->weston ? std::move(servers) : nullptr;
  }
  servers->x_server = harness::XServer::Start(error);
  if (!servers->x_server) {
    return nullptr;
  }
  const std::string& display = servers->x_server->display();
  if (session == Session::kWaylandWithSeat) {
    servers->weston = harness::Weston::StartNested(*servers->x_server, error);
    if (!servers->weston) {
      return nullptr;
    }
  } else if (session == Session::kX11Openbox) {
    servers->openbox = harness::Openbox::Start(*servers->x_server, error);
    if (!servers->openbox) {
      return nullptr;
    }
  } else if (session == Session::kX11GnomeShell) {
    servers->gnome_shell = harness::FakeGnomeShell::Start(display, error);
    if (!servers->gnome_shell ||
        !harness::WaitForWindowManagerName(display, "GNOME Shell", kTimeoutMs,
                                           error)) {
      return nullptr;
    }
  }
  return servers;
}

FlValue* Field(FlValue* map, const char* key) {
  FlValue* value = map != nullptr && fl_value_get_type(map) == FL_VALUE_TYPE_MAP
                       ? fl_value_lookup_string(map, key)
                       : nullptr;
  EXPECT_NE(value, nullptr) << "no \"" << key << "\" in the state";
  return value;
}

std::optional<bool> BoolField(FlValue* map, const char* key) {
  FlValue* value = Field(map, key);
  if (value == nullptr || fl_value_get_type(value) != FL_VALUE_TYPE_BOOL) {
    return std::nullopt;
  }
  return fl_value_get_bool(value);
}

std::optional<int64_t> IntField(FlValue* map, const char* key) {
  FlValue* value = Field(map, key);
  if (value == nullptr || fl_value_get_type(value) != FL_VALUE_TYPE_INT) {
    return std::nullopt;
  }
  return fl_value_get_int(value);
}

// A string field, or nullopt for a null value.
std::optional<std::string> OptionalStringField(FlValue* map, const char* key) {
  FlValue* value = Field(map, key);
  if (value == nullptr || fl_value_get_type(value) != FL_VALUE_TYPE_STRING) {
    return std::nullopt;
  }
  return std::string(fl_value_get_string(value));
}

// Polls the X server until `window` is mapped or the deadline passes.
std::optional<X11WindowState> WaitUntilMapped(X11Inspector* inspector,
                                              unsigned long window) {
  return inspector->WaitUntilMapped(window, kTimeoutMs);
}

// The files of Mesa's OpenGL drivers that `pid` has mapped.
std::vector<std::string> MappedOpenGlDrivers(pid_t pid) {
  std::vector<std::string> drivers;
  g_autofree gchar* maps = nullptr;
  const std::string path = "/proc/" + std::to_string(pid) + "/maps";
  if (!g_file_get_contents(path.c_str(), &maps, nullptr, nullptr)) {
    return {"(cannot read " + path + ")"};
  }
  g_auto(GStrv) lines = g_strsplit(maps, "\n", -1);
  for (gchar** line = lines; *line != nullptr; ++line) {
    const char* file = strchr(*line, '/');
    if (file == nullptr) {
      continue;
    }
    const std::string name(file);
    if ((name.find("libGLX_mesa") != std::string::npos ||
         name.find("libEGL_mesa") != std::string::npos ||
         name.find("_dri.so") != std::string::npos) &&
        std::find(drivers.begin(), drivers.end(), name) == drivers.end()) {
      drivers.push_back(name);
    }
  }
  return drivers;
}

// Arguments that GApplication or GTK would act on if the shell let them.
const std::vector<std::string> kArgs = {"--gapplication-service", "-",
                                        "--display=:999", "日本語"};

class MainWindowTest : public testing::TestWithParam<WindowCase> {};

TEST_P(MainWindowTest, TitleBarSizeFirstFrameFocusAndCleanExit) {
  const WindowCase& param = GetParam();
  const bool header_bar = param.title_bar == TitleBar::kHeaderBar;
  std::string error;
  std::unique_ptr<SessionServers> servers = StartSession(param.session, &error);
  ASSERT_TRUE(servers) << error;
  std::unique_ptr<harness::TempDir> home = harness::TempDir::Create(&error);
  ASSERT_TRUE(home) << error;

  Environment environment = BaseEnvironment(home->path());
  servers->ApplyTo(&environment);
  if (param.session == Session::kWayland) {
    environment.Unset("G_DEBUG");
  }
  std::unique_ptr<ShellRun> run = ShellRun::Start(kArgs, environment, &error);
  ASSERT_TRUE(run) << error;
  FlValue* hello_args = run->WaitForHello(&error);
  ASSERT_NE(hello_args, nullptr) << error;
  EXPECT_EQ(StringList(hello_args), kArgs);

  // Before the first frame: everything is built, nothing is shown.
  g_autoptr(FlValue) state = run->driver().Describe(kTimeoutMs, &error);
  ASSERT_NE(state, nullptr) << error;
  EXPECT_EQ(StringList(Field(state, "registrars")), kExpectedRegistrars);
  EXPECT_EQ(StringList(Field(state, "args")), kArgs);
  FlValue* window = Field(state, "window");
  EXPECT_EQ(BoolField(window, "visible"), false);
  EXPECT_EQ(BoolField(window, "header_bar"), header_bar);
  EXPECT_EQ(
      OptionalStringField(window, "header_bar_title"),
      header_bar ? std::optional<std::string>("Tessaloom") : std::nullopt);
  EXPECT_EQ(BoolField(window, "close_button"), header_bar);
  // With a header bar, GTK mirrors its title onto the window, so the window
  // is titled "Tessaloom" either way.
  EXPECT_EQ(OptionalStringField(window, "title"), "Tessaloom");
  EXPECT_EQ(IntField(window, "default_width"), 1280);
  EXPECT_EQ(IntField(window, "default_height"), 720);
  EXPECT_EQ(BoolField(window, "view_is_focus"), true);

  std::unique_ptr<X11Inspector> inspector;
  unsigned long x_window = 0;
  if (const harness::XServer* x_server = servers->application_x_server()) {
    inspector = X11Inspector::Open(x_server->display(), &error);
    ASSERT_TRUE(inspector) << error;
    std::vector<unsigned long> toplevels =
        inspector->FindToplevels(run->process().pid());
    ASSERT_EQ(toplevels.size(), 1u);
    x_window = toplevels[0];
    std::optional<X11WindowState> hidden = inspector->Inspect(x_window);
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(hidden->mapped);
  }

  ASSERT_TRUE(run->driver().DrawFirstFrame(&error)) << error;
  g_autoptr(FlValue) first_frame =
      run->driver().WaitForFrame("first-frame", kTimeoutMs, &error);
  ASSERT_NE(first_frame, nullptr) << error;
  g_autoptr(FlValue) shown_state = run->driver().Describe(kTimeoutMs, &error);
  ASSERT_NE(shown_state, nullptr) << error;
  EXPECT_EQ(BoolField(Field(shown_state, "window"), "visible"), true);

  if (inspector) {
    std::optional<X11WindowState> shown =
        WaitUntilMapped(inspector.get(), x_window);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->mapped);
    EXPECT_EQ(shown->wm_name, "Tessaloom");
    EXPECT_EQ(shown->net_wm_name, "Tessaloom");
    // X11 names the window after the program name, as a desktop entry of
    // that name expects.
    EXPECT_EQ(shown->wm_class_instance, "com.orvandel.tessaloom");
    // With a header bar the window draws its own decorations and asks the
    // window manager for none; with a plain title it leaves them to it.
    EXPECT_EQ(shown->undecorated_by_wm, header_bar);
    if (!header_bar) {
      EXPECT_FALSE(shown->has_gtk_frame_extents);
    }
    if (param.session == Session::kX11Bare) {
      // Nothing places or resizes the window, so it has its default size.
      EXPECT_EQ(shown->width, 1280);
      EXPECT_EQ(shown->height, 720);
    }
  }

  // Shown and painted without loading an OpenGL driver: the session keeps
  // GTK from probing for one (see the harness).
  EXPECT_EQ(MappedOpenGlDrivers(run->process().pid()),
            std::vector<std::string>());

  harness::ExitStatus status = run->CloseAndWait();
  EXPECT_TRUE(status.ExitedWith(0)) << status.ToString();
  std::vector<std::string> foreign =
      ForeignStderrLines(run->process().Stderr());
  if (param.session == Session::kWayland) {
    foreign.erase(std::remove_if(foreign.begin(), foreign.end(),
                                 IsSeatlessCompositorCritical),
                  foreign.end());
  }
  EXPECT_EQ(foreign, std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(
    Sessions,
    MainWindowTest,
    testing::Values(
        WindowCase{"X11WithoutWindowManager", Session::kX11Bare,
                   TitleBar::kWindowTitle},
        WindowCase{"X11Openbox", Session::kX11Openbox, TitleBar::kWindowTitle},
        WindowCase{"X11GnomeShell", Session::kX11GnomeShell,
                   TitleBar::kHeaderBar},
        WindowCase{"WaylandWeston", Session::kWayland, TitleBar::kHeaderBar},
        WindowCase{"WaylandWestonWithSeat", Session::kWaylandWithSeat,
                   TitleBar::kHeaderBar}),
    [](const testing::TestParamInfo<WindowCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace shell_test
