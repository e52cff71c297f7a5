// Locking a spelling helper down: its hygiene, the confinement of the load,
// and the stricter confinement of the answers.
//
// Why each layer, and what is left when the kernel lacks one:
// - The load's seccomp filter is the layer every kernel of ours has: the
//   only files the helper can open are the two paths of kLoadPaths, and a
//   pointer to either string in the program's read-only data (the filter
//   compares the address, not the string; the filter also forbids
//   mprotect and fixed mappings, so the strings cannot be rewritten in
//   place). Everything that reaches outside the process is gone: sockets,
//   processes, threads, exec, ioctl, ptrace, signals, writes but to the
//   channel.
// - Landlock, where the kernel has it (ABI 1 and up), makes the kernel
//   itself refuse to open any file but the pair, whatever path reaches it.
//   Without it, code that took over the helper and mapped a page of its own
//   over the strings (unmapping them first, as nothing forbids munmap) could
//   open any file the user can read, read-only; it could still send it
//   nowhere but to the service, which takes it for a malformed answer.
// - After the load the second filter leaves no open at all.

#include "spell_check/spelling_helper/lockdown.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <sys/mman.h>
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

// Landlock's access rights, by the ABI that brought them; the headers of
// older systems lack the later ones.
constexpr uint64_t kFsRightsAbi1 = (uint64_t{1} << 13) - 1;
constexpr uint64_t kFsRefer = uint64_t{1} << 13;     // ABI 2
constexpr uint64_t kFsTruncate = uint64_t{1} << 14;  // ABI 3
constexpr uint64_t kFsIoctlDev = uint64_t{1} << 15;  // ABI 5
constexpr uint64_t kNetBindTcp = 1;                  // ABI 4
constexpr uint64_t kNetConnectTcp = 2;
constexpr uint64_t kScopeAbstractUnixSocket = 1;  // ABI 6
constexpr uint64_t kScopeSignal = 2;
constexpr uint64_t kFsReadFile = LANDLOCK_ACCESS_FS_READ_FILE;

// landlock_ruleset_attr as ABI 6 has it; older kernels take a prefix.
struct RulesetAttr {
  uint64_t handled_access_fs;
  uint64_t handled_access_net;
  uint64_t scoped;
};

// A small assembler for classic BPF with forward labels.
class Filter {
 public:
  int NewLabel() {
    labels_.push_back(-1);
    return static_cast<int>(labels_.size() - 1);
  }
  void Bind(int label) { labels_[label] = static_cast<int>(code_.size()); }

