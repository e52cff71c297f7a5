// Tests of the standard message and method codecs against exact bytes, both
// ways, and of the reader's refusal of malformed input.
//
// The expected bytes are written out by hand from the wire format, so an
// encoder and decoder that agree with each other but not with the Dart side
// still fail here.

#include <flutter_linux/flutter_linux.h>
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Joins the parts in order; the tests build expected messages from header bytes, padding and
// little-endian values this way.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

Bytes Repeat(size_t count, uint8_t byte) {
  return Bytes(count, byte);
}

// The value's bytes as the format writes them, little-endian; on a big-endian host the native copy
// is reversed, so Le(uint16_t{254}) is {254, 0} everywhere.
template <typename T>
Bytes Le(T value) {
  Bytes out(sizeof(T));
  memcpy(out.data(), &value, sizeof(T));
#if G_BYTE_ORDER == G_BIG_ENDIAN
  std::reverse(out.begin(), out.end());
#endif
  return out;
}

// Bytes of the text without a terminating NUL, as strings appear on the wire.
Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

GBytes* ToGBytes(const Bytes& bytes) {
  // An exact-size heap copy, so that AddressSanitizer sees any read past the
  // end.
  return g_bytes_new(bytes.data(), bytes.size());
}

// Copies the GBytes content so it can be compared and sliced as a vector.
Bytes FromGBytes(GBytes* bytes) {
  gsize size = 0;
  const auto* data =
      static_cast<const uint8_t*>(g_bytes_get_data(bytes, &size));
  return Bytes(data, data + size);
}

// Renders a value for failure messages; nullptr is shown as text rather than passed to
// fl_value_to_string.
std::string Render(FlValue* value) {
  if (value == nullptr) {
    return "(nullptr)";
  }
  g_autofree gchar* text = fl_value_to_string(value);
  // The string is copied into the std::string before g_autofree frees it.
  return text;
}

// Compares byte vectors without printing a megabyte on failure.
testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected) {
  // Only the shared length is compared byte by byte; a size difference is handled after the loop.
  const size_t common = std::min(actual.size(), expected.size());
  size_t at = 0;
  // at stops at the first differing offset, or at the shorter length if one vector is a prefix of
  // the other.
  while (at < common && actual[at] == expected[at]) {
    ++at;
  }
  // A match needs both no differing byte and equal sizes; a strict prefix fails with at set to the
  // shorter size.
  if (at == common && actual.size() == expected.size()) {
    return testing::AssertionSuccess();
  }
  // Shows from four bytes before the difference to eight after it, cut at the vector's end; at =
  // 10 prints offsets 6 to 17.
  auto window = [at](const Bytes& bytes) {
    std::string out;
    const size_t start = at > 4 ? at - 4 : 0;
    for (size_t i = start; i < bytes.size() && i < at + 8; ++i) {
      // Four characters: two hex digits, a space and the terminating NUL.
      char hex[4];
      g_snprintf(hex, sizeof(hex), "%02x ", bytes[i]);
      out += hex;
    }
    return out;
  };
  return testing::AssertionFailure()
         << "sizes " << actual.size() << " and " << expected.size()
         << ", first difference at offset " << at
         << "\n  actual:   " << window(actual)
         << "\n  expected: " << window(expected);
}

// Takes ownership of each item; the returned list is a new reference for the caller.
FlValue* List(std::initializer_list<FlValue*> items) {
  FlValue* list = fl_value_new_list();
  for (FlValue* item : items) {
    fl_value_append_take(list, item);
  }
  return list;
}

// Takes ownership of every key and value and keeps insertion order, which the map encoding depends
// on.
FlValue* Map(std::initializer_list<std::pair<FlValue*, FlValue*>> pairs) {
  FlValue* map = fl_value_new_map();
  for (const auto& [key, value] : pairs) {
    fl_value_set_take(map, key, value);
  }
  return map;
}

// The sized constructor keeps embedded NUL bytes and invalid UTF-8, which the reader tests rely
// on.
FlValue* Str(const std::string& text) {
  return fl_value_new_string_sized(text.data(), text.size());
}

FlValue* Int(int64_t number) {
  return fl_value_new_int(number);
}

// Each null encodes as the single byte 0, so the body of n nulls is n zero bytes.
FlValue* NullList(size_t count) {
  FlValue* list = fl_value_new_list();
  for (size_t i = 0; i < count; ++i) {
    fl_value_append_take(list, fl_value_new_null());
  }
  return list;
}

// `depth` lists, each holding the next; the innermost is empty.
Bytes NestedLists(size_t depth) {
  // NestedLists(3) is {12, 1, 12, 1, 12, 0}: type 12 and count 1 for each outer list, count 0 for
  // the innermost.
  Bytes out;
  for (size_t i = 1; i < depth; ++i) {
    out.insert(out.end(), {12, 1});
  }
  out.insert(out.end(), {12, 0});
  return out;
}

// `depth` maps, each mapping null to the next; the innermost is empty.
Bytes NestedMaps(size_t depth) {
  // NestedMaps(2) is {13, 1, 0, 13, 0}: count 1, the null key 0, then the inner map as the value.
  Bytes out;
  for (size_t i = 1; i < depth; ++i) {
    out.insert(out.end(), {13, 1, 0});
  }
  out.insert(out.end(), {13, 0});
  return out;
}

