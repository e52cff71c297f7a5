// Which dictionary a language tag resolves to, and what the cache remembers.
//
// Every fixture dictionary accepts one marker word of its own and nothing
// else, so checking a text made of all the markers shows which dictionary
// was loaded: the one whose marker goes unreported.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "dictionary_sandbox.h"
#include "spell_check_client.h"

namespace spell_check_test {
namespace {

constexpr char kNothingLoaded[] = "(null reply)";

struct MarkedDictionary {
  SearchDir dir;
  std::string name;  // base name, without .aff/.dic
  std::string marker;
};

// A single .aff or .dic file without its partner.
struct LoneFile {
  SearchDir dir;
  std::string name;
};

// Writes <dir>/<name>.aff and .dic with the marker as the only word, so a dictionary loaded from
// this pair accepts only that marker.
void Install(const MarkedDictionary& dictionary) {
  WriteDictionary(PathIn(dictionary.dir, dictionary.name), "SET UTF-8\n",
                  {dictionary.marker});
}

// Returns: the markers that the dictionary resolved for `tag` accepts, joined
// with ",", or kNothingLoaded.
std::string LoadedMarker(SpellCheckClient& client,
                         const std::string& tag,
                         const std::vector<std::string>& markers) {
  // Markers are joined with single spaces and each start offset is recorded. For example, {exact,
  // language} gives "exact language" with starts 0 and 6. Misspellings are matched back to markers
  // by these offsets only.
  std::string text;
  std::vector<int64_t> starts;
  for (const std::string& marker : markers) {
    text += text.empty() ? "" : " ";
    starts.push_back(static_cast<int64_t>(text.size()));
    text += marker;
  }
  // A falsy result is read as no dictionary resolved for the tag, whatever the text holds.
  const CheckResult result = client.SpellCheck(tag, text);
  if (!result) {
    return kNothingLoaded;
  }
  std::string accepted;
  // A marker counts as accepted when no reported misspelling starts at its offset. Since each
  // fixture accepts only its own marker, the joined result names the pairs that answered.
  for (size_t i = 0; i < markers.size(); ++i) {
    const bool reported =
        std::any_of(result->begin(), result->end(),
                    [&](const Misspelling& m) { return m.start == starts[i]; });
    if (!reported) {
      accepted += (accepted.empty() ? "" : ",") + markers[i];
    }
  }
  // Every marker was reported, so the reply was not null but no fixture's marker was accepted;
  // this is kept apart from kNothingLoaded.
  return accepted.empty() ? "(no marker accepted)" : accepted;
}

// Keeps the order of the dictionaries, so accepted markers are joined in that same order.
std::vector<std::string> MarkersOf(
    const std::vector<MarkedDictionary>& dictionaries) {
  std::vector<std::string> markers;
  for (const MarkedDictionary& dictionary : dictionaries) {
    markers.push_back(dictionary.marker);
  }
  return markers;
}

struct ResolutionCase {
  const char* name;
  std::vector<MarkedDictionary> dictionaries;
  // Files written without a partner in the same directory. The rows show that an .aff and a .dic
  // split across two directories do not make a pair.
  std::vector<LoneFile> lone_files;
  std::string tag;
  std::string expected;  // a marker, or kNothingLoaded
};

// Lets gtest print a failing parameter by its row name instead of dumping its bytes.
void PrintTo(const ResolutionCase& c, std::ostream* os) {
  *os << c.name;
}

class ResolutionTest : public SearchPathTest,
                       public ::testing::WithParamInterface<ResolutionCase> {};

// Each row installs its own files and uses a new client, so the tag is resolved for the first time
// in that client.
TEST_P(ResolutionTest, LoadsTheDictionaryThatWins) {
  const ResolutionCase& c = GetParam();
  for (const MarkedDictionary& dictionary : c.dictionaries) {
    Install(dictionary);
  }
  for (const LoneFile& file : c.lone_files) {
    WriteFile(PathIn(file.dir, file.name), "1\nlone\n");
  }
  SpellCheckClient client;
  EXPECT_EQ(LoadedMarker(client, c.tag, MarkersOf(c.dictionaries)), c.expected);
}

// Three fixtures, all for language zz in one directory: the exact tag zz_QQ, the bare language zz,
// and a regional variant zz_AA.
const MarkedDictionary kExact{kUsrShareHunspell, "zz_QQ", "exact"};
const MarkedDictionary kLanguage{kUsrShareHunspell, "zz", "language"};
const MarkedDictionary kVariant{kUsrShareHunspell, "zz_AA", "variant"};

// The order the rows show is: the whole tag with each hyphen read as an underscore, then the
// language part before the first "-", "_" or ".", then the first complete zz_* variant. A
// whole-tag or language match in any directory beats a variant in an earlier one. Tags and the
// .dic suffix are matched case-sensitively.
const ResolutionCase kResolutionCases[] = {
    {"ExactTag", {kExact, kLanguage, kVariant}, {}, "zz_QQ", "exact"},
    {"HyphenReadAsUnderscore", {kExact, kLanguage}, {}, "zz-QQ", "exact"},
    {"EveryHyphenReplaced",
     {{kUsrShareHunspell, "zz_QQ_x", "exact"}, kLanguage},
     {},
     "zz-QQ-x",
     "exact"},
    {"LanguagePart", {kLanguage, kVariant}, {}, "zz_QQ", "language"},
    {"LanguagePartOfHyphenatedTag",
     {kLanguage, kVariant},
     {},
     "zz-QQ-x",
     "language"},
    {"LanguagePartOfTagWithEncoding",
     {kLanguage},
     {},
     "zz_QQ.UTF-8",
     "language"},
    {"RegionalVariant", {kVariant}, {}, "zz_QQ", "variant"},
    {"VariantOfBareLanguage", {kVariant}, {}, "zz", "variant"},
    {"WholeTagInLaterDirectoryBeatsLanguageInEarlier",
     {{kUserDir, "zz", "language"}, {kBundleDir, "zz_QQ", "exact"}},
     {},
     "zz_QQ",
     "exact"},
    {"LanguageInLastDirectoryBeatsVariantInFirst",
     {{kUserDir, "zz_AA", "variant"}, {kBundleDir, "zz", "language"}},
     {},
     "zz_BB",
     "language"},
    {"FirstDirectoryWithCompleteVariantPairWins",
     {{kMyspellDicts, "zz_BB", "third"}, {kMyspell, "zz_CC", "fourth"}},
     {{kUserDir, "zz_AA.dic"}, {kUsrLocalShareHunspell, "zz_AA.aff"}},
     "zz",
     "third"},
    {"VariantWithEmptyRegion",
     {{kUsrShareHunspell, "zz_", "under"}},
     {},
     "zz",
     "under"},
    {"IncompleteVariantIsPassedOver",
     {{kUsrShareHunspell, "zz_BB", "complete"}},
     {{kUsrShareHunspell, "zz_AA.dic"}},
     "zz",
     "complete"},
    {"VariantSuffixIsCaseSensitive",
     {},
     {{kUsrShareHunspell, "zz_AA.DIC"}, {kUsrShareHunspell, "zz_AA.aff"}},
     "zz",
     kNothingLoaded},
    {"VariantNeedsUnderscoreAfterLanguage",
     {{kUsrShareHunspell, "zzz_AA", "longer"}},
     {},
     "zz",
     kNothingLoaded},
    {"TagNotCaseFolded", {kExact, kLanguage}, {}, "ZZ-qq", kNothingLoaded},
    {"EmptyTagLoadsBareAffAndDic",
     {{kUsrShareHunspell, "", "bare"}, {kUsrShareHunspell, "_x", "under"}},
     {},
     "",
     "bare"},
    {"EmptyTagTakesVariantBeginningWithUnderscore",
     {{kUsrShareHunspell, "_x", "under"}},
     {},
     "",
     "under"},
    {"LeadingHyphenLeavesLanguagePartEmpty",
     {{kUsrShareHunspell, "_x", "under"}},
     {},
     "-QQ",
     "under"},
    {"NoPairAnywhere", {}, {}, "zz", kNothingLoaded},
};

// Names each instance after its row, for example
// Rows/ResolutionTest.LoadsTheDictionaryThatWins/ExactTag.
INSTANTIATE_TEST_SUITE_P(
    Rows,
    ResolutionTest,
    ::testing::ValuesIn(kResolutionCases),
    [](const ::testing::TestParamInfo<ResolutionCase>& info) {
      return std::string(info.param.name);
    });

using GetDictTest = SearchPathTest;

TEST_F(GetDictTest, VariantScanFollowsListingOrder) {
  const std::vector<MarkedDictionary> variants = {
      {kUsrShareHunspell, "zz_AA", "alpha"},
      {kUsrShareHunspell, "zz_BB", "bravo"},
      {kUsrShareHunspell, "zz_CC", "charlie"},
      {kUsrShareHunspell, "zz_DD", "delta"},
      {kUsrShareHunspell, "zz_EE", "echo"},
  };
  for (const MarkedDictionary& variant : variants) {
    Install(variant);
  }
  // A lone .dic named like a variant sits among the complete ones, so the scan must pass over it
  // wherever the listing puts it.
  WriteFile(PathIn(kUsrShareHunspell, "zz_AB.dic"), "1\nlone\n");

  // The first complete pair as this directory lists its entries.
  std::string expected;
  // The expected winner comes from GLib's own listing of the directory, not from sorted names,
  // because the variant scan is expected to follow that listing order.
  GDir* listing =
      g_dir_open(SearchDirs()[kUsrShareHunspell].c_str(), 0, nullptr);
  ASSERT_NE(listing, nullptr);
  while (const gchar* name = g_dir_read_name(listing)) {
    const std::string entry = name;
    for (const MarkedDictionary& variant : variants) {
      // expected.empty() keeps only the first match. Only .dic names are compared, so each
      // complete variant can match once.
      if (expected.empty() && entry == variant.name + ".dic") {
        expected = variant.marker;
      }
    }
  }
  g_dir_close(listing);

  SpellCheckClient client;
  EXPECT_EQ(LoadedMarker(client, "zz", MarkersOf(variants)), expected);
}

TEST_F(GetDictTest, UnlistableDirectoryIsSkipped) {
  // Putting a plain file where the user directory was makes listing it fail. The scan must go on
  // to the bundle directory's variant.
  RemoveTree(SearchDirs()[kUserDir]);
  WriteFile(SearchDirs()[kUserDir], "not a directory");
  Install({kBundleDir, "zz_AA", "variant"});
  SpellCheckClient client;
  EXPECT_EQ(LoadedMarker(client, "zz", {"variant"}), "variant");
}

TEST_F(GetDictTest, NegativeEntryStaysNegative) {
  // With the .dic alone, zz has no complete pair anywhere, so this first request leaves a negative
  // cache entry for the tag zz.
  WriteFile(PathIn(kUsrShareHunspell, "zz_QQ.dic"), "1\nlater\n");
  SpellCheckClient client;
  EXPECT_EQ(LoadedMarker(client, "zz", {"later"}), kNothingLoaded);

  WriteFile(PathIn(kUsrShareHunspell, "zz_QQ.aff"), "SET UTF-8\n");
  // Now both the zz_QQ pair and a user-directory zz pair exist, yet the tag zz still gets its
  // cached negative answer.
  WriteDictionary(PathIn(kUserDir, "zz"), "SET UTF-8\n", {"later"});
  EXPECT_EQ(LoadedMarker(client, "zz", {"later"}), kNothingLoaded);
  // The files are there for a tag not asked for before.
  EXPECT_EQ(LoadedMarker(client, "zz_QQ", {"later"}), "later");
}

TEST_F(GetDictTest, TagsSpelledDifferentlyLoadSeparately) {
  Install({kUsrShareHunspell, "zz_QQ", "first"});
  SpellCheckClient client;
  EXPECT_EQ(LoadedMarker(client, "zz-QQ", {"first", "second"}), "first");

  // Same pair, new contents: only a tag not seen before loads them.
  Install({kUsrShareHunspell, "zz_QQ", "second"});
  // The pair's files have changed, but zz-QQ was already resolved and keeps its first load. zz_QQ,
  // a tag not seen before, loads the new contents.
  EXPECT_EQ(LoadedMarker(client, "zz-QQ", {"first", "second"}), "first");
  EXPECT_EQ(LoadedMarker(client, "zz_QQ", {"first", "second"}), "second");
  EXPECT_EQ(LoadedMarker(client, "zz-QQ", {"first", "second"}), "first");
}

TEST_F(GetDictTest, EmptyTextStillLoadsTheDictionary) {
  Install({kUsrShareHunspell, "zz", "first"});
  SpellCheckClient client;
  // Empty text gives no misspellings but still resolves and loads zz. The next check shows this,
  // since later contents are not picked up.
  EXPECT_EQ(client.SpellCheck("zz", ""), std::vector<Misspelling>{});
  // Loaded by the first call, so later files do not count.
  Install({kUsrShareHunspell, "zz", "second"});
  EXPECT_EQ(LoadedMarker(client, "zz", {"first", "second"}), "first");
}

// A tag holding "/" never names a file: it could otherwise reach a
// dictionary pair outside the search path.
TEST_F(GetDictTest, TagWithSlashLoadsNothing) {
  struct Row {
    const char* tag;
    std::string pair_base;  // where the pair that the tag would reach lies
    std::string reached;    // the base path the tag would form
  };
  // From the user directory, <home>/.local/share/hunspell, "../../../zz" climbs to <home>/zz,
  // where the first row's pair is written.
  const std::string home = g_get_home_dir();
  // zz must exist as a directory so that the path "zz/../zz" can be walked and reach the pair in
  // usr/share/hunspell itself.
  MakeDirs(PathIn(kUsrShareHunspell, "zz"));
  const Row rows[] = {
      {"../../../zz", home + "/zz", PathIn(kUserDir, "../../../zz")},
      {"zz/../zz", PathIn(kUsrShareHunspell, "zz"),
       PathIn(kUsrShareHunspell, "zz/../zz")},
      {"../zz", PathIn(kMyspell, "zz"), PathIn(kMyspellDicts, "../zz")},
  };
  for (const Row& row : rows) {
    WriteDictionary(row.pair_base, "SET UTF-8\n", {"reached"});
  }
  SpellCheckClient client;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tag);
    // Confirms that the path the tag would form really leads to an .aff file. The null reply then
    // comes from the slash being refused, not from a missing pair.
    ASSERT_TRUE(
        g_file_test((row.reached + ".aff").c_str(), G_FILE_TEST_IS_REGULAR));
    EXPECT_EQ(LoadedMarker(client, row.tag, {"reached"}), kNothingLoaded);
  }
  // The same files load under an ordinary tag.
  EXPECT_EQ(LoadedMarker(client, "zz", {"reached"}), "reached");
}

}  // namespace
}  // namespace spell_check_test