  void Load(uint32_t offset) {
    code_.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset));
  }
  void LoadArgLow(int arg) { Load(offsetof(seccomp_data, args) + 8 * arg); }
  void LoadArgHigh(int arg) {
    Load(offsetof(seccomp_data, args) + 8 * arg + 4);
  }
  void Return(uint32_t action) {
    code_.push_back(BPF_STMT(BPF_RET | BPF_K, action));
  }
  // Jumps to `if_true` when the accumulator compares true with `k` (JEQ:
  // equals, JSET: shares a bit), else to `if_false`; kNext falls through.
  // Not for BPF_JA: see Goto.
  static constexpr int kNext = -1;
  void Jump(uint16_t op, uint32_t k, int if_true, int if_false) {
    fixups_.push_back({code_.size(), if_true, if_false});
    code_.push_back(BPF_JUMP(BPF_JMP | op | BPF_K, k, 0, 0));
  }
  // Jumps to `label` unconditionally.
  void Goto(int label) {
    fixups_.push_back({code_.size(), label, label});
    code_.push_back(BPF_STMT(BPF_JMP | BPF_JA, 0));
  }
  // Jumps to `if_differs` unless argument `arg` equals `value`.
  void ExpectArg(int arg, uint64_t value, int if_differs) {
    LoadArgHigh(arg);
    Jump(BPF_JEQ, static_cast<uint32_t>(value >> 32), kNext, if_differs);
    LoadArgLow(arg);
    Jump(BPF_JEQ, static_cast<uint32_t>(value), kNext, if_differs);
  }
  // The same for an argument of type int, of which only the low half is
  // defined.
  void ExpectIntArg(int arg, int value, int if_differs) {
    LoadArgLow(arg);
    Jump(BPF_JEQ, static_cast<uint32_t>(value), kNext, if_differs);
  }
  // Jumps to `if_set` when argument `arg` has any of the low `bits`.
  void RejectArgBits(int arg, uint32_t bits, int if_set) {
    LoadArgLow(arg);
    Jump(BPF_JSET, bits, if_set, kNext);
  }

  // Returns: false when a jump is too far for BPF.
  bool Finish(std::vector<sock_filter>* out) {
    for (const Fixup& fixup : fixups_) {
      for (int side = 0; side < 2; ++side) {
        const int label = side == 0 ? fixup.if_true : fixup.if_false;
        const int target =
            label == kNext ? static_cast<int>(fixup.at) + 1 : labels_[label];
        const int offset = target - static_cast<int>(fixup.at) - 1;
        if (code_[fixup.at].code == (BPF_JMP | BPF_JA)) {
          // An unconditional jump takes its offset in k.
          if (offset < 0) {
            return false;
          }
          code_[fixup.at].k = static_cast<uint32_t>(offset);
          break;
        }
        if (offset < 0 || offset > 255) {
          return false;
        }
        (side == 0 ? code_[fixup.at].jt : code_[fixup.at].jf) =
            static_cast<uint8_t>(offset);
      }
    }
    *out = std::move(code_);
    return true;
  }

 private:
  struct Fixup {
    size_t at;
    int if_true;
    int if_false;
  };
  std::vector<sock_filter> code_;
  std::vector<int> labels_;
  std::vector<Fixup> fixups_;
};

// Both filters begin alike: a system call of another architecture's table
// ends the process, and calls allowed with any arguments go through.
void BeginFilter(Filter* f,
                 const std::vector<int>& allowed,
                 int allow,
                 int kill) {
  f->Load(offsetof(seccomp_data, arch));
  f->Jump(BPF_JEQ, kArch, Filter::kNext, kill);
  f->Load(offsetof(seccomp_data, nr));
  for (int nr : allowed) {
    f->Jump(BPF_JEQ, static_cast<uint32_t>(nr), allow, Filter::kNext);
  }
}

// Calls allowed on the channel alone; `otherwise` for any other descriptor.
void ChannelOnly(Filter* f,
                 const std::vector<int>& calls,
                 int allow,
                 int otherwise) {
  for (int nr : calls) {
    const int next = f->NewLabel();
    f->Load(offsetof(seccomp_data, nr));
    f->Jump(BPF_JEQ, static_cast<uint32_t>(nr), Filter::kNext, next);
    f->ExpectIntArg(0, kChannelFd, otherwise);
    f->Goto(allow);
    f->Bind(next);
  }
}