// make returns a new reference each time; bytes is the exact encoding of that value.
struct ValueCase {
  const char* name;
  std::function<FlValue*()> make;
  Bytes bytes;
};

// One value and its exact encoding, for each type and each size, padding
// and integer-width rule of the format.
std::vector<ValueCase> ValueCases() {
  // The [=] lambdas copy these arrays into themselves, so the std::function objects stay valid
  // after ValueCases returns.
  const uint8_t three_bytes[] = {1, 2, 255};
  const int32_t int32s[] = {1, -1};
  const int64_t int64s[] = {INT64_MIN};
  const double doubles[] = {1.0, -2.5};
  const float floats[] = {1.0f};
  const double one_double[] = {0.5};
  const int32_t one_int32[] = {7};
  // Integers that fit in 32 bits take type 3 and four bytes, others type 4 and eight; sizes below
  // 254 take one byte, up to 65535 marker 254 and two bytes, beyond that marker 255 and four
  // bytes.
  return {
      {"null", fl_value_new_null, {0}},
      {"true", [] { return fl_value_new_bool(TRUE); }, {1}},
      {"false", [] { return fl_value_new_bool(FALSE); }, {2}},
      {"int 0", [] { return Int(0); }, {3, 0, 0, 0, 0}},
      {"int -1", [] { return Int(-1); }, {3, 0xff, 0xff, 0xff, 0xff}},
      {"int INT32_MAX",
       [] { return Int(INT32_MAX); },
       {3, 0xff, 0xff, 0xff, 0x7f}},
      {"int INT32_MIN", [] { return Int(INT32_MIN); }, {3, 0, 0, 0, 0x80}},
      {"int INT32_MAX+1",
       [] { return Int(int64_t{INT32_MAX} + 1); },
       {4, 0, 0, 0, 0x80, 0, 0, 0, 0}},
      {"int INT32_MIN-1",
       [] { return Int(int64_t{INT32_MIN} - 1); },
       {4, 0xff, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff, 0xff}},
      {"int INT64_MIN",
       [] { return Int(INT64_MIN); },
       {4, 0, 0, 0, 0, 0, 0, 0, 0x80}},
      {"double padded from the message start",
       [] { return fl_value_new_float(1.0); },
       Cat({{6}, Repeat(7, 0), Le(1.0)})},
      {"empty string", [] { return Str(""); }, {7, 0}},
      {"UTF-8 string",
       [] { return Str("h\xc3\xa9"); },
       {7, 3, 'h', 0xc3, 0xa9}},
      {"string of 253 bytes", [] { return Str(std::string(253, 'x')); },
       Cat({{7, 253}, Repeat(253, 'x')})},
      {"string of 254 bytes", [] { return Str(std::string(254, 'x')); },
       Cat({{7, 254}, Le(uint16_t{254}), Repeat(254, 'x')})},
      {"string of 65535 bytes", [] { return Str(std::string(65535, 'x')); },
       Cat({{7, 254, 0xff, 0xff}, Repeat(65535, 'x')})},
      {"string of 65536 bytes", [] { return Str(std::string(65536, 'x')); },
       Cat({{7, 255}, Le(uint32_t{65536}), Repeat(65536, 'x')})},
      {"Uint8List",
       [=] { return fl_value_new_uint8_list(three_bytes, 3); },
       {8, 3, 1, 2, 255}},
      {"Uint8List of 254",
       [] {
         // 254 is the first size that needs the 16-bit form: marker 254 followed by {254, 0}.
         Bytes data(254, 9);
         return fl_value_new_uint8_list(data.data(), data.size());
       },
       Cat({{8, 254, 254, 0}, Repeat(254, 9)})},
      {"Uint8List of 65536",
       [] {
         // 65536 no longer fits 16 bits: marker 255 followed by the 32-bit size {0, 0, 1, 0}.
         Bytes data(65536, 9);
         return fl_value_new_uint8_list(data.data(), data.size());
       },
       Cat({{8, 255, 0, 0, 1, 0}, Repeat(65536, 9)})},
      {"Int32List", [=] { return fl_value_new_int32_list(int32s, 2); },
       Cat({{9, 2, 0, 0}, Le(int32_t{1}), Le(int32_t{-1})})},
      {"empty Int32List still padded",
       [] { return fl_value_new_int32_list(nullptr, 0); },
       {9, 0, 0, 0}},
      {"Int64List", [=] { return fl_value_new_int64_list(int64s, 1); },
       Cat({{10, 1}, Repeat(6, 0), Le(INT64_MIN)})},
      {"Float64List", [=] { return fl_value_new_float_list(doubles, 2); },
       Cat({{11, 2}, Repeat(6, 0), Le(1.0), Le(-2.5)})},
      {"Float32List", [=] { return fl_value_new_float32_list(floats, 1); },
       Cat({{14, 1, 0, 0}, Le(1.0f)})},
      {"empty list", fl_value_new_list, {12, 0}},
      {"list of 253", [] { return NullList(253); },
       Cat({{12, 253}, Repeat(253, 0)})},
      {"list of 254", [] { return NullList(254); },
       Cat({{12, 254, 254, 0}, Repeat(254, 0)})},
      {"list of 65535", [] { return NullList(65535); },
       Cat({{12, 254, 0xff, 0xff}, Repeat(65535, 0)})},
      {"list of 65536", [] { return NullList(65536); },
       Cat({{12, 255, 0, 0, 1, 0}, Repeat(65536, 0)})},
      {"map in insertion order",
       [] {
         // Count 2, then each key directly followed by its value, in insertion order; the integer
         // key 1 fits 32 bits and takes four bytes.
         return Map({{Str("k"), Str("v")}, {Int(1), fl_value_new_null()}});
       },
       {13, 2, 7, 1, 'k', 7, 1, 'v', 3, 1, 0, 0, 0, 0}},
      // Padding depends on where the value starts in the whole message.
      {"double after a string inside a list",
       [] {
         // List header at offsets 0 and 1, the string at 2 to 4, the double's type byte at 5; two
         // zeros bring the data to offset 8.
         return List({Str("a"), fl_value_new_float(1.5)});
       },
       Cat({{12, 2, 7, 1, 'a', 6, 0, 0}, Le(1.5)})},
      {"Int32List after a bool inside a list",
       [=] {
         // Header 12, 2 and the bool 1 take offsets 0 to 2, type 9 sits at 3 and count 1 at 4;
         // three zeros align the int32 data to offset 8.
         return List(
             {fl_value_new_bool(TRUE), fl_value_new_int32_list(one_int32, 1)});
       },
       Cat({{12, 2, 1, 9, 1, 0, 0, 0}, Le(int32_t{7})})},
      {"Float64List already aligned inside a map",
       [=] {
         // The count ends at offset 8, so seven zeros bring the 8-byte data to offset 16.
         return Map({{Str("abc"), fl_value_new_float_list(one_double, 1)}});
       },
       Cat({{13, 1, 7, 3, 'a', 'b', 'c', 11, 1}, Repeat(7, 0), Le(0.5)})},
      {"double needing no padding",
       [] {
         // The double's type byte falls at offset 8; seven zeros follow and the data starts at
         // offset 16.
         return List({Str("abcd"), fl_value_new_float(2.0)});
       },
       Cat({{12, 2, 7, 4, 'a', 'b', 'c', 'd', 6}, Repeat(7, 0), Le(2.0)})},
      {"lists nested 512 deep",
       [] {
         // Builds from the inside out, 512 levels in all, the deepest nesting the reader accepts;
         // 513 is refused further down.
         FlValue* inner = fl_value_new_list();
         for (int i = 1; i < 512; ++i) {
           inner = List({inner});
         }
         return inner;
       },
       NestedLists(512)},
  };
}

