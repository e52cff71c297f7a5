// Tests of FlValue: who owns what, map replacement, deep equality, the
// readable rendering, and misuse reported without a crash.
//
// Ownership mistakes show up under the sanitizer build: a `_take` that adds
// a reference leaks (LeakSanitizer), an operation that keeps a borrowed
// child without adding one is a use after free (AddressSanitizer).

#include <flutter_linux/flutter_linux.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A null value renders as "(nullptr)" so that failure messages can always be streamed. Otherwise
// the library's text is copied into the returned std::string before g_autofree releases the
// original.
std::string Render(FlValue* value) {
  if (value == nullptr) {
    return "(nullptr)";
  }
  g_autofree gchar* text = fl_value_to_string(value);
  return text;
}

// Counts the criticals that the library logs in its own domain while alive.
class CriticalCounter {
 public:
  // Counts only critical-level messages in the "flutter-standin" domain, with this object as the
  // handler's data. The handler stays installed until the destructor removes it, so the counter
  // must be constructed before, and still alive after, the calls it should count.
  CriticalCounter()
      : id_(g_log_set_handler("flutter-standin",
                              G_LOG_LEVEL_CRITICAL,
                              &CriticalCounter::Handle,
                              this)) {}
  ~CriticalCounter() { g_log_remove_handler("flutter-standin", id_); }

  int count() const { return count_; }

 private:
  // Ignores the domain, level and message, and adds one to the count of the object passed as data.
  static void Handle(const gchar*,
                     GLogLevelFlags,
                     const gchar*,
                     gpointer self) {
    static_cast<CriticalCounter*>(self)->count_++;
  }

  guint id_;
  int count_ = 0;
};

// The plain form adds its own reference and the `_take` form adopts the caller's, so each object
// ends with exactly the references its containers hold.
TEST(FlValueTest, AppendKeepsItsOwnReferenceAndTakeTakesTheCallers) {
  g_autoptr(FlValue) list = fl_value_new_list();

  FlValue* shared = fl_value_new_list();
  fl_value_append(list, shared);
  // The list holds the same object, not a copy.
  fl_value_append_take(shared, fl_value_new_int(7));
  // This drops the test's own reference. If append had not added one, reading `first` below would
  // touch freed memory.
  fl_value_unref(shared);

  // No unref follows: the string's only reference passes to the list, so an extra one taken by
  // `_take` would show up as a leak.
  fl_value_append_take(list, fl_value_new_string("taken"));

  ASSERT_EQ(fl_value_get_length(list), 2u);
  FlValue* first = fl_value_get_list_value(list, 0);
  ASSERT_EQ(fl_value_get_length(first), 1u);
  EXPECT_EQ(fl_value_get_int(fl_value_get_list_value(first, 0)), 7);
  EXPECT_STREQ(fl_value_get_string(fl_value_get_list_value(list, 1)), "taken");
}

// Covers all four setters: `set` and `set_string` borrow the value and keep their own references,
// while the two `_take` forms adopt the caller's key and value references.
TEST(FlValueTest, MapSetKeepsItsOwnReferencesAndTakeTakesTheCallers) {
  g_autoptr(FlValue) map = fl_value_new_map();

  FlValue* key = fl_value_new_int(1);
  FlValue* value = fl_value_new_string("one");
  fl_value_set(map, key, value);
  fl_value_unref(key);
  fl_value_unref(value);

  fl_value_set_take(map, fl_value_new_int(2), fl_value_new_string("two"));

  FlValue* three = fl_value_new_string("three");
  fl_value_set_string(map, "3", three);
  fl_value_unref(three);

  fl_value_set_string_take(map, "4", fl_value_new_string("four"));

  ASSERT_EQ(fl_value_get_length(map), 4u);
  // A separately made integer 1 finds the entry, so lookup goes by equal value rather than by the
  // same object.
  g_autoptr(FlValue) one_key = fl_value_new_int(1);
  EXPECT_STREQ(fl_value_get_string(fl_value_lookup(map, one_key)), "one");
  // Entries render in insertion order. Integer keys appear bare and string keys appear quoted, so
  // 1 and "3" are told apart.
  EXPECT_EQ(Render(map), R"({1: "one", 2: "two", "3": "three", "4": "four"})");
}

