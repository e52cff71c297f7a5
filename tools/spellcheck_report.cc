// Locating reply ranges in the checked text (see the header).
#include "spellcheck_report.h"

#include <glib.h>

#include "spell_check/spell_check_channel.h"

namespace tools {

namespace {

// Returns false when the key is missing or its value is not an integer, leaving `*out` unchanged;
// callers then skip the record.
bool IntEntry(FlValue* map, const char* key, int64_t* out) {
  FlValue* value = fl_value_lookup_string(map, key);
  if (value == nullptr || fl_value_get_type(value) != FL_VALUE_TYPE_INT)
    return false;
  *out = fl_value_get_int(value);
  return true;
}

// Yields an empty list when the suggestions entry is missing or not a list; items that are not
// strings are dropped and the order of the rest is kept.
std::vector<std::string> Suggestions(FlValue* record) {
  std::vector<std::string> suggestions;
  FlValue* list =
      fl_value_lookup_string(record, spell_check::channel::kSuggestions);
  if (list == nullptr || fl_value_get_type(list) != FL_VALUE_TYPE_LIST)
    return suggestions;
  for (size_t i = 0; i < fl_value_get_length(list); i++) {
    FlValue* item = fl_value_get_list_value(list, i);
    if (fl_value_get_type(item) == FL_VALUE_TYPE_STRING)
      suggestions.push_back(fl_value_get_string(item));
  }
  return suggestions;
}

// One character of `text` at byte `at`: its length in bytes and in UTF-16
// units. An invalid byte is one of each.
void NextCharacter(const std::string& text,
                   size_t at,
                   size_t* bytes,
                   int64_t* units) {
  // Validating against only the bytes left stops a multibyte sequence cut off at the end of the
  // text from being read past the string; -1 marks invalid input and -2 marks an incomplete
  // sequence.
  gunichar c = g_utf8_get_char_validated(text.data() + at,
                                         static_cast<gssize>(text.size() - at));
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
    *bytes = 1;
    *units = 1;
    return;
  }
  *bytes = g_utf8_next_char(text.data() + at) - (text.data() + at);
  *units = c > 0xFFFF ? 2 : 1;
}

}  // namespace

std::vector<Misspelling> LocateMisspellings(const std::string& text,
                                            FlValue* records) {
  std::vector<Misspelling> found;
  if (records == nullptr || fl_value_get_type(records) != FL_VALUE_TYPE_LIST)
    return found;

  // One walk over the text for all records, which come in text order; a
  // record out of order starts the walk again.
  size_t byte = 0;
  // Position, line and column carry over from one record to the next, so records in order cost a
  // single pass over the text.
  int64_t unit = 0;
  int64_t line = 1;
  int64_t column = 1;
  for (size_t i = 0; i < fl_value_get_length(records); i++) {
    FlValue* record = fl_value_get_list_value(records, i);
    int64_t start = 0, end = 0;
    if (fl_value_get_type(record) != FL_VALUE_TYPE_MAP ||
        !IntEntry(record, spell_check::channel::kStartIndex, &start) ||
        !IntEntry(record, spell_check::channel::kEndIndex, &end) || start < 0 ||
        end < start) {
      continue;
    }
    // Records at units 10 and then 4 make the second one walk again from the start of the text.
    if (start < unit) {
      byte = 0;
      unit = 0;
      line = 1;
      column = 1;
    }
    size_t bytes = 0;
    int64_t units = 0;
    // The column grows once per character, so U+1F600 moves `unit` by 2 but `column` by 1; a
    // newline byte starts the next line at column 1.
    while (unit < start && byte < text.size()) {
      NextCharacter(text, byte, &bytes, &units);
      if (text[byte] == '\n') {
        line++;
        column = 1;
      } else {
        column++;
      }
      byte += bytes;
      unit += units;
    }
    // With an emoji at units 3–4, a start of 4 jumps `unit` from 3 to 5, so the record is skipped.
    if (unit != start)
      continue;  // past the end, or inside a surrogate pair
    size_t word_end = byte;
    // Whole characters are taken until `end` is reached or passed, so an end inside a surrogate
    // pair keeps the whole emoji; an end beyond the text stops at its last byte.
    for (int64_t u = unit; u < end && word_end < text.size(); u += units) {
      NextCharacter(text, word_end, &bytes, &units);
      word_end += bytes;
    }
    Misspelling misspelling;
    misspelling.line = line;
    misspelling.column = column;
    // The bytes are copied from the text as they are, so invalid bytes appear unchanged in the
    // word.
    misspelling.word = text.substr(byte, word_end - byte);
    misspelling.suggestions = Suggestions(record);
    found.push_back(std::move(misspelling));
  }
  return found;
}

std::string FormatMisspelling(const std::string& name,
                              const Misspelling& misspelling) {
  std::string line = name + ":" + std::to_string(misspelling.line) + ":" +
                     std::to_string(misspelling.column) + ": " +
                     misspelling.word;
  // The first suggestion follows " -> " and each later one follows ", ".
  for (size_t i = 0; i < misspelling.suggestions.size(); i++) {
    line += i == 0 ? " -> " : ", ";
    line += misspelling.suggestions[i];
  }
  return line;
}

}  // namespace tools
