// The service's state: everything that outlives one call. Made, used and
// freed on the service's worker thread only.
#ifndef SPELL_CHECK_SERVICE_SPELL_STATE_H_
#define SPELL_CHECK_SERVICE_SPELL_STATE_H_

#include <string>

#include "spell_check/dictionaries/dictionary_cache.h"
#include "spell_check/text/incremental_check.h"

namespace spell_check {

// One per registration, owned by the service's worker.
struct SpellState {
  SpellState()
      : cache([this](const Dictionary* gone) {
          recent_checks.ForgetDictionary(gone);
        }) {}

  // The dictionaries held and each tag's outcome. A dictionary that goes
  // takes the last checks made with it along.
  DictionaryCache cache;
  // The last check of the most recent tags, which the next text for the
  // same tag is checked from.
  RecentChecks recent_checks;
};

// Returns: the dictionary for `tag`, borrowed from the state's cache
// (DictionaryCache::Get says for how long), or null.
inline Dictionary* GetDict(SpellState* state,
                           const std::string& tag,
                           const DictionaryLoader& load) {
  return state->cache.Get(tag, load);
}

}  // namespace spell_check

#endif  // SPELL_CHECK_SERVICE_SPELL_STATE_H_
