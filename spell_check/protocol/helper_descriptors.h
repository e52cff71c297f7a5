// The descriptors a spelling helper starts with, and the paths by which
// Hunspell opens the two files among them. The service lays the descriptors
// out (helpers/helper_process.cc); the helper locks itself down to them
// (spelling_helper/lockdown.cc). Constants only: any thread, any program.
#ifndef SPELL_CHECK_PROTOCOL_HELPER_DESCRIPTORS_H_
#define SPELL_CHECK_PROTOCOL_HELPER_DESCRIPTORS_H_

#include <cstddef>

namespace spelling_helper {

// Its channel as standard input, and the dictionary pair that the service
// opened for it, read-only (a file that could not be opened is left
// closed).
constexpr int kChannelFd = 0;
constexpr int kAffixFd = 3;
constexpr int kDictionaryFd = 4;

// The paths Hunspell opens the pair by: the descriptors kAffixFd and
// kDictionaryFd. The load's filter allows an open of these two strings, at
// these addresses in the program's read-only data, and of nothing else; and
// it ends the helper on any call that would unmap, move or change the pages
// that hold them.
inline constexpr char kAffixPath[] = "/proc/self/fd/3";
inline constexpr char kDictionaryPath[] = "/proc/self/fd/4";

// Whether `path` is "/proc/self/fd/" followed by the one digit of `fd`.
template <size_t N>
constexpr bool NamesDescriptor(const char (&path)[N], int fd) {
  constexpr char kPrefix[] = "/proc/self/fd/";
  if (N != sizeof(kPrefix) + 1 || fd < 0 || fd > 9) {
    return false;
  }
  for (size_t i = 0; i + 1 < sizeof(kPrefix); ++i) {
    if (path[i] != kPrefix[i]) {
      return false;
    }
  }
  return path[N - 2] == '0' + fd && path[N - 1] == '\0';
}
static_assert(NamesDescriptor(kAffixPath, kAffixFd),
              "kAffixPath must name kAffixFd");
static_assert(NamesDescriptor(kDictionaryPath, kDictionaryFd),
              "kDictionaryPath must name kDictionaryFd");

}  // namespace spelling_helper

#endif  // SPELL_CHECK_PROTOCOL_HELPER_DESCRIPTORS_H_
