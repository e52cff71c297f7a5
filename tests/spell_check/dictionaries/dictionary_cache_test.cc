// The bounds on what the service's state holds, seen on the state itself
// (GetDict): pairs held, entries remembered for tags and the bytes they
// hold, tags that can name no file, loads that failed for now, and the last
// checks that must go with the dictionary they were made with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dictionary_sandbox.h"
#include "proc_info.h"
#include "spell_check/dictionaries/dictionary.h"
#include "spell_check/dictionaries/dictionary_cache.h"
#include "spell_check/service/spell_state.h"

namespace spell_check_test {
namespace {

using spell_check::Dictionary;
using spell_check::DictionaryCache;
using spell_check::DictionaryLoader;
using spell_check::GetDict;
using spell_check::LoadResult;
using spell_check::SpellState;
using spell_check::Verdict;

class DictionaryCacheTest : public SearchPathTest {
 protected:
  // Loads with the helper of this build, and counts the loads.
  DictionaryLoader CountingLoader() {
    return [this](const std::string& base) -> LoadResult {
      ++loads_;
      return spell_check::LoadPair(launch_, base);
    };
  }

  static void ExpectWithinBounds(const DictionaryCache& cache) {
    for (const DictionaryCache::Tally* tally :
         {&cache.misses(), &cache.on_pairs()}) {
      EXPECT_LE(tally->entries, DictionaryCache::kMaxEntries);
      EXPECT_LE(tally->bytes, DictionaryCache::kMaxEntryBytes);
    }
    EXPECT_EQ(cache.tags(), cache.misses().entries + cache.on_pairs().entries);
    EXPECT_LE(cache.tag_bytes(), 2 * DictionaryCache::kMaxEntryBytes);
    EXPECT_LE(cache.loaded_pairs(), DictionaryCache::kMaxPairs);
  }

