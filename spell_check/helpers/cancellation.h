// What tells the helpers' waits that the service is going away. The worker
// owns it and hands it to each pool it makes; when it is raised, every wait
// on a helper ends at once and the words left are not answered.
//
// Raise() may be called from any thread and never blocks; fd() is polled
// by the thread that waits on helpers, which also asks raised() whenever
// it wakes, so that a wait ends at its next wake-up even where no
// descriptor could be had for it.
#ifndef SPELL_CHECK_HELPERS_CANCELLATION_H_
#define SPELL_CHECK_HELPERS_CANCELLATION_H_

#include <atomic>

#include "spell_check/helpers/event_counter.h"

namespace spell_check {

class Cancellation {
 public:
  Cancellation() = default;
  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;

  void Raise() {
    raised_.store(true, std::memory_order_release);
    // Without a descriptor the waits see the flag alone, at their next look.
    static_cast<void>(event_.Signal());
  }

  bool raised() const { return raised_.load(std::memory_order_acquire); }

  // Readable once raised, for good (it is never drained); -1 where no
  // descriptor could be had.
  int fd() const { return event_.fd(); }

 private:
  std::atomic<bool> raised_{false};
  EventCounter event_;
};

}  // namespace spell_check

#endif  // SPELL_CHECK_HELPERS_CANCELLATION_H_
