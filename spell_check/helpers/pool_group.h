// What the helper pools of one service share: the processors, which bound
// the helpers that all of them start beside their first, together; and the
// watch over their helpers at rest, which keeps its time whichever pool is
// at work, so that a helper spinning at rest, or an idle extra, goes on
// time while another pair's long check runs. A pool's extras are spares
// once its batch is over: another pool that needs one has it first.
//
// Belongs to the thread that owns the pools, and outlives them. Nothing
// blocks.
#ifndef SPELL_CHECK_HELPERS_POOL_GROUP_H_
#define SPELL_CHECK_HELPERS_POOL_GROUP_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "spell_check/helpers/helper_launch.h"

namespace spell_check {

class HelperPool;

class PoolGroup {
 public:
  // The pools started with `launch`: their extras together are at most the
  // helpers one pool may have (HelpersAllowed).
  explicit PoolGroup(const HelperLaunch& launch);
  ~PoolGroup();
  PoolGroup(const PoolGroup&) = delete;
  PoolGroup& operator=(const PoolGroup&) = delete;

  // Returns: the most helpers a pool of `launch` may have, the processors
  // the process may run on bounding it (counted at each call).
  static int HelpersAllowed(const HelperLaunch& launch);

  // A pool joins once it has started, and leaves as it ends.
  void Join(HelperPool* pool);
  void Leave(HelperPool* pool);

  // Whether one more helper beside the first of `asking` may start now:
  // when the pools' extras are at their bound, the idle extras of another
  // pool end to make room, as they would after their idle time.
  bool ExtraAllowed(const HelperPool* asking);

  // Returns: when the helpers at rest of the pools but `busy` are next to
  // be looked at, on the pools' clock (PoolClock) in milliseconds, or
  // INT64_MAX.
  int64_t NextWatchMs(const HelperPool* busy) const;
  // Looks over the helpers at rest of the pools but `busy` whose time has
  // come (HelperPool::WatchIdleHelpers).
  void WatchIdleHelpers(const HelperPool* busy);

 private:
  HelperLaunch launch_;
  // Counted at the first extra, not before: most services never start one.
  int extras_allowed_ = -1;
  std::vector<HelperPool*> pools_;
};

}  // namespace spell_check

#endif  // SPELL_CHECK_HELPERS_POOL_GROUP_H_
