// A dictionary's character set as Hunspell reads it, and the conversion of
// words between it and UTF-8, done inside the spelling helper.
//
// Hunspell takes a dictionary as UTF-8 only when its affix file says
// "SET UTF-8", spelt exactly so. Any other name it matches, lower-cased and
// stripped of everything but letters and digits, against the 8-bit sets it
// has case tables for, and reads a name it does not know (ISO8859-16,
// CP1252, ISO-2022-CN-EXT, "utf-8") as ISO8859-1. The helper converts with
// the same set, from tables built in: no converter is ever loaded, so no
// file can pick code to run on the words. The tables are constant: any
// thread; nothing blocks.
#ifndef SPELL_CHECK_SPELLING_HELPER_DICTIONARY_CHARSET_H_
#define SPELL_CHECK_SPELLING_HELPER_DICTIONARY_CHARSET_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace spelling_helper {

class DictionaryCharset {
 public:
  // The set Hunspell uses for a dictionary whose affix file names
  // `set_name` (Hunspell's get_dic_encoding()).
  static DictionaryCharset ForSetName(std::string_view set_name);

  // Words pass as they are.
  bool utf8() const { return table_ == nullptr; }
  // The set whose table converts, as glibc names it ("UTF-8" for none, and
  // "ASCII" for a set Hunspell knows but no table here maps: ISCII).
  const char* name() const { return name_; }

  // Converts a UTF-8 word to the dictionary's set.
  // Returns: false when `in` is not valid UTF-8 or holds a character the set
  // cannot hold, or a NUL.
  bool FromUtf8(std::string_view in, std::string* out) const;

  // Converts a word of the dictionary's set to UTF-8.
  // Returns: false when `in` holds a byte the set leaves undefined (or, for
  // UTF-8, is not valid UTF-8).
  bool ToUtf8(std::string_view in, std::string* out) const;

 private:
  DictionaryCharset(const char* name, const uint16_t* table);

  const char* name_;
  // Code points of the bytes 0x80 to 0xFF, 0 where undefined; the lower
  // half is ASCII in every set here. Null for UTF-8.
  const uint16_t* table_;
  // The defined upper half, (code point, byte), sorted by code point.
  std::vector<std::pair<uint16_t, uint8_t>> reverse_;
};

// Hunspell's suggestion search reads past the end of its buffers when the
// TRY or KEY line of a UTF-8 dictionary's affix file is not valid UTF-8
// (the byte 0xFF alone is enough); a UTF-8 byte-order mark at the start of
// the file, which Hunspell skips, does not hide such a line.
// Returns: false when the affix file open on `fd` (read with pread, the
// offset left alone) holds such a line, or cannot be read to tell.
bool SuggestionKeysAreUtf8(int fd);

}  // namespace spelling_helper

#endif  // SPELL_CHECK_SPELLING_HELPER_DICTIONARY_CHARSET_H_
