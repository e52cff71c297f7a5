// The monotonic clock, and the kernel's account of a helper.

#include "spell_check/helpers/pool_clock.h"

#include <glib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "spell_check/helpers/helper_process.h"

namespace spell_check {

PoolClock::PoolClock() = default;

PoolClock::~PoolClock() = default;

int64_t PoolClock::NowUs() {
  return g_get_monotonic_time();
}

int64_t PoolClock::ThreadQueuedNs() {
  // The calling thread's id, asked of the kernel once per thread.
  static thread_local const pid_t thread =
      static_cast<pid_t>(syscall(SYS_gettid));
  if (own_wait_ == nullptr || own_wait_thread_ != thread) {
    own_wait_ = std::make_unique<QueueWait>();
    own_wait_thread_ = thread;
  }
  return own_wait_->Ns();
}

HelperHealth::Sample PoolClock::SampleOf(const HelperProcess& helper) {
  // The pool's own waits for a processor are not the helper's either: while
  // its thread waits, the helper's answers wait unread.
  return HelperHealth::Sample{NowMs(), helper.CpuTimeNs(), helper.QueuedNs(),
                              ThreadQueuedNs(), helper.Runnable()};
}

}  // namespace spell_check
