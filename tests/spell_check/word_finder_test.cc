// The word finder alone: each word's byte range and UTF-16 range side by
// side, where multi-byte and non-BMP characters make the two differ. Which
// words are found is tested through the channel with the checking tests;
// these rows pin the pairing of the two ranges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spell_check/text/word_finder.h"

namespace {

using spell_check::WordFinder;
using spell_check::WordSpan;

struct Found {
  std::string bytes;
  size_t byte_start;
  int64_t utf16_start;
  int64_t utf16_end;
  bool operator==(const Found& other) const {
    return bytes == other.bytes && byte_start == other.byte_start &&
           utf16_start == other.utf16_start && utf16_end == other.utf16_end;
  }
};

void PrintTo(const Found& found, std::ostream* os) {
  *os << "\"" << found.bytes << "\" at byte " << found.byte_start << ", units ["
      << found.utf16_start << ", " << found.utf16_end << ")";
}

std::vector<Found> FindAll(const std::string& text) {
  WordFinder finder(text.c_str());
  std::vector<Found> words;
  WordSpan word;
  while (finder.Next(&word)) {
    words.push_back({std::string(finder.Bytes(word)), word.byte_start,
                     word.utf16_start, word.utf16_end});
  }
  return words;
}

TEST(WordFinderTest, ByteAndUtf16RangesSideBySide) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<Found> expected;
  };
  const Row rows[] = {
      {"Ascii", "teh wrold", {{"teh", 0, 0, 3}, {"wrold", 4, 4, 9}}},
      // é is two bytes and one unit.
      {"TwoByteLetters",
       "caf\u00E9 na\u00EFve",
       {{"caf\u00E9", 0, 0, 4}, {"na\u00EFve", 6, 5, 10}}},
      // U+1F600 is four bytes and two units; U+1D400 is a letter of the
      // same width.
      {"NonBmpBeforeWord", "\U0001F600 helo", {{"helo", 5, 3, 7}}},
      {"NonBmpLetters",
       "\U0001D400\U0001D401 ab",
       {{"\U0001D400\U0001D401", 0, 0, 4}, {"ab", 9, 5, 7}}},
      // The U+2019 apostrophe stays as it stands in the text: three bytes,
      // one unit.
      {"RightSingleQuote", "don\u2019t", {{"don\u2019t", 0, 0, 5}}},
      // A byte that is not UTF-8 counts one unit and ends the word.
      {"InvalidByte",
       "ab\xFF"
       "cd",
       {{"ab", 0, 0, 2}, {"cd", 3, 3, 5}}},
      {"SkippedChunkStillCounts", "x@\u00E9\u00E9 teh", {{"teh", 7, 5, 8}}},
      {"Empty", "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FindAll(row.text), row.expected);
  }
}

// The edges of an edited stretch: back from a byte to the end of a space,
// seen from bytes before it only, and on to where the next space begins.
TEST(WordFinderTest, EditedStretchEndsAtSpaces) {
  struct Row {
    const char* name;
    std::string text;
    size_t at;
    size_t chunk_start;  // ChunkStartBefore(text, at)
    size_t next_space;   // SpaceFrom(text, size, chunk_start, at)
  };
  const Row rows[] = {
      {"InsideAWord", "see teh wrold", 6, 4, 7},
      {"AtAWordStart", "see teh wrold", 4, 4, 7},
      {"RightAfterASpace", "see  teh", 4, 4, 4},
      {"TextStart", "teh wrold", 2, 0, 3},
      // U+3000 is three bytes; cut inside, it is no space yet.
      {"InsideAMultiByteSpace", "ab　cd", 4, 0, 7},
      {"AfterAMultiByteSpace", "ab　cd", 5, 5, 7},
      {"AfterANoBreakSpace", "ab cd", 4, 4, 6},
      {"LineSeparatorIsASpace", "ab cd", 5, 5, 7},
      {"InsideACharacterBeyondBmp", "x 😀y z", 4, 2, 7},
      {"LoneContinuationBytes",
       "a \x80\x80\x80\x80"
       "b c",
       6, 2, 7},
      {"TruncatedSequenceBeforeSpace", "ab\xE2\x80 cd", 6, 5, 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const size_t start = WordFinder::ChunkStartBefore(row.text.data(), row.at);
    EXPECT_EQ(start, row.chunk_start);
    EXPECT_EQ(
        WordFinder::SpaceFrom(row.text.data(), row.text.size(), start, row.at),
        row.next_space);
  }
}

TEST(WordFinderTest, Utf16UnitsAsTheScanCounts) {
  const std::string text = "\U0001F600\xFF\u00E9 abcdefghij\u2019\xE2\x80";
  // 2 + 1 + 1 + 1 + 10 + 1, then two bytes that are no character: 1 each.
  EXPECT_EQ(WordFinder::Utf16Units(text.data(), text.size(), 0, text.size()),
            18);
  EXPECT_EQ(WordFinder::Utf16Units(text.data(), text.size(), 4, 7), 2);
}

}  // namespace
