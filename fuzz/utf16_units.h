// UTF-16 length of a text as the spell-check service counts it, computed
// independently of the service for the fuzz targets to check its offsets
// against.
#ifndef FUZZ_UTF16_UNITS_H_
#define FUZZ_UTF16_UNITS_H_

#include <glib.h>
#include <stddef.h>
#include <stdint.h>

namespace fuzz {

// UTF-16 units of `length` bytes at `text`, which hold no NUL: two for a
// character above U+FFFF, one for any other, and one for a byte that does
// not begin a valid UTF-8 sequence.
inline int64_t Utf16Units(const char* text, size_t length) {
  int64_t units = 0;
  for (size_t at = 0; at < length;) {
    const gunichar c =
        g_utf8_get_char_validated(text + at, static_cast<gssize>(length - at));
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      at += 1;
      units += 1;
      continue;
    }
    at += g_utf8_skip[static_cast<guchar>(text[at])];
    units += c > 0xFFFF ? 2 : 1;
  }
  return units;
}

}  // namespace fuzz

#endif  // FUZZ_UTF16_UNITS_H_