bool Install(Filter* f) {
  std::vector<sock_filter> code;
  if (!f->Finish(&code)) {
    return false;
  }
  const sock_fprog program{static_cast<unsigned short>(code.size()),
                           code.data()};
  return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// While Hunspell loads: memory without new code, reading, the two opens,
// writing to the channel (other writes, which Hunspell makes with its
// warnings to standard error, fail with EBADF), clocks, futexes and exit.
bool InstallLoadFilter() {
  Filter f;
  const int allow = f.NewLabel();
  const int kill = f.NewLabel();
  const int bad_descriptor = f.NewLabel();
  BeginFilter(&f,
              {
                  __NR_read,
                  __NR_pread64,
                  __NR_lseek,
                  __NR_fstat,
                  __NR_close,
                  __NR_close_range,
                  __NR_brk,
                  __NR_munmap,
                  __NR_madvise,
                  __NR_futex,
                  __NR_clock_gettime,
                  __NR_clock_getres,
                  __NR_gettimeofday,
                  __NR_exit,
                  __NR_exit_group,
              },
              allow, kill);
  ChannelOnly(&f, {__NR_write}, allow, bad_descriptor);

  // openat(AT_FDCWD, kAffixPath or kDictionaryPath, read-only).
  int next = f.NewLabel();
  f.Load(offsetof(seccomp_data, nr));
  f.Jump(BPF_JEQ, __NR_openat, Filter::kNext, next);
  f.ExpectIntArg(0, AT_FDCWD, kill);
  f.RejectArgBits(
      2,
      ~static_cast<uint32_t>(O_CLOEXEC | O_LARGEFILE | O_NOCTTY | O_NONBLOCK),
      kill);
  const int not_affix = f.NewLabel();
  f.ExpectArg(1, reinterpret_cast<uintptr_t>(kAffixPath), not_affix);
  f.Goto(allow);
  f.Bind(not_affix);
  f.ExpectArg(1, reinterpret_cast<uintptr_t>(kDictionaryPath), kill);
  f.Goto(allow);
  f.Bind(next);

  // fstat() as glibc makes it: newfstatat(fd, "", buf, AT_EMPTY_PATH).
  next = f.NewLabel();
  f.Load(offsetof(seccomp_data, nr));
  f.Jump(BPF_JEQ, __NR_newfstatat, Filter::kNext, next);
  f.ExpectIntArg(3, AT_EMPTY_PATH, kill);
  f.Goto(allow);
  f.Bind(next);

  // mmap without code or a fixed address; mremap without a fixed address.
  next = f.NewLabel();
  f.Load(offsetof(seccomp_data, nr));
  f.Jump(BPF_JEQ, __NR_mmap, Filter::kNext, next);
  f.RejectArgBits(2, PROT_EXEC, kill);
  f.RejectArgBits(3, MAP_FIXED | MAP_FIXED_NOREPLACE, kill);
  f.Goto(allow);
  f.Bind(next);
  next = f.NewLabel();
  f.Load(offsetof(seccomp_data, nr));
  f.Jump(BPF_JEQ, __NR_mremap, Filter::kNext, next);
  f.RejectArgBits(3, MREMAP_FIXED | MREMAP_DONTUNMAP, kill);
  f.Goto(allow);
  f.Bind(next);

  // The second filter, stacked on this one once the pair is loaded (a
  // filter can only take more away).
  next = f.NewLabel();
  f.Load(offsetof(seccomp_data, nr));
  f.Jump(BPF_JEQ, __NR_seccomp, Filter::kNext, next);
  f.ExpectIntArg(0, SECCOMP_SET_MODE_FILTER, kill);
  f.ExpectIntArg(1, 0, kill);
  f.Goto(allow);
  f.Bind(next);

  f.Goto(kill);
  f.Bind(allow);
  f.Return(SECCOMP_RET_ALLOW);
  f.Bind(bad_descriptor);
  f.Return(SECCOMP_RET_ERRNO | EBADF);
  f.Bind(kill);
  f.Return(SECCOMP_RET_KILL_PROCESS);
  return Install(&f);
}

// Once loaded: the channel, memory, futexes, clocks and exit.
bool InstallAnswerFilter() {
  Filter f;
  const int allow = f.NewLabel();
  const int kill = f.NewLabel();
  BeginFilter(&f,
              {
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
              },
              allow, kill);
  ChannelOnly(&f, {__NR_read, __NR_write}, allow, kill);
  f.Goto(kill);
  f.Bind(allow);
  f.Return(SECCOMP_RET_ALLOW);
  f.Bind(kill);
  f.Return(SECCOMP_RET_KILL_PROCESS);
  return Install(&f);
}

// Lets the helper read the two files of its pair and nothing else, and
// signal no process outside itself. Returns: false on failure.
bool RestrictToPair(int abi) {
  RulesetAttr attr{kFsRightsAbi1, 0, 0};
  size_t size = sizeof(attr.handled_access_fs);
  if (abi >= 2) {
    attr.handled_access_fs |= kFsRefer;
  }
  if (abi >= 3) {
    attr.handled_access_fs |= kFsTruncate;
  }
  if (abi >= 4) {
    attr.handled_access_net = kNetBindTcp | kNetConnectTcp;
    size = offsetof(RulesetAttr, scoped);
  }
  if (abi >= 5) {
    attr.handled_access_fs |= kFsIoctlDev;
  }
  if (abi >= 6) {
    attr.scoped = kScopeAbstractUnixSocket | kScopeSignal;
    size = sizeof(attr);
  }
  const int ruleset =
      static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, size, 0));
  if (ruleset < 0) {
    return false;
  }
  bool ok = true;
  for (int fd : {kAffixFd, kDictionaryFd}) {
    landlock_path_beneath_attr rule{};
    rule.allowed_access = kFsReadFile;
    rule.parent_fd = fd;
    // A file on the kernel's own internal mounts (the empty stand-in for a
    // missing file) takes no rule and needs none.
    if (syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH,
                &rule, 0) != 0 &&
        errno != EBADFD) {
      ok = false;
    }
  }
  ok = ok && syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
  close(ruleset);
  return ok;
}

}  // namespace

