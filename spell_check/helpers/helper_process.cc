// Starting, feeding and ending one spelling helper process.

#include "spell_check/helpers/helper_process.h"

#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "spell_check/protocol/helper_protocol.h"

namespace spell_check {
namespace {

// Copies of the descriptors handed to a helper are made at or above this,
// so that no dup2() of the spawn maps a descriptor onto itself.
constexpr int kSpawnSourceFloor = 10;

// Opens `path` read-only if it is a regular file, else gives none and,
// when the open failed for a passing reason, sets `*failed_for_now`.
// O_NONBLOCK keeps a FIFO put in the file's place from blocking the open.
Descriptor OpenRegularFile(const std::string& path, bool* failed_for_now) {
  Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) {
    *failed_for_now = *failed_for_now || IsPassingError(errno);
    return fd;
  }
  struct stat info;
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    fd.Reset();
  }
  return fd;
}

// A limit on descriptors at or below the floor fails the copy with EINVAL;
// it is reported as what it is, no descriptor left.
int DupAbove(int fd) {
  if (fd < 0) {
    return -1;
  }
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, kSpawnSourceFloor);
  if (copy < 0 && errno == EINVAL) {
    errno = EMFILE;
  }
  return copy;
}

// What waitid() says of a helper's end.
HelperProcess::Ending EndingOf(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) {
    return HelperProcess::Ending::kExited;
  }
  switch (info.si_status) {
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGABRT:
    case SIGTRAP:
    case SIGSYS:
    case SIGXCPU:
    case SIGXFSZ:
      return HelperProcess::Ending::kFaulted;
    default:
      // SIGKILL and the rest come from outside the helper.
      return HelperProcess::Ending::kKilled;
  }
}

}  // namespace

bool IsPassingError(int error) {
  return error == EMFILE || error == ENFILE || error == EAGAIN ||
         error == ENOMEM;
}

// ---------------------------------------------------------------------------
// PairFiles
// ---------------------------------------------------------------------------

PairFiles PairFiles::Open(const std::string& base_path) {
  PairFiles files;
  files.affix_ = OpenRegularFile(base_path + ".aff", &files.failed_for_now_);
  files.dictionary_ =
      OpenRegularFile(base_path + ".dic", &files.failed_for_now_);
  return files;
}

// ---------------------------------------------------------------------------
// HelperProcess
// ---------------------------------------------------------------------------

namespace {

// Copies of the descriptors the helper is to be given, above those the
// spawn lays out, so that laying one out never closes another; closed when
// the spawn is over.
struct ChildDescriptors {
  Descriptor channel;
  Descriptor affix;
  Descriptor dictionary;
};

// Returns: 0, or why a copy could not be made: one missing would start the
// helper without its channel, or loading less than the pair holds.
int CopyForChild(int child_channel,
                 const PairFiles& files,
                 ChildDescriptors* copies) {
  copies->channel.Reset(DupAbove(child_channel));
  const int channel_error = errno;
  copies->affix.Reset(DupAbove(files.affix_fd()));
  const int affix_error = errno;
  copies->dictionary.Reset(DupAbove(files.dictionary_fd()));
  const int dictionary_error = errno;
  return !copies->channel.valid()                              ? channel_error
         : !copies->affix.valid() && files.affix_fd() >= 0 ? affix_error
         : !copies->dictionary.valid() && files.dictionary_fd() >= 0
             ? dictionary_error
             : 0;
}

// Lays `copy` out on `fd` in the child, or leaves `fd` closed.
void LayOut(posix_spawn_file_actions_t* actions, int copy, int fd) {
  if (copy >= 0) {
    posix_spawn_file_actions_adddup2(actions, copy, fd);
  } else {
    posix_spawn_file_actions_addclose(actions, fd);
  }
}

// Starts `program` with the descriptors of `copies` where the protocol names
// them, /dev/null as standard output and error, nothing else of the
// application's, no signal blocked or caught, and an empty environment.
// Returns: 0, or posix_spawn's error.
int SpawnWith(const std::string& program,
              const ChildDescriptors& copies,
              pid_t* pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  LayOut(&actions, copies.channel.get(), spelling_helper::kChannelFd);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  LayOut(&actions, copies.affix.get(), spelling_helper::kAffixFd);
  LayOut(&actions, copies.dictionary.get(), spelling_helper::kDictionaryFd);
  // Nothing else of the application's reaches the helper, whether or not
  // it was opened close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions,
                                           spelling_helper::kDictionaryFd + 1);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string argv0 = program;
  char* argv[] = {argv0.data(), nullptr};
  char* envp[] = {nullptr};
  const int spawned =
      posix_spawn(pid, program.c_str(), &actions, &attributes, argv, envp);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return spawned;
}

}  // namespace

