// An eventfd counter that one thread signals and another polls: readable
// while signalled and not drained. Signal() may be called from any thread;
// nothing blocks.
#ifndef SPELL_CHECK_HELPERS_EVENT_COUNTER_H_
#define SPELL_CHECK_HELPERS_EVENT_COUNTER_H_

#include <errno.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "spell_check/helpers/descriptor.h"

namespace spell_check {

class EventCounter {
 public:
  EventCounter() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  // False when the machine had no descriptor for it: then it never
  // becomes readable.
  bool valid() const { return fd_.valid(); }
  // -1 when not valid(); poll() leaves a negative descriptor alone.
  int fd() const { return fd_.get(); }

  // Returns: whether it is readable now. A counter at its maximum is
  // readable already.
  [[nodiscard]] bool Signal() {
    const uint64_t one = 1;
    for (;;) {
      const ssize_t written = write(fd_.get(), &one, sizeof(one));
      if (written == static_cast<ssize_t>(sizeof(one))) {
        return true;
      }
      if (written < 0 && errno == EINTR) {
        continue;
      }
      return written < 0 && errno == EAGAIN;
    }
  }

  // Makes it unreadable until it is signalled again.
  void Drain() {
    uint64_t count = 0;
    while (read(fd_.get(), &count, sizeof(count)) < 0 && errno == EINTR) {
    }
  }

 private:
  Descriptor fd_;
};

}  // namespace spell_check

#endif  // SPELL_CHECK_HELPERS_EVENT_COUNTER_H_
