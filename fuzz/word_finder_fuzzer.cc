// Fuzz target for the word finder alone, on any bytes. The text is copied
// into a block of exactly its size plus the terminating NUL, so that
// AddressSanitizer catches any read past the NUL. For every word found it
// checks that:
// - words come in text order and never overlap, in bytes and in UTF-16
//   units;
// - every word lies inside the text, and its UTF-16 range is exactly as wide
//   as its bytes are when counted on their own;
// - every word is valid UTF-8 of at least two characters;
// - the UTF-16 positions agree with the bytes before the word, counted
//   independently (a byte that does not begin a valid UTF-8 sequence
//   counting one unit).

#include <glib.h>
#include <stdint.h>
#include <string.h>

#include <memory>

#include "fuzz_check.h"
#include "spell_check/text/word_finder.h"
#include "utf16_units.h"

using fuzz::Utf16Units;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The text ends at its first NUL, as the service's texts do.
  const void* nul = memchr(data, '\0', size);
  const size_t length =
      nul != nullptr
          ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data)
          : size;
  std::unique_ptr<char[]> text(new char[length + 1]);
  memcpy(text.get(), data, length);
  text[length] = '\0';

  spell_check::WordFinder finder(text.get());
  spell_check::WordSpan word;
  size_t previous_byte_end = 0;
  int64_t previous_utf16_end = 0;
  const int64_t text_units = Utf16Units(text.get(), length);
  while (finder.Next(&word)) {
    FUZZ_CHECK(word.byte_start >= previous_byte_end);
    FUZZ_CHECK(word.byte_end > word.byte_start);
    FUZZ_CHECK(word.byte_end <= length);
    FUZZ_CHECK(word.utf16_start >= previous_utf16_end);
    FUZZ_CHECK(word.utf16_end <= text_units);

    const char* bytes = text.get() + word.byte_start;
    const size_t byte_length = word.byte_end - word.byte_start;
    FUZZ_CHECK(finder.Bytes(word).data() == bytes);
    FUZZ_CHECK(finder.Bytes(word).size() == byte_length);
    FUZZ_CHECK(
        g_utf8_validate(bytes, static_cast<gssize>(byte_length), nullptr));
    FUZZ_CHECK(g_utf8_strlen(bytes, static_cast<gssize>(byte_length)) >= 2);
    FUZZ_CHECK(word.utf16_end - word.utf16_start ==
               Utf16Units(bytes, byte_length));
    FUZZ_CHECK(word.utf16_start ==
               previous_utf16_end +
                   Utf16Units(text.get() + previous_byte_end,
                              word.byte_start - previous_byte_end));
    previous_byte_end = word.byte_end;
    previous_utf16_end = word.utf16_end;
  }
  return 0;
}
