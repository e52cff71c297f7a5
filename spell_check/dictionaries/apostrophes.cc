// The apostrophe replacement; pure, on any thread.

#include "spell_check/dictionaries/apostrophes.h"

namespace spell_check {

// For example, "don’t" (three bytes E2 80 99 before "t") gives "don't". Each search starts after
// the last mark found, and the text after the final mark is appended.
void NormaliseApostrophes(std::string_view word, std::string* out) {
  static constexpr std::string_view kRightSingleQuote = "\xE2\x80\x99";
  out->clear();
  size_t from = 0;
  for (size_t at = word.find(kRightSingleQuote); at != std::string_view::npos;
       at = word.find(kRightSingleQuote, from)) {
    out->append(word.data() + from, at - from);
    out->push_back('\'');
    from = at + kRightSingleQuote.size();
  }
  out->append(word.data() + from, word.size() - from);
}

}  // namespace spell_check
