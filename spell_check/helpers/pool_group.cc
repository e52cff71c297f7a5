// The pools of one service, together.

#include "spell_check/helpers/pool_group.h"

#include <algorithm>

#include "spell_check/helpers/helper_pool.h"
#include "spell_check/helpers/usable_processors.h"

namespace spell_check {

PoolGroup::PoolGroup(const HelperLaunch& launch) : launch_(launch) {}

PoolGroup::~PoolGroup() = default;

int PoolGroup::HelpersAllowed(const HelperLaunch& launch) {
  switch (launch.pool.processors) {
    case PoolLimits::Processors::kBound:
      return UsableProcessors(ProcessLimits(launch.system_root),
                              launch.pool.max_helpers);
    case PoolLimits::Processors::kIgnored:
      return std::max(1, launch.pool.max_helpers);
  }
  return 1;
}

void PoolGroup::Join(HelperPool* pool) {
  pools_.push_back(pool);
}

void PoolGroup::Leave(HelperPool* pool) {
  pools_.erase(std::remove(pools_.begin(), pools_.end(), pool), pools_.end());
}

bool PoolGroup::ExtraAllowed() {
  if (extras_allowed_ < 0) {
    extras_allowed_ = HelpersAllowed(launch_);
  }
  size_t extras = 0;
  for (const HelperPool* pool : pools_) {
    extras += pool->extra_helpers();
  }
  return extras < static_cast<size_t>(extras_allowed_);
}

int64_t PoolGroup::NextWatchMs(const HelperPool* busy) const {
  int64_t next = INT64_MAX;
  for (const HelperPool* pool : pools_) {
    if (pool != busy) {
      next = std::min(next, pool->NextWatchMs());
    }
  }
  return next;
}

void PoolGroup::WatchIdleHelpers(const HelperPool* busy) {
  for (HelperPool* pool : pools_) {
    if (pool != busy) {
      pool->WatchIdleHelpers();
    }
  }
}

}  // namespace spell_check
