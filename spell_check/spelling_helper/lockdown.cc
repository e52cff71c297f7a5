// Locking a spelling helper down: its hygiene, the confinement of the load,
// and the stricter confinement of the answers.
//
// Why each layer, and what is left when the kernel lacks one:
// - The load's seccomp filter is the layer every kernel of ours has: the
//   only files the helper can open are the two paths kAffixPath and
//   kDictionaryPath, by a pointer to either string in the program's
//   read-only data. The filter compares the address, not the string, so it
//   also keeps the pages of the strings as they are: no mprotect, no fixed
//   mapping, and no munmap, mremap or madvise that reaches them, so that no
//   page of the process's own can take their place. Everything that reaches
//   outside the process is gone: sockets, processes, threads, exec, ioctl,
//   ptrace, signals, stat of a path, writes but to the channel. It holds on
//   a kernel without Landlock too.
// - Landlock, where the kernel has it (ABI 1 and up), makes the kernel
//   itself refuse to open any file but the pair, whatever path reaches it.
// - After the load the second filter leaves no open at all.
// Both filters are built by libseccomp from one table of rules (kRules),
// which also checks the architecture of every call.

#include "spell_check/spelling_helper/lockdown.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace spelling_helper {
namespace {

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

// Which filter a rule belongs to: the load's, or the answers', which is
// stacked on the load's (a call passes only if both let it).
constexpr uint8_t kLoadStage = 1;
constexpr uint8_t kAnswerStage = 2;

// What a call's argument is compared with: a number, or an address that is
// known once the program runs.
enum class Value : uint8_t {
  kNumber,
  // The addresses of kAffixPath and kDictionaryPath.
  kAffixPath,
  kDictionaryPath,
  // The first address past the pages that hold both paths. Rules that
  // compare with it are for the usual layout, where the kernel puts new
  // mappings above the program.
  kAbovePaths,
  // kAddressSpaceBytes below the first of those pages: a range that starts
  // there or lower and is no larger than the whole address space ends
  // below them. Rules that compare with it are for the legacy layout
  // (setarch -L, vm.legacy_va_layout, or an unlimited stack on some
  // architectures), where new mappings go below the program;
  // where the program lies too low for it, nothing may be unmapped.
  kFarBelowPaths,
};

enum class Test : uint8_t {
  kNone,
  // Equal, all 64 bits.
  kIs,
  // Not equal, all 64 bits.
  kIsNot,
  // The low 32 bits equal: an argument of type int, of which only the low
  // half is defined.
  kIsInt,
  // None of the bits of the value set in the low 32 bits (int flags).
  kHasNoneOf,
  // Unsigned comparisons, all 64 bits.
  kAtLeast,
  kAtMost,
};

struct ArgCheck {
  Test test = Test::kNone;
  uint8_t arg = 0;
  Value value = Value::kNumber;
  uint64_t number = 0;
};

constexpr ArgCheck Is(uint8_t arg, uint64_t number) {
  return {Test::kIs, arg, Value::kNumber, number};
}
constexpr ArgCheck IsNot(uint8_t arg, uint64_t number) {
  return {Test::kIsNot, arg, Value::kNumber, number};
}
constexpr ArgCheck IsInt(uint8_t arg, int number) {
  return {Test::kIsInt, arg, Value::kNumber, static_cast<uint32_t>(number)};
}
constexpr ArgCheck IsAddress(uint8_t arg, Value address) {
  return {Test::kIs, arg, address, 0};
}
constexpr ArgCheck HasNoneOf(uint8_t arg, uint32_t bits) {
  return {Test::kHasNoneOf, arg, Value::kNumber, bits};
}
constexpr ArgCheck AtLeast(uint8_t arg, Value address) {
  return {Test::kAtLeast, arg, address, 0};
}
constexpr ArgCheck AtMost(uint8_t arg, Value address) {
  return {Test::kAtMost, arg, address, 0};
}
constexpr ArgCheck AtMost(uint8_t arg, uint64_t number) {
  return {Test::kAtMost, arg, Value::kNumber, number};
}

enum class Action : uint8_t { kAllow, kFailWithBadDescriptor };

// A call that a stage lets through when all of `checks` hold; a call with
// no rule that holds ends the helper with SIGSYS. Several rules for one call
// are alternatives.
struct Rule {
  uint8_t stages;
  int call;
  Action action = Action::kAllow;
  ArgCheck checks[3] = {};
};

constexpr uint8_t kBothStages = kLoadStage | kAnswerStage;
// The flags Hunspell's opens may carry: read-only, as the access mode is 0.
constexpr uint32_t kOpenFlags = O_CLOEXEC | O_LARGEFILE | O_NOCTTY | O_NONBLOCK;
// A range (address, length) that cannot reach the pages of the paths
// starts above them, or far enough below them for any length the address
// space allows. Only one of the two is in a filter, the one for the side
// where the process's mappings are: libseccomp 2.5.4 builds a wrong
// program from two range rules on one argument of one call (it lets
// through ranges that neither allows).
constexpr ArgCheck kStartsAbovePaths = AtLeast(0, Value::kAbovePaths);
constexpr ArgCheck kStartsFarBelowPaths = AtMost(0, Value::kFarBelowPaths);
constexpr ArgCheck kNoLargerThanAddressSpace =
    AtMost(1, uint64_t{kAddressSpaceBytes});
constexpr ArgCheck kNotMovedToAnAddress =
    HasNoneOf(3, MREMAP_FIXED | MREMAP_DONTUNMAP);

// Every call either stage allows, and its argument checks.
//
// While Hunspell loads: reading, the two opens, memory without new code,
// writing to the channel (other writes, which Hunspell makes with its
// warnings to standard error, fail with EBADF), clocks, futexes, exit, and
// stacking the answers' filter. Once loaded: reading and writing the
// channel, memory, futexes, clocks and exit.
//
// The open rule compares the path's address, which is all a filter sees, so
// the pages that hold the two paths must stay as they are: no call may
// unmap, move or advise on them (mprotect is not allowed at all, and mmap
// neither at a fixed address nor with code), and no page can take their
// place. stat of a path is not allowed (newfstatat with AT_EMPTY_PATH
// falls back to the path when it is not empty); fstat takes a descriptor.
constexpr Rule kRules[] = {
    // Reading the pair, and once loaded the channel alone.
    {kLoadStage, SCMP_SYS(read)},
    {kAnswerStage, SCMP_SYS(read), Action::kAllow, {Is(0, kChannelFd)}},
    {kLoadStage, SCMP_SYS(pread64)},
    {kLoadStage, SCMP_SYS(lseek)},
    {kLoadStage, SCMP_SYS(fstat)},
    {kLoadStage, SCMP_SYS(close)},
    {kLoadStage, SCMP_SYS(close_range)},
    {kLoadStage,
     SCMP_SYS(openat),
     Action::kAllow,
     {IsInt(0, AT_FDCWD), IsAddress(1, Value::kAffixPath),
      HasNoneOf(2, ~kOpenFlags)}},
    {kLoadStage,
     SCMP_SYS(openat),
     Action::kAllow,
     {IsInt(0, AT_FDCWD), IsAddress(1, Value::kDictionaryPath),
      HasNoneOf(2, ~kOpenFlags)}},

    // Writing to the channel.
    {kBothStages, SCMP_SYS(write), Action::kAllow, {Is(0, kChannelFd)}},
    {kLoadStage,
     SCMP_SYS(write),
     Action::kFailWithBadDescriptor,
     {IsNot(0, kChannelFd)}},

    // Memory.
    {kBothStages, SCMP_SYS(brk)},
    {kLoadStage,
     SCMP_SYS(mmap),
     Action::kAllow,
     {HasNoneOf(2, PROT_EXEC), HasNoneOf(3, MAP_FIXED | MAP_FIXED_NOREPLACE)}},
    {kLoadStage, SCMP_SYS(munmap), Action::kAllow, {kStartsAbovePaths}},
    {kLoadStage,
     SCMP_SYS(munmap),
     Action::kAllow,
     {kStartsFarBelowPaths, kNoLargerThanAddressSpace}},
    {kLoadStage, SCMP_SYS(madvise), Action::kAllow, {kStartsAbovePaths}},
    {kLoadStage,
     SCMP_SYS(madvise),
     Action::kAllow,
     {kStartsFarBelowPaths, kNoLargerThanAddressSpace}},
    {kLoadStage,
     SCMP_SYS(mremap),
     Action::kAllow,
     {kStartsAbovePaths, kNotMovedToAnAddress}},
    {kLoadStage,
     SCMP_SYS(mremap),
     Action::kAllow,
     {kStartsFarBelowPaths, kNoLargerThanAddressSpace, kNotMovedToAnAddress}},
    // Once loaded the load's rules still hold for these.
    {kAnswerStage, SCMP_SYS(mmap)},
    {kAnswerStage, SCMP_SYS(munmap)},
    {kAnswerStage, SCMP_SYS(madvise)},
    {kAnswerStage, SCMP_SYS(mremap)},

    // Futexes, which the C++ runtime's locks may use; clocks, which the
    // helper's flush timer reads (Hunspell's limits read the helper's own
    // clock(), which makes no call); exit.
    {kBothStages, SCMP_SYS(futex)},
    {kBothStages, SCMP_SYS(clock_gettime)},
    {kBothStages, SCMP_SYS(clock_getres)},
    {kBothStages, SCMP_SYS(gettimeofday)},
    {kBothStages, SCMP_SYS(exit)},
    {kBothStages, SCMP_SYS(exit_group)},

    // The answers' filter, stacked on the load's once the pair is loaded (a
    // filter can only take more away).
    {kLoadStage,
     SCMP_SYS(seccomp),
     Action::kAllow,
     {IsInt(0, SECCOMP_SET_MODE_FILTER), IsInt(1, 0)}},
};

// The addresses the rules compare with, in this run of the program.
struct Addresses {
  uint64_t affix_path;
  uint64_t dictionary_path;
  uint64_t above_paths;
  uint64_t far_below_paths;
  // Which rules apply: the kernel puts new mappings below the program, and
  // the program lies high enough for kFarBelowPaths.
  bool mappings_below;
  bool has_far_below_paths;
};

Addresses AddressesOfThisRun() {
  const auto page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  const auto affix = reinterpret_cast<uintptr_t>(kAffixPath);
  const auto dictionary = reinterpret_cast<uintptr_t>(kDictionaryPath);
  const uint64_t first = std::min(affix, dictionary) & ~(page - 1);
  const uint64_t last = std::max(affix + sizeof(kAffixPath),
                                 dictionary + sizeof(kDictionaryPath));
  const bool has_far_below = first >= kAddressSpaceBytes;
  // Where the kernel puts a new mapping now is where it puts them all: the
  // layout is chosen once, when the program starts.
  void* probe =
      mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  const bool mappings_below =
      probe != MAP_FAILED && reinterpret_cast<uintptr_t>(probe) < first;
  if (probe != MAP_FAILED) {
    munmap(probe, page);
  }
  return {affix,
          dictionary,
          (last + page - 1) & ~(page - 1),
          has_far_below ? first - kAddressSpaceBytes : 0,
          mappings_below,
          has_far_below};
}

uint64_t Resolve(const ArgCheck& check, const Addresses& addresses) {
  switch (check.value) {
    case Value::kNumber:
      return check.number;
    case Value::kAffixPath:
      return addresses.affix_path;
    case Value::kDictionaryPath:
      return addresses.dictionary_path;
    case Value::kAbovePaths:
      return addresses.above_paths;
    case Value::kFarBelowPaths:
      return addresses.far_below_paths;
  }
  return 0;
}

scmp_arg_cmp Compare(const ArgCheck& check, const Addresses& addresses) {
  const uint64_t value = Resolve(check, addresses);
  scmp_arg_cmp compare{};
  compare.arg = check.arg;
  switch (check.test) {
    case Test::kNone:
    case Test::kIs:
      compare.op = SCMP_CMP_EQ;
      compare.datum_a = value;
      break;
    case Test::kIsNot:
      compare.op = SCMP_CMP_NE;
      compare.datum_a = value;
      break;
    case Test::kIsInt:
      compare.op = SCMP_CMP_MASKED_EQ;
      compare.datum_a = 0xFFFFFFFFu;
      compare.datum_b = value;
      break;
    case Test::kHasNoneOf:
      compare.op = SCMP_CMP_MASKED_EQ;
      compare.datum_a = value & 0xFFFFFFFFu;
      compare.datum_b = 0;
      break;
    case Test::kAtLeast:
      compare.op = SCMP_CMP_GE;
      compare.datum_a = value;
      break;
    case Test::kAtMost:
      compare.op = SCMP_CMP_LE;
      compare.datum_a = value;
      break;
  }
  return compare;
}

// The filter of `stage`, as libseccomp builds it from kRules: a call of
// another architecture's table (x32's on x86-64 too) or with no rule that
// holds ends the process. Returns: false when libseccomp fails.
bool BuildFilter(uint8_t stage, std::vector<sock_filter>* program) {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
  if (filter == nullptr) {
    return false;
  }
  // No new privileges is set already, and the helper installs the program
  // itself: libseccomp's own load would make calls the load's filter
  // forbids.
  bool ok = seccomp_attr_set(filter, SCMP_FLTATR_CTL_NNP, 0) == 0 &&
            seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH,
                             SCMP_ACT_KILL_PROCESS) == 0;
  const Addresses addresses = AddressesOfThisRun();
  for (const Rule& rule : kRules) {
    if (!ok) {
      break;
    }
    if ((rule.stages & stage) == 0) {
      continue;
    }
    scmp_arg_cmp compares[3];
    unsigned count = 0;
    bool applies = true;
    for (const ArgCheck& check : rule.checks) {
      if (check.test != Test::kNone) {
        compares[count++] = Compare(check, addresses);
      }
      applies =
          applies &&
          (check.value != Value::kAbovePaths || !addresses.mappings_below) &&
          (check.value != Value::kFarBelowPaths ||
           (addresses.mappings_below && addresses.has_far_below_paths));
    }
    if (!applies) {
      continue;
    }
    const uint32_t action =
        rule.action == Action::kAllow ? SCMP_ACT_ALLOW : SCMP_ACT_ERRNO(EBADF);
    ok = seccomp_rule_add_exact_array(filter, action, rule.call, count,
                                      compares) == 0;
  }
  // The program comes back through a pipe, which always holds one (at most
  // 4,096 instructions of 8 bytes; this one is far smaller): a memory file
  // would be a file, which the process may no longer grow.
  int ends[2] = {-1, -1};
  ok = ok && pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0;
  ok = ok && seccomp_export_bpf(filter, ends[1]) == 0;
  seccomp_release(filter);
  if (ends[1] >= 0) {
    close(ends[1]);
  }
  program->clear();
  while (ok) {
    sock_filter instructions[64];
    const ssize_t n = read(ends[0], instructions, sizeof(instructions));
    if (n == 0 || (n < 0 && errno == EAGAIN)) {
      break;
    }
    if (n < 0 || n % sizeof(sock_filter) != 0) {
      ok = false;
      break;
    }
    program->insert(program->end(), instructions,
                    instructions + n / sizeof(sock_filter));
  }
  if (ends[0] >= 0) {
    close(ends[0]);
  }
  return ok && !program->empty();
}

