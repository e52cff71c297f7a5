// One spelling helper as a process: started from the pair's files, its end
// of the channel, its processor clock and what the scheduler says of it,
// and its end. The only code that starts, signals or reaps a helper.
//
// A process belongs to one thread at a time (the pool's). Spawn and the
// destructor wait for the kernel only (the spawn, the reaping of a process
// just killed); AwaitEnd waits for the helper's end, as long as it is told
// at most; nothing else blocks.
#ifndef SPELL_CHECK_HELPERS_HELPER_PROCESS_H_
#define SPELL_CHECK_HELPERS_HELPER_PROCESS_H_

#include <errno.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "spell_check/helpers/descriptor.h"

namespace spell_check {

// Returns: whether `error` (an errno value) says the machine is short of
// something for now (descriptors, processes, memory), so that the same step
// may well succeed later.
bool IsPassingError(int error);

// The two files of a dictionary pair, opened by the service, read-only.
// A file that could not be opened is -1: the helper then loads what
// Hunspell makes of a missing file, as it would from the path.
class PairFiles {
 public:
  // Opens `base_path`.aff and `base_path`.dic, each only if it is a regular
  // file; never blocks on a special file put in their place.
  static PairFiles Open(const std::string& base_path);

  PairFiles() = default;

  int affix_fd() const { return affix_.get(); }
  int dictionary_fd() const { return dictionary_.get(); }

  // Whether a file is missing only for a passing reason (IsPassingError):
  // a helper given these would load less than the pair holds.
  bool failed_for_now() const { return failed_for_now_; }

 private:
  Descriptor affix_;
  Descriptor dictionary_;
  bool failed_for_now_ = false;
};

// The time one task (a process, or a thread of this one) has spent waiting
// for a processor, as the scheduler counts it in /proc/<id>/schedstat; read
// afresh each time.
class QueueWait {
 public:
  // The main thread of process `pid`.
  explicit QueueWait(pid_t pid);
  // The calling thread.
  QueueWait();

  // Returns: the nanoseconds it has waited since it started, or 0 when the
  // scheduler does not say.
  int64_t Ns() const;

 private:
  Descriptor fd_;
};

// A running helper. It is started with posix_spawn (no fork() of the GTK
// process), with an empty environment, its channel as standard input,
// /dev/null as standard output and error, the pair's files on the
// descriptors the protocol names, and no other descriptor.
class HelperProcess {
 public:
  // Returns: the started process, or null when it could not be spawned,
  // with the errno value of the step that failed in `*error` if given.
  static std::unique_ptr<HelperProcess> Spawn(const std::string& program,
                                              const PairFiles& files,
                                              int* error = nullptr);
  // Kills and reaps it at once: a helper holds nothing worth a clean exit,
  // and one that would not end at the end of its channel is never waited
  // for.
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The service's end of the channel, non-blocking.
  int fd() const { return fd_.get(); }

  // Reads at most `room` bytes into `buffer`. Inline, so that a fortified
  // build checks `room` against the caller's buffer.
  // Returns: the bytes read; 0 when nothing is there; -1 at the end of the
  // channel or on an error.
  ssize_t Receive(char* buffer, size_t room) {
    for (;;) {
      const ssize_t n = recv(fd_.get(), buffer, room, MSG_DONTWAIT);
      if (n > 0) {
        return n;
      }
      if (n < 0 && errno == EINTR) {
        continue;
      }
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
  }

  // Queues `bytes` to be sent; Send() writes what the channel takes.
  void Queue(const std::string& bytes) { output_ += bytes; }
  bool has_output() const { return output_sent_ < output_.size(); }
  // Returns: false when the channel is gone.
  bool Send();

  // How a helper ended.
  enum class Ending : uint8_t {
    // It has not: it closed its channel and lives on, or did not end in
    // time. It is killed when it is destroyed.
    kRunning,
    kExited,
    // By a signal of its own doing: a fault, an abort, a call its filter
    // forbids, a limit it crossed. The same input does the same.
    kFaulted,
    // By a signal from outside it (the out-of-memory killer's, a user's),
    // which says nothing of what it was given.
    kKilled,
  };
  // Waits up to `grace_ms` for it to end, as one whose channel has ended is
  // about to, and reaps it.
  // Returns: how it ended.
  Ending AwaitEnd(int64_t grace_ms);

  // Processor time the helper has used, in nanoseconds, or -1 (also once
  // it is reaped).
  int64_t CpuTimeNs() const;
  // Time the helper has spent waiting for a processor since it started, in
  // nanoseconds, or 0 when the scheduler does not say.
  int64_t QueuedNs() const { return queue_wait_.Ns(); }
  // Whether it runs or waits for a processor now (rather than sleeping or
  // being stopped). The scheduler adds a wait to QueuedNs() only once it
  // ends.
  bool Runnable() const;

 private:
  HelperProcess(pid_t pid, Descriptor channel);

  pid_t pid_;
  Descriptor fd_;
  // The helper's processor clock.
  clockid_t clock_;
  bool has_clock_;
  QueueWait queue_wait_;
  // /proc/<pid>/stat, read again for each sample; none if unavailable.
  Descriptor stat_fd_;
  std::string output_;
  size_t output_sent_ = 0;
  // Once it is reaped, how it ended; its process id is then no longer its
  // own, and is never signalled again.
  bool reaped_ = false;
  Ending ending_ = Ending::kRunning;
};

}  // namespace spell_check

#endif  // SPELL_CHECK_HELPERS_HELPER_PROCESS_H_
