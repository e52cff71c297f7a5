// Finds the words worth testing in a text, with where each lies in it.
//
// Pure: a NUL-terminated text goes in, word records come out, each with its
// byte range and its UTF-16 range side by side. Nothing here knows Hunspell,
// so the finder can be tested and fuzzed alone. A finder belongs to the
// thread that made it; nothing blocks.
#ifndef SPELL_CHECK_TEXT_WORD_FINDER_H_
#define SPELL_CHECK_TEXT_WORD_FINDER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace spell_check {

// A word to test: where it lies in the text as sent.
struct WordSpan {
  size_t byte_start;
  size_t byte_end;  // exclusive
  int64_t utf16_start;
  int64_t utf16_end;  // exclusive
};

// No chunk open: a scan standing here is between chunks.
constexpr size_t kNoChunk = SIZE_MAX;

// Where a scan stands: the next byte it reads, that byte's UTF-16 position,
// and the end of the chunk it is scanning (kNoChunk between chunks). A scan
// resumed from a point that an earlier scan of the same bytes stood at
// yields what that scan would have yielded next.
struct ScanPoint {
  size_t byte = 0;
  int64_t utf16 = 0;
  size_t chunk_end = kNoChunk;
};

// Walks a text and yields the words worth testing, in text order.
//
// The text is cut into chunks, maximal runs of non-space characters. A chunk
// that contains "://" or "@", or that begins with "www." (case-sensitive), is
// a URL or an e-mail address and yields no words, though its width still
// counts. In the other chunks a word begins at a letter and takes letters,
// decimal digits, and an apostrophe (' or U+2019) only when a letter of the
// same chunk follows it; any other character ends the word and is passed
// over, as is everything before a word's first letter. A word holding a
// digit anywhere ("x1y", "abc123def") is dropped, as is a word of a single
// character, even one two UTF-16 units wide. So "3rd" yields "rd",
// "teh'" yields "teh", and "well-known" yields "well" and "known".
//
// Positions count UTF-16 code units from the start of the whole text: one for
// every character up to U+FFFF and for every byte that is not UTF-8, two above
// U+FFFF. Spaces, skipped chunks and passed-over characters all add to them.
//
// The text is taken as UTF-8 but not trusted to be: a byte that does not
// begin a valid sequence before the terminating NUL counts as one character
// of its own, one unit wide, that ends any word (what a decoder's U+FFFD
// would be). So no read goes past the NUL, and every word is valid UTF-8.
class WordFinder {
 public:
  // `text` is borrowed and must outlive the finder.
  explicit WordFinder(const char* text);

  // Scans the `length` bytes at `text` (no NUL needed after them) from
  // `from`: the start, a point an earlier scan of the same bytes stood at, or
  // one that begins a character at a chunk's start or between chunks. A
  // scan that ends at a space, or at a byte that begins a character after
  // the end of a text, yields the words that the whole text holds there.
  WordFinder(const char* text, size_t length, ScanPoint from);

  // Moves on to the next word worth testing.
  // Returns: true with `word` filled in, or false at the end of the text.
  bool Next(WordSpan* word);

  // The bytes of `word` in the text.
  std::string_view Bytes(const WordSpan& word) const {
    return std::string_view(text_ + word.byte_start,
                            word.byte_end - word.byte_start);
  }

  // Where the scan stands: after the word Next gave last, or at the end.
  ScanPoint point() const { return {cursor_, position_, chunk_end_}; }

  // What a check of an edited text needs of the rules, each reading the
  // `length` bytes at `text` as a scan from the start does.

  // Returns: the UTF-16 units of the characters in [from, to), where `from`
  // begins a character and `to` ends one.
  static int64_t Utf16Units(const char* text,
                            size_t length,
                            size_t from,
                            size_t to);

  // Returns: the last point at or before `at` where a scan can start between
  // chunks, knowing only the bytes before `at`: the start of the text, or
  // the end of a space that ends there or earlier. Everything the text holds
  // before that point stays the same whatever follows `at`.
  static size_t ChunkStartBefore(const char* text, size_t at);

  // Returns: scanning characters from `from` (a point between chunks), the
  // first position at or after `not_before` where a space begins, or
  // `length`.
  static size_t SpaceFrom(const char* text,
                          size_t length,
                          size_t from,
                          size_t not_before);

 private:
  struct DecodedChar;

  static DecodedChar Decode(const char* text, size_t length, size_t at);
  DecodedChar DecodeAt(size_t at) const;
  void Advance(const DecodedChar& c);
  void BeginChunk();
  bool NextWordInChunk(WordSpan* word);

  const char* text_;
  size_t length_;  // bytes before the terminating NUL
  size_t cursor_ = 0;
  int64_t position_ = 0;
  size_t chunk_end_ = kNoChunk;  // end of the chunk being scanned, if any
};

}  // namespace spell_check

#endif  // SPELL_CHECK_TEXT_WORD_FINDER_H_