  spell_check::HelperLaunch launch_{spell_check::HelperLaunch::Shipped()};
  size_t loads_ = 0;
};

// Distinct tags that find nothing, short or 100 KB long, fill the misses up
// to their bounds and no further; the tag on a pair stays, and so does its
// load. A miss pushed out resolves again, and finds a pair installed since.
TEST_F(DictionaryCacheTest, MissesStayWithinTheirBounds) {
  WriteDictionary(PathIn(kUserDir, "zz"), "SET UTF-8\n", {"hello"});
  SpellState state;
  const DictionaryLoader load = CountingLoader();
  Dictionary* zz = GetDict(&state, "zz", load);
  ASSERT_NE(zz, nullptr);
  EXPECT_EQ(GetDict(&state, "qq_QQ", load), nullptr);
  EXPECT_EQ(state.cache.misses().entries, 1u);

  const std::string long_part(100 * 1024, 'x');
  for (size_t i = 0; i < 1000; ++i) {
    // The language part is short enough to name a file: only the whole
    // tag is too long, so the tag is looked up and remembered.
    const std::string tag = "qq" + std::to_string(i) + "_" + long_part;
    ASSERT_EQ(GetDict(&state, tag, load), nullptr);
    ASSERT_EQ(GetDict(&state, "qq" + std::to_string(i), load), nullptr);
  }
  ExpectWithinBounds(state.cache);
  EXPECT_GT(state.cache.misses().entries, 0u);
  // The flood reached the bytes bound, not the number: 100 KB tags.
  EXPECT_GT(state.cache.misses().bytes, DictionaryCache::kMaxEntryBytes / 2);

  EXPECT_EQ(GetDict(&state, "zz", load), zz);
  EXPECT_EQ(loads_, 1u);
  WriteDictionary(PathIn(kUserDir, "qq_QQ"), "SET UTF-8\n", {"later"});
  Dictionary* qq = GetDict(&state, "qq_QQ", load);
  ASSERT_NE(qq, nullptr);
  EXPECT_EQ(qq->Test("later").verdict, Verdict::kAccepted);
}

// A tag none of whose names can be a file name is answered null and leaves
// nothing behind; one whose language part can still name a file is looked
// up and remembered.
TEST_F(DictionaryCacheTest, TagThatCanNameNoFileLeavesNoEntry) {
  WriteDictionary(PathIn(kUserDir, "zz"), "SET UTF-8\n", {"hello"});
  struct Row {
    const char* name;
    std::string tag;
    bool resolves;  // to zz
    bool remembered;
  };
  using namespace std::string_literals;
  const std::string too_long(300, 'z');
  const Row rows[] = {
      {"SlashInIt", "zz/../zz", false, false},
      {"WholeAndLanguageTooLong", too_long, false, false},
      {"LanguageTooLong", too_long + "_QQ", false, false},
      {"NulInLanguage", "zz\0x"s, false, false},
      {"NulInLanguageHyphenLater", "z\0z-QQ"s, false, false},
      {"NulAfterLanguage", "zz_\0x"s, true, true},
      {"WholeTooLongLanguageNot", "zz-" + too_long, true, true},
      {"WholeTooLongNothingThere", "qq_" + too_long, false, true},
      {"AtTheLimit", std::string(251, 'q'), false, true},
      {"OneTooLong", std::string(252, 'q'), false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SpellState state;
    Dictionary* dictionary = GetDict(&state, row.tag, CountingLoader());
    EXPECT_EQ(dictionary != nullptr, row.resolves);
    EXPECT_EQ(state.cache.knows(row.tag), row.remembered);
    EXPECT_EQ(state.cache.tags(), row.remembered ? 1u : 0u);
    if (dictionary != nullptr) {
      EXPECT_EQ(dictionary->Test("hello").verdict, Verdict::kAccepted);
    }
  }
}

// A load that failed for now leaves neither a pair nor an entry, and the
// next request loads; one that failed for good is remembered, for the tag
// and for other tags on the same files.
TEST_F(DictionaryCacheTest, LoadThatFailedForNowIsTriedAgain) {
  WriteDictionary(PathIn(kUserDir, "zz"), "SET UTF-8\n", {"hello"});
  for (const bool for_now : {true, false}) {
    SCOPED_TRACE(for_now ? "for now" : "for good");
    SpellState state;
    size_t calls = 0;
    const DictionaryLoader real = CountingLoader();
    const DictionaryLoader load = [&](const std::string& base) {
      if (calls++ > 0) {
        return real(base);
      }
      LoadResult failed;
      failed.failed_for_now = for_now;
      return failed;
    };
    EXPECT_EQ(GetDict(&state, "zz", load), nullptr);
    EXPECT_EQ(state.cache.tags(), for_now ? 0u : 1u);
    EXPECT_EQ(state.cache.loaded_pairs(), for_now ? 0u : 1u);
    EXPECT_EQ(GetDict(&state, "zz", load) != nullptr, for_now);
    EXPECT_EQ(GetDict(&state, "zz-QQ", load) != nullptr, for_now);
    EXPECT_EQ(calls, for_now ? 2u : 1u);
  }
}

// A new load of one pair after every change of its files: the pairs held
// stay within their bound, and so do the helpers; the least recently used
// pair goes with its tags and with the last check made with it, and its tag
// then loads the files as they are.
TEST_F(DictionaryCacheTest, PairsPastTheBoundGoLeastRecentlyUsedFirst) {
  const std::string base = PathIn(kUserDir, "zz");
  const auto install = [&base](const std::string& word, time_t modified) {
    WriteDictionary(base, "SET UTF-8\n", {word});
    const timespec times[2] = {{modified, 0}, {modified, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (base + ".dic").c_str(), times, 0), 0);
  };
  install("first", 1000);
  SpellState state;
  const DictionaryLoader load = CountingLoader();
  Dictionary* first = GetDict(&state, "zz", load);
  ASSERT_NE(first, nullptr);
  state.recent_checks.Check("zz", *first, "first second");
  Dictionary* kept = GetDict(&state, "zz-KEEP", load);
  ASSERT_EQ(kept, first);

  for (size_t i = 0; i < 2 * DictionaryCache::kMaxPairs; ++i) {
    install("second", static_cast<time_t>(2000 + i));
    ASSERT_NE(GetDict(&state, "zz_" + std::to_string(i), load), nullptr);
    if (i == 0) {
      // Used again: the pair of the first files is not the oldest.
      ASSERT_EQ(GetDict(&state, "zz-KEEP", load), first);
    }
    ExpectWithinBounds(state.cache);
    EXPECT_LE(
        harness::ChildrenRunning(getpid(), "tessaloom-spelling-helper").size(),
        state.cache.loaded_pairs());
  }
  EXPECT_EQ(loads_, 1 + 2 * DictionaryCache::kMaxPairs);
  EXPECT_EQ(state.cache.loaded_pairs(), DictionaryCache::kMaxPairs);
  // Let go long since, with both its tags and its last check.
  EXPECT_FALSE(state.cache.knows("zz"));
  EXPECT_FALSE(state.cache.knows("zz-KEEP"));
  EXPECT_EQ(state.recent_checks.KeptTags(), std::vector<std::string>{});

  Dictionary* again = GetDict(&state, "zz", load);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Test("second").verdict, Verdict::kAccepted);
  EXPECT_EQ(again->Test("first").verdict, Verdict::kMisspelled);
  EXPECT_EQ(state.cache.loaded_pairs(), DictionaryCache::kMaxPairs);
}

}  // namespace
}  // namespace spell_check_test
