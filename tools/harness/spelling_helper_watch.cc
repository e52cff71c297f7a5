/*
 * Judges a helper loaded once it is alive but no longer holds the dictionary descriptor.
 */
#include "spelling_helper_watch.h"

#include "proc_info.h"
#include "spell_check/protocol/helper_protocol.h"

namespace harness {

bool HelperHasLoaded(pid_t pid) {
  return IsAlive(pid) && !HoldsDescriptor(pid, spelling_helper::kDictionaryFd);
}

}  // namespace harness
