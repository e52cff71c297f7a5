// The pools of one service, together.

#include "spell_check/helpers/pool_group.h"

#include <algorithm>

#include "spell_check/helpers/helper_pool.h"
#include "spell_check/helpers/usable_processors.h"

namespace spell_check {

// HelpersAllowed returns at least 1 on every path, so the -1 in extras_allowed_ means "not yet
// counted" and it is counted only once. Worked example with kBound: max_helpers 8, an affinity
// mask of 4 processors and a quota of 2 give 2. The fallback `return 1` is reached only if
// `processors` holds a value outside the enum.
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

bool PoolGroup::ExtraAllowed(const HelperPool* asking) {
  if (extras_allowed_ < 0) {
    extras_allowed_ = HelpersAllowed(launch_);
  }
  // Recounted at each use, because EndExtras may change the pools' extra_helpers() between checks.
  const auto extras = [this] {
    size_t count = 0;
    for (const HelperPool* pool : pools_) {
      count += pool->extra_helpers();
    }
    return count;
  };
  const size_t allowed = static_cast<size_t>(extras_allowed_);
  // Only the asking pool is at work: the others' extras are at rest.
  for (size_t p = 0; p < pools_.size() && extras() >= allowed; ++p) {
    if (pools_[p] != asking) {
      pools_[p]->EndExtras();
    }
  }
  return extras() < allowed;
}

int64_t PoolGroup::NextWatchMs(const HelperPool* busy) const {
  // With no pool but `busy`, this stays INT64_MAX.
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
