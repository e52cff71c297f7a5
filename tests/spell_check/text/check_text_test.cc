// "spellCheck" over small fixture dictionaries: which words are tested, where
// their ranges lie in UTF-16 code units, what reaches the suggestion lists,
// and conversion to and from 8-bit character sets.
#include <glib.h>
#include <gtest/gtest.h>

#include "dictionary_sandbox.h"
#include "english_dictionary.h"
#include "spell_check_client.h"

namespace spell_check_test {
namespace {

Misspelling Helo(int64_t start, int64_t end) {
  return {start, end, {"hello", "hold"}};
}
Misspelling Teh(int64_t start, int64_t end) {
  return {start, end, {"the"}};
}
Misspelling Wrold(int64_t start, int64_t end) {
  return {start, end, {"world"}};
}

struct CheckCase {
  const char* name;
  std::string text;
  std::vector<Misspelling> expected;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << c.name;
}

class CheckTextTest : public SearchPathTest,
                      public ::testing::WithParamInterface<CheckCase> {
 protected:
  void SetUp() override {
    SearchPathTest::SetUp();
    if (!IsSkipped()) {
      WriteDictionary(PathIn(kUsrShareHunspell, "zz"),
                      test_fixtures::kEnglishAff,
                      test_fixtures::EnglishWords());
    }
  }
};

// The second request finds every word's verdict remembered, and must answer
// exactly as the first.
TEST_P(CheckTextTest, ReportsMisspelledWords) {
  SpellCheckClient client;
  EXPECT_EQ(client.SpellCheck("zz", GetParam().text), GetParam().expected);
  EXPECT_EQ(client.SpellCheck("zz", GetParam().text), GetParam().expected)
      << "remembered";
}

const CheckCase kCheckCases[] = {
    {"EmptyText", "", {}},
    {"WhitespaceOnly", " \t\n\r\f ", {}},
    {"AcceptedWords", "see the well known www ask", {}},
    {"AcceptedInAnyCaseHunspellAllows", "The WWW", {}},
    {"Misspellings", "teh wrold helo", {Teh(0, 3), Wrold(4, 9), Helo(10, 14)}},
    {"NonBmpCharacterThenSpace", "\U0001F600 helo", {Helo(3, 7)}},
    {"NonBmpCharacterJoined", "\U0001F600helo", {Helo(2, 6)}},
    {"StraightApostropheInWord", "don't", {}},
    {"CurlyApostropheReadAsStraight", "don\u2019t", {}},
    {"CurlyApostrophesTwice", "rock\u2019n\u2019roll", {}},
    {"CurlyApostropheInRejectedWord", "see teh\u2019s", {{4, 9, {}}}},
    {"TrailingApostropheNotTaken", "teh'", {Teh(0, 3)}},
    {"TrailingCurlyApostropheNotTaken", "teh\u2019 see", {Teh(0, 3)}},
    {"ApostropheBeforeDigitNotTaken", "teh'5", {Teh(0, 3)}},
    {"LeadingApostrophePassedOver", "'teh", {Teh(1, 4)}},
    {"DigitAfterFirstLetterDropsWord", "x1y abc123def teh2", {}},
    {"LeadingDigitsPassedOver", "3rd", {{1, 3, {"word"}}}},
    {"UrlChunkSkippedButCounted",
     "teh ab://cd wrold",
     {Teh(0, 3), Wrold(12, 17)}},
    {"AtSignSkipsChunk", "ask @teh", {}},
    {"AtSignAnywhereInChunkSkipsIt",
     "teh wrold@teh helo",
     {Teh(0, 3), Helo(14, 18)}},
    {"WwwDotPrefixSkipsChunk", "see www.teh", {}},
    {"WwwDotLaterInChunkDoesNotSkip", "(www.teh)", {Teh(5, 8)}},
    {"WwwDotPrefixIsCaseSensitive", "WWW.teh", {Teh(4, 7)}},
    {"OneLetterWordNotTested", "a teh", {Teh(2, 5)}},
    {"OneNonBmpLetterNotTested", "\U0001D400 teh", {Teh(3, 6)}},
    {"TwoNonBmpLettersAreAWord", "\U0001D400\U0001D400", {{0, 4, {}}}},
    {"PunctuationAroundWords", "teh, wrold.", {Teh(0, 3), Wrold(5, 10)}},
    {"HyphenSplitsWords", "well-known teh-wrold", {Teh(11, 14), Wrold(15, 20)}},
    {"BracketsAndQuotes", "(teh) \u00ABwrold\u00BB", {Teh(1, 4), Wrold(7, 12)}},
    {"CombiningMarkEndsWord", "helo\u0301 see", {Helo(0, 4)}},
    {"NoBreakSpaceSeparatesChunks", "www.teh\u00A0wrold", {Wrold(8, 13)}},
    {"LineSeparatorSeparatesChunks", "www.teh\u2028wrold", {Wrold(8, 13)}},
    {"VerticalTabDoesNotSeparateChunks", "www.teh\vwrold", {}},
    {"VerticalTabEndsWord", "teh\vwrold", {Teh(0, 3), Wrold(4, 9)}},
    {"TextEndsAtFirstNul", std::string("teh\0wrold", 9), {Teh(0, 3)}},
    {"NoSuggestions", "zzzzqqq", {{0, 7, {}}}},
    // Bytes that are not UTF-8 count one unit each and end a word.
    {"TruncatedSequenceAtEnd", "helo teh\xF0\x9F\x98", {Helo(0, 4), Teh(5, 8)}},
    {"TruncatedLeadByteAlone", "teh\xE2", {Teh(0, 3)}},
    {"LoneContinuationByte", "teh\x80wrold", {Teh(0, 3), Wrold(4, 9)}},
    {"InvalidByteInsideWord", "teh\xFFwrold", {Teh(0, 3), Wrold(4, 9)}},
    {"OverlongForm", "teh\xC0\xAFwrold", {Teh(0, 3), Wrold(5, 10)}},
    {"EncodedSurrogate", "teh\xED\xA0\x80wrold", {Teh(0, 3), Wrold(6, 11)}},
    {"InvalidBytesBeforeWord", "\xFF\xFE helo", {Helo(3, 7)}},
    {"TruncatedSequenceInsideChunk",
     "wrold\xE2\x80 helo",
     {Wrold(0, 5), Helo(8, 12)}},
};

INSTANTIATE_TEST_SUITE_P(Rows,
                         CheckTextTest,
                         ::testing::ValuesIn(kCheckCases),
                         [](const ::testing::TestParamInfo<CheckCase>& info) {
                           return std::string(info.param.name);
                         });

using CheckLimitsTest = SearchPathTest;

TEST_F(CheckLimitsTest, ReplyStopsAtFiveHundredTwelveRecords) {
  WriteDictionary(PathIn(kUsrShareHunspell, "zz"), test_fixtures::kEnglishAff,
                  test_fixtures::EnglishWords());
  std::string text;
  for (int i = 0; i < 600; ++i) {
    text += "teh see ";
  }
  SpellCheckClient client;
  const CheckResult result = client.SpellCheck("zz", text);
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->size(), channel::kMaxRecords);
  EXPECT_EQ(result->front(), Teh(0, 3));
  EXPECT_EQ(result->back(), Teh(511 * 8, 511 * 8 + 3));
}

TEST_F(CheckLimitsTest, ThirdArgumentIsIgnored) {
  WriteDictionary(PathIn(kUsrShareHunspell, "zz"), test_fixtures::kEnglishAff,
                  test_fixtures::EnglishWords());
  SpellCheckClient client;
  g_autoptr(FlValue) args = NewStringList({"zz", "see teh"});
  fl_value_append_take(args, fl_value_new_int(42));
  g_autoptr(FlMethodResponse) response =
      client.Call(channel::kSpellCheck, args);
  ASSERT_TRUE(FL_IS_METHOD_SUCCESS_RESPONSE(response));
  EXPECT_EQ(DecodeCheckResult(fl_method_success_response_get_result(
                FL_METHOD_SUCCESS_RESPONSE(response))),
            std::vector<Misspelling>{Teh(4, 7)});
}

// Hunspell offers "xat" all ten of these, and "qat" the one that is not
// UTF-8 first.
const char kRhymesAff[] = "SET UTF-8\nTRY bcefhmprsvx\nREP 1\nREP q \xFF\n";
const std::vector<std::string> kRhymes = {"bat",
                                          "\xFF"
                                          "at",
                                          "cat",
                                          "eat",
                                          "fat",
                                          "hat",
                                          "mat",
                                          "pat",
                                          "rat",
                                          "sat",
                                          "vat"};

TEST_F(CheckLimitsTest, AtMostFiveSuggestionsInHunspellsOrder) {
  WriteDictionary(PathIn(kUsrShareHunspell, "zz"), kRhymesAff, kRhymes);
  SpellCheckClient client;
  EXPECT_EQ(
      client.SpellCheck("zz", "xat"),
      (std::vector<Misspelling>{{0, 3, {"cat", "bat", "eat", "fat", "hat"}}}));
}

TEST_F(CheckLimitsTest, SuggestionThatIsNotUtf8IsLeftOutWithoutRefill) {
  WriteDictionary(PathIn(kUsrShareHunspell, "zz"), kRhymesAff, kRhymes);
  SpellCheckClient client;
  EXPECT_EQ(client.SpellCheck("zz", "qat"),
            (std::vector<Misspelling>{{0, 3, {"bat", "cat", "eat", "fat"}}}));
}

// The word scan reads ASCII through a shortcut table; it must agree with
// GLib's character classes: a letter or apostrophe joins "teh?teh" into one
// word, a digit drops it, "@" skips the chunk, anything else separates.
TEST_F(CheckLimitsTest, AsciiIsClassifiedAsGLibDoes) {
  WriteDictionary(PathIn(kUsrShareHunspell, "zz"), test_fixtures::kEnglishAff,
                  test_fixtures::EnglishWords());
  SpellCheckClient client;
  for (int byte = 1; byte < 128; ++byte) {
    const auto c = static_cast<gunichar>(byte);
    SCOPED_TRACE("byte " + std::to_string(byte));
    std::vector<Range> expected;
    if (byte == '@') {
      expected = {};
    } else if (g_unichar_isalpha(c) || byte == '\'') {
      expected = {{0, 7}};
    } else if (g_unichar_isdigit(c)) {
      expected = {};
    } else {
      expected = {{0, 3}, {4, 7}};
    }
    const std::string text =
        "teh" + std::string(1, static_cast<char>(byte)) + "teh";
    const CheckResult result = client.SpellCheck("zz", text);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(RangesOf(*result), expected);
  }
}

struct EncodingCase {
  const char* name;
  std::string aff;
  std::vector<std::string> words;  // in the dictionary's own encoding
  std::string text;                // UTF-8
  std::vector<Misspelling> expected;
};

void PrintTo(const EncodingCase& c, std::ostream* os) {
  *os << c.name;
}

class EncodingTest : public SearchPathTest,
                     public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(EncodingTest, ConvertsWordsAndSuggestions) {
  const EncodingCase& c = GetParam();
  WriteDictionary(PathIn(kUsrShareHunspell, "zz"), c.aff, c.words);
  SpellCheckClient client;
  EXPECT_EQ(client.SpellCheck("zz", c.text), c.expected);
  EXPECT_EQ(client.SpellCheck("zz", c.text), c.expected) << "remembered";
}

// café and naïve in ISO8859-1.
const std::vector<std::string> kLatin1Words = {"caf\xE9", "na\xEFve"};

std::string Repeat(const std::string& piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) {
    text += piece;
  }
  return text;
}