// Replacing a value keeps the entry's original position. The expected rendering below shows "a"
// and "b" still first even though they were set again later.
TEST(FlValueTest, SettingAnEqualKeyReplacesTheValueInPlace) {
  g_autoptr(FlValue) map = fl_value_new_map();
  fl_value_set_string_take(map, "a", fl_value_new_int(1));
  fl_value_set_string_take(map, "b", fl_value_new_int(2));
  // An equal key made separately, through each way of setting.
  fl_value_set_take(map, fl_value_new_string("a"), fl_value_new_int(3));
  fl_value_set_string_take(map, "b", fl_value_new_int(4));
  // A list key is found by deep equality.
  FlValue* list_key = fl_value_new_list();
  fl_value_append_take(list_key, fl_value_new_int(9));
  fl_value_set_take(map, list_key, fl_value_new_null());
  g_autoptr(FlValue) same_list_key = fl_value_new_list();
  fl_value_append_take(same_list_key, fl_value_new_int(9));
  // The extra reference is handed to the map, so the test keeps its own reference for the lookup
  // below. This call replaces the value stored under the deep-equal key [9] (null becomes true)
  // instead of adding a second entry.
  fl_value_set_take(map, fl_value_ref(same_list_key), fl_value_new_bool(TRUE));
  // The string "1" and the integer 1 are different keys.
  fl_value_set_string_take(map, "1", fl_value_new_int(5));
  fl_value_set_take(map, fl_value_new_int(1), fl_value_new_int(6));

  // There are five entries: three are replacements in place, and "1" and 1 are two separate keys.
  EXPECT_EQ(Render(map), R"({"a": 3, "b": 4, [9]: true, "1": 5, 1: 6})");
  EXPECT_EQ(fl_value_get_int(fl_value_lookup_string(map, "a")), 3);
  EXPECT_TRUE(fl_value_get_bool(fl_value_lookup(map, same_list_key)));
  // An absent key yields nullptr, with no critical logged.
  EXPECT_EQ(fl_value_lookup_string(map, "missing"), nullptr);
}

TEST(FlValueTest, GettersReadBackWhatWasStored) {
  const uint8_t bytes[] = {0, 255};
  const int32_t int32s[] = {INT32_MIN, INT32_MAX};
  const int64_t int64s[] = {INT64_MIN, INT64_MAX};
  const float floats[] = {1.5f, -0.25f};
  const double doubles[] = {0.1, -1e300};
  g_autoptr(FlValue) u8 = fl_value_new_uint8_list(bytes, 2);
  g_autoptr(FlValue) i32 = fl_value_new_int32_list(int32s, 2);
  g_autoptr(FlValue) i64 = fl_value_new_int64_list(int64s, 2);
  g_autoptr(FlValue) f32 = fl_value_new_float32_list(floats, 2);
  g_autoptr(FlValue) f64 = fl_value_new_float_list(doubles, 2);
  // The embedded NUL is kept: the value holds all three bytes, and the checks below compare all
  // three.
  g_autoptr(FlValue) sized = fl_value_new_string_sized("a\0b", 3);
  g_autoptr(FlValue) number = fl_value_new_int(INT64_MIN);

  EXPECT_EQ(fl_value_get_uint8_list(u8)[1], 255);
  EXPECT_EQ(fl_value_get_int32_list(i32)[0], INT32_MIN);
  EXPECT_EQ(fl_value_get_int64_list(i64)[1], INT64_MAX);
  EXPECT_EQ(fl_value_get_float32_list(f32)[1], -0.25f);
  EXPECT_EQ(fl_value_get_float_list(f64)[0], 0.1);
  EXPECT_EQ(fl_value_get_length(sized), 3u);
  EXPECT_EQ(std::string(fl_value_get_string(sized), 3), std::string("a\0b", 3));
  EXPECT_EQ(fl_value_get_int(number), INT64_MIN);
  // Typed-list length counts elements, not bytes. An Int64List of two elements holds 16 bytes but
  // reports 2.
  for (FlValue* list : {u8, i32, i64, f32, f64}) {
    EXPECT_EQ(fl_value_get_length(list), 2u) << Render(list);
  }
}