std::unique_ptr<HelperProcess> HelperProcess::Spawn(const std::string& program,
                                                    const PairFiles& files,
                                                    int* error) {
  int unused_error = 0;
  if (error == nullptr) {
    error = &unused_error;
  }
  int channel[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
    *error = errno;
    return nullptr;
  }
  Descriptor ours(channel[0]);
  Descriptor theirs(channel[1]);
  pid_t pid = -1;
  {
    ChildDescriptors copies;
    const int copy_error = CopyForChild(theirs.get(), files, &copies);
    theirs.Reset();
    const int spawn_error =
        copy_error != 0 ? copy_error : SpawnWith(program, copies, &pid);
    if (spawn_error != 0) {
      *error = spawn_error;
      return nullptr;
    }
  }
  fcntl(ours.get(), F_SETFL, fcntl(ours.get(), F_GETFL) | O_NONBLOCK);
  return std::unique_ptr<HelperProcess>(
      new HelperProcess(pid, std::move(ours)));
}

HelperProcess::HelperProcess(pid_t pid, Descriptor channel)
    : pid_(pid), fd_(std::move(channel)), queue_wait_(pid) {
  has_clock_ = clock_getcpuclockid(pid_, &clock_) == 0;
  char path[64];
  snprintf(path, sizeof(path), "/proc/%d/stat", static_cast<int>(pid_));
  stat_fd_.Reset(open(path, O_RDONLY | O_CLOEXEC));
}

HelperProcess::~HelperProcess() {
  fd_.Reset();
  stat_fd_.Reset();
  if (reaped_) {
    return;
  }
  kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

HelperProcess::Ending HelperProcess::AwaitEnd(int64_t grace_ms) {
  if (reaped_) {
    return ending_;
  }
  // A process descriptor becomes readable once the process has ended;
  // where the kernel gives none, the end is looked for every millisecond.
  const int64_t until_us = g_get_monotonic_time() + grace_ms * 1000;
  const Descriptor ended(static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)));
  siginfo_t info;
  for (;;) {
    memset(&info, 0, sizeof(info));
    if (waitid(P_PID, pid_, &info, WEXITED | WNOHANG) != 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    if (info.si_pid == pid_) {
      reaped_ = true;
      ending_ = EndingOf(info);
      break;
    }
    const int64_t left_us = until_us - g_get_monotonic_time();
    if (left_us <= 0) {
      break;
    }
    if (ended.valid()) {
      pollfd end{ended.get(), POLLIN, 0};
      poll(&end, 1, static_cast<int>((left_us + 999) / 1000));
    } else {
      g_usleep(static_cast<gulong>(std::min<int64_t>(left_us, 1000)));
    }
  }
  return ending_;
}

bool HelperProcess::Send() {
  while (output_sent_ < output_.size()) {
    const ssize_t sent =
        send(fd_.get(), output_.data() + output_sent_, output_.size() - output_sent_,
             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent < 0) {
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    output_sent_ += static_cast<size_t>(sent);
  }
  output_.clear();
  output_sent_ = 0;
  return true;
}

int64_t HelperProcess::CpuTimeNs() const {
  // Once it is reaped its clock's process id may be another's.
  timespec used;
  if (!has_clock_ || reaped_ || clock_gettime(clock_, &used) != 0) {
    return -1;
  }
  return static_cast<int64_t>(used.tv_sec) * 1000000000 + used.tv_nsec;
}

bool HelperProcess::Runnable() const {
  // "<pid> (<name>) <state> ...": the name is at most 15 bytes.
  char text[96];
  const ssize_t n =
      stat_fd_.valid() ? pread(stat_fd_.get(), text, sizeof(text) - 1, 0) : -1;
  if (n <= 0) {
    return false;
  }
  text[n] = '\0';
  const char* end = strrchr(text, ')');
  return end != nullptr && end[1] == ' ' && end[2] == 'R';
}

// ---------------------------------------------------------------------------
// QueueWait
// ---------------------------------------------------------------------------

QueueWait::QueueWait(pid_t pid) {
  char path[64];
  snprintf(path, sizeof(path), "/proc/%d/schedstat", static_cast<int>(pid));
  fd_.Reset(open(path, O_RDONLY | O_CLOEXEC));
}

QueueWait::QueueWait()
    : fd_(open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}

int64_t QueueWait::Ns() const {
  // "<run time> <run-queue wait> <time slices>", in nanoseconds.
  char text[96];
  const ssize_t n =
      fd_.valid() ? pread(fd_.get(), text, sizeof(text) - 1, 0) : -1;
  if (n <= 0) {
    return 0;
  }
  text[n] = '\0';
  const char* wait = strchr(text, ' ');
  return wait == nullptr ? 0 : strtoll(wait + 1, nullptr, 10);
}

}  // namespace spell_check