// Each test gets fresh codecs, released in the destructor.
class CodecTest : public testing::Test {
 protected:
  FlMessageCodec* message_codec() { return FL_MESSAGE_CODEC(message_codec_); }
  FlMethodCodec* method_codec() { return FL_METHOD_CODEC(method_codec_); }

  // Returns: the decoded value, or nullptr with `error` set.
  FlValue* Decode(const Bytes& bytes, GError** error) {
    // Decode copies into an exact-size GBytes; the returned value is a new reference for the
    // caller.
    g_autoptr(GBytes) message = ToGBytes(bytes);
    return fl_message_codec_decode_message(message_codec(), message, error);
  }

  // On failure a test failure is recorded and empty bytes are returned, so the comparison that
  // follows fails instead of crashing.
  Bytes Encode(FlValue* value) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GBytes) bytes =
        fl_message_codec_encode_message(message_codec(), value, &error);
    EXPECT_NE(bytes, nullptr) << (error ? error->message : "");
    return bytes ? FromGBytes(bytes) : Bytes();
  }

  ~CodecTest() override {
    g_object_unref(message_codec_);
    g_object_unref(method_codec_);
  }

  FlStandardMessageCodec* message_codec_ = fl_standard_message_codec_new();
  FlStandardMethodCodec* method_codec_ = fl_standard_method_codec_new();
};

TEST_F(CodecTest, EveryValueEncodesToItsExactBytesAndBack) {
  for (const ValueCase& c : ValueCases()) {
    SCOPED_TRACE(c.name);
    g_autoptr(FlValue) value = c.make();
    // The encoder must reproduce the hand-written bytes exactly, while decoding is checked with
    // fl_value_equal, since it builds new objects.
    EXPECT_TRUE(SameBytes(Encode(value), c.bytes));

    g_autoptr(GError) error = nullptr;
    g_autoptr(FlValue) decoded = Decode(c.bytes, &error);
    ASSERT_NE(decoded, nullptr) << error->message;
    EXPECT_TRUE(fl_value_equal(decoded, value))
        << Render(decoded) << " vs " << Render(value);
  }
}

// A nullptr value is written as the null type byte, the same as an explicit null.
TEST_F(CodecTest, NullPointerEncodesAsNull) {
  EXPECT_TRUE(SameBytes(Encode(nullptr), {0}));
}

