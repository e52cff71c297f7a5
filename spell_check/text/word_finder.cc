// The word finder: chunks, skip tests, words, and UTF-16 positions. The
// rules are stated where the class is declared.

#include "spell_check/text/word_finder.h"

#include <glib.h>

#include <cstring>

namespace spell_check {
namespace {

// Words of fewer characters (code points) are never tested.
constexpr size_t kMinWordChars = 2;

// What the word scan needs to know about a character.
enum class CharClass : uint8_t {
  kOther,       // punctuation, symbols, marks, and bytes that are not UTF-8
  kLetter,      // g_unichar_isalpha
  kDigit,       // g_unichar_isdigit
  kApostrophe,  // U+0027 and U+2019
  kSpace,       // g_unichar_isspace (vertical tab is not one)
};

constexpr CharClass AsciiClass(unsigned char byte) {
  if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z')) {
    return CharClass::kLetter;
  }
  if (byte >= '0' && byte <= '9') {
    return CharClass::kDigit;
  }
  if (byte == '\'') {
    return CharClass::kApostrophe;
  }
  // Tab, line feed, form feed, carriage return and space; not vertical tab.
  if (byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' ||
      byte == ' ') {
    return CharClass::kSpace;
  }
  return CharClass::kOther;
}

struct AsciiClassTable {
  CharClass klass[128];
  constexpr AsciiClassTable() : klass() {
    for (int byte = 0; byte < 128; ++byte) {
      klass[byte] = AsciiClass(static_cast<unsigned char>(byte));
    }
  }
};

constexpr AsciiClassTable kAsciiClasses;

bool IsUrlOrAddress(std::string_view chunk) {
  return chunk.find("://") != std::string_view::npos ||
         chunk.find('@') != std::string_view::npos ||
         chunk.compare(0, 4, "www.") == 0;
}

CharClass ClassifyCodePoint(gunichar c) {
  if (g_unichar_isspace(c)) {
    return CharClass::kSpace;
  }
  if (g_unichar_isalpha(c)) {
    return CharClass::kLetter;
  }
  if (g_unichar_isdigit(c)) {
    return CharClass::kDigit;
  }
  if (c == 0x2019) {
    return CharClass::kApostrophe;
  }
  return CharClass::kOther;
}

}  // namespace

struct WordFinder::DecodedChar {
  size_t bytes;     // length of the character in the text
  int utf16_width;  // 2 above U+FFFF, else 1
  CharClass klass;
};

// Decodes the character at `at`, of which `length - at` bytes (at least
// one) lie before the end of the text. A byte that does not begin a valid
// UTF-8 sequence within those bytes (a stray continuation byte, a sequence
// cut short, an overlong form, a surrogate) counts as one character of its
// own, one UTF-16 unit wide, that is neither letter, digit, apostrophe nor
// space.
inline WordFinder::DecodedChar WordFinder::Decode(const char* text,
                                                  size_t length,
                                                  size_t at) {
  const char* p = text + at;
  const size_t remaining = length - at;
  const auto lead = static_cast<unsigned char>(*p);
  if (lead < 0x80) {
    // Shortcut for speed: most text is ASCII, which needs no decoding and is
    // classified from a table that agrees with GLib's character classes.
    return {1, 1, kAsciiClasses.klass[lead]};
  }
  const gunichar c =
      g_utf8_get_char_validated(p, static_cast<gssize>(remaining));
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
    return {1, 1, CharClass::kOther};
  }
  return {static_cast<size_t>(g_utf8_skip[lead]), c > 0xFFFF ? 2 : 1,
          ClassifyCodePoint(c)};
}

inline WordFinder::DecodedChar WordFinder::DecodeAt(size_t at) const {
  return Decode(text_, length_, at);
}

WordFinder::WordFinder(const char* text)
    : text_(text), length_(std::strlen(text)) {}

WordFinder::WordFinder(const char* text, size_t length, ScanPoint from)
    : text_(text),
      length_(length),
      cursor_(from.byte),
      position_(from.utf16),
      chunk_end_(from.chunk_end) {}

bool WordFinder::Next(WordSpan* word) {
  for (;;) {
    if (chunk_end_ != kNoChunk) {
      if (NextWordInChunk(word)) {
        return true;
      }
      chunk_end_ = kNoChunk;
    }
    if (cursor_ >= length_) {
      return false;
    }
    const DecodedChar c = DecodeAt(cursor_);
    if (c.klass == CharClass::kSpace) {
      Advance(c);
      continue;
    }
    BeginChunk();
  }
}

