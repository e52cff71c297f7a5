// Where a helper pool reads the time, and what it reads of each helper at a
// moment: every deadline, idle watch, cool-down and wait of the pool is
// measured on this clock, and every judgement of a helper is made on its
// samples. The one the service uses is the monotonic clock and the kernel's
// account of the helper's process; a test puts a clock of its own in its
// place (deriving from this one and calling through for what it does not
// change), so that it sets time rather than sleeps.
//
// A clock only ever moves forward, and at the pace of the monotonic clock
// whenever the pool waits: a wait for a helper's output is a real wait, for
// as long as the pool's deadline lies ahead on this clock.
//
// Used by the thread of the pools it serves, one thread at a time; nothing
// blocks.
#ifndef SPELL_CHECK_HELPERS_POOL_CLOCK_H_
#define SPELL_CHECK_HELPERS_POOL_CLOCK_H_

#include <sys/types.h>

#include <cstdint>
#include <memory>

#include "spell_check/helpers/helper_health.h"

namespace spell_check {

class HelperProcess;
class QueueWait;

class PoolClock {
 public:
  PoolClock();
  virtual ~PoolClock();
  PoolClock(const PoolClock&) = delete;
  PoolClock& operator=(const PoolClock&) = delete;

  // Returns: now, in microseconds: here, the monotonic clock.
  virtual int64_t NowUs();

  // Returns: the time the calling thread has spent waiting for a
  // processor, in nanoseconds, or 0 when the scheduler does not say.
  virtual int64_t ThreadQueuedNs();

  // Returns: `helper` as it is now: the time (NowUs, in milliseconds), its
  // processor time, its waits for a processor and whether it runs, and the
  // calling thread's waits (ThreadQueuedNs).
  virtual HelperHealth::Sample SampleOf(const HelperProcess& helper);

  // Returns: now, in milliseconds.
  int64_t NowMs() { return NowUs() / 1000; }

 private:
  // The calling thread's waits for a processor, and that thread: opened at
  // the first sample, and again when another thread samples.
  std::unique_ptr<QueueWait> own_wait_;
  pid_t own_wait_thread_ = 0;
};

}  // namespace spell_check

#endif  // SPELL_CHECK_HELPERS_POOL_CLOCK_H_