// Returns a new list with one reference owned by the caller; each integer's only reference passes
// to the list.
FlValue* IntList(std::initializer_list<int64_t> numbers) {
  FlValue* list = fl_value_new_list();
  for (int64_t n : numbers) {
    fl_value_append_take(list, fl_value_new_int(n));
  }
  return list;
}

// Keys are set in the order given. As shown above, a repeated key would replace its value in
// place.
FlValue* StringMap(std::initializer_list<std::pair<const char*, int64_t>> kv) {
  FlValue* map = fl_value_new_map();
  for (const auto& [key, number] : kv) {
    fl_value_set_string_take(map, key, fl_value_new_int(number));
  }
  return map;
}

TEST(FlValueTest, EqualIsDeepAndTypeStrict) {
  const uint8_t one_byte[] = {1};
  const int32_t one_int32[] = {1};
  // Cases hold factories rather than values, so each loop pass builds two fresh, distinct objects
  // that g_autoptr frees. The `[&]` lambdas read the arrays declared above, which outlive `cases`.
  struct Case {
    const char* name;
    std::function<FlValue*()> a;
    std::function<FlValue*()> b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"nulls", fl_value_new_null, fl_value_new_null, true},
      {"int and float", [] { return fl_value_new_int(1); },
       [] { return fl_value_new_float(1.0); }, false},
      {"int and bool", [] { return fl_value_new_int(1); },
       [] { return fl_value_new_bool(TRUE); }, false},
      {"strings differing after a NUL",
       [] { return fl_value_new_string_sized("a\0b", 3); },
       [] { return fl_value_new_string_sized("a\0c", 3); }, false},
      {"string and its prefix", [] { return fl_value_new_string("ab"); },
       [] { return fl_value_new_string("a"); }, false},
      {"Uint8List and Int32List of the same numbers",
       [&] { return fl_value_new_uint8_list(one_byte, 1); },
       [&] { return fl_value_new_int32_list(one_int32, 1); }, false},
      {"nested lists",
       [] {
         // Builds [1, {"k": 2}]. The map's reference is taken by the outer list.
         FlValue* outer = IntList({1});
         fl_value_append_take(outer, StringMap({{"k", 2}}));
         return outer;
       },
       [] {
         FlValue* outer = IntList({1});
         fl_value_append_take(outer, StringMap({{"k", 2}}));
         return outer;
       },
       true},
      {"nested lists differing deep inside",
       [] {
         FlValue* outer = IntList({1});
         fl_value_append_take(outer, StringMap({{"k", 2}}));
         return outer;
       },
       [] {
         // This differs from the first factory only in the map's value, 3 instead of 2, two levels
         // down.
         FlValue* outer = IntList({1});
         fl_value_append_take(outer, StringMap({{"k", 3}}));
         return outer;
       },
       false},
      {"list order",
       [] {
         return IntList({1, 2});
       },
       [] {
         return IntList({2, 1});
       },
       false},
      {"list length",
       [] {
         return IntList({1, 2});
       },
       [] { return IntList({1}); }, false},
      {"map order",
       [] {
         return StringMap({{"a", 1}, {"b", 2}});
       },
       [] {
         // The same pairs inserted in the other order are expected to compare unequal, so map
         // equality depends on entry order.
         return StringMap({{"b", 2}, {"a", 1}});
       },
       false},
      {"empty list and empty map", fl_value_new_list, fl_value_new_map, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_autoptr(FlValue) a = c.a();
    g_autoptr(FlValue) b = c.b();
    EXPECT_EQ(fl_value_equal(a, b), c.equal)
        << Render(a) << " vs " << Render(b);
    // Each case is also checked with the arguments swapped, and each value against itself, so an
    // equality that held only one way would fail.
    EXPECT_EQ(fl_value_equal(b, a), c.equal);
    EXPECT_TRUE(fl_value_equal(a, a));
  }
}

