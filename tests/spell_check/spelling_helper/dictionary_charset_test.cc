// The helper's reading of a dictionary's character set: the names Hunspell
// knows and the fallback for those it does not, the built-in tables against
// glibc's converters, and the screening of the suggestion keys.
#include "spell_check/spelling_helper/dictionary_charset.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <glib.h>

#include <string>

namespace {

using spelling_helper::DictionaryCharset;

struct NameCase {
  const char* set_name;
  const char* charset;
};

// Which table Hunspell 1.7 uses for each name, as it behaves: a name it does
// not know (UTF-8 spelt otherwise, ISO8859-16, Windows' sets, glibc-only
// converters) gets ISO8859-1's.
const NameCase kNames[] = {
    {"UTF-8", "UTF-8"},
    {"utf-8", "ISO-8859-1"},
    {"UTF8", "ISO-8859-1"},
    {"", "ISO-8859-1"},
    {"ISO8859-1", "ISO-8859-1"},
    {"ISO8859-2", "ISO-8859-2"},
    {"iso-8859_2", "ISO-8859-2"},
    {"ISO8859-10", "ISO-8859-10"},
    {"ISO8859-11", "ISO-8859-11"},
    {"TIS-620", "TIS-620"},
    {"TIS620-2533", "TIS-620"},
    {"ISO8859-15", "ISO-8859-15"},
    {"ISO8859-16", "ISO-8859-1"},
    {"KOI8-R", "KOI8-R"},
    {"koi8r", "KOI8-R"},
    {"KOI8-U", "KOI8-U"},
    {"microsoft-cp1251", "CP1251"},
    {"CP1251", "CP1251"},
    {"WINDOWS-1251", "ISO-8859-1"},
    {"CP1252", "ISO-8859-1"},
    {"ISO-2022-CN-EXT", "ISO-8859-1"},
    {"IBM1364", "ISO-8859-1"},
    {"x-iscii-as", "ASCII"},
    {"ISCII-DEVANAGARI", "ASCII"},
};

TEST(DictionaryCharsetTest, NamesAreReadAsHunspellReadsThem) {
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(c.set_name);
    EXPECT_STREQ(DictionaryCharset::ForSetName(c.set_name).name(), c.charset);
  }
}

// Every byte of every table converts as glibc's converter of that name
// converts it, both ways, and every character outside the set is refused.
TEST(DictionaryCharsetTest, TablesAgreeWithGlibc) {
  for (const NameCase& c : kNames) {
    const DictionaryCharset charset = DictionaryCharset::ForSetName(c.set_name);
    if (charset.utf8() || std::string(charset.name()) == "ASCII") {
      continue;
    }
    SCOPED_TRACE(c.set_name);
    for (int byte = 1; byte < 256; ++byte) {
      SCOPED_TRACE(byte);
      const std::string in(1, static_cast<char>(byte));
      g_autofree gchar* expected = g_convert(
          in.data(), 1, "UTF-8", charset.name(), nullptr, nullptr, nullptr);
      std::string out;
      ASSERT_EQ(charset.ToUtf8(in, &out), expected != nullptr);
      if (expected == nullptr) {
        continue;
      }
      EXPECT_EQ(out, expected);
      std::string back;
      ASSERT_TRUE(charset.FromUtf8(out, &back));
      EXPECT_EQ(back, in);
    }
  }
}

TEST(DictionaryCharsetTest, WordsConvertWholeOrNotAtAll) {
  const DictionaryCharset latin1 = DictionaryCharset::ForSetName("ISO8859-1");
  std::string out;
  EXPECT_TRUE(latin1.FromUtf8("caf\u00E9", &out));
  EXPECT_EQ(out, "caf\xE9");
  // A character the set lacks, beyond the BMP, invalid UTF-8, a NUL.
  EXPECT_FALSE(latin1.FromUtf8("\u015Da", &out));
  EXPECT_FALSE(latin1.FromUtf8("a\U0001F600", &out));
  EXPECT_FALSE(latin1.FromUtf8("caf\xE9", &out));
  EXPECT_FALSE(latin1.FromUtf8(std::string("a\0b", 3), &out));
  const DictionaryCharset greek = DictionaryCharset::ForSetName("ISO8859-7");
  EXPECT_TRUE(greek.FromUtf8("\u03BB\u03CC\u03B3\u03BF\u03C2", &out));
  // 0xFF is no character in ISO8859-7.
  EXPECT_FALSE(
      greek.ToUtf8("\xFF"
                   "at",
                   &out));
  const DictionaryCharset iscii = DictionaryCharset::ForSetName("x-iscii-as");
  EXPECT_TRUE(iscii.FromUtf8("ascii", &out));
  EXPECT_FALSE(iscii.FromUtf8("\u0905", &out));
  const DictionaryCharset utf8 = DictionaryCharset::ForSetName("UTF-8");
  EXPECT_TRUE(utf8.FromUtf8("\U0001F600", &out));
  EXPECT_FALSE(utf8.ToUtf8("\xFF", &out));
}

struct KeysCase {
  const char* name;
  std::string affix;
  bool safe;
};

const KeysCase kKeysCases[] = {
    {"Plain", "SET UTF-8\nTRY abc\nKEY qwe|asd\n", true},
    {"BadTry", "SET UTF-8\nTRY \xFF\n", false},
    {"BadTryAtTheEndWithoutNewline", "SET UTF-8\nTRY \xFF", false},
    {"BadKey", "SET UTF-8\nKEY \xFF\n", false},
    {"BadTryFirstAfterAByteOrderMark", "\xEF\xBB\xBFTRY \xFF\nSET UTF-8\n",
     false},
    {"ByteOrderMarkAndGoodLines", "\xEF\xBB\xBFSET UTF-8\nTRY abc\n", true},
    // Hunspell skips a whole mark only: a part of one stays in the line, so
    // the line is no TRY line.
    {"PartOfAMarkBeforeTry", "\xEF\xBBTRY \xFF\n", true},
    {"BadByteElsewhere", "SET UTF-8\nREP 1\nREP q \xFF\n# \xFF\n", true},
    {"LongTryLine", "TRY " + std::string(200000, 'a') + "\xFF\n", false},
};

TEST(SuggestionKeysTest, TryAndKeyLinesMustBeUtf8) {
  for (const KeysCase& c : kKeysCases) {
    SCOPED_TRACE(c.name);
    char path[] = "/tmp/keys-test-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    unlink(path);
    ASSERT_EQ(write(fd, c.affix.data(), c.affix.size()),
              static_cast<ssize_t>(c.affix.size()));
    EXPECT_EQ(spelling_helper::SuggestionKeysAreUtf8(fd), c.safe);
    close(fd);
  }
  EXPECT_FALSE(spelling_helper::SuggestionKeysAreUtf8(-1));
}

}  // namespace