TEST_F(CodecTest, ReaderAcceptsWhatOtherWritersMaySend) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::function<FlValue*()> make;
  };
  // The encoder always writes the shortest form, but the reader must also accept wider integers
  // and sizes, and keep string bytes that are not valid UTF-8.
  const std::vector<Case> cases = {
      {"64-bit form of a small integer",
       {4, 5, 0, 0, 0, 0, 0, 0, 0},
       [] { return Int(5); }},
      {"16-bit size for a short string",
       {7, 254, 1, 0, 'a'},
       [] { return Str("a"); }},
      {"32-bit size for a short list",
       {12, 255, 1, 0, 0, 0, 0},
       [] { return List({fl_value_new_null()}); }},
      {"invalid UTF-8 kept as bytes",
       {7, 3, 0xff, 0, 0xc3},
       [] { return Str(std::string("\xff\0\xc3", 3)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_autoptr(GError) error = nullptr;
    g_autoptr(FlValue) decoded = Decode(c.bytes, &error);
    ASSERT_NE(decoded, nullptr) << error->message;
    g_autoptr(FlValue) expected = c.make();
    EXPECT_TRUE(fl_value_equal(decoded, expected)) << Render(decoded);
  }
}

TEST_F(CodecTest, DecodedMapKeepsRepeatedKeysAsSentAndLookupFindsTheFirst) {
  g_autoptr(GError) error = nullptr;
  // Two entries both keyed "k", holding 1 and then 2; the decoder keeps both and lookup stops at
  // the first.
  g_autoptr(FlValue) map = Decode(
      {13, 2, 7, 1, 'k', 3, 1, 0, 0, 0, 7, 1, 'k', 3, 2, 0, 0, 0}, &error);
  ASSERT_NE(map, nullptr) << error->message;
  EXPECT_EQ(fl_value_get_length(map), 2u);
  EXPECT_EQ(fl_value_get_int(fl_value_lookup_string(map, "k")), 1);
}

struct MalformedCase {
  const char* name;
  Bytes bytes;
  FlMessageCodecError code;
};

TEST_F(CodecTest, MalformedMessagesAreRefusedWithAnError) {
  // OUT_OF_DATA for any size or count past the end, including sizes near 2^32 whose byte counts
  // would wrap; UNSUPPORTED_TYPE for unknown type bytes; FAILED for nesting deeper than 512;
  // ADDITIONAL_DATA for bytes left after a complete value.
  const std::vector<MalformedCase> cases = {
      {"empty message", {}, FL_MESSAGE_CODEC_ERROR_OUT_OF_DATA},
      {"type byte 5", {5, 1, '1'}, FL_MESSAGE_CODEC_ERROR_UNSUPPORTED_TYPE},
      {"type byte 15", {15}, FL_MESSAGE_CODEC_ERROR_UNSUPPORTED_TYPE},
      {"type byte 255", {255, 0, 0}, FL_MESSAGE_CODEC_ERROR_UNSUPPORTED_TYPE},
      {"unknown type inside a list",
       {12, 2, 0, 42},
       FL_MESSAGE_CODEC_ERROR_UNSUPPORTED_TYPE},
      {"string size past the end",
       {7, 5, 'a', 'b'},
       FL_MESSAGE_CODEC_ERROR_OUT_OF_DATA},
      {"16-bit size cut short",
       {7, 254, 1},
       FL_MESSAGE_CODEC_ERROR_OUT_OF_DATA},
      {"string of size 0xFFFFFFFF",
       {7, 255, 0xff, 0xff, 0xff, 0xff, 'a'},
       FL_MESSAGE_CODEC_ERROR_OUT_OF_DATA},
      {"Uint8List of size 0xFFFFFFFF",
       {8, 255, 0xff, 0xff, 0xff, 0xff},
       FL_MESSAGE_CODEC_ERROR_OUT_OF_DATA},
      {"Float64List of size 0xFFFFFFFF",
       Cat({{11, 255, 0xff, 0xff, 0xff, 0xff}, Repeat(2 + 64, 0)}),
       FL_MESSAGE_CODEC_ERROR_OUT_OF_DATA},
      // 0x20000000 * 8 is 2^32: zero if the product were taken in 32 bits.
      {"Float64List whose byte count wraps 32 bits",
       Cat({{11, 255, 0, 0, 0, 0x20}, Repeat(2 + 16, 0)}),
       FL_MESSAGE_CODEC_ERROR_OUT_OF_DATA},
      {"Int32List whose byte count wraps 32 bits",
       Cat({{9, 255, 0, 0, 0, 0x40}, Repeat(2 + 16, 0)}),
       FL_MESSAGE_CODEC_ERROR_OUT_OF_DATA},
      {"Int64List of size 0xFFFFFFFF",
       Cat({{10, 255, 0xff, 0xff, 0xff, 0xff}, Repeat(2 + 64, 0)}),
       FL_MESSAGE_CODEC_ERROR_OUT_OF_DATA},
      {"Float32List of size 0xFFFFFFFF",
       Cat({{14, 255, 0xff, 0xff, 0xff, 0xff}, Repeat(2 + 64, 0)}),
       FL_MESSAGE_CODEC_ERROR_OUT_OF_DATA},
      {"list of size 0xFFFFFFFF",
       Cat({{12, 255, 0xff, 0xff, 0xff, 0xff}, Repeat(64, 0)}),
       FL_MESSAGE_CODEC_ERROR_OUT_OF_DATA},
      {"map of size 0xFFFFFFFF",
       Cat({{13, 255, 0xff, 0xff, 0xff, 0xff}, Repeat(64, 0)}),
       FL_MESSAGE_CODEC_ERROR_OUT_OF_DATA},
      {"map with a key and no value",
       {13, 1, 0},
       FL_MESSAGE_CODEC_ERROR_OUT_OF_DATA},
      {"padding past the end",
       {12, 2, 0, 6},
       FL_MESSAGE_CODEC_ERROR_OUT_OF_DATA},
      {"lists nested 513 deep", NestedLists(513),
       FL_MESSAGE_CODEC_ERROR_FAILED},
      {"maps nested 513 deep", NestedMaps(513), FL_MESSAGE_CODEC_ERROR_FAILED},
      {"lists nested 100000 deep", NestedLists(100000),
       FL_MESSAGE_CODEC_ERROR_FAILED},
      {"a byte after the value",
       {0, 0},
       FL_MESSAGE_CODEC_ERROR_ADDITIONAL_DATA},
      {"bytes after a list",
       {12, 1, 1, 2, 2},
       FL_MESSAGE_CODEC_ERROR_ADDITIONAL_DATA},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_autoptr(GError) error = nullptr;
    g_autoptr(FlValue) decoded = Decode(c.bytes, &error);
    EXPECT_EQ(decoded, nullptr) << Render(decoded);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain, FL_MESSAGE_CODEC_ERROR);
    EXPECT_EQ(error->code, c.code) << error->message;
    // The message must be longer than ten characters, so an empty or placeholder message fails.
    EXPECT_GT(strlen(error->message), 10u);
  }
}

// The map side of the depth limit: 512 levels decode, where 513 were refused above.
TEST_F(CodecTest, MapsNested512DeepAreRead) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(FlValue) decoded = Decode(NestedMaps(512), &error);
  ASSERT_NE(decoded, nullptr) << error->message;
}

