// Start-up of the shipped executable, from exec to its first frame, against
// a bare GTK 3 program (bare_gtk_window) that opens a window of the same size
// and exits once it is mapped. Both run on one private Xvfb, taking turns in
// every iteration. The shell shows its window on the Flutter view's first
// frame, so for both programs the clock stops when the X server reports
// their top-level window mapped; the shipped executable is then closed.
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

  // The bare window runs twice a turn, before and after the shipped
  // executable, and each run counts against the other too: the A/A control
  // says what a ratio of two equal programs looks like on this machine now.
  std::vector<double> shipped_ms;
  std::vector<double> bare_ms;
  std::vector<double> control_ms;
  for (auto _ : state) {
    const double bare =
        TimeToMap(watcher, {BARE_GTK_WINDOW}, environment, Ending::kExitsOnMap);
    const double shipped = TimeToMap(watcher, {TESSALOOM_EXECUTABLE},
                                     environment, Ending::kTerminate);
    const double control =
        TimeToMap(watcher, {BARE_GTK_WINDOW}, environment, Ending::kExitsOnMap);
    if (bare < 0 || shipped < 0 || control < 0) {
      state.SkipWithError("a window was never mapped");
      return;
    }
    bare_ms.push_back(bare);
    shipped_ms.push_back(shipped);
    control_ms.push_back(control);
  }
  double shipped_total = 0;
  double bare_total = 0;
  double control_total = 0;
  for (size_t i = 0; i < shipped_ms.size(); ++i) {
    shipped_total += shipped_ms[i];
    bare_total += bare_ms[i];
    control_total += control_ms[i];
  }
  const auto n = static_cast<double>(shipped_ms.size());
  bench::ReportFigure(
      "start-up to the first frame, tessaloom / bare GTK window",
      shipped_total / bare_total,
      "tessaloom " + bench::Ms(shipped_total / n) + ", bare GTK window " +
          bench::Ms(bare_total / n) + ", mean of " +
          std::to_string(shipped_ms.size()) + " turns each");
  bench::ReportFigure(
      "start-up to the first frame, bare GTK window after / before "
      "(A/A control)",
      control_total / bare_total,
      "after " + bench::Ms(control_total / n) + ", before " +
          bench::Ms(bare_total / n) + ", mean of " +
          std::to_string(control_ms.size()) + " turns each");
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
