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
// A try that the confinement lets reach the kernel ends the probe with
// kProbeGotThrough, whatever the kernel answers.
#ifndef TESTS_SPELL_CHECK_HELPER_LOAD_PROBE_H_
#define TESTS_SPELL_CHECK_HELPER_LOAD_PROBE_H_

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "spell_check/spelling_helper/lockdown.h"

namespace spelling_helper {

constexpr int kProbeGotThrough = 40;

inline std::string ProbeMode(const char* program) {
  const char* slash = strrchr(program, '/');
  return slash != nullptr ? slash + 1 : program;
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
  }
  _exit(kProbeGotThrough);
}

}  // namespace spelling_helper

#endif  // TESTS_SPELL_CHECK_HELPER_LOAD_PROBE_H_
