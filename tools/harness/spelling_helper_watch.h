// What a spelling helper's descriptors tell from outside, for the tests that
// need a helper to be past its dictionary load before they act.
#ifndef TOOLS_HARNESS_SPELLING_HELPER_WATCH_H_
#define TOOLS_HARNESS_SPELLING_HELPER_WATCH_H_

#include <sys/types.h>

namespace harness {

// Whether the spelling helper `pid` runs and has loaded its dictionary: a
// helper lets go of the dictionary pair's descriptors once Hunspell has read
// them. Reads /proc; does not block.
bool HelperHasLoaded(pid_t pid);

}  // namespace harness

#endif  // TOOLS_HARNESS_SPELLING_HELPER_WATCH_H_