const EncodingCase kEncodingCases[] = {
    {"NoSetLineMeansIso8859_1",
     "TRY \xE9\n",
     kLatin1Words,
     "caf\u00E9 na\u00EFve cafe",
     {{11, 15, {"caf\u00E9"}}}},
    {"Iso8859_1",
     "SET ISO8859-1\nTRY \xE9\n",
     kLatin1Words,
     "caf\u00E9 cafe",
     {{5, 9, {"caf\u00E9"}}}},
    {"WordTheCharsetCannotHoldIsNotReported",
     "SET ISO8859-1\n",
     kLatin1Words,
     "\u015Da\u015Da teh \u03BB\u03CC\u03B3\u03BF\u03C2 caf\u00E9",
     {{5, 8, {}}}},
    {"WordTheCharsetCannotHoldStaysDroppedWhenSeenAgain",
     "SET ISO8859-1\n",
     kLatin1Words,
     "\u015Da\u015Da teh \u015Da\u015Da teh",
     {{5, 8, {}}, {14, 17, {}}}},
    // Hunspell reads a name it does not know as ISO8859-1, and so do the
    // conversions: even one that names a converter glibc has.
    {"UnknownCharsetIsReadAsIso8859_1",
     "SET X-NO-SUCH-CHARSET\n",
     {"the"},
     "teh wrold the",
     {{0, 3, {"the"}}, {4, 9, {}}}},
    {"GlibcOnlyCharsetIsReadAsIso8859_1",
     "SET ISO-2022-CN-EXT\nTRY \xE9\n",
     kLatin1Words,
     "caf\u00E9 cafe \u4E2D",
     {{5, 9, {"caf\u00E9"}}}},
    // Words too long for one request (80,000 bytes of UTF-8, 40,000 in
    // ISO8859-1) go to the helper in pieces: misspelled when the set holds
    // every piece, not reported when it cannot hold one.
    {"OverlongWordTheCharsetHoldsIsMisspelled",
     "SET ISO8859-1\n",
     kLatin1Words,
     "caf\u00E9 " + Repeat("\u00E9", 40000),
     {{5, 40005, {}}}},
    {"OverlongWordTheCharsetCannotHoldIsNotReported",
     "SET ISO8859-1\n",
     kLatin1Words,
     Repeat("\u00E9", 40000) + "\u015D cafe",
     {{40002, 40006, {"caf\u00E9"}}}},
    {"OverlongUtf8WordIsMisspelled",
     "SET UTF-8\n",
     {"caf\u00E9"},
     Repeat("\u015D", 40000),
     {{0, 40000, {}}}},
    // A name Hunspell knows and glibc's converters do not: "слово" in CP1251.
    {"MicrosoftCp1251",
     "SET microsoft-cp1251\nTRY \xEE\n",
     {"\xF1\xEB\xEE\xE2\xEE"},
     "\u0441\u043B\u043E\u0432\u043E \u0441\u043B\u0432\u043E",
     {{6, 10, {"\u0441\u043B\u043E\u0432\u043E"}}}},
    {"UnconvertibleSuggestionLeftOutWithoutRefill",
     // 0xFF is no character in ISO8859-7.
     std::string("SET ISO8859-7\nTRY bcefhmprsvx\nREP 1\nREP q \xFF\n"),
     kRhymes,
     "qat",
     {{0, 3, {"bat", "cat", "eat", "fat"}}}},
    // Hunspell takes a dictionary as UTF-8 only for "SET UTF-8" spelt so;
    // any other spelling is a name it does not know, read as ISO8859-1, so
    // the word list's "café" is the five characters "cafÃ©".
    {"LowerCaseUtf8IsReadAsIso8859_1",
     "SET utf-8\nTRY \u00E9\n",
     {"caf\u00E9"},
     "caf\u00E9 cafe",
     {{0, 4, {"caf\u00C3\u00A9"}}, {5, 9, {"caf\u00C3\u00A9"}}}},
    {"Utf8WithoutHyphenIsReadAsIso8859_1",
     "SET Utf8\nTRY \u00E9\n",
     {"caf\u00E9"},
     "caf\u00E9 cafe",
     {{0, 4, {"caf\u00C3\u00A9"}}, {5, 9, {"caf\u00C3\u00A9"}}}},
};

INSTANTIATE_TEST_SUITE_P(
    Rows,
    EncodingTest,
    ::testing::ValuesIn(kEncodingCases),
    [](const ::testing::TestParamInfo<EncodingCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace spell_check_test