// A message holding every type, with 16-bit sizes, padding and nesting.
Bytes RichMessage() {
  // The message comes from the encoder, so the truncations follow its real layout; the 300-byte
  // string brings in a 16-bit size.
  g_autoptr(FlStandardMessageCodec) codec = fl_standard_message_codec_new();
  const int32_t int32s[] = {1, 2};
  const double doubles[] = {3.0};
  const float floats[] = {4.0f, 5.0f};
  const int64_t int64s[] = {6};
  const uint8_t bytes[] = {7, 8, 9};
  g_autoptr(FlValue) value = List(
      {fl_value_new_null(), fl_value_new_bool(TRUE), fl_value_new_bool(FALSE),
       Int(1), Int(INT64_MAX), fl_value_new_float(0.5), Str("text"),
       Str(std::string(300, 'y')), fl_value_new_uint8_list(bytes, 3),
       fl_value_new_int32_list(int32s, 2), fl_value_new_int64_list(int64s, 1),
       fl_value_new_float_list(doubles, 1),
       fl_value_new_float32_list(floats, 2),
       Map({{Str("k"), List({Int(2), Map({{Int(3), Str("v")}})})}})});
  g_autoptr(GBytes) encoded =
      fl_message_codec_encode_message(FL_MESSAGE_CODEC(codec), value, nullptr);
  return FromGBytes(encoded);
}

