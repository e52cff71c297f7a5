// Where a text differs from the text checked before it: the one stretch
// that an edit replaced, between the bytes the two share at their start and
// at their end.
//
// Pure: reads the two texts, changes neither, and blocks on nothing; called
// by whichever thread owns the kept text (the service's worker).
#ifndef SPELL_CHECK_TEXT_TEXT_EDIT_H_
#define SPELL_CHECK_TEXT_TEXT_EDIT_H_

#include <cstddef>
#include <string_view>

#include "spell_check/text/gap_text.h"

namespace spell_check {

// The edit that turns an old text into a new one: the bytes [prefix,
// old_end()) of the old text became [prefix, new_end()) of the new, and the
// `suffix` bytes after them are the same in both. The prefix is as long as
// it can be, and the suffix as long as it can be after it.
struct TextEdit {
  size_t prefix = 0;
  size_t suffix = 0;
  size_t old_size = 0;
  // The new text's bytes before its first NUL.
  size_t new_size = 0;

  size_t old_end() const { return old_size - suffix; }
  size_t new_end() const { return new_size - suffix; }
  // Whether the two texts are the same.
  bool unchanged() const { return prefix == old_size && prefix == new_size; }
};

// Returns: the edit from `old_text`, which holds no NUL, to `new_text` up to
// its first NUL, if any.
TextEdit FindEdit(const GapText& old_text, std::string_view new_text);

}  // namespace spell_check

#endif  // SPELL_CHECK_TEXT_TEXT_EDIT_H_