TEST(FlValueTest, ToStringIsReadable) {
  const uint8_t bytes[] = {1, 2};
  const float floats[] = {0.5f};
  struct Case {
    const char* name;
    std::function<FlValue*()> make;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"null", fl_value_new_null, "null"},
      {"false", [] { return fl_value_new_bool(FALSE); }, "false"},
      {"negative int", [] { return fl_value_new_int(-42); }, "-42"},
      {"whole float keeps its point", [] { return fl_value_new_float(1.0); },
       "1.0"},
      {"float shortest form", [] { return fl_value_new_float(0.1); }, "0.1"},
      {"float exponent", [] { return fl_value_new_float(1e300); }, "1e+300"},
      {"escapes", [] { return fl_value_new_string("a\"b\\c\nd"); },
       R"("a\"b\\c\nd")"},
      {"UTF-8 kept, bad bytes escaped",
       [] { return fl_value_new_string_sized("\xc3\xa9\xff\x01", 4); },
       "\"\xc3\xa9\\xff\\x01\""},
      {"typed lists name their type",
       [&] { return fl_value_new_uint8_list(bytes, 2); }, "Uint8List[1, 2]"},
      {"Float32List", [&] { return fl_value_new_float32_list(floats, 1); },
       "Float32List[0.5]"},
      {"nested",
       [] {
         // Builds [1, "a", {"k": "v"}, []]. An empty list renders as [].
         FlValue* list = IntList({1});
         fl_value_append_take(list, fl_value_new_string("a"));
         FlValue* map = fl_value_new_map();
         fl_value_set_string_take(map, "k", fl_value_new_string("v"));
         fl_value_append_take(list, map);
         fl_value_append_take(list, fl_value_new_list());
         return list;
       },
       R"([1, "a", {"k": "v"}, []])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_autoptr(FlValue) value = c.make();
    EXPECT_EQ(Render(value), c.expected);
  }
}

// Each of the ten calls below is expected to log one critical and return a neutral 0 or nullptr,
// leaving its operand unchanged.
TEST(FlValueTest, MisuseIsReportedAndDoesNothing) {
  g_autoptr(FlValue) text = fl_value_new_string("x");
  g_autoptr(FlValue) list = IntList({1});
  g_autoptr(FlValue) map = fl_value_new_map();
  g_autoptr(FlValue) number = fl_value_new_int(3);

  // Constructed after the values, so building them is not counted.
  CriticalCounter criticals;
  EXPECT_EQ(fl_value_get_int(text), 0);
  EXPECT_EQ(fl_value_get_string(number), nullptr);
  EXPECT_EQ(fl_value_get_length(number), 0u);
  // Index 1 is past the end of a one-element list.
  EXPECT_EQ(fl_value_get_list_value(list, 1), nullptr);
  EXPECT_EQ(fl_value_get_list_value(map, 0), nullptr);
  EXPECT_EQ(fl_value_get_map_key(map, 0), nullptr);
  EXPECT_EQ(fl_value_lookup_string(list, "k"), nullptr);
  fl_value_append(map, number);
  fl_value_set(list, number, number);
  // A list may not be appended into itself. Its rendering below stays [1].
  fl_value_append(list, list);
  // Ten is one critical per call from the `get_int` call through this one.
  EXPECT_EQ(criticals.count(), 10);

  EXPECT_EQ(Render(list), "[1]");
  // The append into the map was refused, so it is still empty.
  EXPECT_EQ(fl_value_get_length(map), 0u);
}

}  // namespace
