// What a spelling helper gives up, from its first instruction on.
//
// The helper is confined before it or Hunspell parses a byte of its
// dictionary, in three steps:
//   PrepareProcess   a session of its own, working directory /, no core
//                    dump, small limits, no descriptor but the channel and
//                    the pair; the affix file's bytes copied, unread, into
//                    a sealed memory file that both Hunspell and the
//                    screening of its suggestion keys read
//   ConfineLoad      no new privileges; Landlock, where the kernel has it,
//                    lets it read the pair's two files and no other; a first
//                    seccomp filter lets it open only those two paths,
//                    read-only, read and map memory (leaving the pages of the
//                    paths alone), and write only to its channel: no socket,
//                    process, thread, exec, ioctl, ptrace or signal (anything
//                    else ends it with SIGSYS)
//   LockDown         once loaded: every descriptor but the channel closed,
//                    and a second, stricter filter stacked on the first:
//                    reading and writing the channel, memory, futexes,
//                    clocks and exit
#ifndef SPELL_CHECK_SPELLING_HELPER_LOCKDOWN_H_
#define SPELL_CHECK_SPELLING_HELPER_LOCKDOWN_H_

#include <cstddef>

#include "spell_check/protocol/helper_protocol.h"

namespace spelling_helper {

// What the helper may hold, set before Hunspell loads: room for the largest
// real dictionaries (German and French load in well under 200 MiB), not for
// a file that makes Hunspell allocate without end. The sealed copy of the
// affix file counts against it (its pages are in no address space unless
// mapped), so the address-space limit is this less the copy's whole pages.
constexpr size_t kAddressSpaceBytes = size_t{1} << 30;
// Descriptors the helper may hold: the channel, the pair, and Hunspell's own
// open of one of them.
constexpr unsigned kMaxDescriptors = 8;
// The largest affix file the helper copies and loads; the largest real ones
// are well under 1 MiB.
constexpr size_t kMaxAffixBytes = size_t{64} << 20;

// The sanitizer runtimes need system calls of their own (the leak check at
// exit starts a tracer and reads /proc/PID/task, which Landlock would
// refuse) and reserve terabytes of address space: a sanitizer build leaves
// out both seccomp filters, Landlock and the address-space limit, and keeps
// the rest.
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

// From here on the helper ends with SIGKILL when the process that started it
// ends; and it ends at once (returns false) if that process has already gone
// or let go of the channel.
bool DieWithParent();

// The process's hygiene, before anything is read: a session of its own,
// working directory /, not dumpable and no core file, no file it may grow,
// at most kMaxDescriptors descriptors, and every descriptor closed but the
// channel and the pair. A file of the pair that the service could not open
// becomes an empty one, as Hunspell reads a missing file. The affix file is
// read once, before anything parses it, into a sealed memory file that
// takes its place on kAffixFd, so that what Hunspell loads is what the
// helper screens (SuggestionKeysAreUtf8), whatever is written to the file
// meanwhile. The address space is capped (but for a sanitizer build) at
// kAddressSpaceBytes less that copy, rounded up to whole pages, which the
// helper holds as long as it lives.
// Returns: false on failure, or when the affix file is larger than
// kMaxAffixBytes (the caller ends).
bool PrepareProcess();

// Whether ConfineLoad uses Landlock: always, where the kernel has it; a
// test's probe leaves it out to show what the seccomp filter holds alone,
// as on a kernel without Landlock.
enum class Landlock { kWhereTheKernelHasIt, kLeftOut };

// Confines the load (above), and builds the second filter while that is
// still allowed. Returns: false on failure (the caller ends).
bool ConfineLoad(Landlock landlock = Landlock::kWhereTheKernelHasIt);

// The kernel's Landlock ABI version, or 0 where it has none (or a sanitizer
// build leaves it out); ConfineLoad uses it when it is at least 1.
int LandlockAbi();

// The Landlock part of ConfineLoad alone, for tests: the files on kAffixFd
// and kDictionaryFd become the only ones the process can open, for reading.
// Returns: false on failure or where the kernel has no Landlock.
bool RestrictFilesToPair();

// Closes every descriptor but the channel and stacks the second filter.
// Returns: false when the filter could not be installed (the caller ends).
bool LockDown();

}  // namespace spelling_helper

#endif  // SPELL_CHECK_SPELLING_HELPER_LOCKDOWN_H_