void WordFinder::Advance(const DecodedChar& c) {
  cursor_ += c.bytes;
  position_ += c.utf16_width;
}

// The cursor is on a character that is not a space: find where its chunk
// ends, and either skip the chunk whole or open it for the word scan.
void WordFinder::BeginChunk() {
  size_t end = cursor_;
  int64_t end_position = position_;
  while (end < length_) {
    const DecodedChar c = DecodeAt(end);
    if (c.klass == CharClass::kSpace) {
      break;
    }
    end += c.bytes;
    end_position += c.utf16_width;
  }
  if (IsUrlOrAddress(std::string_view(text_ + cursor_, end - cursor_))) {
    cursor_ = end;
    position_ = end_position;
    return;
  }
  chunk_end_ = end;
}

bool WordFinder::NextWordInChunk(WordSpan* word) {
  while (cursor_ < chunk_end_) {
    DecodedChar c = DecodeAt(cursor_);
    if (c.klass != CharClass::kLetter) {
      Advance(c);
      continue;
    }
    const size_t start = cursor_;
    const int64_t start_position = position_;
    size_t chars = 1;
    bool has_digit = false;
    Advance(c);
    while (cursor_ < chunk_end_) {
      c = DecodeAt(cursor_);
      if (c.klass == CharClass::kDigit) {
        has_digit = true;
      } else if (c.klass == CharClass::kApostrophe) {
        const size_t next = cursor_ + c.bytes;
        if (next >= chunk_end_ || DecodeAt(next).klass != CharClass::kLetter) {
          break;
        }
      } else if (c.klass != CharClass::kLetter) {
        break;
      }
      Advance(c);
      ++chars;
    }
    // The character that ended the word is passed over by the next round.
    if (has_digit || chars < kMinWordChars) {
      continue;
    }
    *word = {start, cursor_, start_position, position_};
    return true;
  }
  return false;
}

// Character boundaries, seen from either side.
//
// Every byte that is not a continuation byte (10xxxxxx) begins a character:
// the decoder takes either one byte or a valid sequence whose bytes after
// the first are all continuation bytes. So a scan of a text and a scan of
// the same text edited further on are in step at every such byte.
namespace {

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The start of the character that ends at `at`: the valid sequence of up to
// four bytes that ends there, or else the byte before.
size_t CharStartBefore(const char* text, size_t at) {
  for (size_t k = 1; k <= 4 && k <= at; ++k) {
    const auto byte = static_cast<unsigned char>(text[at - k]);
    if (IsContinuation(byte)) {
      continue;
    }
    if (k > 1) {
      const gunichar c =
          g_utf8_get_char_validated(text + at - k, static_cast<gssize>(k));
      if (c != static_cast<gunichar>(-1) && c != static_cast<gunichar>(-2) &&
          static_cast<size_t>(g_utf8_skip[byte]) == k) {
        return at - k;
      }
    }
    break;
  }
  // A byte of its own: ASCII, or one that is not UTF-8 here.
  return at - 1;
}

}  // namespace

int64_t WordFinder::Utf16Units(const char* text,
                               size_t length,
                               size_t from,
                               size_t to) {
  int64_t units = 0;
  size_t at = from;
  while (at < to) {
    // Shortcut for speed: eight ASCII bytes at a time.
    if (to - at >= 8) {
      uint64_t block;
      std::memcpy(&block, text + at, sizeof(block));
      if ((block & 0x8080808080808080ULL) == 0) {
        at += 8;
        units += 8;
        continue;
      }
    }
    const DecodedChar c = Decode(text, length, at);
    at += c.bytes;
    units += c.utf16_width;
  }
  return units;
}

size_t WordFinder::ChunkStartBefore(const char* text, size_t at) {
  // Back a character at a time to the end of a space. A character found so
  // is either a valid sequence wholly before `at`, which begins at a byte
  // that every scan takes as a character's start and which every scan
  // decodes alike, or one byte of its own, which is no space; so this holds
  // even when `at` falls inside a character.
  size_t boundary = at;
  while (boundary > 0) {
    const size_t start = CharStartBefore(text, boundary);
    if (Decode(text, boundary, start).klass == CharClass::kSpace) {
      return boundary;
    }
    boundary = start;
  }
  return 0;
}

size_t WordFinder::SpaceFrom(const char* text,
                             size_t length,
                             size_t from,
                             size_t not_before) {
  size_t at = from;
  while (at < length) {
    const DecodedChar c = Decode(text, length, at);
    if (c.klass == CharClass::kSpace && at >= not_before) {
      return at;
    }
    at += c.bytes;
  }
  return length;
}

}  // namespace spell_check
