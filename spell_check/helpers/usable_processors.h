// How many processors this process may keep busy at once, and so how many
// helpers one dictionary pair may have at work side by side. The machine's
// count is no guide: under taskset, a cpuset or a cgroup quota (containers,
// systemd slices, sandboxed desktop applications) the process may run on
// far fewer, and helpers beyond that only compete for the same processor
// and for memory. The readers take where to look, so that tests can hand
// them files of their own; the decision is a pure function of what they
// read. Any thread may call these; the readers read small files and do not
// block otherwise.
#ifndef SPELL_CHECK_USABLE_PROCESSORS_H_
#define SPELL_CHECK_USABLE_PROCESSORS_H_

#include <string>
#include <string_view>

namespace spell_check {

// What limits the processors this process may use. 0: no limit known.
struct ProcessorLimits {
  // Processors in the calling thread's affinity mask.
  int affinity = 0;
  // The cgroup v2 quota, in processors, rounded up.
  int quota = 0;
};

// Returns: the processors the limits leave, the smaller of the two, but at
// most `most` and at least 1.
int UsableProcessors(const ProcessorLimits& limits, int most);

// Returns: the processors a cgroup v2 cpu.max file allows (its quota over
// its period, rounded up), or 0 when it sets no quota ("max") or cannot be
// read as one.
int CpuMaxProcessors(std::string_view cpu_max);

// Returns: the processors in the calling thread's affinity mask, or 0 when
// it cannot be read.
int AffinityProcessors();

// The smallest quota on the way from this process's cgroup (from
// <root>/proc/self/cgroup) up to the root of the cgroup v2 hierarchy at
// <root>/sys/fs/cgroup: a parent's quota bounds its children too.
// `root` is "" for the machine's own files.
// Returns: that quota in processors, or 0 when none is set or none can be
// read (no cgroup v2, or no controller enabled).
int CgroupQuotaProcessors(const std::string& root);

// Both limits of this process, read where the machine keeps them.
ProcessorLimits ProcessLimits(const std::string& root = "");

}  // namespace spell_check

#endif  // SPELL_CHECK_USABLE_PROCESSORS_H_