TEST_F(CodecTest, EveryTruncationOfAMessageIsRefused) {
  const Bytes whole = RichMessage();
  g_autoptr(GError) whole_error = nullptr;
  g_autoptr(FlValue) whole_value = Decode(whole, &whole_error);
  ASSERT_NE(whole_value, nullptr) << whole_error->message;

  // Every proper prefix, from empty up to one byte short, must fail with OUT_OF_DATA rather than
  // another code or a partial value.
  for (size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(testing::Message() << "first " << length << " bytes");
    g_autoptr(GError) error = nullptr;
    g_autoptr(FlValue) decoded =
        Decode(Bytes(whole.begin(), whole.begin() + length), &error);
    EXPECT_EQ(decoded, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(g_error_matches(error, FL_MESSAGE_CODEC_ERROR,
                                FL_MESSAGE_CODEC_ERROR_OUT_OF_DATA))
        << error->message;
  }
}

// ---- Method codec ----

TEST_F(CodecTest, MethodCallsEncodeToExactBytesAndBack) {
  struct Case {
    const char* name;
    const char* method;
    std::function<FlValue*()> args;
    Bytes bytes;
  };
  // A call is the method name as a string value followed by the arguments as one value; nullptr
  // arguments are written as null.
  const std::vector<Case> cases = {
      {"no arguments",
       "foo",
       [] { return static_cast<FlValue*>(nullptr); },
       {7, 3, 'f', 'o', 'o', 0}},
      {"list arguments", "spellCheck",
       [] {
         // The name needs ten bytes and the arguments follow as a list of two strings.
         return List({Str("en"), Str("teh")});
       },
       Cat({{7, 10},
            Text("spellCheck"),
            {12, 2, 7, 2, 'e', 'n', 7, 3},
            Text("teh")})},
      // The double's padding counts the method name before it.
      {"double argument", "ab", [] { return fl_value_new_float(1.0); },
       Cat({{7, 2, 'a', 'b', 6, 0, 0, 0}, Le(1.0)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_autoptr(FlValue) args = c.args();
    g_autoptr(GError) error = nullptr;
    g_autoptr(GBytes) encoded = fl_method_codec_encode_method_call(
        method_codec(), c.method, args, &error);
    ASSERT_NE(encoded, nullptr) << error->message;
    EXPECT_TRUE(SameBytes(FromGBytes(encoded), c.bytes));

    g_autoptr(GBytes) message = ToGBytes(c.bytes);
    g_autofree gchar* name = nullptr;
    g_autoptr(FlValue) decoded_args = nullptr;
    ASSERT_TRUE(fl_method_codec_decode_method_call(
        method_codec(), message, &name, &decoded_args, &error))
        << error->message;
    EXPECT_STREQ(name, c.method);
    // nullptr arguments decode as a null value, so that is what is expected.
    g_autoptr(FlValue) expected_args =
        args ? fl_value_ref(args) : fl_value_new_null();
    EXPECT_TRUE(fl_value_equal(decoded_args, expected_args))
        << Render(decoded_args);
  }
}

// What a reply decodes to, for comparison.
std::string Describe(FlMethodResponse* response) {
  // Reduces each response kind to one comparable line.
  if (FL_IS_METHOD_SUCCESS_RESPONSE(response)) {
    return "success " + Render(fl_method_success_response_get_result(
                            FL_METHOD_SUCCESS_RESPONSE(response)));
  }
  if (FL_IS_METHOD_ERROR_RESPONSE(response)) {
    FlMethodErrorResponse* error = FL_METHOD_ERROR_RESPONSE(response);
    const gchar* message = fl_method_error_response_get_message(error);
    // A missing message prints as "(no message)", unlike missing details, which Render prints as
    // "(nullptr)".
    return std::string("error ") + fl_method_error_response_get_code(error) +
           " / " + (message ? message : "(no message)") + " / " +
           Render(fl_method_error_response_get_details(error));
  }
  if (FL_IS_METHOD_NOT_IMPLEMENTED_RESPONSE(response)) {
    return "not implemented";
  }
  return "(unknown)";
}

TEST_F(CodecTest, RepliesEncodeToExactBytesAndBack) {
  struct Case {
    const char* name;
    std::function<FlMethodResponse*()> make;
    Bytes bytes;
    const char* described;
  };
  // A success reply is 0 then the result; an error reply is 1 then code, message and details; not
  // implemented is an empty reply.
  const std::vector<Case> cases = {
      {"success",
       [] {
         g_autoptr(FlValue) ok = Str("ok");
         return FL_METHOD_RESPONSE(fl_method_success_response_new(ok));
       },
       {0, 7, 2, 'o', 'k'},
       R"(success "ok")"},
      {"success with NULL result",
       [] {
         // A nullptr result is written as null.
         return FL_METHOD_RESPONSE(fl_method_success_response_new(nullptr));
       },
       {0, 0},
       "success null"},
      // The envelope byte counts towards the double's padding.
      {"success double",
       [] {
         // The envelope byte takes offset 0 and the type byte offset 1; six zeros bring the data
         // to offset 8.
         g_autoptr(FlValue) number = fl_value_new_float(2.0);
         return FL_METHOD_RESPONSE(fl_method_success_response_new(number));
       },
       Cat({{0, 6}, Repeat(6, 0), Le(2.0)}), "success 2.0"},
      {"error",
       [] {
         return FL_METHOD_RESPONSE(
             fl_method_error_response_new("INVALID_ARGS", "bad", nullptr));
       },
       Cat({{1, 7, 12}, Text("INVALID_ARGS"), {7, 3}, Text("bad"), {0}}),
       "error INVALID_ARGS / bad / (nullptr)"},
      {"error without message",
       [] {
         // The missing message is written as the null byte between the code and the details.
         return FL_METHOD_RESPONSE(
             fl_method_error_response_new("E", nullptr, nullptr));
       },
       {1, 7, 1, 'E', 0, 0},
       "error E / (no message) / (nullptr)"},
      {"error with details",
       [] {
         g_autoptr(FlValue) details = List({Int(1)});
         return FL_METHOD_RESPONSE(
             fl_method_error_response_new("E", "m", details));
       },
       {1, 7, 1, 'E', 7, 1, 'm', 12, 1, 3, 1, 0, 0, 0},
       "error E / m / [1]"},
      {"not implemented",
       [] {
         // Encodes to no bytes at all, and empty bytes decode back to not implemented.
         return FL_METHOD_RESPONSE(fl_method_not_implemented_response_new());
       },
       {},
       "not implemented"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_autoptr(FlMethodResponse) response = c.make();
    g_autoptr(GError) error = nullptr;
    g_autoptr(GBytes) encoded =
        fl_method_codec_encode_response(method_codec(), response, &error);
    ASSERT_NE(encoded, nullptr) << error->message;
    EXPECT_TRUE(SameBytes(FromGBytes(encoded), c.bytes));

    g_autoptr(GBytes) message = ToGBytes(c.bytes);
    g_autoptr(FlMethodResponse) decoded =
        fl_method_codec_decode_response(method_codec(), message, &error);
    ASSERT_NE(decoded, nullptr) << error->message;
    EXPECT_EQ(Describe(decoded), c.described);
  }
}

// The envelope helpers must produce the same bytes as building a response and encoding it.
TEST_F(CodecTest, EnvelopeEncodersMatchTheResponseEncoder) {
  g_autoptr(FlValue) details = Str("d");
  g_autoptr(GBytes) success =
      fl_method_codec_encode_success_envelope(method_codec(), details, nullptr);
  EXPECT_TRUE(SameBytes(FromGBytes(success), {0, 7, 1, 'd'}));
  g_autoptr(GBytes) failure = fl_method_codec_encode_error_envelope(
      method_codec(), "C", nullptr, details, nullptr);
  // A nullptr message appears as the null byte between the code and the details.
  EXPECT_TRUE(SameBytes(FromGBytes(failure), {1, 7, 1, 'C', 0, 7, 1, 'd'}));
}

// A fourth value after the details, a string or null, is accepted; Describe shows nothing of it.
TEST_F(CodecTest, ErrorRepliesMayCarryAStackTrace) {
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"string stack trace",
       Cat({{1, 7, 1, 'E', 7, 1, 'm', 0, 7, 5}, Text("trace")})},
      {"null stack trace", {1, 7, 1, 'E', 7, 1, 'm', 0, 0}},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    g_autoptr(GBytes) message = ToGBytes(bytes);
    g_autoptr(GError) error = nullptr;
    g_autoptr(FlMethodResponse) decoded =
        fl_method_codec_decode_response(method_codec(), message, &error);
    ASSERT_NE(decoded, nullptr) << error->message;
    EXPECT_EQ(Describe(decoded), "error E / m / (nullptr)");
  }
}

TEST_F(CodecTest, MalformedMethodCallsAreRefused) {
  // The name must be a string without NUL bytes, else FAILED; missing arguments are OUT_OF_DATA
  // and leftover bytes ADDITIONAL_DATA.
  const std::vector<MalformedCase> cases = {
      {"empty", {}, FL_MESSAGE_CODEC_ERROR_OUT_OF_DATA},
      {"name is an integer", {3, 1, 0, 0, 0, 0}, FL_MESSAGE_CODEC_ERROR_FAILED},
      {"name is null", {0, 0}, FL_MESSAGE_CODEC_ERROR_FAILED},
      {"name holds a NUL byte",
       {7, 3, 'a', 0, 'b', 0},
       FL_MESSAGE_CODEC_ERROR_FAILED},
      {"no arguments value", {7, 1, 'a'}, FL_MESSAGE_CODEC_ERROR_OUT_OF_DATA},
      {"bytes after the arguments",
       {7, 1, 'a', 0, 0},
       FL_MESSAGE_CODEC_ERROR_ADDITIONAL_DATA},
      {"unknown type in the arguments",
       {7, 1, 'a', 99},
       FL_MESSAGE_CODEC_ERROR_UNSUPPORTED_TYPE},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_autoptr(GBytes) message = ToGBytes(c.bytes);
    g_autofree gchar* name = nullptr;
    g_autoptr(FlValue) args = nullptr;
    g_autoptr(GError) error = nullptr;
    EXPECT_FALSE(fl_method_codec_decode_method_call(method_codec(), message,
                                                    &name, &args, &error));
    // A refused call leaves both outputs unset.
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(args, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(g_error_matches(error, FL_MESSAGE_CODEC_ERROR, c.code))
        << error->message;
  }
}

TEST_F(CodecTest, MalformedRepliesAreRefused) {
  // Envelope bytes other than 0 and 1 are refused; the code must be a string, and the message and
  // stack trace either a string or null.
  const std::vector<MalformedCase> cases = {
      {"envelope byte 2", {2, 0}, FL_MESSAGE_CODEC_ERROR_FAILED},
      {"envelope byte 255", {255}, FL_MESSAGE_CODEC_ERROR_FAILED},
      {"success without a value", {0}, FL_MESSAGE_CODEC_ERROR_OUT_OF_DATA},
      {"bytes after the result",
       {0, 0, 0},
       FL_MESSAGE_CODEC_ERROR_ADDITIONAL_DATA},
      {"error without a code", {1}, FL_MESSAGE_CODEC_ERROR_OUT_OF_DATA},
      {"error code is an integer",
       {1, 3, 1, 0, 0, 0, 0, 0},
       FL_MESSAGE_CODEC_ERROR_FAILED},
      {"error code is null", {1, 0, 0, 0}, FL_MESSAGE_CODEC_ERROR_FAILED},
      {"error message is a list",
       {1, 7, 1, 'E', 12, 0, 0},
       FL_MESSAGE_CODEC_ERROR_FAILED},
      {"error without details",
       {1, 7, 1, 'E', 0},
       FL_MESSAGE_CODEC_ERROR_OUT_OF_DATA},
      {"stack trace is an integer",
       {1, 7, 1, 'E', 0, 0, 3, 0, 0, 0, 0},
       FL_MESSAGE_CODEC_ERROR_FAILED},
      {"bytes after the stack trace",
       {1, 7, 1, 'E', 0, 0, 0, 0},
       FL_MESSAGE_CODEC_ERROR_ADDITIONAL_DATA},
      {"unsupported type in the details",
       {1, 7, 1, 'E', 0, 5},
       FL_MESSAGE_CODEC_ERROR_UNSUPPORTED_TYPE},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_autoptr(GBytes) message = ToGBytes(c.bytes);
    g_autoptr(GError) error = nullptr;
    g_autoptr(FlMethodResponse) decoded =
        fl_method_codec_decode_response(method_codec(), message, &error);
    EXPECT_EQ(decoded, nullptr) << Describe(decoded);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(g_error_matches(error, FL_MESSAGE_CODEC_ERROR, c.code))
        << error->message;
  }
}

TEST_F(CodecTest, EveryTruncationOfACallOrReplyIsRefused) {
  // The double adds padding to both the call and the success reply, so truncations cut through it.
  g_autoptr(FlValue) args = List({Str("en_US"), fl_value_new_float(0.25)});
  g_autoptr(FlValue) details = Map({{Str("k"), Int(1)}});
  g_autoptr(GBytes) call = fl_method_codec_encode_method_call(
      method_codec(), "spellCheck", args, nullptr);
  g_autoptr(GBytes) success =
      fl_method_codec_encode_success_envelope(method_codec(), args, nullptr);
  g_autoptr(GBytes) failure = fl_method_codec_encode_error_envelope(
      method_codec(), "CODE", "message", details, nullptr);

  const Bytes call_bytes = FromGBytes(call);
  for (size_t length = 0; length < call_bytes.size(); ++length) {
    SCOPED_TRACE(testing::Message() << "call, first " << length << " bytes");
    g_autoptr(GBytes) message =
        ToGBytes(Bytes(call_bytes.begin(), call_bytes.begin() + length));
    g_autofree gchar* name = nullptr;
    g_autoptr(FlValue) decoded_args = nullptr;
    g_autoptr(GError) error = nullptr;
    EXPECT_FALSE(fl_method_codec_decode_method_call(
        method_codec(), message, &name, &decoded_args, &error));
    // Any error will do here; the code is not checked.
    EXPECT_NE(error, nullptr);
  }
  // An empty reply is "not implemented", so truncations start at one byte.
  for (GBytes* reply : {success, failure}) {
    const Bytes reply_bytes = FromGBytes(reply);
    for (size_t length = 1; length < reply_bytes.size(); ++length) {
      // int{} prints the envelope byte as a number rather than as a character.
      SCOPED_TRACE(testing::Message() << "reply " << int{reply_bytes[0]}
                                      << ", first " << length << " bytes");
      g_autoptr(GBytes) message =
          ToGBytes(Bytes(reply_bytes.begin(), reply_bytes.begin() + length));
      g_autoptr(GError) error = nullptr;
      g_autoptr(FlMethodResponse) decoded =
          fl_method_codec_decode_response(method_codec(), message, &error);
      EXPECT_EQ(decoded, nullptr) << Describe(decoded);
      EXPECT_NE(error, nullptr);
    }
  }
}

TEST(MethodResponseTest, GetResultReportsErrorsAndNotImplemented) {
  g_autoptr(FlValue) value = Str("result");
  g_autoptr(FlMethodResponse) success =
      FL_METHOD_RESPONSE(fl_method_success_response_new(value));
  g_autoptr(FlMethodResponse) failure = FL_METHOD_RESPONSE(
      fl_method_error_response_new("NO_DICT", "no dictionary", nullptr));
  g_autoptr(FlMethodResponse) missing =
      FL_METHOD_RESPONSE(fl_method_not_implemented_response_new());

  g_autoptr(GError) error = nullptr;
  // The same FlValue pointer comes back, not a copy.
  EXPECT_EQ(fl_method_response_get_result(success, &error), value);
  EXPECT_EQ(error, nullptr);

  EXPECT_EQ(fl_method_response_get_result(failure, &error), nullptr);
  // The error message carries both the remote code and its message.
  ASSERT_TRUE(g_error_matches(error, FL_METHOD_RESPONSE_ERROR,
                              FL_METHOD_RESPONSE_ERROR_REMOTE_ERROR));
  EXPECT_NE(strstr(error->message, "NO_DICT"), nullptr) << error->message;
  EXPECT_NE(strstr(error->message, "no dictionary"), nullptr) << error->message;
  // A GError out-parameter must point to NULL before it is reused.
  g_clear_error(&error);

  EXPECT_EQ(fl_method_response_get_result(missing, &error), nullptr);
  EXPECT_TRUE(g_error_matches(error, FL_METHOD_RESPONSE_ERROR,
                              FL_METHOD_RESPONSE_ERROR_NOT_IMPLEMENTED));
}

TEST(MethodResponseTest, ResponsesKeepTheirOwnCopiesAndReferences) {
  g_autofree gchar* code = g_strdup("CODE");
  g_autofree gchar* text = g_strdup("text");
  FlValue* details = Str("details");
  FlValue* result = Int(3);
  g_autoptr(FlMethodErrorResponse) failure =
      fl_method_error_response_new(code, text, details);
  g_autoptr(FlMethodSuccessResponse) success =
      fl_method_success_response_new(result);
  // The test drops its references and then alters the source strings; the responses must keep
  // their own string copies and their own value references for the checks below to pass.
  fl_value_unref(details);
  fl_value_unref(result);
  code[0] = 'X';
  text[0] = 'X';

  EXPECT_STREQ(fl_method_error_response_get_code(failure), "CODE");
  EXPECT_STREQ(fl_method_error_response_get_message(failure), "text");
  EXPECT_STREQ(
      fl_value_get_string(fl_method_error_response_get_details(failure)),
      "details");
  EXPECT_EQ(fl_value_get_int(fl_method_success_response_get_result(success)),
            3);
}

}  // namespace
