// The edit between a kept text and the next one: the longest shared start,
// then the longest shared end after it, and a new text cut at its first
// NUL; the same whether the kept text's gap lies at its end or inside it.
#include "spell_check/text/text_edit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using spell_check::FindEdit;
using spell_check::GapText;
using spell_check::TextEdit;

TEST(TextEditTest, PrefixThenSuffixOfTheTextBeforeItsNul) {
  struct Row {
    const char* name;
    std::string old_text;
    std::string new_text;
    size_t prefix;
    size_t suffix;
    size_t new_size;
    bool unchanged;
  };
  const Row rows[] = {
      {"Same", "see teh", "see teh", 7, 0, 7, true},
      {"BothEmpty", "", "", 0, 0, 0, true},
      {"TypedAtTheEnd", "see te", "see teh", 6, 0, 7, false},
      {"TypedInTheMiddle", "see the", "see then", 7, 0, 8, false},
      {"InsertedInside", "teh wrold", "teh, wrold", 3, 6, 10, false},
      {"Erased", "teh, wrold", "teh wrold", 3, 6, 9, false},
      {"Replaced", "see teh now", "see the now", 5, 4, 11, false},
      {"AtTheStart", "eh wrold", "teh wrold", 0, 8, 9, false},
      {"AllReplaced", "abc", "xyz", 0, 0, 3, false},
      {"ToEmpty", "abc", "", 0, 0, 0, false},
      {"FromEmpty", "", "abc", 0, 0, 3, false},
      // A doubled letter: the shared start takes as much as it can, and the
      // shared end what is left.
      {"DoubledLetter", "aaa", "aaaa", 3, 0, 4, false},
      {"DoubledLetterErased", "abba", "aba", 2, 1, 3, false},
      // The new text ends at its first NUL: what follows is no edit.
      {"NulAfterTheSameText", "see", std::string("see\0teh", 7), 3, 0, 3, true},
      // "see th" is "see teh" with its "e" erased.
      {"NulAfterAnEdit", "see teh", std::string("see th\0eh", 9), 5, 1, 6,
       false},
      // Cut at the NUL, the shared end is counted again: here nothing
      // after the NUL counts as shared.
      {"NulBeforeASharedEnd", "ab cd", std::string("ab X\0 cd", 8), 3, 0, 4,
       false},
      {"NulAtTheStart", "ab", std::string("\0ab", 3), 0, 0, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The kept text with its gap at the end, and with its gap inside it
    // after an edit that made the same bytes.
    GapText at_end;
    at_end.Assign(row.old_text.data(), row.old_text.size());
    GapText inside;
    const size_t half = row.old_text.size() / 2;
    const std::string without = row.old_text.substr(0, half) + "#";
    inside.Assign(without.data(), without.size());
    inside.Replace(half, 1, row.old_text.data() + half,
                   row.old_text.size() - half);
    inside.Replace(half, 0, "", 0);
    for (const GapText* old_text : {&at_end, &inside}) {
      const TextEdit edit = FindEdit(*old_text, row.new_text);
      EXPECT_EQ(edit.prefix, row.prefix);
      EXPECT_EQ(edit.suffix, row.suffix);
      EXPECT_EQ(edit.old_size, row.old_text.size());
      EXPECT_EQ(edit.new_size, row.new_size);
      EXPECT_EQ(edit.unchanged(), row.unchanged);
      EXPECT_EQ(edit.old_end(), row.old_text.size() - row.suffix);
      EXPECT_EQ(edit.new_end(), row.new_size - row.suffix);
    }
  }
}

}  // namespace
