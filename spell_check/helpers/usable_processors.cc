// The processors this process may use, from its affinity mask and its
// cgroup's quota.

#include "spell_check/helpers/usable_processors.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace spell_check {
namespace {

// Returns: the whole of a small file, or "" when it cannot be read.
std::string ReadSmallFile(const std::string& path) {
  std::ifstream file(path);
  if (!file) {
    return "";
  }
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

// Returns: the unsigned decimal number that `text` is, or -1.
int64_t ParseCount(std::string_view text) {
  if (text.empty() || text.size() > 18) {
    return -1;
  }
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return -1;
    }
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

int UsableProcessors(const ProcessorLimits& limits, int most) {
  int usable = std::max(most, 1);
  for (int limit : {limits.affinity, limits.quota}) {
    if (limit > 0) {
      usable = std::min(usable, limit);
    }
  }
  return usable;
}

int CpuMaxProcessors(std::string_view cpu_max) {
  // "$MAX $PERIOD\n", $MAX being "max" when there is no quota.
  while (!cpu_max.empty() &&
         (cpu_max.back() == '\n' || cpu_max.back() == ' ')) {
    cpu_max.remove_suffix(1);
  }
  const size_t space = cpu_max.find(' ');
  if (space == std::string_view::npos) {
    return 0;
  }
  const int64_t quota = ParseCount(cpu_max.substr(0, space));
  const int64_t period = ParseCount(cpu_max.substr(space + 1));
  if (quota <= 0 || period <= 0) {
    return 0;
  }
  const int64_t processors = (quota + period - 1) / period;
  return static_cast<int>(std::min<int64_t>(processors, 1 << 20));
}

int AffinityProcessors() {
  // The mask grows until it holds every processor the kernel knows of.
  for (size_t count = 1024; count <= (1u << 20); count *= 2) {
    cpu_set_t* set = CPU_ALLOC(count);
    if (set == nullptr) {
      return 0;
    }
    const size_t size = CPU_ALLOC_SIZE(count);
    const int result = sched_getaffinity(0, size, set);
    const int processors = result == 0 ? CPU_COUNT_S(size, set) : 0;
    const int error = errno;
    CPU_FREE(set);
    if (result == 0) {
      return processors;
    }
    if (error != EINVAL) {
      return 0;
    }
  }
  return 0;
}

int CgroupQuotaProcessors(const std::string& root) {
  // The unified hierarchy's line is "0::/path".
  std::istringstream lines(ReadSmallFile(root + "/proc/self/cgroup"));
  std::string line;
  std::string path;
  bool found = false;
  while (std::getline(lines, line)) {
    if (line.rfind("0::", 0) == 0) {
      path = line.substr(3);
      found = true;
      break;
    }
  }
  if (!found || path.empty() || path[0] != '/') {
    return 0;
  }
  int smallest = 0;
  // The machine's root cgroup has no cpu.max, but in a cgroup namespace (a
  // container) "/" is the container's own cgroup, which may have one.
  for (;;) {
    const std::string dir = root + "/sys/fs/cgroup" + (path == "/" ? "" : path);
    const int quota = CpuMaxProcessors(ReadSmallFile(dir + "/cpu.max"));
    if (quota > 0 && (smallest == 0 || quota < smallest)) {
      smallest = quota;
    }
    if (path == "/") {
      return smallest;
    }
    path.erase(std::max<size_t>(path.rfind('/'), 1));
  }
}

ProcessorLimits ProcessLimits(const std::string& root) {
  ProcessorLimits limits;
  limits.affinity = AffinityProcessors();
  limits.quota = CgroupQuotaProcessors(root);
  return limits;
}

}  // namespace spell_check