bool Install(std::vector<sock_filter>* program) {
  const sock_fprog fprog{static_cast<unsigned short>(program->size()),
                         program->data()};
  return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &fprog) == 0;
}

// The answers' filter, built with the load's, before the load's filter
// forbids what building it takes.
std::vector<sock_filter>& AnswerFilter() {
  static std::vector<sock_filter>* program = new std::vector<sock_filter>();
  return *program;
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

// Puts on kAffixFd, in place of the affix file, a sealed memory file that
// holds its bytes: Hunspell opens and parses it, and the suggestion keys are
// screened in it, so both see the same bytes, whatever happens to the file
// meanwhile. The file's descriptor is shared with the service and the other
// helpers of the pair, so it is read with pread, its offset left alone.
// Returns: false when it cannot be read or is larger than kMaxAffixBytes;
// else true, with `size` set to the copy's size in bytes.
bool SealAffixFile(size_t* size) {
  const int sealed = static_cast<int>(
      syscall(SYS_memfd_create, "affix", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (sealed < 0) {
    return false;
  }
  char buffer[65536];
  off_t offset = 0;
  bool ok = true;
  for (;;) {
    const ssize_t n = pread(kAffixFd, buffer, sizeof(buffer), offset);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    offset += n;
    if (static_cast<size_t>(offset) > kMaxAffixBytes) {
      ok = false;
      break;
    }
    for (ssize_t written = 0; ok && written < n;) {
      const ssize_t w =
          write(sealed, buffer + written, static_cast<size_t>(n - written));
      if (w < 0 && errno == EINTR) {
        continue;
      }
      ok = w > 0;
      written += w > 0 ? w : 0;
    }
    if (!ok) {
      break;
    }
  }
  ok = ok &&
       fcntl(sealed, F_ADD_SEALS,
             F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE) == 0 &&
       dup2(sealed, kAffixFd) == kAffixFd;
  close(sealed);
  *size = static_cast<size_t>(offset);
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
  // Before the limits: the copy is a file that grows.
  size_t affix_bytes = 0;
  if (!SealAffixFile(&affix_bytes)) {
    return false;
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
    // The copy's pages are in no address space unless mapped, and it stays
    // on kAffixFd as long as the helper lives: the limit leaves room for
    // it, so that the helper holds at most kAddressSpaceBytes in all. The
    // copy is at most kMaxAffixBytes, far less than the limit.
    static_assert(kMaxAffixBytes < kAddressSpaceBytes / 2);
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t copy = (affix_bytes + page - 1) / page * page;
    const rlimit address_space{kAddressSpaceBytes - copy,
                               kAddressSpaceBytes - copy};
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

bool ConfineLoad(Landlock landlock) {
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    return false;
  }
  if (!kFullLockdown) {
    return true;
  }
  std::vector<sock_filter> load_filter;
  if (!BuildFilter(kLoadStage, &load_filter) ||
      !BuildFilter(kAnswerStage, &AnswerFilter())) {
    return false;
  }
  const int abi =
      landlock == Landlock::kWhereTheKernelHasIt ? LandlockAbi() : 0;
  if (abi >= 1 && !RestrictToPair(abi)) {
    return false;
  }
  return Install(&load_filter);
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
  // Built by ConfineLoad, while building it was still allowed.
  return !AnswerFilter().empty() && Install(&AnswerFilter());
}

}  // namespace spelling_helper
