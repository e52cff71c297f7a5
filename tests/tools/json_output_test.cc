// The JSON the tools print: string escaping must give valid JSON for any
// bytes, and replies must keep their structure and order.
#include "json_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include <string>

namespace {

struct StringCase {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(JsonStringTest, EscapesWhatJsonRequiresAndKeepsUtf8) {
  const StringCase cases[] = {
      {"plain", "teh wrold", "\"teh wrold\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"short escapes", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {"other control characters", "\x01\x1f", "\"\\u0001\\u001f\""},
      {"embedded NUL", std::string("a\0b", 3), "\"a\\u0000b\""},
      {"DEL and slash stay raw", "\x7f/", "\"\x7f/\""},
      {"two-byte and three-byte UTF-8", "naïve 日本語", "\"naïve 日本語\""},
      {"four-byte UTF-8", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      {"line and paragraph separators", "\xe2\x80\xa8\xe2\x80\xa9",
       "\"\\u2028\\u2029\""},
      {"stray continuation byte", "a\x80z", "\"a\\ufffdz\""},
      {"invalid lead byte", "\xff", "\"\\ufffd\""},
      {"truncated sequence at the end", "x\xe6\x97", "\"x\\ufffd\\ufffd\""},
      {"overlong slash", "\xc0\xaf", "\"\\ufffd\\ufffd\""},
      {"encoded surrogate", "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE(c.name);
    // JsonString is given the data and the size, so an embedded NUL is escaped rather than ending
    // the input.
    EXPECT_EQ(tools::JsonString(c.input.data(), c.input.size()), c.expected);
  }
}

// Map keys come out in insertion order, with ", " and ": " as separators, and the non-ASCII
// suggestion stays raw UTF-8.
TEST(ValueToJsonTest, MisspellingRecordsKeepTheirOrder) {
  // Only records is freed by g_autoptr; each _take call hands its child to the container, so
  // record and suggestions are never unreffed on their own.
  g_autoptr(FlValue) records = fl_value_new_list();
  FlValue* record = fl_value_new_map();
  fl_value_set_string_take(record, "startIndex", fl_value_new_int(0));
  fl_value_set_string_take(record, "endIndex", fl_value_new_int(3));
  FlValue* suggestions = fl_value_new_list();
  fl_value_append_take(suggestions, fl_value_new_string("the"));
  fl_value_append_take(suggestions, fl_value_new_string("tëh"));
  fl_value_set_string_take(record, "suggestions", suggestions);
  fl_value_append_take(records, record);

  EXPECT_EQ(tools::ValueToJson(records),
            "[{\"startIndex\": 0, \"endIndex\": 3, "
            "\"suggestions\": [\"the\", \"tëh\"]}]");
}

// NaN prints as null, INT64_MIN is printed in full, a uint8 list becomes an array of numbers, and
// the integer key 7 becomes the string key "7".
TEST(ValueToJsonTest, ScalarsTypedListsAndOddKeys) {
  g_autoptr(FlValue) map = fl_value_new_map();
  fl_value_set_string_take(map, "null", fl_value_new_null());
  fl_value_set_string_take(map, "bool", fl_value_new_bool(FALSE));
  fl_value_set_string_take(map, "min", fl_value_new_int(INT64_MIN));
  fl_value_set_string_take(map, "half", fl_value_new_float(0.5));
  fl_value_set_string_take(map, "nan", fl_value_new_float(std::nan("")));
  const uint8_t bytes[] = {0, 255};
  fl_value_set_string_take(map, "bytes", fl_value_new_uint8_list(bytes, 2));
  fl_value_set_take(map, fl_value_new_int(7), fl_value_new_string("seven"));

  EXPECT_EQ(tools::ValueToJson(map),
            "{\"null\": null, \"bool\": false, "
            "\"min\": -9223372036854775808, \"half\": 0.5, \"nan\": null, "
            "\"bytes\": [0, 255], \"7\": \"seven\"}");
}

// A success response prints its result alone. Error and not-implemented responses are both wrapped
// as {"error": {code, message, details}}, with null for absent parts and the message escaped like
// any other string.
TEST(ResponseToJsonTest, SuccessErrorAndNotImplemented) {
  g_autoptr(FlValue) null_value = fl_value_new_null();
  g_autoptr(FlMethodResponse) success =
      FL_METHOD_RESPONSE(fl_method_success_response_new(null_value));
  EXPECT_EQ(tools::ResponseToJson(success), "null");

  g_autoptr(FlMethodResponse) error =
      FL_METHOD_RESPONSE(fl_method_error_response_new(
          "INVALID_ARGS", "Expected [\"x\"]", nullptr));
  EXPECT_EQ(tools::ResponseToJson(error),
            "{\"error\": {\"code\": \"INVALID_ARGS\", "
            "\"message\": \"Expected [\\\"x\\\"]\", \"details\": null}}");

  g_autoptr(FlMethodResponse) not_implemented =
      FL_METHOD_RESPONSE(fl_method_not_implemented_response_new());
  EXPECT_EQ(tools::ResponseToJson(not_implemented),
            "{\"error\": {\"code\": \"NOT_IMPLEMENTED\", \"message\": null, "
            "\"details\": null}}");
}

}  // namespace
