// One misspelled word as a reply gives it: plain data, which the text check
// makes on the service's worker and the channel turns into a record on the
// main thread. Any thread may use it.
#ifndef SPELL_CHECK_TEXT_MISSPELLING_H_
#define SPELL_CHECK_TEXT_MISSPELLING_H_

#include <cstdint>
#include <string>
#include <vector>

namespace spell_check {

// One misspelled word: its range in UTF-16 code units of the text (end
// exclusive) and at most five suggestions, in Hunspell's order.
struct Misspelling {
  int64_t utf16_start = 0;
  int64_t utf16_end = 0;
  std::vector<std::string> suggestions;

  bool operator==(const Misspelling& other) const {
    return utf16_start == other.utf16_start && utf16_end == other.utf16_end &&
           suggestions == other.suggestions;
  }
};

}  // namespace spell_check

#endif  // SPELL_CHECK_TEXT_MISSPELLING_H_
