// What /proc tells about other processes: children running a program,
// processor time, privileges, whether one still runs. For the tests and
// benchmarks that watch the spelling helpers from outside.
#ifndef TOOLS_HARNESS_PROC_INFO_H_
#define TOOLS_HARNESS_PROC_INFO_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace harness {

// The children of `parent` (of any of its threads) whose program file is
// named `program_name`: a child that has not yet executed the program, or
// that is already a zombie, is not one.
std::vector<pid_t> ChildrenRunning(pid_t parent,
                                   const std::string& program_name);

// Nanoseconds that `pid` has run on a processor, or -1.
int64_t RunTimeNs(pid_t pid);

// Nanoseconds that the threads of this process named `thread_name` have
// run on a processor, those still running; 0 when there are none.
int64_t OwnThreadsRunTimeNs(const std::string& thread_name);

// Whether `pid` holds descriptor `fd` open.
bool HoldsDescriptor(pid_t pid, int fd);

// A process that still runs: it exists and is no zombie.
bool IsAlive(pid_t pid);

}  // namespace harness

#endif  // TOOLS_HARNESS_PROC_INFO_H_
