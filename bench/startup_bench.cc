// Start-up of the shipped executable, from exec to its first frame, against
// two baselines that open a window of the same size and exit once it is
// mapped: a bare GTK 3 program (bare_gtk_window), and a bare non-unique
// GtkApplication (bare_gtk_application), which the shipped executable is
// too. All run on one private Xvfb, taking turns in every iteration. The
// shell shows its window on the Flutter view's first frame, so for every
// program the clock stops when the X server reports its top-level window
// mapped; the shipped executable is then closed.
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "display_server.h"
#include "figures.h"
#include "process.h"

namespace {

using harness::Environment;
using harness::Process;
using harness::XServer;

constexpr int kTimeoutMs = 20000;

// Watches the root window of a display for top-level windows being mapped.
class MapWatcher {
 public:
  explicit MapWatcher(const std::string& display)
      : display_(XOpenDisplay(display.c_str())) {
    if (display_ != nullptr) {
      XSelectInput(display_, DefaultRootWindow(display_),
                   SubstructureNotifyMask);
      XSync(display_, False);
    }
  }
  ~MapWatcher() {
    if (display_ != nullptr) {
      XCloseDisplay(display_);
    }
  }
  MapWatcher(const MapWatcher&) = delete;
  MapWatcher& operator=(const MapWatcher&) = delete;

  bool ok() const { return display_ != nullptr; }

  // Drops what has happened so far.
  void Drain() {
    XSync(display_, False);
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
    }
  }

  // Waits for the next top-level window to be mapped.
  // Returns: false at the deadline.
  bool WaitForMap(int timeout_ms) {
    const double deadline = bench::WallMs() + timeout_ms;
    for (;;) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MapNotify && !event.xmap.override_redirect) {
          return true;
        }
      }
      const double left = deadline - bench::WallMs();
      if (left <= 0) {
        return false;
      }
      pollfd fd = {ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(std::min(left, 100.0)));
    }
  }

 private:
  Display* display_;
};

enum class Ending { kExitsOnMap, kTerminate };

// Returns: milliseconds from spawning `argv` to its window being mapped, or
// a negative number when it failed. The child is ended afterwards.
double TimeToMap(MapWatcher& watcher,
                 const std::vector<std::string>& argv,
                 const Environment& environment,
                 Ending ending) {
  watcher.Drain();
  std::string error;
  Process::Options options;
  options.argv = argv;
  options.environment = environment;
  const double start = bench::WallMs();
  std::unique_ptr<Process> process = Process::Spawn(options, &error);
  if (!process) {
    std::fprintf(stderr, "cannot start %s: %s\n", argv[0].c_str(),
                 error.c_str());
    return -1;
  }
  const bool mapped = watcher.WaitForMap(kTimeoutMs);
  const double elapsed = bench::WallMs() - start;
  const harness::ExitStatus status = ending == Ending::kExitsOnMap
                                         ? process->Wait(kTimeoutMs)
                                         : process->Terminate(kTimeoutMs);
  if (status.kind == harness::ExitStatus::Kind::kTimedOut) {
    return -1;
  }
  return mapped ? elapsed : -1;
}

void BM_StartUp(benchmark::State& state) {
  std::string error;
  std::unique_ptr<XServer> server = XServer::Start(&error);
  if (!server) {
    state.SkipWithError(("cannot start Xvfb: " + error).c_str());
    return;
  }
  std::unique_ptr<harness::TempDir> home = harness::TempDir::Create(&error);
  if (!home) {
    state.SkipWithError(error.c_str());
    return;
  }
  Environment environment = Environment::Inherit();
  server->ApplyTo(&environment);
  environment.Set("HOME", home->path())
      .Set("NO_AT_BRIDGE", "1")
      .Unset("FLUTTER_STANDIN_DRIVER");
  MapWatcher watcher(server->display());
  if (!watcher.ok()) {
    state.SkipWithError("cannot open the display");
    return;
  }

  // The bare window runs twice a turn, first and last, and each run counts
  // against the other too: the A/A control says what a ratio of two equal
  // programs looks like on this machine now. Between them the bare
  // application and the shipped executable run, each beside the other and
  // beside a bare window.
  std::vector<double> bare_ms;
  std::vector<double> application_ms;
  std::vector<double> shipped_ms;
  std::vector<double> control_ms;
  for (auto _ : state) {
    const double bare =
        TimeToMap(watcher, {BARE_GTK_WINDOW}, environment, Ending::kExitsOnMap);
    const double application = TimeToMap(watcher, {BARE_GTK_APPLICATION},
                                          environment, Ending::kExitsOnMap);
    const double shipped = TimeToMap(watcher, {TESSALOOM_EXECUTABLE},
                                     environment, Ending::kTerminate);
    const double control =
        TimeToMap(watcher, {BARE_GTK_WINDOW}, environment, Ending::kExitsOnMap);
    if (bare < 0 || application < 0 || shipped < 0 || control < 0) {
      state.SkipWithError("a window was never mapped");
      return;
    }
    bare_ms.push_back(bare);
    application_ms.push_back(application);
    shipped_ms.push_back(shipped);
    control_ms.push_back(control);
  }
  const auto mean = [](const std::vector<double>& times) {
    double total = 0;
    for (double time : times) {
      total += time;
    }
    return total / static_cast<double>(times.size());
  };
  const double bare = mean(bare_ms);
  const double application = mean(application_ms);
  const double shipped = mean(shipped_ms);
  const double control = mean(control_ms);
  const std::string turns =
      ", mean of " + std::to_string(shipped_ms.size()) + " turns each";
  bench::ReportFigure(
      "start-up to the first frame, tessaloom / bare GTK window",
      shipped / bare,
      "tessaloom " + bench::Ms(shipped) + ", bare GTK window " +
          bench::Ms(bare) + turns);
  bench::ReportFigure(
      "start-up to the first frame, tessaloom / bare GtkApplication window",
      shipped / application,
      "tessaloom " + bench::Ms(shipped) + ", bare GtkApplication window " +
          bench::Ms(application) + turns);
  bench::ReportFigure(
      "start-up to the first frame, bare GtkApplication window / bare GTK "
      "window",
      application / bare,
      "bare GtkApplication window " + bench::Ms(application) +
          ", bare GTK window " + bench::Ms(bare) + turns);
  bench::ReportFigure(
      "start-up to the first frame, bare GTK window after / before "
      "(A/A control)",
      control / bare,
      "after " + bench::Ms(control) + ", before " + bench::Ms(bare) + turns);
}

BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond)->Iterations(25);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::PrintFigures();
  return 0;
}
