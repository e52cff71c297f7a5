// "availableLanguages": which files make a dictionary pair, how tags are named
// and sorted, and that all six directories are searched afresh on each call.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "dictionary_sandbox.h"
#include "spell_check_client.h"

namespace spell_check_test {
namespace {

// How Create makes an entry; only kFile and kSymlinkToFile put a readable regular file at the
// listed name.
enum class Kind {
  kFile,
  kDirectory,
  kSymlinkToFile,
  kDanglingSymlink,
};

struct Entry {
  SearchDir dir;
  std::string name;
  Kind kind = Kind::kFile;
};

using Entries = std::vector<Entry>;

// Both files of one tag, in the same directory and of the same kind; an empty tag gives the bare
// ".aff" and ".dic" that BareDicNotListed needs.
Entries Pair(SearchDir dir, const std::string& tag, Kind kind = Kind::kFile) {
  return {{dir, tag + ".aff", kind}, {dir, tag + ".dic", kind}};
}

// Appends by value so that rows can chain Pair(...) + Pair(...).
Entries operator+(Entries a, const Entries& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void Create(const Entry& entry) {
  const std::string path = PathIn(entry.dir, entry.name);
  // Link targets live in the scratch directory, outside every search directory, so only the link
  // itself can be listed; naming them after the entry keeps the two targets of a pair apart.
  const std::string target = ScratchDir() + "/target-" + entry.name;
  switch (entry.kind) {
    case Kind::kFile:
      WriteFile(path, "1\nword\n");
      break;
    case Kind::kDirectory:
      MakeDirs(path);
      break;
    case Kind::kSymlinkToFile:
      WriteFile(target, "1\nword\n");
      // EXPECT rather than ASSERT: a failed link is reported, and the row still goes on to its
      // listing.
      EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
      break;
    case Kind::kDanglingSymlink:
      // The target is never written, so the link dangles.
      EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
      break;
  }
}

struct CatalogueCase {
  const char* name;
  Entries entries;
  std::vector<std::string> expected;
};

// Lets gtest print a failing row by its name instead of by the bytes of the struct.
void PrintTo(const CatalogueCase& c, std::ostream* os) {
  *os << c.name;
}

class CatalogueTest : public SearchPathTest,
                      public ::testing::WithParamInterface<CatalogueCase> {};

// A fresh client is made for each row after its files exist; the listing must equal the expected
// list in content and in order.
TEST_P(CatalogueTest, ListsTagsOfCompletePairs) {
  for (const Entry& entry : GetParam().entries) {
    Create(entry);
  }
  SpellCheckClient client;
  EXPECT_EQ(client.AvailableLanguages(), GetParam().expected);
}

// Expected lists are in byte order: "EN_US" precedes "en" because 'E' is 0x45 and 'e' is 0x65,
// "en-GB" precedes "en_GB" because '-' is 0x2D and '_' is 0x5F, and "zz" precedes the tag that
// starts z then 0xC3 because 'z' is 0x7A.
const CatalogueCase kCatalogueCases[] = {
    {"PairInOneDirectory", Pair(kUsrShareHunspell, "zz"), {"zz"}},
    {"DicWithoutAff", {{kUsrShareHunspell, "zz.dic"}}, {}},
    {"AffWithoutDic", {{kUsrShareHunspell, "zz.aff"}}, {}},
    {"PairSplitAcrossDirectories",
     {{kUserDir, "zz.aff"}, {kUsrShareHunspell, "zz.dic"}},
     {}},
    {"SplitPairListedWhenAnotherDirectoryHoldsBoth",
     Entries{{kUserDir, "zz.dic"}, {kUsrLocalShareHunspell, "zz.aff"}} +
         Pair(kMyspell, "zz"),
     {"zz"}},
    {"TagInSeveralDirectoriesListedOnce",
     Pair(kUserDir, "zz") + Pair(kUsrShareHunspell, "zz") +
         Pair(kBundleDir, "zz"),
     {"zz"}},
    {"SymlinksToRegularFilesCount",
     Pair(kUsrShareHunspell, "zz", Kind::kSymlinkToFile),
     {"zz"}},
    {"DanglingSymlinksDoNotCount",
     Pair(kUsrShareHunspell, "zz", Kind::kDanglingSymlink),
     {}},
    {"DirectoriesNamedLikeDictionaryFilesDoNotCount",
     Pair(kUsrShareHunspell, "zz", Kind::kDirectory) +
         Entries{{kUsrShareHunspell, "qq.aff"},
                 {kUsrShareHunspell, "qq.dic", Kind::kDirectory}},
     {}},
    {"UpperCaseSuffixNotListed",
     {{kUsrShareHunspell, "zz.aff"}, {kUsrShareHunspell, "zz.DIC"}},
     {}},
    {"BareDicNotListed", Pair(kUsrShareHunspell, ""), {}},
    {"OneLetterTagListed", Pair(kUsrShareHunspell, "x"), {"x"}},
    {"TagKeptExactlyAsNamed",
     Pair(kUsrShareHunspell, "zz-QQ.utf8"),
     {"zz-QQ.utf8"}},
    {"SortedByteWise",
     Pair(kBundleDir, "en_US") + Pair(kUserDir, "en-GB") +
         Pair(kUsrShareHunspell, "EN_US") + Pair(kMyspellDicts, "en") +
         Pair(kUsrLocalShareHunspell, "en_GB"),
     {"EN_US", "en", "en-GB", "en_GB", "en_US"}},
    {"NonAsciiSortsAfterAscii",
     Pair(kUsrShareHunspell, "z\xC3\xA9") + Pair(kUsrShareHunspell, "zz"),
     {"zz", "z\xC3\xA9"}},
    {"NonUtf8NameNotListed",
     Pair(kUsrShareHunspell, "z\xFF") + Pair(kUsrShareHunspell, "zz"),
     {"zz"}},
    {"EachOfTheSixDirectoriesIsSearched",
     Pair(kUserDir, "qa") + Pair(kUsrLocalShareHunspell, "qb") +
         Pair(kUsrShareHunspell, "qc") + Pair(kMyspellDicts, "qd") +
         Pair(kMyspell, "qe") + Pair(kBundleDir, "qf"),
     {"qa", "qb", "qc", "qd", "qe", "qf"}},
    {"NoDictionaries", {}, {}},
};

// Each row is named by its name field, which gtest requires to hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows,
    CatalogueTest,
    ::testing::ValuesIn(kCatalogueCases),
    [](const ::testing::TestParamInfo<CatalogueCase>& info) {
      return std::string(info.param.name);
    });

using AvailableLanguagesTest = SearchPathTest;

TEST_F(AvailableLanguagesTest, MissingDirectoriesAreSkipped) {
  // Two of the six directories are removed outright; the listing must still succeed, and be empty.
  RemoveTree(SearchDirs()[kUserDir]);
  RemoveTree(SearchDirs()[kBundleDir]);
  SpellCheckClient client;
  EXPECT_EQ(client.AvailableLanguages(), std::vector<std::string>{});

  // The same client then finds a pair in a directory that remains, so a missing directory is
  // skipped and the rest are still searched.
  WriteDictionary(PathIn(kMyspell, "zz"), "", {"word"});
  EXPECT_EQ(client.AvailableLanguages(), std::vector<std::string>{"zz"});
}

TEST_F(AvailableLanguagesTest, ArgumentsOfAnyKindAreIgnored) {
  WriteDictionary(PathIn(kUsrShareHunspell, "zz"), "", {"word"});
  WriteDictionary(PathIn(kUserDir, "qq_QQ"), "", {"word"});
  const std::vector<std::string> expected = {"qq_QQ", "zz"};
  SpellCheckClient client;

  struct Args {
    const char* name;
    FlValue* value;
  };
  // The map takes ownership of its new string value; g_autoptr releases each value when the test
  // ends.
  g_autoptr(FlValue) map = fl_value_new_map();
  fl_value_set_string_take(map, "languageTag", fl_value_new_string("zz"));
  g_autoptr(FlValue) list = NewStringList({"zz", "teh"});
  g_autoptr(FlValue) null_value = fl_value_new_null();
  g_autoptr(FlValue) integer = fl_value_new_int(7);
  g_autoptr(FlValue) string = fl_value_new_string("zz");
  // A null pointer is the call with no argument; every kind, a list of tags included, must give
  // the same two tags, with qq_QQ before zz.
  for (const Args& args : {Args{"none", nullptr}, Args{"null", null_value},
                           Args{"integer", integer}, Args{"string", string},
                           Args{"list", list}, Args{"map", map}}) {
    SCOPED_TRACE(args.name);
    EXPECT_EQ(client.AvailableLanguages(args.value), expected);
  }
}

TEST_F(AvailableLanguagesTest, EveryAnswerReadsTheDirectoriesAfresh) {
  // One client is used across every change, so nothing it read earlier may shape a later answer.
  SpellCheckClient client;
  EXPECT_EQ(client.AvailableLanguages(), std::vector<std::string>{});

  WriteDictionary(PathIn(kBundleDir, "zz"), "", {"word"});
  EXPECT_EQ(client.AvailableLanguages(), std::vector<std::string>{"zz"});

  WriteDictionary(PathIn(kUsrShareHunspell, "qq_QQ"), "", {"word"});
  EXPECT_EQ(client.AvailableLanguages(),
            (std::vector<std::string>{"qq_QQ", "zz"}));

  // Removing only the .aff leaves zz incomplete, so zz drops from the list while qq_QQ stays.
  RemoveTree(PathIn(kBundleDir, "zz.aff"));
  EXPECT_EQ(client.AvailableLanguages(), std::vector<std::string>{"qq_QQ"});
}

}  // namespace
}  // namespace spell_check_test
