// The word finder alone, without Hunspell or the channel: which words its
// rules pick out of a text and where each lies in UTF-16 units; each word's
// byte range and UTF-16 range side by side, where multi-byte and non-BMP
// characters make the two differ; and the edges of an edited stretch.
#include <glib.h>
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

// A word found: its bytes and its UTF-16 range.
struct Word {
  std::string bytes;
  int64_t utf16_start;
  int64_t utf16_end;
  bool operator==(const Word& other) const {
    return bytes == other.bytes && utf16_start == other.utf16_start &&
           utf16_end == other.utf16_end;
  }
};

void PrintTo(const Word& word, std::ostream* os) {
  *os << "\"" << word.bytes << "\" [" << word.utf16_start << ", "
      << word.utf16_end << ")";
}

std::vector<Word> WordsOf(const std::string& text) {
  std::vector<Word> words;
  for (const Found& found : FindAll(text)) {
    words.push_back({found.bytes, found.utf16_start, found.utf16_end});
  }
  return words;
}

// The rules row by row: what is a chunk, which chunks are skipped, where a
// word begins and ends, which words are dropped, and how characters and
// bytes that are not UTF-8 count.
TEST(WordFinderTest, RulesPickOutTheWords) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<Word> expected;
  };
  const Row rows[] = {
      {"EmptyText", "", {}},
      {"WhitespaceOnly", " \t\n\r\f ", {}},
      {"Words",
       "see teh wrold",
       {{"see", 0, 3}, {"teh", 4, 7}, {"wrold", 8, 13}}},
      {"NonBmpCharacterThenSpace", "\U0001F600 helo", {{"helo", 3, 7}}},
      {"NonBmpCharacterJoined", "\U0001F600helo", {{"helo", 2, 6}}},
      {"StraightApostropheInWord", "don't", {{"don't", 0, 5}}},
      {"CurlyApostropheInWord", "don\u2019t", {{"don\u2019t", 0, 5}}},
      {"CurlyApostrophesTwice",
       "rock\u2019n\u2019roll",
       {{"rock\u2019n\u2019roll", 0, 11}}},
      {"TrailingApostropheNotTaken", "teh'", {{"teh", 0, 3}}},
      {"TrailingCurlyApostropheNotTaken",
       "teh\u2019 see",
       {{"teh", 0, 3}, {"see", 5, 8}}},
      {"ApostropheBeforeDigitNotTaken", "teh'5", {{"teh", 0, 3}}},
      {"LeadingApostrophePassedOver", "'teh", {{"teh", 1, 4}}},
      {"DigitAnywhereDropsWord", "x1y abc123def teh2", {}},
      {"LeadingDigitsPassedOver", "3rd", {{"rd", 1, 3}}},
      {"UrlChunkSkippedButCounted",
       "teh ab://cd wrold",
       {{"teh", 0, 3}, {"wrold", 12, 17}}},
      {"AtSignSkipsChunk", "ask @teh", {{"ask", 0, 3}}},
      {"AtSignAnywhereInChunkSkipsIt",
       "teh wrold@teh helo",
       {{"teh", 0, 3}, {"helo", 14, 18}}},
      {"WwwDotPrefixSkipsChunk", "see www.teh", {{"see", 0, 3}}},
      {"WwwDotLaterInChunkDoesNotSkip",
       "(www.teh)",
       {{"www", 1, 4}, {"teh", 5, 8}}},
      {"WwwDotPrefixIsCaseSensitive",
       "WWW.teh",
       {{"WWW", 0, 3}, {"teh", 4, 7}}},
      {"OneLetterWordDropped", "a teh", {{"teh", 2, 5}}},
      {"OneNonBmpLetterDropped", "\U0001D400 teh", {{"teh", 3, 6}}},
      {"TwoNonBmpLettersAreAWord",
       "\U0001D400\U0001D400",
       {{"\U0001D400\U0001D400", 0, 4}}},
      {"PunctuationAroundWords",
       "teh, wrold.",
       {{"teh", 0, 3}, {"wrold", 5, 10}}},
      {"HyphenSplitsWords", "well-known", {{"well", 0, 4}, {"known", 5, 10}}},
      {"BracketsAndQuotes",
       "(teh) \u00ABwrold\u00BB",
       {{"teh", 1, 4}, {"wrold", 7, 12}}},
      {"CombiningMarkEndsWord",
       "helo\u0301 see",
       {{"helo", 0, 4}, {"see", 6, 9}}},
      {"NoBreakSpaceSeparatesChunks", "www.teh\u00A0wrold", {{"wrold", 8, 13}}},
      {"LineSeparatorSeparatesChunks",
       "www.teh\u2028wrold",
       {{"wrold", 8, 13}}},
      {"VerticalTabDoesNotSeparateChunks", "www.teh\vwrold", {}},
      {"VerticalTabEndsWord", "teh\vwrold", {{"teh", 0, 3}, {"wrold", 4, 9}}},
      {"TextEndsAtFirstNul", std::string("teh\0wrold", 9), {{"teh", 0, 3}}},
      // Bytes that are not UTF-8 count one unit each and end a word.
      {"TruncatedSequenceAtEnd",
       "helo teh\xF0\x9F\x98",
       {{"helo", 0, 4}, {"teh", 5, 8}}},
      {"TruncatedLeadByteAlone", "teh\xE2", {{"teh", 0, 3}}},
      {"LoneContinuationByte",
       "teh\x80wrold",
       {{"teh", 0, 3}, {"wrold", 4, 9}}},
      {"OverlongForm", "teh\xC0\xAFwrold", {{"teh", 0, 3}, {"wrold", 5, 10}}},
      {"EncodedSurrogate",
       "teh\xED\xA0\x80wrold",
       {{"teh", 0, 3}, {"wrold", 6, 11}}},
      {"InvalidBytesBeforeWord", "\xFF\xFE helo", {{"helo", 3, 7}}},
      {"TruncatedSequenceInsideChunk",
       "wrold\xE2\x80 helo",
       {{"wrold", 0, 5}, {"helo", 8, 12}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(WordsOf(row.text.c_str()), row.expected);
  }
}

// The scan reads ASCII through a shortcut table; it must agree with GLib's
// character classes: a letter or apostrophe joins "teh?teh" into one word, a
// digit drops it, "@" skips the chunk, anything else separates.
TEST(WordFinderTest, AsciiIsClassifiedAsGLibDoes) {
  for (int byte = 1; byte < 128; ++byte) {
    const auto c = static_cast<gunichar>(byte);
    SCOPED_TRACE("byte " + std::to_string(byte));
    const std::string text =
        "teh" + std::string(1, static_cast<char>(byte)) + "teh";
    std::vector<Word> expected;
    if (byte == '@' || g_unichar_isdigit(c)) {
      expected = {};
    } else if (g_unichar_isalpha(c) || byte == '\'') {
      expected = {{text, 0, 7}};
    } else {
      expected = {{"teh", 0, 3}, {"teh", 4, 7}};
    }
    EXPECT_EQ(WordsOf(text), expected);
  }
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
