// The line form of tools/spellcheck: reply ranges in UTF-16 units become
// lines and character columns of the checked text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spellcheck_report.h"

namespace {

// A reply range in UTF-16 units, half-open, sent as startIndex and endIndex.
struct Record {
  int64_t start;
  int64_t end;
};

// The parts of each Misspelling that the rows compare; line and column are 1-based, as the
// FirstLine row shows.
struct Located {
  int64_t line;
  int64_t column;
  std::string word;
  bool operator==(const Located& other) const {
    return line == other.line && column == other.column && word == other.word;
  }
};

void PrintTo(const Located& located, std::ostream* os) {
  *os << located.line << ":" << located.column << " " << located.word;
}

// Builds a reply shaped like the channel's. Every record carries the single suggestion "world",
// which the loop checks on each result. The caller owns the returned list.
FlValue* Records(const std::vector<Record>& records) {
  FlValue* list = fl_value_new_list();
  for (const Record& record : records) {
    FlValue* map = fl_value_new_map();
    fl_value_set_string_take(map, "startIndex", fl_value_new_int(record.start));
    fl_value_set_string_take(map, "endIndex", fl_value_new_int(record.end));
    FlValue* suggestions = fl_value_new_list();
    fl_value_append_take(suggestions, fl_value_new_string("world"));
    fl_value_set_string_take(map, "suggestions", suggestions);
    fl_value_append_take(list, map);
  }
  return list;
}

TEST(LocateMisspellingsTest, LinesAndCharacterColumns) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Record> records;
    std::vector<Located> expected;
  };
  const Case cases[] = {
      {"FirstLine", "wrold cat", {{0, 5}}, {{1, 1, "wrold"}}},
      {"LaterLine", "ok\nfine wrold\n", {{8, 13}}, {{2, 6, "wrold"}}},
      // Two UTF-16 units each, one column each.
      {"AboveU+FFFFBeforeItOnTheLine",
       "\xF0\x9F\x98\x80\xF0\x9F\x98\x80 wrold",
       {{5, 10}},
       {{1, 4, "wrold"}}},
      {"AboveU+FFFFOnAnEarlierLine",
       "\xF0\x9F\x98\x80\nwrold",
       {{3, 8}},
       {{2, 1, "wrold"}}},
      {"MisspelledWordAboveU+FFFF",
       "a \xF0\x9D\x94\xB8x",
       {{2, 5}},
       {{1, 3, "\xF0\x9D\x94\xB8x"}}},
      {"InvalidByteIsOneCharacter", "\xFF wrold", {{2, 7}}, {{1, 3, "wrold"}}},
      {"CarriageReturnIsACharacter",
       "a\r\nbb wrold",
       {{6, 11}},
       {{2, 4, "wrold"}}},
      {"SeveralOnOneWalk",
       "aa bb\ncc",
       {{0, 2}, {3, 5}, {6, 8}},
       {{1, 1, "aa"}, {1, 4, "bb"}, {2, 1, "cc"}}},
      {"OutOfOrderStartsAgain",
       "aa bb",
       {{3, 5}, {0, 2}},
       {{1, 4, "bb"}, {1, 1, "aa"}}},
      {"PastTheEndLeftOut", "abc", {{5, 8}}, {}},
      {"InsideASurrogatePairLeftOut", "\xF0\x9F\x98\x80x", {{1, 3}}, {}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    g_autoptr(FlValue) records = Records(row.records);
    std::vector<Located> actual;
    // Out-of-order records are still all located: the walk starts again from the text's beginning,
    // as the OutOfOrderStartsAgain row shows.
    for (const tools::Misspelling& misspelling :
         tools::LocateMisspellings(row.text, records)) {
      actual.push_back(
          {misspelling.line, misspelling.column, misspelling.word});
      EXPECT_EQ(misspelling.suggestions, std::vector<std::string>{"world"});
    }
    EXPECT_EQ(actual, row.expected);
  }
}

// A reply that is not a list, or a list whose items are not maps, locates nothing and does not
// fail.
TEST(LocateMisspellingsTest, NotAListOfRecordsLocatesNothing) {
  g_autoptr(FlValue) null_reply = fl_value_new_null();
  EXPECT_TRUE(tools::LocateMisspellings("wrold", null_reply).empty());
  g_autoptr(FlValue) odd = fl_value_new_list();
  fl_value_append_take(odd, fl_value_new_string("wrold"));
  EXPECT_TRUE(tools::LocateMisspellings("wrold", odd).empty());
}

// The form is NAME:LINE:COLUMN: WORD. " -> " and the suggestions joined by ", " are added only
// when there are suggestions, and the name is printed as given.
TEST(FormatMisspellingTest, WithAndWithoutSuggestions) {
  tools::Misspelling misspelling;
  misspelling.line = 2;
  misspelling.column = 6;
  misspelling.word = "wrold";
  misspelling.suggestions = {"world", "would"};
  EXPECT_EQ(tools::FormatMisspelling("notes.txt", misspelling),
            "notes.txt:2:6: wrold -> world, would");
  misspelling.suggestions.clear();
  EXPECT_EQ(tools::FormatMisspelling("<stdin>", misspelling),
            "<stdin>:2:6: wrold");
}

}  // namespace
