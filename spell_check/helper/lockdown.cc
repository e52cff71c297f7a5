// Locking a spelling helper down: no descriptor but its channel, no new
// privileges, and a seccomp filter over what is left.

#include "spell_check/helper/lockdown.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace spelling_helper {
namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
#error "No seccomp filter for this architecture"
#endif

constexpr unsigned kSyscallNr = offsetof(struct seccomp_data, nr);
constexpr unsigned kSyscallArch = offsetof(struct seccomp_data, arch);
// The low 32 bits of the first argument (little-endian).
constexpr unsigned kFirstArgLow = offsetof(struct seccomp_data, args[0]);
constexpr unsigned kFirstArgHigh = offsetof(struct seccomp_data, args[0]) + 4;

sock_filter Statement(uint16_t code, uint32_t k) {
  return BPF_STMT(code, k);
}

sock_filter Jump(uint16_t code, uint32_t k, uint8_t if_true, uint8_t if_false) {
  return BPF_JUMP(code, k, if_true, if_false);
}

// System calls allowed with any arguments.
constexpr int kAllowed[] = {
    // Memory.
    __NR_brk,
    __NR_mmap,
    __NR_munmap,
    __NR_mremap,
    __NR_madvise,
    __NR_mprotect,
    // Futexes, which the C++ runtime's locks may use.
    __NR_futex,
    // Clocks: Hunspell's time limits read the processor time.
    __NR_clock_gettime,
    __NR_clock_getres,
    __NR_gettimeofday,
    // Exit.
    __NR_exit,
    __NR_exit_group,
};

// System calls allowed on the channel alone.
constexpr int kChannelOnly[] = {__NR_read, __NR_write};

std::vector<sock_filter> BuildFilter() {
  std::vector<sock_filter> filter;
  // A system call of another architecture's table ends the process.
  filter.push_back(Statement(BPF_LD | BPF_W | BPF_ABS, kSyscallArch));
  filter.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0));
  filter.push_back(Statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
  filter.push_back(Statement(BPF_LD | BPF_W | BPF_ABS, kSyscallNr));
  for (int nr : kAllowed) {
    filter.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 1));
    filter.push_back(Statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  }
  for (int nr : kChannelOnly) {
    // nr matches: load the descriptor, allow it only when it is the
    // channel, and end the process otherwise.
    filter.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 6));
    filter.push_back(Statement(BPF_LD | BPF_W | BPF_ABS, kFirstArgHigh));
    filter.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 3));
    filter.push_back(Statement(BPF_LD | BPF_W | BPF_ABS, kFirstArgLow));
    filter.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, kChannelFd, 0, 1));
    filter.push_back(Statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    filter.push_back(Statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
  }
  filter.push_back(Statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
  return filter;
}

}  // namespace

void DieWithParent() {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
}

bool LimitAddressSpace() {
  const rlimit limit{kAddressSpaceBytes, kAddressSpaceBytes};
  return setrlimit(RLIMIT_AS, &limit) == 0;
}

bool LockDown() {
  // Every descriptor above the channel: the dictionary files, and the
  // standard output and error streams, which lead to /dev/null.
  if (syscall(SYS_close_range, kChannelFd + 1, ~0U, 0) != 0) {
    for (int fd = kChannelFd + 1; fd < 1024; ++fd) {
      close(fd);
    }
  }
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    return false;
  }
  if (!kFullLockdown) {
    return true;
  }
  std::vector<sock_filter> filter = BuildFilter();
  const sock_fprog program{static_cast<unsigned short>(filter.size()),
                           filter.data()};
  return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

}  // namespace spelling_helper
