// "spellCheck" with the machine's real Debian dictionaries: Spanish in
// ISO8859-1 (converted both ways) and American English in UTF-8 over a real
// text. Hunspell's suggestions from large dictionaries are not always
// repeatable, so these tests pin ranges, the suggestion limit and only the
// first suggestion for easy typos.
#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "dictionary_sandbox.h"
#include "spell_check_client.h"

namespace spell_check_test {
namespace {

bool HasDictionary(const std::string& base_path) {
  return g_file_test((base_path + ".aff").c_str(), G_FILE_TEST_IS_REGULAR) &&
         g_file_test((base_path + ".dic").c_str(), G_FILE_TEST_IS_REGULAR);
}

class RealDictionaryTest : public SearchPathTest {
 protected:
  void RequireDictionary(const std::string& base_path) {
    ASSERT_TRUE(HasDictionary(base_path))
        << base_path << ".aff/.dic missing; scripts/test installs them";
  }
};

struct SpanishCase {
  const char* name;
  std::string text;
  std::vector<Range> expected;
  std::vector<std::string> first_suggestions;  // one per record
};

TEST_F(RealDictionaryTest, SpanishInIso8859_1) {
  RequireDictionary("/usr/share/hunspell/es");
  const SpanishCase cases[] = {
      {"accented words accepted", "canci\u00F3n acci\u00F3n ni\u00F1o", {}, {}},
      {"missing accents reported, suggested back in UTF-8",
       "cancion y accion",
       {{0, 7}, {10, 16}},
       {"canci\u00F3n", "acci\u00F3n"}},
      {"words ISO8859-1 cannot hold are not reported",
       "\u03BB\u03CC\u03B3\u03BF\u03C2 \u015Da\u015Do cancion",
       {{11, 18}},
       {"canci\u00F3n"}},
  };
  SpellCheckClient client;
  for (const SpanishCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CheckResult result = client.SpellCheck("es", c.text);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(RangesOf(*result), c.expected);
    for (size_t i = 0; i < result->size() && i < c.first_suggestions.size();
         ++i) {
      const std::vector<std::string>& suggestions = (*result)[i].suggestions;
      EXPECT_LE(suggestions.size(), 5u);
      ASSERT_FALSE(suggestions.empty());
      EXPECT_EQ(suggestions.front(), c.first_suggestions[i]);
    }
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

// Returns: the UTF-16 length of the first `bytes` bytes of `text`.
int64_t Utf16Offset(const std::string& text, size_t bytes) {
  glong units = 0;
  g_autofree gunichar2* utf16 = g_utf8_to_utf16(
      text.data(), static_cast<glong>(bytes), nullptr, &units, nullptr);
  EXPECT_NE(utf16, nullptr);
  return units;
}

// The first paragraph of the GPL's preamble, with typos put in, checked with
// en_US: every reported range is exactly one of the typos and every typo is
// reported. Emoji early in the text (two UTF-16 units each) shift every
// offset, so counting bytes or code points would miss.
TEST_F(RealDictionaryTest, EnglishTextWithTypos) {
  RequireDictionary("/usr/share/hunspell/en_US");
  const std::string license = ReadFile("/usr/share/common-licenses/GPL-3");
  const size_t begin = license.find("The licenses for most software");
  ASSERT_NE(begin, std::string::npos);
  const size_t end = license.find("\n\n", begin);
  ASSERT_NE(end, std::string::npos);
  std::string text =
      "\U0001F4DC \U0001F600 " + license.substr(begin, end - begin);

  struct Typo {
    std::string word;
    std::string typo;
    std::string first_suggestion;  // empty: not pinned
  };
  const Typo typos[] = {
      {"software", "sofware", "software"},
      {"practical", "practicle", ""},
      {"freedom", "freedum", "freedom"},
      {"guarantee", "garantee", ""},
      {"versions", "verisons", "versions"},
      {"program", "progam", "program"},
      {"Foundation", "Foundaton", "Foundation"},
      {"authors", "authros", "authors"},
  };
  for (const Typo& t : typos) {
    const size_t at = text.find(" " + t.word);
    ASSERT_NE(at, std::string::npos) << t.word;
    text.replace(at + 1, t.word.size(), t.typo);
  }
  std::map<int64_t, const Typo*> expected;  // by start offset
  for (const Typo& t : typos) {
    const size_t at = text.find(" " + t.typo) + 1;
    ASSERT_EQ(text.find(" " + t.typo, at), std::string::npos) << t.typo;
    expected[Utf16Offset(text, at)] = &t;
  }

  SpellCheckClient client;
  const CheckResult result = client.SpellCheck("en_US", text);
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->size(), expected.size());
  for (const Misspelling& m : *result) {
    SCOPED_TRACE("record at " + std::to_string(m.start));
    const auto typo = expected.find(m.start);
    ASSERT_NE(typo, expected.end()) << "no typo starts there";
    const Typo& t = *typo->second;
    EXPECT_EQ(m.end - m.start, static_cast<int64_t>(t.typo.size()));
    EXPECT_LE(m.suggestions.size(), 5u);
    if (!t.first_suggestion.empty()) {
      ASSERT_FALSE(m.suggestions.empty());
      EXPECT_EQ(m.suggestions.front(), t.first_suggestion);
    }
    expected.erase(typo);
  }
}

}  // namespace
}  // namespace spell_check_test

int main(int argc, char** argv) {
  return spell_check_test::RunTestsWithSearchPath(
      argc, argv, spell_check_test::SystemDirs::kReal);
}
