// "spellCheck" with the machine's real Debian dictionaries: Spanish in
// ISO8859-1 (converted both ways), French, and American English in UTF-8
// over a real text. The helper counts Hunspell's time limits in the work it
// does, so the suggestions are the same on any machine and under any load, and are
// compared whole: at most five, in Hunspell's order.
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
  std::vector<std::vector<std::string>> suggestions;  // one per record
};

TEST_F(RealDictionaryTest, SpanishInIso8859_1) {
  RequireDictionary("/usr/share/hunspell/es");
  const SpanishCase cases[] = {
      {"accented words accepted", "canci\u00F3n acci\u00F3n ni\u00F1o", {}, {}},
      {"missing accents reported, suggested back in UTF-8",
       "cancion y accion",
       {{0, 7}, {10, 16}},
       {{"canci\u00F3n"},
        {"acci\u00F3n", "acciona", "accione", "acciono", "accion\u00E9"}}},
      {"words ISO8859-1 cannot hold are not reported",
       "\u03BB\u03CC\u03B3\u03BF\u03C2 \u015Da\u015Do cancion",
       {{11, 18}},
       {{"canci\u00F3n"}}},
  };
  SpellCheckClient client;
  for (const SpanishCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CheckResult result = client.SpellCheck("es", c.text);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(RangesOf(*result), c.expected);
    ASSERT_EQ(result->size(), c.suggestions.size());
    for (size_t i = 0; i < result->size(); ++i) {
      EXPECT_EQ((*result)[i].suggestions, c.suggestions[i]) << i;
    }
  }
}

// French misspellings whose suggestion searches run into Hunspell's limits,
// which once cut their lists to whatever a busy processor had let through:
// the whole list, the same on every run.
TEST_F(RealDictionaryTest, FrenchWordsAtHunspellsLimits) {
  RequireDictionary("/usr/share/hunspell/fr_FR");
  SpellCheckClient client;
  const CheckResult result = client.SpellCheck("fr_FR", "tepmoraires PARTIEES");
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(RangesOf(*result), (std::vector<Range>{{0, 11}, {12, 20}}));
  EXPECT_EQ(
      (*result)[0].suggestions,
      (std::vector<std::string>{"temporaires", "stercoraires", "temporaire",
                                "moratoires", "mortuaires"}));
  EXPECT_EQ((*result)[1].suggestions,
            (std::vector<std::string>{"PARTIES", "PARTIELS", "PARTIE ES",
                                      "PARTIE-ES", "PARTIAIRES"}));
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
    std::vector<std::string> suggestions;
  };
  const Typo typos[] = {
      {"software", "sofware", {"software", "shareware"}},
      {"practical",
       "practicle",
       {"practice", "practicable", "practical", "tractile"}},
      {"freedom", "freedum", {"freedom", "freed um", "freed-um"}},
      {"guarantee", "garantee", {"grantee", "guarantee", "warrantee"}},
      {"versions", "verisons", {"versions", "orisons", "venison"}},
      {"program",
       "progam",
       {"program", "pro gam", "pro-gam", "prog am", "prog-am"}},
      {"Foundation", "Foundaton", {"Foundation", "Fecundation"}},
      {"authors", "authros", {"authors"}},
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
    EXPECT_EQ(m.suggestions, t.suggestions);
    expected.erase(typo);
  }
}

}  // namespace
}  // namespace spell_check_test

int main(int argc, char** argv) {
  return spell_check_test::RunTestsWithSearchPath(
      argc, argv, spell_check_test::SystemDirs::kReal);
}
