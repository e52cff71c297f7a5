// Finding the edit between two texts.

#include "spell_check/text/text_edit.h"

#include <algorithm>
#include <cstring>

namespace spell_check {

TextEdit FindEdit(const GapText& old_text, std::string_view new_text) {
  TextEdit edit;
  edit.old_size = old_text.size();
  edit.new_size = new_text.size();
  const char* new_bytes = new_text.data();
  edit.prefix =
      old_text.CommonPrefix(new_bytes, std::min(edit.old_size, edit.new_size));
  edit.suffix = old_text.CommonSuffix(
      new_bytes, edit.new_size,
      std::min(edit.old_size, edit.new_size) - edit.prefix);
  // The old text holds no NUL, so one in the new text lies where they
  // differ, and the new text ends there.
  if (const void* nul = std::memchr(new_bytes + edit.prefix, '\0',
                                    edit.new_end() - edit.prefix)) {
    edit.new_size =
        static_cast<size_t>(static_cast<const char*>(nul) - new_bytes);
    edit.suffix = old_text.CommonSuffix(
        new_bytes, edit.new_size,
        std::min(edit.old_size, edit.new_size) - edit.prefix);
  }
  return edit;
}

}  // namespace spell_check
