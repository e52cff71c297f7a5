// The figures a benchmark run reports: each a ratio of two costs measured
// side by side in the same run, taking turns, so that both see the same
// machine load. Benchmarks add their figures as they finish; the program
// prints them all, one line each, after the last benchmark.
#ifndef BENCH_FIGURES_H_
#define BENCH_FIGURES_H_

#include <string>
#include <vector>

namespace bench {

// `name` says what is compared with what; `detail` gives the two measured
// costs (or anything else a reader needs to judge the ratio).
void ReportFigure(const std::string& name,
                  double ratio,
                  const std::string& detail);

// Prints "figure: <name>: <ratio> (<detail>)" for every figure, in the order
// they were reported.
void PrintFigures();

// Milliseconds of processor time used by this thread, by the whole process
// (every thread of it, children not included), and of wall time.
double ThreadCpuMs();
double ProcessCpuMs();
double WallMs();

// "12.3 ms" style text.
std::string Ms(double ms);

// The processors this process may run on, in order.
std::vector<int> AllowedCpus();

// For a profile of what a benchmark times and nothing else: run under
//   perf record -D -1 --control=fifo:CTL,ACK ...
// with TESSALOOM_PERF_CONTROL=CTL,ACK in the environment, a benchmark that
// opens a window around its timed work has perf record that alone (every
// thread and child process). Without the variable a window does nothing.
class PerfWindow {
 public:
  PerfWindow();
  ~PerfWindow();
  PerfWindow(const PerfWindow&) = delete;
  PerfWindow& operator=(const PerfWindow&) = delete;
};

}  // namespace bench

#endif  // BENCH_FIGURES_H_
