// What a loaded dictionary remembers: the memo's caps and eviction, and the
// sharing of one load between the tags that resolve to the same files. The
// replies themselves are compared warm against cold with the checking tests.
#include <gtest/gtest.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "dictionary_sandbox.h"
#include "spell_check/dictionaries/dictionary.h"
#include "spell_check/service/spell_state.h"
#include "spell_check/spell_check_channel.h"

namespace spell_check_test {
namespace {

using spell_check::Dictionary;
using spell_check::GetDict;
using spell_check::SpellState;
using spell_check::Verdict;
using spell_check::VerdictMemo;
using spell_check::WordVerdict;

std::string DistinctWord(size_t i, size_t width) {
  std::string word = "w" + std::to_string(i);
  if (word.size() < width) {
    word.resize(width, 'x');
  }
  return word;
}

// Returns: the bytes the allocator has handed out and not had back, or 0
// where the allocator does not tell (the sanitizers bring their own).
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return 0;
#else
  const struct mallinfo2 info = mallinfo2();
  // Small blocks from the heap, large ones mapped on their own.
  return info.uordblks + info.hblkhd;
#endif
}

void ExpectWithinCaps(const VerdictMemo& memo) {
  EXPECT_LE(memo.entries(), VerdictMemo::kMaxEntries);
  EXPECT_LE(memo.bytes(), VerdictMemo::kMaxBytes);
}

TEST(VerdictMemoTest, StaysWithinItsCapsUnderAStreamOfDistinctWords) {
  struct Row {
    const char* name;
    size_t words;
    size_t word_bytes;
    size_t suggestions;  // each as long as the word
  };
  // Short accepted words run into the entry cap; long misspelled words with
  // five long suggestions each run into the byte cap first.
  const Row rows[] = {
      {"ShortAccepted", 1000000, 6, 0},
      {"LongWithSuggestions", 200000, VerdictMemo::kMaxWordBytes, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const size_t heap_before = HeapInUse();
    VerdictMemo memo;
    size_t most_entries = 0;
    size_t most_bytes = 0;
    for (size_t i = 0; i < row.words; ++i) {
      const std::string word = DistinctWord(i, row.word_bytes);
      ASSERT_EQ(memo.Find(word), nullptr);
      WordVerdict verdict;
      verdict.verdict =
          row.suggestions > 0 ? Verdict::kMisspelled : Verdict::kAccepted;
      verdict.suggestions.assign(row.suggestions, word);
      memo.Remember(word, std::move(verdict));
      most_entries = std::max(most_entries, memo.entries());
      most_bytes = std::max(most_bytes, memo.bytes());
    }
    ExpectWithinCaps(memo);
    EXPECT_LE(most_entries, VerdictMemo::kMaxEntries);
    EXPECT_LE(most_bytes, VerdictMemo::kMaxBytes);
    // One cap or the other was reached, not just approached.
    EXPECT_TRUE(most_entries * 2 >= VerdictMemo::kMaxEntries ||
                most_bytes * 2 >= VerdictMemo::kMaxBytes);
    // The memo's count of its bytes is what the heap really holds for it.
    if (HeapInUse() != 0) {
      EXPECT_LE(HeapInUse() - heap_before, VerdictMemo::kMaxBytes);
      EXPECT_LE(HeapInUse() - heap_before, memo.bytes() * 5 / 4);
    }
  }
}

TEST(VerdictMemoTest, WordsInUseOutliveTheStream) {
  VerdictMemo memo;
  WordVerdict misspelled{Verdict::kMisspelled, {"the", "ten"}};
  memo.Remember("teh", misspelled);
  for (size_t i = 0; i < 4 * VerdictMemo::kMaxEntries; ++i) {
    memo.Remember(DistinctWord(i, 8), WordVerdict{});
    if (i % 1000 == 0) {
      const WordVerdict* kept = memo.Find("teh");
      ASSERT_NE(kept, nullptr) << "lost after " << i << " other words";
      EXPECT_EQ(kept->suggestions, misspelled.suggestions);
    }
  }
  ExpectWithinCaps(memo);
  // A word not seen for two generations is forgotten.
  EXPECT_EQ(memo.Find(DistinctWord(0, 8)), nullptr);
}

// The same dictionary through Dictionary::Test: every word is remembered,
// an unconvertible word as such, and the caps hold.
class DictionaryMemoTest : public SearchPathTest {};

TEST_F(DictionaryMemoTest, RemembersVerdictsWithinItsCaps) {
  // ISO8859-1, so that a word with a character outside it is not tested.
  WriteDictionary(PathIn(kUsrShareHunspell, "zz"), "SET ISO8859-1\nTRY e\n",
                  {"caf\xE9", "the"});
  std::unique_ptr<Dictionary> dictionary =
      LoadShipped(PathIn(kUsrShareHunspell, "zz"));
  EXPECT_EQ(dictionary->Test("the").verdict, Verdict::kAccepted);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "cold" : "remembered");
    EXPECT_EQ(dictionary->Test("\u015Da").verdict, Verdict::kNotTested);
    const WordVerdict& cafe = dictionary->Test("cafe");
    EXPECT_EQ(cafe.verdict, Verdict::kMisspelled);
    EXPECT_EQ(cafe.suggestions, std::vector<std::string>{"caf\u00E9"});
  }
  EXPECT_EQ(dictionary->memo().entries(), 3u);

