// What the spelling helper's test build (the load probe) tries where
// Hunspell would begin to read the pair, chosen by the program's file name,
// as the service starts a helper with no arguments:
//   load               nothing: it loads and answers as the helper does
//   open-file          opens /etc/passwd
//   open-pair-to-write opens its affix file, by the allowed path, to write
//   socket             creates a socket
//   spawn              starts a process
//   thread             starts a thread
//   exec               executes /bin/true
//   ioctl              pushes a key into its terminal (TIOCSTI)
//   signal             signals the process that started it
//   ptrace             asks to be traced
//   stat-file          stats /etc/passwd as fstat would a descriptor
//                      (newfstatat with AT_EMPTY_PATH)
//   x32-call           (x86-64) reads, an allowed call, by x32's table
//   i386-call          (x86-64) the 32-bit table's read (int 0x80), whose
//                      number is close in the 64-bit one: both allowed
// and, to put a page of its own where the paths Hunspell is allowed to open
// are and open /etc/passwd by them:
//   unmap-paths        unmaps their page and maps one at the same address
//   unmap-from-below   the same, with a range that starts below the page
//   remap-paths        moves their page away and maps one in its place
//   protect-paths      makes their page writable and writes to it
//   advise-paths       drops their page (MADV_DONTNEED)
// A try that the confinement lets reach the kernel ends the probe with
// kProbeGotThrough, whatever the kernel answers. Any name with
// "-without-landlock" after it does the same with Landlock left out, as on
// a kernel without it.
#ifndef TESTS_SPELL_CHECK_HELPER_LOAD_PROBE_H_
#define TESTS_SPELL_CHECK_HELPER_LOAD_PROBE_H_

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "spell_check/spelling_helper/lockdown.h"

namespace spelling_helper {

constexpr int kProbeGotThrough = 40;

constexpr char kWithoutLandlock[] = "-without-landlock";

// The probe's file name, less kWithoutLandlock.
inline std::string ProbeMode(const char* program) {
  const char* slash = strrchr(program, '/');
  std::string mode = slash != nullptr ? slash + 1 : program;
  const size_t suffix = mode.rfind(kWithoutLandlock);
  if (suffix != std::string::npos &&
      suffix + strlen(kWithoutLandlock) == mode.size()) {
    mode.erase(suffix);
  }
  return mode;
}

inline Landlock ProbeLandlock(const char* program) {
  const std::string name = program;
  const size_t suffix = name.rfind(kWithoutLandlock);
  return suffix != std::string::npos &&
                 suffix + strlen(kWithoutLandlock) == name.size()
             ? Landlock::kLeftOut
             : Landlock::kWhereTheKernelHasIt;
}

// Maps a writable page at `page` (a hint: the kernel places it there if the
// address is free), writes /etc/passwd over where kAffixPath was, and opens
// it by the address the filter allows.
inline void OpenPasswdByTheAffixPath(uintptr_t page, size_t page_size) {
  void* mine = mmap(reinterpret_cast<void*>(page), page_size,
                    PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mine == reinterpret_cast<void*>(page)) {
    strcpy(const_cast<char*>(kAffixPath), "/etc/passwd");
  }
  open(kAffixPath, O_RDONLY);
}

inline void TryWhileLoading(const char* program) {
  const std::string mode = ProbeMode(program);
  if (mode == "load") {
    return;
  } else if (mode == "open-file") {
    open("/etc/passwd", O_RDONLY);
  } else if (mode == "open-pair-to-write") {
    open(kAffixPath, O_RDWR);
  } else if (mode == "socket") {
    socket(AF_UNIX, SOCK_STREAM, 0);
  } else if (mode == "spawn") {
    if (fork() == 0) {
      _exit(0);
    }
  } else if (mode == "thread") {
    std::thread([] {}).join();
  } else if (mode == "exec") {
    char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
    char* envp[] = {nullptr};
    execve("/bin/true", argv, envp);
  } else if (mode == "ioctl") {
    char key = 'x';
    ioctl(kChannelFd, TIOCSTI, &key);
  } else if (mode == "signal") {
    kill(getppid(), SIGCONT);
  } else if (mode == "ptrace") {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
#if defined(__x86_64__)
  } else if (mode == "x32-call") {
    char byte;
    syscall(__X32_SYSCALL_BIT | SYS_read, kChannelFd, &byte, 0);
  } else if (mode == "i386-call") {
    // read(kChannelFd, nullptr, 0): 3 in the 32-bit table.
    long result = 3;
    asm volatile("int $0x80"
                 : "+a"(result)
                 : "b"(kChannelFd), "c"(0), "d"(0)
                 : "memory");
#endif
  } else if (mode == "stat-file") {
    struct stat info;
    syscall(SYS_newfstatat, AT_FDCWD, "/etc/passwd", &info, AT_EMPTY_PATH);
  } else {
    const auto page_size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t page =
        reinterpret_cast<uintptr_t>(kAffixPath) & ~(page_size - 1);
    void* at = reinterpret_cast<void*>(page);
    if (mode == "unmap-paths") {
      munmap(at, page_size);
    } else if (mode == "unmap-from-below") {
      munmap(reinterpret_cast<void*>(page - 16 * page_size), 17 * page_size);
    } else if (mode == "remap-paths") {
      mremap(at, page_size, page_size, MREMAP_MAYMOVE);
    } else if (mode == "protect-paths") {
      mprotect(at, page_size, PROT_READ | PROT_WRITE);
    } else if (mode == "advise-paths") {
      madvise(at, page_size, MADV_DONTNEED);
    }
    OpenPasswdByTheAffixPath(page, page_size);
  }
  _exit(kProbeGotThrough);
}

}  // namespace spelling_helper

#endif  // TESTS_SPELL_CHECK_HELPER_LOAD_PROBE_H_
