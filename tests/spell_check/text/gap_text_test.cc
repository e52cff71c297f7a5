// The gap buffer of a kept text, against a plain string that takes the same
// edits: its bytes, read whole or in pieces that straddle the gap, and what
// it shares with another text at either end, where the gap and the
// comparison blocks (256 and 16384 bytes) fall in the middle.
#include "spell_check/text/gap_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using spell_check::GapText;

std::string Contents(GapText& text) {
  return std::string(text.Bytes(0, text.size()), text.size());
}

size_t NaivePrefix(const std::string& a, const std::string& b) {
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) {
    ++at;
  }
  return at;
}

size_t NaiveSuffix(const std::string& a, const std::string& b, size_t n) {
  size_t shared = 0;
  while (shared < n && a[a.size() - shared - 1] == b[b.size() - shared - 1]) {
    ++shared;
  }
  return shared;
}

struct Edit {
  size_t at;
  size_t erase;
  std::string insert;
};

// After each edit the text holds what the string holds, and every piece of
// it reads the same, the gap wherever the edits left it.
TEST(GapTextTest, EditsKeepTheBytesOfAPlainString) {
  struct Row {
    const char* name;
    std::string initial;
    std::vector<Edit> edits;
  };
  const std::string long_text(10000, 'x');
  const Row rows[] = {
      {"TypingAtTheEnd", "see", {{3, 0, " t"}, {5, 0, "e"}, {6, 0, "h"}}},
      {"TypingInTheMiddle", "see the", {{3, 0, "n"}, {4, 0, " "}, {5, 0, "o"}}},
      {"BackspacesThenTyping",
       "teh wrold",
       {{8, 1, ""}, {7, 1, ""}, {7, 0, "ld"}}},
      {"EditsBeforeAndAfterTheGap",
       "abcdefghij",
       {{5, 0, "X"}, {1, 2, "YY"}, {9, 1, "Z"}, {0, 0, "<"}, {12, 0, ">"}}},
      {"ReplaceAll", "abc", {{0, 3, "defgh"}, {0, 5, ""}, {0, 0, "i"}}},
      // More than the gap holds: the buffer is made again around the gap.
      {"InsertLargerThanTheGap",
       "ab",
       {{1, 0, std::string(5000, 'y')}, {2500, 10, std::string(9000, 'z')}}},
      {"LongTextShrinks", long_text, {{100, 9800, ""}, {50, 0, "w"}}},
      {"EmptyText", "", {{0, 0, "a"}, {0, 1, ""}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    GapText text;
    text.Assign(row.initial.data(), row.initial.size());
    std::string model = row.initial;
    for (const Edit& edit : row.edits) {
      text.Replace(edit.at, edit.erase, edit.insert.data(), edit.insert.size());
      model.replace(edit.at, edit.erase, edit.insert);
      text.Trim();
      ASSERT_EQ(text.size(), model.size());
      EXPECT_GE(text.held(), text.size());
      // A piece on either side of the last edit, and one across it.
      const size_t at = std::min(edit.at, model.size());
      EXPECT_EQ(std::string(text.Bytes(0, at), at), model.substr(0, at));
      EXPECT_EQ(std::string(text.Bytes(at, model.size()), model.size() - at),
                model.substr(at));
      EXPECT_EQ(Contents(text), model);
    }
  }
}

// A text larger than both comparison blocks, with its gap in the middle,
// compared with texts that differ from it at one byte, before, inside and
// after the gap and at block edges.
TEST(GapTextTest, SharedEndsCountAcrossTheGapAndTheBlocks) {
  std::string model(40000, 'a');
  std::mt19937 random(7);
  for (char& c : model) {
    c = static_cast<char>('a' + random() % 3);
  }
  GapText text;
  text.Assign(model.data(), model.size());
  // The gap goes to byte 20000.
  text.Replace(20000, 0, "", 0);
  const size_t differing[] = {0,     1,     255,   256,   257,   16383, 16384,
                              19999, 20000, 20001, 23456, 39743, 39744, 39999};
  for (const size_t at : differing) {
    SCOPED_TRACE("differs at " + std::to_string(at));
    std::string other = model;
    other[at] = 'z';
    EXPECT_EQ(text.CommonPrefix(other.data(), other.size()), at);
    EXPECT_EQ(text.CommonSuffix(other.data(), other.size(), other.size()),
              model.size() - at - 1);
    // Limited to fewer bytes than the texts share.
    EXPECT_EQ(text.CommonPrefix(other.data(), at / 2), at / 2);
    // Against a longer text with the same change and bytes before it.
    const std::string longer = "pre" + other;
    EXPECT_EQ(text.CommonSuffix(longer.data(), longer.size(), model.size()),
              NaiveSuffix(model, longer, model.size()));
    EXPECT_EQ(text.CommonPrefix(longer.data(), model.size()),
              NaivePrefix(model, longer));
  }
  std::string same = model;
  EXPECT_EQ(text.CommonPrefix(same.data(), same.size()), model.size());
  EXPECT_EQ(text.CommonSuffix(same.data(), same.size(), same.size()),
            model.size());
}

}  // namespace
