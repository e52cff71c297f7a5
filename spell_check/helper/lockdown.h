// What a spelling helper gives up before it reads its first word.
#ifndef SPELL_CHECK_HELPER_LOCKDOWN_H_
#define SPELL_CHECK_HELPER_LOCKDOWN_H_

#include <cstddef>

#include "spell_check/helper/protocol.h"

namespace spelling_helper {

// The helper's address space, set before Hunspell loads: room for the
// largest real dictionaries (German and French load in well under 200 MiB),
// not for a file that makes Hunspell allocate without end.
constexpr size_t kAddressSpaceBytes = size_t{1} << 30;

// From here on the helper ends with SIGKILL when the process that started it
// ends.
void DieWithParent();

// Caps the address space at kAddressSpaceBytes. Returns: false on failure.
bool LimitAddressSpace();

// Closes every descriptor but the channel, forbids gaining privileges, and
// installs a seccomp filter that allows only reading and writing the
// channel, memory management, futexes, clocks and exit; any other system
// call ends the process with SIGSYS.
// Returns: false when the filter could not be installed (the caller ends).
bool LockDown();

// The sanitizer runtimes need system calls of their own (reading
// /proc/self/maps, the leak check's threads) and reserve terabytes of
// address space: a sanitizer build leaves out the filter and the
// address-space limit, and keeps the rest.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kFullLockdown = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kFullLockdown = false;
#else
constexpr bool kFullLockdown = true;
#endif
#else
constexpr bool kFullLockdown = true;
#endif

}  // namespace spelling_helper

#endif  // SPELL_CHECK_HELPER_LOCKDOWN_H_
