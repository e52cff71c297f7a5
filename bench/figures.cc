/*
 * Collects benchmark figures in one process-wide list: ReportFigure adds a figure or replaces one
 * of the same name, and PrintFigures writes them out in order of first report. The clock helpers
 * turn POSIX clocks into milliseconds. PerfWindow brackets a scope with "enable" and "disable"
 * sent to perf over FIFOs that TellPerf opens once and then reuses.
 */
#include "figures.h"

#include <fcntl.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench {
namespace {

struct Figure {
  std::string name;
  double ratio;
  std::string detail;
};

// A function-local static is built on first call, so figures reported from any benchmark land in
// the same list.
std::vector<Figure>& Figures() {
  static std::vector<Figure> figures;
  return figures;
}

// Combines the two fields: 2 s and 500000 ns give 2000 + 0.5 = 2000.5 ms.
double ClockMs(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) * 1e3 +
         static_cast<double>(now.tv_nsec) / 1e6;
}

// Tells perf `command` ("enable" or "disable") through the control FIFO
// that TESSALOOM_PERF_CONTROL names, and waits for its acknowledgement.
void TellPerf(const char* command) {
  const char* control = std::getenv("TESSALOOM_PERF_CONTROL");
  if (control == nullptr) {
    return;
  }
  // The variable holds "CTL,ACK": the control path before the comma and the acknowledgement path
  // after it. Without a comma, nothing is sent.
  const char* comma = std::strchr(control, ',');
  if (comma == nullptr) {
    return;
  }
  // Kept for the whole process, so every window after the first reuses the same two descriptors.
  static int ctl_fd = -1;
  static int ack_fd = -1;
  if (ctl_fd < 0) {
    ctl_fd = open(std::string(control, comma).c_str(), O_WRONLY | O_CLOEXEC);
    ack_fd = open(comma + 1, O_RDONLY | O_CLOEXEC);
  }
  if (ctl_fd < 0 || ack_fd < 0) {
    return;
  }
  const std::string line = std::string(command) + "\n";
  if (write(ctl_fd, line.data(), line.size()) !=
      static_cast<ssize_t>(line.size())) {
    return;
  }
  // Blocks until perf writes; only the arrival of some bytes is checked, not what they say.
  char ack[8];
  if (read(ack_fd, ack, sizeof(ack)) <= 0) {
    std::fprintf(stderr, "perf did not acknowledge \"%s\"\n", command);
  }
}

}  // namespace

PerfWindow::PerfWindow() {
  TellPerf("enable");
}

PerfWindow::~PerfWindow() {
  TellPerf("disable");
}

void ReportFigure(const std::string& name,
                  double ratio,
                  const std::string& detail) {
  // Google Benchmark may run a benchmark more than once while it settles on
  // an iteration count; the last run, the longest, counts.
  for (Figure& figure : Figures()) {
    if (figure.name == name) {
      figure = {name, ratio, detail};
      return;
    }
  }
  // A new name is appended, which fixes its place in the printed order.
  Figures().push_back({name, ratio, detail});
}

void PrintFigures() {
  for (const Figure& figure : Figures()) {
    std::printf("figure: %s: %.4g (%s)\n", figure.name.c_str(), figure.ratio,
                figure.detail.c_str());
  }
  std::fflush(stdout);
}

double ThreadCpuMs() {
  return ClockMs(CLOCK_THREAD_CPUTIME_ID);
}

double ProcessCpuMs() {
  return ClockMs(CLOCK_PROCESS_CPUTIME_ID);
}

double WallMs() {
  return ClockMs(CLOCK_MONOTONIC);
}

std::string Ms(double ms) {
  char text[32];
  // 250.4 gives "250 ms", 12.3456 gives "12.35 ms", and 0.0421 gives "42.1 us".
  if (ms >= 100) {
    std::snprintf(text, sizeof(text), "%.0f ms", ms);
  } else if (ms >= 1) {
    std::snprintf(text, sizeof(text), "%.2f ms", ms);
  } else {
    std::snprintf(text, sizeof(text), "%.1f us", ms * 1e3);
  }
  return text;
}

std::vector<int> AllowedCpus() {
  cpu_set_t set;
  std::vector<int> cpus;
  // If the affinity cannot be read, the list is empty.
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    // Scans the slots in ascending order, so the list comes out sorted.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &set)) {
        cpus.push_back(cpu);
      }
    }
  }
  return cpus;
}

}  // namespace bench
