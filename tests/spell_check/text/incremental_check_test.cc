// "spellCheck" after edits: the service checks a text again from its last
// check of the same tag, and every reply must be exactly what a check of the
// whole text gives. Seeded random edit sequences send each text to one
// registration under one tag, and to a second registration under a tag it
// has never seen (so that it checks the whole text: CheckText), and
// compare the replies record for record; at the end of every sequence a
// fresh registration checks the last text too.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dictionary_sandbox.h"
#include "english_dictionary.h"
#include "spell_check/service/spell_state.h"
#include "spell_check/text/incremental_check.h"
#include "spell_check_client.h"

namespace spell_check_test {
namespace {

// The small English dictionary, which also knows "café".
std::vector<std::string> Words() {
  std::vector<std::string> words = test_fixtures::EnglishWords();
  words.push_back("caf\u00E9");
  return words;
}

// What texts are made of. Words the dictionary accepts and rejects, words
// with digits and apostrophes, spaces of one and several bytes, characters
// beyond U+FFFF (a letter and a symbol), URLs and addresses, bytes that are
// not UTF-8 and a combining mark.
const std::vector<std::string> kPieces = {
    "see",        "the",
    "teh",        "wrold",
    "helo",       "world",
    "don't",      "don\u2019t",
    "teh\u2019s", "rock\u2019n\u2019roll",
    "caf\u00E9",  "cafe",
    "x1y",        "3rd",
    "a",          " ",
    " ",          " ",
    "  ",         "\n",
    "\t",         "\u00A0",
    "\u2028",     "\u3000",
    "-",          ",",
    ".",          "'",
    "\u2019",     "(",
    "\U0001F600", "\U0001D400\U0001D400",
    "\U0001D400", "\xFF",
    "\xE2\x80",   "\x80",
    "\u0301",     "http://teh.wrold/x",
    "www.teh",    "me@teh.org",
    "42",
};

const std::vector<std::string> kTypedWords = {
    "wrold",       "hello",    "teh",       "don\u2019t",    "caf\u00E9",
    "rock'n'roll", "www.helo", "teh@wrold", "\U0001D400teh",
};

std::string Escaped(const std::string& text) {
  std::string out;
  for (const unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof(hex), "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// The length of the UTF-8 character (or lone byte) that begins at `at`.
size_t CharBytesAt(const std::string& text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  size_t bytes = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (at + bytes > text.size()) {
    bytes = 1;
  }
  return bytes;
}

// Plays a user editing: every text it is given goes to the registration
// under test and to the reference, and the replies must agree.
class Differential {
 public:
  explicit Differential(std::string tag = "zz") : tag_(std::move(tag)) {}

  // Sends `text`; true when both replies agree.
  bool Send(const std::string& text) {
    ++requests_;
    const CheckResult got = client_.SpellCheck(tag_, text);
    const CheckResult want =
        reference_.SpellCheck("zz_R" + std::to_string(requests_), text);
    EXPECT_EQ(got, want) << "text \"" << Escaped(text) << "\" after \""
                         << Escaped(last_) << "\"";
    last_ = text;
    return got == want;
  }

  // The last text, checked by a registration of its own.
  bool CheckFresh() {
    SpellCheckClient fresh;
    const CheckResult got = client_.SpellCheck(tag_, last_);
    const CheckResult want = fresh.SpellCheck("zz", last_);
    EXPECT_EQ(got, want) << "fresh, text \"" << Escaped(last_) << "\"";
    return got == want;
  }

  SpellCheckClient& client() { return client_; }
  size_t requests() const { return requests_; }

 private:
  std::string tag_;
  SpellCheckClient client_;
  SpellCheckClient reference_;
  std::string last_;
  size_t requests_ = 0;
};

// Makes random texts and edits from one seed.
class Editor {
 public:
  explicit Editor(uint32_t seed) : random_(seed) {}

  size_t Below(size_t n) { return n == 0 ? 0 : random_() % n; }
  const std::string& Piece() { return kPieces[Below(kPieces.size())]; }

  std::string Text(size_t pieces) {
    std::string text;
    for (size_t i = 0; i < pieces; ++i) {
      text += Piece();
      if (Below(3) != 0) {
        text += ' ';
      }
    }
    return text;
  }

  // One edit to `text`, as one or more texts sent in turn.
  void Edit(std::string* text, const std::function<bool()>& send) {
    const size_t at = Below(text->size() + 1);
    switch (Below(8)) {
      case 0:  // a piece inserted anywhere, even inside a character
        text->insert(at, Piece());
        send();
        break;
      case 1:  // a few bytes deleted
        text->erase(at, 1 + Below(8));
        send();
        break;
      case 2:  // a few bytes replaced
        text->replace(at, Below(6), Piece());
        send();
        break;
      case 3:  // a word typed letter by letter, then taken back
        TypeAndTakeBack(text, AtCharStart(*text, at),
                        kTypedWords[Below(kTypedWords.size())], send);
        break;
      case 4:  // backspace through a URL or an address
        BackspaceThrough(text, send);
        break;
      case 5:  // words and chunks split and joined
        SplitOrJoin(text, at, send);
        break;
      case 6:  // around a character beyond U+FFFF or a curly apostrophe
        AroundSpecial(text, send);
        break;
      default:  // a space or a letter typed
        text->insert(AtCharStart(*text, at), Below(2) == 0 ? " " : "e");
        send();
        break;
    }
  }

 private:
  static size_t AtCharStart(const std::string& text, size_t at) {
    while (at > 0 && at < text.size() &&
           (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
      --at;
    }
    return at;
  }

  void TypeAndTakeBack(std::string* text,
                       size_t at,
                       const std::string& word,
                       const std::function<bool()>& send) {
    size_t typed = 0;
    while (typed < word.size()) {
      const size_t bytes = CharBytesAt(word, typed);
      text->insert(at + typed, word, typed, bytes);
      typed += bytes;
      if (!send()) {
        return;
      }
    }
    if (Below(2) == 0) {
      while (typed > 0) {
        size_t start = typed - 1;
        while (start > 0 &&
               (static_cast<unsigned char>(word[start]) & 0xC0) == 0x80) {
          --start;
        }
        text->erase(at + start, typed - start);
        typed = start;
        if (!send()) {
          return;
        }
      }
    }
  }

  void BackspaceThrough(std::string* text, const std::function<bool()>& send) {
    size_t found = std::string::npos;
    for (const char* marker : {"://", "@", "www."}) {
      const size_t at = text->find(marker, Below(text->size()));
      if (at != std::string::npos &&
          (found == std::string::npos || at < found)) {
        found = at;
      }
    }
    if (found == std::string::npos) {
      text->insert(Below(text->size() + 1), " me@teh.org ");
      send();
      return;
    }
    size_t cursor = found + 4 + Below(8);
    cursor = std::min(AtCharStart(*text, cursor), text->size());
    for (int i = 0; i < 12 && cursor > 0; ++i) {
      size_t start = cursor - 1;
      while (start > 0 &&
             (static_cast<unsigned char>((*text)[start]) & 0xC0) == 0x80) {
        --start;
      }
      text->erase(start, cursor - start);
      cursor = start;
      if (!send()) {
        return;
      }
    }
  }

  void SplitOrJoin(std::string* text,
                   size_t at,
                   const std::function<bool()>& send) {
    if (Below(2) == 0) {
      const size_t space = text->find_first_of(" \n\t", at);
      if (space != std::string::npos) {
        text->erase(space, 1);
        send();
        return;
      }
    }
    text->insert(AtCharStart(*text, at), Below(2) == 0 ? " " : "\u00A0");
    send();
  }

  void AroundSpecial(std::string* text, const std::function<bool()>& send) {
    const char* marker = Below(2) == 0 ? "\xF0" : "\u2019";
    size_t at = text->find(marker, Below(text->size()));
    if (at == std::string::npos) {
      at = AtCharStart(*text, Below(text->size() + 1));
      text->insert(at, Below(2) == 0 ? "\U0001F600" : "teh\u2019s");
      send();
      return;
    }
    const size_t bytes = CharBytesAt(*text, at);
    switch (Below(4)) {
      case 0:  // a letter before it
        text->insert(at, "t");
        break;
      case 1:  // a letter after it
        text->insert(at + bytes, "s");
        break;
      case 2:  // the character itself deleted
        text->erase(at, bytes);
        break;
      default:  // a byte inside it, which breaks it up
        text->insert(at + 1, "e");
        break;
    }
    send();
  }

  std::mt19937 random_;
};

class IncrementalCheckTest : public SearchPathTest {
 protected:
  void SetUp() override {
    SearchPathTest::SetUp();
    if (!IsSkipped()) {
      WriteDictionary(PathIn(kUsrShareHunspell, "zz"),
                      test_fixtures::kEnglishAff, Words());
    }
  }

  using EditFunction =
      std::function<void(Editor&, std::string*, const std::function<bool()>&)>;

  // Runs `sequences` sequences, seeded from `first_seed` + 1 on: a first
  // text from `make_text`, then `edits` edits by `edit` (each sending one
  // text or more), then the last text checked by a fresh registration.
  // Prints how many sequences and texts it checked.
  static void RunSequences(
      const char* what,
      uint32_t first_seed,
      uint32_t sequences,
      int edits,
      const std::function<std::string(Editor&, uint32_t)>& make_text,
      const EditFunction& edit = [](Editor& editor,
                                    std::string* text,
                                    const std::function<bool()>& send) {
        editor.Edit(text, send);
      }) {
    Differential differential;
    for (uint32_t seed = first_seed + 1; seed <= first_seed + sequences;
         ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      Editor editor(seed);
      std::string text = make_text(editor, seed);
      ASSERT_TRUE(differential.Send(text));
      for (int i = 0; i < edits; ++i) {
        SCOPED_TRACE("edit " + std::to_string(i));
        bool agreed = true;
        edit(editor, &text,
             [&] { return agreed = agreed && differential.Send(text); });
        ASSERT_TRUE(agreed);
      }
      ASSERT_TRUE(differential.CheckFresh());
    }
    std::printf("%s: %u sequences, %zu texts checked\n", what, sequences,
                differential.requests());
    ::testing::Test::RecordProperty("sequences", std::to_string(sequences));
    ::testing::Test::RecordProperty("texts",
                                    std::to_string(differential.requests()));
  }
};

class IncrementalCheckShardTest : public IncrementalCheckTest,
                                  public ::testing::WithParamInterface<int> {
 protected:
  // The seed before this shard's first.
  uint32_t Shard(uint32_t first_seed, uint32_t per_shard) const {
    return first_seed + static_cast<uint32_t>(GetParam()) * per_shard;
  }
};

// Short and medium texts, every kind of edit.
TEST_P(IncrementalCheckShardTest, RandomEditsAnswerAsAWholeCheck) {
  RunSequences(
      "random edits", Shard(0, 15), 15, 25, [](Editor& editor, uint32_t seed) {
        // Some long enough for the positions noted every few kilobytes.
        const size_t pieces = seed % 10 == 0 ? 8000 : seed % 4 == 0 ? 400 : 40;
        return editor.Text(2 + editor.Below(pieces));
      });
}

// Long stretches without a misspelling, characters beyond U+FFFF in them,
// so that the UTF-16 positions of an edit come from the positions the
// service notes every few kilobytes rather than from a record nearby.
TEST_P(IncrementalCheckShardTest, EditsInLongCleanStretches) {
  // Ten sequences: two in each of the first two shards, one in the others.
  const auto shard = static_cast<uint32_t>(GetParam());
  const uint32_t first = shard < 2 ? 2 * shard : shard + 2;
  RunSequences("long clean stretches", 2000 + first, shard < 2 ? 2 : 1, 25,
               [](Editor&, uint32_t) {
                 std::string text = "teh ";
                 for (int i = 0; i < 3000; ++i) {
                   text += i % 7 == 0 ? "\U0001F600 see " : "the world ";
                   if (i == 1500) {
                     text += "wrold ";
                   }
                 }
                 return text + "helo";
               });
}

// Texts with more misspellings than one reply holds: edits before the
// limit push records out of the reply or pull in words never examined,
// edits after it change nothing.
TEST_P(IncrementalCheckShardTest, EditsAcrossTheRecordLimit) {
  auto make_text = [](Editor& editor, uint32_t) {
    std::string text;
    const size_t misspellings = 500 + editor.Below(30);
    for (size_t i = 0; i < misspellings; ++i) {
      text += i % 3 == 0 ? "teh see " : i % 3 == 1 ? "wrold, " : "helo\u2019s ";
    }
    return text + editor.Text(20);
  };
  auto edit = [](Editor& editor, std::string* text,
                 const std::function<bool()>& send) {
    // Around the 512th misspelling lies about byte 512 * 8.
    const size_t region = editor.Below(3);
    size_t at = region == 0   ? editor.Below(200)
                : region == 1 ? 3800 + editor.Below(600)
                              : editor.Below(text->size() + 1);
    at = std::min(at, text->size());
    switch (editor.Below(5)) {
      case 0:
        text->insert(at, " teh wrold helo ");
        break;
      case 1:
        text->erase(at, 1 + editor.Below(40));
        break;
      case 2:
        text->insert(at, " see the world ");
        break;
      case 3:
        text->replace(at, editor.Below(10), editor.Piece());
        break;
      default:
        editor.Edit(text, send);
        return;
    }
    send();
  };
  RunSequences("across the limit", Shard(1000, 5), 5, 20, make_text, edit);
}

// The seeded sequences in shards, each a test of its own, so that each
// stays well within a test's time under the sanitizers.
constexpr int kShards = 8;
INSTANTIATE_TEST_SUITE_P(Shards,
                         IncrementalCheckShardTest,
                         ::testing::Range(0, kShards));

// Two tags edited in turn, each from its own last text, with the same
// registration, and more tags than are kept.
TEST_F(IncrementalCheckTest, TagsInterleaved) {
  SpellCheckClient client;
  SpellCheckClient reference;
  std::vector<std::string> tags = {"zz",   "zz_QQ", "zz-QQ",
                                   "zz_A", "zz_B",  "zz_C"};
  std::vector<std::string> texts(tags.size());
  Editor editor(77);
  for (std::string& text : texts) {
    text = editor.Text(30);
  }
  int checks = 0;
  for (int round = 0; round < 300; ++round) {
    // Mostly the first two, now and then all six.
    const size_t which = round % 10 == 9 ? editor.Below(tags.size())
                                         : static_cast<size_t>(round % 2);
    SCOPED_TRACE("round " + std::to_string(round) + ", tag " + tags[which]);
    std::string& text = texts[which];
    bool agreed = true;
    editor.Edit(&text, [&] {
      const CheckResult want =
          reference.SpellCheck("zz_R" + std::to_string(++checks), text);
      const CheckResult got = client.SpellCheck(tags[which], text);
      EXPECT_EQ(got, want) << Escaped(text);
      return agreed = agreed && got == want;
    });
    ASSERT_TRUE(agreed);
  }
}

// The same text under two tags, then edited under one of them and sent
// unchanged under the other.
TEST_F(IncrementalCheckTest, SameTextForTwoTags) {
  SpellCheckClient client;
  SpellCheckClient reference;
  const std::string text = "teh wrold see helo \U0001F600helo caf\u00E9 cafe";
  const CheckResult want = reference.SpellCheck("zz", text);
  EXPECT_EQ(client.SpellCheck("zz", text), want);
  EXPECT_EQ(client.SpellCheck("zz_QQ", text), want);
  const std::string edited =
      "teh wrold see hello \U0001F600helo caf\u00E9 cafe";
  EXPECT_EQ(client.SpellCheck("zz", edited),
            reference.SpellCheck("zz_R1", edited));
  EXPECT_EQ(client.SpellCheck("zz_QQ", text), want);
  EXPECT_EQ(client.SpellCheck("zz", text), want);
}

// Deleted character by character to nothing, then typed again.
TEST_F(IncrementalCheckTest, ShrinksToEmptyAndGrowsAgain) {
  Differential differential;
  const std::string full =
      "teh \U0001F600wrold\u00A0www.teh me@x helo\u2019s caf\u00E9 \xFF"
      "teh";
  std::string text = full;
  ASSERT_TRUE(differential.Send(text));
  while (!text.empty()) {
    size_t start = text.size() - 1;
    while (start > 0 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    text.erase(start);
    ASSERT_TRUE(differential.Send(text));
  }
  for (size_t at = 0; at < full.size();) {
    const size_t bytes = CharBytesAt(full, at);
    text += full.substr(at, bytes);
    at += bytes;
    ASSERT_TRUE(differential.Send(text));
  }
  // And cut to nothing at once, and pasted back at once.
  ASSERT_TRUE(differential.Send(""));
  ASSERT_TRUE(differential.Send(full));
}

// A paste over the whole of a long text, and over most of it: checked as a
// whole text is.
TEST_F(IncrementalCheckTest, PasteOverMostOfALongText) {
  Differential differential;
  Editor editor(5);
  std::string text = editor.Text(4000);
  ASSERT_TRUE(differential.Send(text));
  text = editor.Text(4000);
  ASSERT_TRUE(differential.Send(text));
  text.replace(text.size() / 10, text.size() * 7 / 10, editor.Text(3000));
  ASSERT_TRUE(differential.Send(text));
  text.replace(0, text.size() * 6 / 10, "");
  ASSERT_TRUE(differential.Send(text));
}

// A NUL ends the text wherever the edit puts it.
TEST_F(IncrementalCheckTest, NulInsertedEndsTheText) {
  Differential differential;
  std::string text = "teh wrold see helo teh";
  ASSERT_TRUE(differential.Send(text));
  text.insert(9, std::string(1, '\0'));
  ASSERT_TRUE(differential.Send(text));
  text.erase(9, 1);
  ASSERT_TRUE(differential.Send(text));
  text.insert(0, std::string("helo\0", 5));
  ASSERT_TRUE(differential.Send(text));
}

// What the service keeps: the last check of at most a few tags.
TEST_F(IncrementalCheckTest, KeepsTheLastCheckOfAFewTagsOnly) {
  spell_check::SpellState state;
  spell_check::Dictionary* dictionary =
      spell_check::GetDict(&state, "zz", LoadShipped);
  ASSERT_NE(dictionary, nullptr);
  spell_check::RecentChecks checks;
  for (int i = 0; i < 10; ++i) {
    checks.Check("zz_" + std::to_string(i), *dictionary, "teh wrold");
  }
  std::vector<std::string> expected;
  for (int i = 9;
       i >= 10 - static_cast<int>(spell_check::RecentChecks::kMaxTags); --i) {
    expected.push_back("zz_" + std::to_string(i));
  }
  EXPECT_EQ(checks.KeptTags(), expected);
  // A tag checked again becomes the most recent.
  checks.Check("zz_7", *dictionary, "teh");
  EXPECT_EQ(checks.KeptTags().front(), "zz_7");
}

}  // namespace
}  // namespace spell_check_test
