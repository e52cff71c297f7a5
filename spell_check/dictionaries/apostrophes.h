// How a word is spelled for the dictionary: the one place where a word as
// it stands in the text becomes the word that is tested and remembered.
// Pure: any thread.
#ifndef SPELL_CHECK_DICTIONARIES_APOSTROPHES_H_
#define SPELL_CHECK_DICTIONARIES_APOSTROPHES_H_

#include <string>
#include <string_view>

namespace spell_check {

// Sets `out` to `word` as a dictionary spells it: every U+2019 RIGHT SINGLE
// QUOTATION MARK replaced by "'", from left to right. Words are tested, and
// remembered, in this form.
void NormaliseApostrophes(std::string_view word, std::string* out);

}  // namespace spell_check

#endif  // SPELL_CHECK_DICTIONARIES_APOSTROPHES_H_