bool DieWithParent() {
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
    return false;
  }
  // If the service ended before the signal was set, none will come; but its
  // end of the channel closed when it ended, before its children were
  // handed on, so the channel tells.
  pollfd channel{kChannelFd, POLLIN, 0};
  const int ready = poll(&channel, 1, 0);
  return ready == 0 ||
         (ready > 0 && (channel.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0);
}

bool PrepareProcess() {
  // Everything but the channel and the pair: standard output and error too,
  // so that Hunspell's warnings go nowhere.
  close(1);
  close(2);
  if (syscall(SYS_close_range, kDictionaryFd + 1, ~0U, 0) != 0) {
    for (int fd = kDictionaryFd + 1; fd < 1024; ++fd) {
      close(fd);
    }
  }
  // A file the service could not open is read as an empty one, which is
  // what Hunspell makes of a missing file too.
  for (int fd : {kAffixFd, kDictionaryFd}) {
    if (fcntl(fd, F_GETFD) != -1) {
      continue;
    }
    const int empty = static_cast<int>(syscall(SYS_memfd_create, "empty", 0));
    if (empty < 0 || (empty != fd && dup2(empty, fd) != fd)) {
      return false;
    }
    if (empty != fd) {
      close(empty);
    }
  }
  const rlimit no_core{0, 0};
  const rlimit no_file_size{0, 0};
  const rlimit descriptors{kMaxDescriptors, kMaxDescriptors};
  if (setsid() < 0 || chdir("/") != 0 ||
      prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0 ||
      setrlimit(RLIMIT_CORE, &no_core) != 0 ||
      setrlimit(RLIMIT_FSIZE, &no_file_size) != 0 ||
      setrlimit(RLIMIT_NOFILE, &descriptors) != 0) {
    return false;
  }
  if (kFullLockdown) {
    const rlimit address_space{kAddressSpaceBytes, kAddressSpaceBytes};
    if (setrlimit(RLIMIT_AS, &address_space) != 0) {
      return false;
    }
  }
  return true;
}

int LandlockAbi() {
  if (!kFullLockdown) {
    return 0;
  }
  const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0,
                           LANDLOCK_CREATE_RULESET_VERSION);
  return abi > 0 ? static_cast<int>(abi) : 0;
}

bool ConfineLoad() {
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    return false;
  }
  if (!kFullLockdown) {
    return true;
  }
  const int abi = LandlockAbi();
  if (abi >= 1 && !RestrictToPair(abi)) {
    return false;
  }
  return InstallLoadFilter();
}

bool RestrictFilesToPair() {
  const int abi = LandlockAbi();
  return abi >= 1 && RestrictToPair(abi);
}

bool LockDown() {
  if (syscall(SYS_close_range, kChannelFd + 1, ~0U, 0) != 0) {
    for (int fd = kChannelFd + 1; fd < static_cast<int>(kMaxDescriptors);
         ++fd) {
      close(fd);
    }
  }
  if (!kFullLockdown) {
    return true;
  }
  return InstallAnswerFilter();
}

}  // namespace spelling_helper