  // A stream of words that ISO8859-1 cannot hold, in batches as requests
  // send them: remembered as such; the helper answers them without a call
  // into Hunspell, so the stream is cheap.
  constexpr size_t kBatch = spell_check::channel::kMaxRecords;
  for (size_t start = 0; start < 2 * VerdictMemo::kMaxEntries;
       start += kBatch) {
    Dictionary::Check check = dictionary->OpenCheck();
    for (size_t i = start; i < start + kBatch; ++i) {
      const std::string word = "\u015D" + DistinctWord(i, 6);
      ASSERT_EQ(dictionary->Find(check, word), nullptr);
      dictionary->Queue(check, word);
    }
    dictionary->Resolve(check);
    for (size_t i = start; i < start + kBatch; ++i) {
      const WordVerdict* verdict =
          dictionary->Find(check, "\u015D" + DistinctWord(i, 6));
      ASSERT_NE(verdict, nullptr);
      ASSERT_EQ(verdict->verdict, Verdict::kNotTested);
    }
  }
  ExpectWithinCaps(dictionary->memo());
  EXPECT_GE(dictionary->memo().entries() * 2, VerdictMemo::kMaxEntries);

  // Words too long to remember are still tested, every time: their verdict
  // is the check's that tested them, and goes with it.
  const std::string long_word(VerdictMemo::kMaxWordBytes + 1, 'e');
  const size_t entries = dictionary->memo().entries();
  {
    Dictionary::Check check = dictionary->OpenCheck();
    dictionary->Queue(check, long_word);
    dictionary->Resolve(check);
    const WordVerdict* verdict = dictionary->Find(check, long_word);
    ASSERT_NE(verdict, nullptr);
    EXPECT_EQ(verdict->verdict, Verdict::kMisspelled);
  }
  EXPECT_EQ(dictionary->Find(dictionary->OpenCheck(), long_word), nullptr);
  EXPECT_EQ(dictionary->memo().entries(), entries);
}

// GetDict directly, so that sharing can be seen: tags that resolve to one
// pair share one load, a pair changed since it was loaded loads afresh for
// the tag that meets it, and a negative entry is the tag's own.
class SharedLoadTest : public SearchPathTest {};

TEST_F(SharedLoadTest, TagsOnOnePairShareOneLoad) {
  WriteDictionary(PathIn(kUsrShareHunspell, "zz_QQ"), "SET UTF-8\n", {"first"});
  SpellState state;
  const spell_check::DictionaryLoader load = LoadShipped;
  EXPECT_EQ(GetDict(&state, "qq_QQ", load), nullptr);

  Dictionary* first = GetDict(&state, "zz_QQ", load);
  ASSERT_NE(first, nullptr);
  // Stage 1, stage 2 and the variant scan all reach the same files.
  for (const char* tag : {"zz-QQ", "zz", "zz_ZZ"}) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(GetDict(&state, tag, load), first);
  }
  EXPECT_EQ(state.cache.loaded_pairs(), 1u);
  EXPECT_EQ(state.cache.tags(), 5u);

  // New contents, and so a new size and modification time.
  WriteDictionary(PathIn(kUsrShareHunspell, "zz_QQ"), "SET UTF-8\n",
                  {"second", "words"});
  Dictionary* second = GetDict(&state, "zz_RR", load);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->Test("second").verdict, Verdict::kAccepted);
  EXPECT_EQ(first->Test("second").verdict, Verdict::kMisspelled);
  // Tags already resolved keep what they had.
  EXPECT_EQ(GetDict(&state, "zz", load), first);
  EXPECT_EQ(state.cache.loaded_pairs(), 2u);

  // The tag that found nothing stays negative; another tag finds the pair
  // installed since.
  WriteDictionary(PathIn(kUsrShareHunspell, "qq_QQ"), "SET UTF-8\n", {"third"});
  EXPECT_EQ(GetDict(&state, "qq_QQ", load), nullptr);
  EXPECT_NE(GetDict(&state, "qq-QQ", load), nullptr);
}

}  // namespace
}  // namespace spell_check_test
