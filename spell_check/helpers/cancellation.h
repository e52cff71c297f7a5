// What tells the helpers' waits that the service is going away. The worker
// owns it and hands it to each pool it makes; when it is raised, every wait
// on a helper ends at once and the words left are not answered.
//
// Raise() may be called from any thread and never blocks; fd() is polled
// by the thread that waits on helpers.
#ifndef SPELL_CHECK_HELPERS_CANCELLATION_H_
#define SPELL_CHECK_HELPERS_CANCELLATION_H_

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace spell_check {

class Cancellation {
 public:
  Cancellation() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Cancellation() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;

  void Raise() {
    const uint64_t one = 1;
    // An eventfd counter cannot overflow within any real run; a failed write
    // would leave nothing to retry.
    [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof(one));
  }

  // Readable once raised, for good (it is never drained).
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace spell_check

#endif  // SPELL_CHECK_HELPERS_CANCELLATION_H_
