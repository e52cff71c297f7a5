// FlValue: the reference-counted, typed values carried on platform channels.
//
// A value's payload is a variant whose alternatives are ordered exactly as
// FlValueType numbers them, so a value's type is its variant index. Lists and
// maps hold their children by reference. Maps keep insertion order and find
// keys by a linear scan with deep equality, which suits the small maps that
// channels carry; the codec reader appends pairs directly so that decoding
// stays linear however many keys a message holds.
//
// Passing the wrong type or an index out of range is a programmer error: it
// is reported with g_return_val_if_fail and the call does nothing.

#include "flutter_linux/fl_value.h"

#include <string.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "fl_value_private.h"

namespace {

// Deleter that lets List and Map hold counted references: dropping or overwriting an element
// releases that element's reference.
struct ValueUnref {
  void operator()(FlValue* value) const { fl_value_unref(value); }
};
// One reference to a value, released with the holder.
using ValueRef = std::unique_ptr<FlValue, ValueUnref>;

using List = std::vector<ValueRef>;
using Map = std::vector<std::pair<ValueRef, ValueRef>>;

// Alternatives in FlValueType order.
using Payload = std::variant<std::monostate,        // NULL
                             bool,                  // BOOL
                             int64_t,               // INT
                             double,                // FLOAT
                             std::string,           // STRING
                             std::vector<uint8_t>,  // UINT8_LIST
                             std::vector<int32_t>,  // INT32_LIST
                             std::vector<int64_t>,  // INT64_LIST
                             std::vector<double>,   // FLOAT_LIST
                             List,                  // LIST
                             Map,                   // MAP
                             std::vector<float>>;   // FLOAT32_LIST

// Maps a FlValueType to its payload alternative. The static_asserts below pin several
// alternatives, so reordering Payload against the enum stops the build.
template <FlValueType type>
using PayloadOf = std::variant_alternative_t<type, Payload>;

static_assert(std::is_same_v<PayloadOf<FL_VALUE_TYPE_STRING>, std::string>);
static_assert(
    std::is_same_v<PayloadOf<FL_VALUE_TYPE_FLOAT_LIST>, std::vector<double>>);
static_assert(std::is_same_v<PayloadOf<FL_VALUE_TYPE_MAP>, Map>);
static_assert(
    std::is_same_v<PayloadOf<FL_VALUE_TYPE_FLOAT32_LIST>, std::vector<float>>);

}  // namespace

// The count starts at one reference, held by whoever created the value. No code replaces `payload`
// with another alternative, so a value keeps its type for life; only the contents of a List or Map
// change.
struct _FlValue {
  explicit _FlValue(Payload initial) : payload(std::move(initial)) {
    g_atomic_ref_count_init(&ref_count);
  }

  gatomicrefcount ref_count;
  Payload payload;
};

namespace {

// Returns the value with one reference, which the caller owns.
FlValue* NewValue(Payload payload) {
  // The value owns itself from here on: fl_value_unref frees it when the
  // last reference goes.
  return std::make_unique<_FlValue>(std::move(payload)).release();
}

// For children passed in borrowed: the container takes a reference of its own and leaves the
// caller's reference untouched.
ValueRef AddRef(FlValue* value) {
  return ValueRef(fl_value_ref(value));
}

// Valid only because Payload lists its alternatives in enum order: index 0 is NULL, index 4 is
// STRING, and so on.
FlValueType TypeOf(const FlValue* value) {
  return static_cast<FlValueType>(value->payload.index());
}

// Copies the caller's elements. A zero length skips memcpy because `data` may then be nullptr, and
// memcpy from nullptr is undefined even for zero bytes.
template <typename T>
FlValue* NewVector(const T* data, size_t length) {
  std::vector<T> copy(length);
  if (length > 0) {
    memcpy(copy.data(), data, length * sizeof(T));
  }
  return NewValue(std::move(copy));
}

// Copies `count` little-endian elements from a buffer of any alignment.
template <typename T>
FlValue* NewVectorFromLe(const uint8_t* data, size_t count) {
  std::vector<T> elements(count);
  if (count > 0) {
    memcpy(elements.data(), data, count * sizeof(T));
  }
#if G_BYTE_ORDER == G_BIG_ENDIAN
  for (T& element : elements) {
    auto* bytes = reinterpret_cast<uint8_t*>(&element);
    std::reverse(bytes, bytes + sizeof(T));
  }
#endif
  return NewValue(std::move(elements));
}

// Values of different types are never equal, so INT 1 and FLOAT 1.0 differ. Maps are compared pair
// by pair in order, so two maps holding the same pairs inserted in different orders are unequal.
// The pointer check comes first, so a FLOAT NaN equals itself, but two separate NaN values are
// unequal.
bool ValuesEqual(const FlValue* a, const FlValue* b) {
  if (a == b) {
    return true;
  }
  if (a->payload.index() != b->payload.index()) {
    return false;
  }
  if (const List* list_a = std::get_if<List>(&a->payload)) {
    const List& list_b = std::get<List>(b->payload);
    if (list_a->size() != list_b.size()) {
      return false;
    }
    for (size_t i = 0; i < list_a->size(); ++i) {
      if (!ValuesEqual((*list_a)[i].get(), list_b[i].get())) {
        return false;
      }
    }
    return true;
  }
  if (const Map* map_a = std::get_if<Map>(&a->payload)) {
    const Map& map_b = std::get<Map>(b->payload);
    if (map_a->size() != map_b.size()) {
      return false;
    }
    for (size_t i = 0; i < map_a->size(); ++i) {
      if (!ValuesEqual((*map_a)[i].first.get(), map_b[i].first.get()) ||
          !ValuesEqual((*map_a)[i].second.get(), map_b[i].second.get())) {
        return false;
      }
    }
    return true;
  }
  // Scalars, strings and typed lists compare by content.
  return a->payload == b->payload;
}

// An existing equal key keeps its position and its original key object; only the value is
// replaced, and the new key reference is released on return. Example: setting "a"→1, then "b"→2,
// then "a"→3 gives {"a": 3, "b": 2}.
void SetTake(FlValue* map, ValueRef key, ValueRef child_value) {
  Map& pairs = std::get<Map>(map->payload);
  for (auto& pair : pairs) {
    if (ValuesEqual(pair.first.get(), key.get())) {
      pair.second = std::move(child_value);
      return;
    }
  }
  pairs.emplace_back(std::move(key), std::move(child_value));
}

// The shortest of %.15g to %.17g that reads back as the same number, with a
// ".0" added when it would otherwise look like an integer.
void AppendDouble(GString* out, double number) {
  // NaN and the infinities are handled first: NaN never compares equal to itself, so the
  // round-trip loop below could never stop early for it.
  if (std::isnan(number)) {
    g_string_append(out, "nan");
    return;
  }
  if (std::isinf(number)) {
    g_string_append(out, number > 0 ? "inf" : "-inf");
    return;
  }
  char buffer[G_ASCII_DTOSTR_BUF_SIZE];
  // If no shorter form reads back, the buffer keeps the %.17g text, which always reproduces a
  // double. g_ascii_formatd writes '.' whatever the locale.
  for (const char* format : {"%.15g", "%.16g", "%.17g"}) {
    g_ascii_formatd(buffer, sizeof(buffer), format, number);
    if (g_ascii_strtod(buffer, nullptr) == number) {
      break;
    }
  }
  g_string_append(out, buffer);
  // Example: 2.0 formats as "2", which has neither '.' nor 'e', so it prints as "2.0"; 1e20
  // formats as "1e+20" and is left as it is.
  if (strpbrk(buffer, ".e") == nullptr) {
    g_string_append(out, ".0");
  }
}

// Quotes a string, escaping quotes, backslashes, control characters and
// bytes that are not UTF-8, so that any bytes print legibly.
void AppendQuoted(GString* out, const std::string& text) {
  g_string_append_c(out, '"');
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      g_string_append_c(out, '\\');
      g_string_append_c(out, *p);
      ++p;
    } else if (c == '\n') {
      g_string_append(out, "\\n");
      ++p;
    } else if (c == '\t') {
      g_string_append(out, "\\t");
      ++p;
    } else if (c < 0x20 || c == 0x7f) {
      g_string_append_printf(out, "\\x%02x", c);
      ++p;
    } else if (c < 0x80) {
      g_string_append_c(out, *p);
      ++p;
    } else {
      // A result of -1 means an invalid sequence and -2 a sequence cut off at the end of the text.
      // Either way only the lead byte is escaped, and scanning resumes at the next byte, so a
      // stray byte does not swallow the valid text after it.
      gunichar ch = g_utf8_get_char_validated(p, end - p);
      if (ch == static_cast<gunichar>(-1) || ch == static_cast<gunichar>(-2)) {
        g_string_append_printf(out, "\\x%02x", c);
        ++p;
      } else {
        const char* next = g_utf8_next_char(p);
        g_string_append_len(out, p, next - p);
        p = next;
      }
    }
  }
  g_string_append_c(out, '"');
}

void AppendValue(GString* out, const FlValue* value);

template <typename T>
void AppendNumbers(GString* out, const char* prefix, const std::vector<T>& v) {
  g_string_append(out, prefix);
  g_string_append_c(out, '[');
  for (size_t i = 0; i < v.size(); ++i) {
    if (i > 0) {
      g_string_append(out, ", ");
    }
    if constexpr (std::is_floating_point_v<T>) {
      AppendDouble(out, v[i]);
    } else {
      g_string_append_printf(out, "%" G_GINT64_FORMAT,
                             static_cast<gint64>(v[i]));
    }
  }
  g_string_append_c(out, ']');
}

// Map keys go through AppendValue like any value, so string keys are quoted: a map from "a" to INT
// 1 prints as {"a": 1}, and a list holding 1, "x" and null prints as [1, "x", null].
void AppendValue(GString* out, const FlValue* value) {
  const Payload& p = value->payload;
  switch (TypeOf(value)) {
    case FL_VALUE_TYPE_NULL:
      g_string_append(out, "null");
      return;
    case FL_VALUE_TYPE_BOOL:
      g_string_append(out, std::get<bool>(p) ? "true" : "false");
      return;
    case FL_VALUE_TYPE_INT:
      g_string_append_printf(out, "%" G_GINT64_FORMAT, std::get<int64_t>(p));
      return;
    case FL_VALUE_TYPE_FLOAT:
      AppendDouble(out, std::get<double>(p));
      return;
    case FL_VALUE_TYPE_STRING:
      AppendQuoted(out, std::get<std::string>(p));
      return;
    case FL_VALUE_TYPE_UINT8_LIST:
      AppendNumbers(out, "Uint8List", std::get<std::vector<uint8_t>>(p));
      return;
    case FL_VALUE_TYPE_INT32_LIST:
      AppendNumbers(out, "Int32List", std::get<std::vector<int32_t>>(p));
      return;
    case FL_VALUE_TYPE_INT64_LIST:
      AppendNumbers(out, "Int64List", std::get<std::vector<int64_t>>(p));
      return;
    case FL_VALUE_TYPE_FLOAT_LIST:
      AppendNumbers(out, "Float64List", std::get<std::vector<double>>(p));
      return;
    case FL_VALUE_TYPE_FLOAT32_LIST:
      AppendNumbers(out, "Float32List", std::get<std::vector<float>>(p));
      return;
    case FL_VALUE_TYPE_LIST: {
      g_string_append_c(out, '[');
      const List& list = std::get<List>(p);
      for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0) {
          g_string_append(out, ", ");
        }
        AppendValue(out, list[i].get());
      }
      g_string_append_c(out, ']');
      return;
    }
    case FL_VALUE_TYPE_MAP: {
      g_string_append_c(out, '{');
      const Map& map = std::get<Map>(p);
      for (size_t i = 0; i < map.size(); ++i) {
        if (i > 0) {
          g_string_append(out, ", ");
        }
        AppendValue(out, map[i].first.get());
        g_string_append(out, ": ");
        AppendValue(out, map[i].second.get());
      }
      g_string_append_c(out, '}');
      return;
    }
  }
}

}  // namespace

FlValue* fl_value_new_null(void) {
  return NewValue(std::monostate());
}

// Any non-FALSE gboolean, not only TRUE, is stored as true, so two such values compare equal.
FlValue* fl_value_new_bool(gboolean value) {
  return NewValue(value != FALSE);
}

FlValue* fl_value_new_int(int64_t value) {
  return NewValue(value);
}

FlValue* fl_value_new_float(double value) {
  return NewValue(value);
}

FlValue* fl_value_new_string(const gchar* value) {
  g_return_val_if_fail(value != nullptr, nullptr);
  return NewValue(std::string(value));
}

// Embedded NUL bytes are kept: for "a\0b" with length 3, fl_value_get_length returns 3, while the
// C string from fl_value_get_string stops after "a".
FlValue* fl_value_new_string_sized(const gchar* value, size_t value_length) {
  g_return_val_if_fail(value != nullptr || value_length == 0, nullptr);
  return NewValue(value_length == 0 ? std::string()
                                    : std::string(value, value_length));
}

// Each typed-list constructor copies the caller's elements, so the caller may free its buffer
// afterwards; nullptr is accepted only when the length is 0.
FlValue* fl_value_new_uint8_list(const uint8_t* value, size_t value_length) {
  g_return_val_if_fail(value != nullptr || value_length == 0, nullptr);
  return NewVector(value, value_length);
}

FlValue* fl_value_new_int32_list(const int32_t* value, size_t value_length) {
  g_return_val_if_fail(value != nullptr || value_length == 0, nullptr);
  return NewVector(value, value_length);
}

FlValue* fl_value_new_int64_list(const int64_t* value, size_t value_length) {
  g_return_val_if_fail(value != nullptr || value_length == 0, nullptr);
  return NewVector(value, value_length);
}

FlValue* fl_value_new_float32_list(const float* value, size_t value_length) {
  g_return_val_if_fail(value != nullptr || value_length == 0, nullptr);
  return NewVector(value, value_length);
}

FlValue* fl_value_new_float_list(const double* value, size_t value_length) {
  g_return_val_if_fail(value != nullptr || value_length == 0, nullptr);
  return NewVector(value, value_length);
}

FlValue* fl_value_new_list(void) {
  return NewValue(List());
}

FlValue* fl_value_new_map(void) {
  return NewValue(Map());
}

// `count` is in elements, not bytes, so `data` must hold count times the element size. Any other
// type, UINT8_LIST included, is reported and nullptr is returned.
FlValue* fl_value_new_typed_list_from_le_bytes(FlValueType type,
                                               const uint8_t* data,
                                               size_t count) {
  g_return_val_if_fail(data != nullptr || count == 0, nullptr);
  switch (type) {
    case FL_VALUE_TYPE_INT32_LIST:
      return NewVectorFromLe<int32_t>(data, count);
    case FL_VALUE_TYPE_INT64_LIST:
      return NewVectorFromLe<int64_t>(data, count);
    case FL_VALUE_TYPE_FLOAT_LIST:
      return NewVectorFromLe<double>(data, count);
    case FL_VALUE_TYPE_FLOAT32_LIST:
      return NewVectorFromLe<float>(data, count);
    default:
      g_return_val_if_reached(nullptr);
  }
}

// The count is changed atomically; the same value is returned so that a call can be chained.
FlValue* fl_value_ref(FlValue* value) {
  g_return_val_if_fail(value != nullptr, nullptr);
  g_atomic_ref_count_inc(&value->ref_count);
  return value;
}

// When the last reference goes, the unique_ptr deletes the value, and destroying its List or Map
// releases each child's reference in turn.
void fl_value_unref(FlValue* value) {
  g_return_if_fail(value != nullptr);
  if (g_atomic_ref_count_dec(&value->ref_count)) {
    std::unique_ptr<_FlValue> last_reference(value);
  }
}

// A nullptr argument is reported and answered with FL_VALUE_TYPE_NULL, the same type a real null
// value has.
FlValueType fl_value_get_type(FlValue* value) {
  g_return_val_if_fail(value != nullptr, FL_VALUE_TYPE_NULL);
  return TypeOf(value);
}

gboolean fl_value_equal(FlValue* a, FlValue* b) {
  g_return_val_if_fail(a != nullptr, FALSE);
  g_return_val_if_fail(b != nullptr, FALSE);
  return ValuesEqual(a, b);
}

// Borrows `child` and adds a reference for the list. The self-check catches only a list appended
// directly to itself.
void fl_value_append(FlValue* value, FlValue* child) {
  g_return_if_fail(value != nullptr);
  g_return_if_fail(child != nullptr);
  g_return_if_fail(TypeOf(value) == FL_VALUE_TYPE_LIST);
  g_return_if_fail(child != value);
  std::get<List>(value->payload).push_back(AddRef(child));
}

// Consumes the caller's reference to `child`, so the caller must not unref it afterwards.
void fl_value_append_take(FlValue* value, FlValue* child) {
  g_return_if_fail(value != nullptr);
  g_return_if_fail(child != nullptr);
  g_return_if_fail(TypeOf(value) == FL_VALUE_TYPE_LIST);
  g_return_if_fail(child != value);
  std::get<List>(value->payload).push_back(ValueRef(child));
}

// Borrows both arguments. If an equal key is already present, its value is replaced in place and
// the map's length does not change.
void fl_value_set(FlValue* value, FlValue* key, FlValue* child_value) {
  g_return_if_fail(value != nullptr);
  g_return_if_fail(key != nullptr);
  g_return_if_fail(child_value != nullptr);
  g_return_if_fail(TypeOf(value) == FL_VALUE_TYPE_MAP);
  g_return_if_fail(key != value && child_value != value);
  SetTake(value, AddRef(key), AddRef(child_value));
}

void fl_value_set_take(FlValue* value, FlValue* key, FlValue* child_value) {
  g_return_if_fail(value != nullptr);
  g_return_if_fail(key != nullptr);
  g_return_if_fail(child_value != nullptr);
  g_return_if_fail(TypeOf(value) == FL_VALUE_TYPE_MAP);
  g_return_if_fail(key != value && child_value != value);
  SetTake(value, ValueRef(key), ValueRef(child_value));
}

// Builds a fresh STRING key on each call; it matches any existing STRING key with the same text by
// deep equality.
void fl_value_set_string(FlValue* value,
                         const gchar* key,
                         FlValue* child_value) {
  g_return_if_fail(value != nullptr);
  g_return_if_fail(key != nullptr);
  g_return_if_fail(child_value != nullptr);
  g_return_if_fail(TypeOf(value) == FL_VALUE_TYPE_MAP);
  g_return_if_fail(child_value != value);
  SetTake(value, ValueRef(fl_value_new_string(key)), AddRef(child_value));
}

void fl_value_set_string_take(FlValue* value,
                              const gchar* key,
                              FlValue* child_value) {
  g_return_if_fail(value != nullptr);
  g_return_if_fail(key != nullptr);
  g_return_if_fail(child_value != nullptr);
  g_return_if_fail(TypeOf(value) == FL_VALUE_TYPE_MAP);
  g_return_if_fail(child_value != value);
  SetTake(value, ValueRef(fl_value_new_string(key)), ValueRef(child_value));
}

// Unlike fl_value_set_take, this skips the key search, so duplicate keys can be stored. After
// appending "a"→1 and then "a"→2, the length is 2 and fl_value_lookup_string for "a" returns 1,
// the first match.
void fl_value_map_append_take(FlValue* map, FlValue* key, FlValue* value) {
  g_return_if_fail(map != nullptr && key != nullptr && value != nullptr);
  g_return_if_fail(TypeOf(map) == FL_VALUE_TYPE_MAP);
  std::get<Map>(map->payload).emplace_back(ValueRef(key), ValueRef(value));
}

gboolean fl_value_get_bool(FlValue* value) {
  g_return_val_if_fail(value != nullptr, FALSE);
  g_return_val_if_fail(TypeOf(value) == FL_VALUE_TYPE_BOOL, FALSE);
  return std::get<bool>(value->payload) ? TRUE : FALSE;
}

int64_t fl_value_get_int(FlValue* value) {
  g_return_val_if_fail(value != nullptr, 0);
  g_return_val_if_fail(TypeOf(value) == FL_VALUE_TYPE_INT, 0);
  return std::get<int64_t>(value->payload);
}

double fl_value_get_float(FlValue* value) {
  g_return_val_if_fail(value != nullptr, 0.0);
  g_return_val_if_fail(TypeOf(value) == FL_VALUE_TYPE_FLOAT, 0.0);
  return std::get<double>(value->payload);
}

// The pointer is owned by the value and stays valid while the value lives, since a string's
// content never changes.
const gchar* fl_value_get_string(FlValue* value) {
  g_return_val_if_fail(value != nullptr, nullptr);
  g_return_val_if_fail(TypeOf(value) == FL_VALUE_TYPE_STRING, nullptr);
  return std::get<std::string>(value->payload).c_str();
}

// The typed-list getters return the value's own storage; for an empty list the pointer may be
// nullptr, so read it only up to fl_value_get_length.
const uint8_t* fl_value_get_uint8_list(FlValue* value) {
  g_return_val_if_fail(value != nullptr, nullptr);
  g_return_val_if_fail(TypeOf(value) == FL_VALUE_TYPE_UINT8_LIST, nullptr);
  return std::get<std::vector<uint8_t>>(value->payload).data();
}

const int32_t* fl_value_get_int32_list(FlValue* value) {
  g_return_val_if_fail(value != nullptr, nullptr);
  g_return_val_if_fail(TypeOf(value) == FL_VALUE_TYPE_INT32_LIST, nullptr);
  return std::get<std::vector<int32_t>>(value->payload).data();
}

const int64_t* fl_value_get_int64_list(FlValue* value) {
  g_return_val_if_fail(value != nullptr, nullptr);
  g_return_val_if_fail(TypeOf(value) == FL_VALUE_TYPE_INT64_LIST, nullptr);
  return std::get<std::vector<int64_t>>(value->payload).data();
}

const float* fl_value_get_float32_list(FlValue* value) {
  g_return_val_if_fail(value != nullptr, nullptr);
  g_return_val_if_fail(TypeOf(value) == FL_VALUE_TYPE_FLOAT32_LIST, nullptr);
  return std::get<std::vector<float>>(value->payload).data();
}

const double* fl_value_get_float_list(FlValue* value) {
  g_return_val_if_fail(value != nullptr, nullptr);
  g_return_val_if_fail(TypeOf(value) == FL_VALUE_TYPE_FLOAT_LIST, nullptr);
  return std::get<std::vector<double>>(value->payload).data();
}

// NULL, BOOL, INT and FLOAT have no length: they fall out of the switch and are reported, and 0 is
// returned.
size_t fl_value_get_length(FlValue* value) {
  g_return_val_if_fail(value != nullptr, 0);
  const Payload& p = value->payload;
  switch (TypeOf(value)) {
    case FL_VALUE_TYPE_STRING:
      return std::get<std::string>(p).size();
    case FL_VALUE_TYPE_UINT8_LIST:
      return std::get<std::vector<uint8_t>>(p).size();
    case FL_VALUE_TYPE_INT32_LIST:
      return std::get<std::vector<int32_t>>(p).size();
    case FL_VALUE_TYPE_INT64_LIST:
      return std::get<std::vector<int64_t>>(p).size();
    case FL_VALUE_TYPE_FLOAT_LIST:
      return std::get<std::vector<double>>(p).size();
    case FL_VALUE_TYPE_FLOAT32_LIST:
      return std::get<std::vector<float>>(p).size();
    case FL_VALUE_TYPE_LIST:
      return std::get<List>(p).size();
    case FL_VALUE_TYPE_MAP:
      return std::get<Map>(p).size();
    case FL_VALUE_TYPE_NULL:
    case FL_VALUE_TYPE_BOOL:
    case FL_VALUE_TYPE_INT:
    case FL_VALUE_TYPE_FLOAT:
      break;
  }
  g_return_val_if_reached(0);
}

// Returns a borrowed pointer with no new reference; it stays valid while the list holds that
// child.
FlValue* fl_value_get_list_value(FlValue* value, size_t index) {
  g_return_val_if_fail(value != nullptr, nullptr);
  g_return_val_if_fail(TypeOf(value) == FL_VALUE_TYPE_LIST, nullptr);
  const List& list = std::get<List>(value->payload);
  g_return_val_if_fail(index < list.size(), nullptr);
  return list[index].get();
}

FlValue* fl_value_get_map_key(FlValue* value, size_t index) {
  g_return_val_if_fail(value != nullptr, nullptr);
  g_return_val_if_fail(TypeOf(value) == FL_VALUE_TYPE_MAP, nullptr);
  const Map& map = std::get<Map>(value->payload);
  g_return_val_if_fail(index < map.size(), nullptr);
  return map[index].first.get();
}

FlValue* fl_value_get_map_value(FlValue* value, size_t index) {
  g_return_val_if_fail(value != nullptr, nullptr);
  g_return_val_if_fail(TypeOf(value) == FL_VALUE_TYPE_MAP, nullptr);
  const Map& map = std::get<Map>(value->payload);
  g_return_val_if_fail(index < map.size(), nullptr);
  return map[index].second.get();
}

// Keys match by deep equality, so a freshly built key equal to a stored one finds it; an INT key 1
// does not match a stored FLOAT 1.0. Each lookup is a linear scan.
FlValue* fl_value_lookup(FlValue* value, FlValue* key) {
  g_return_val_if_fail(value != nullptr, nullptr);
  g_return_val_if_fail(key != nullptr, nullptr);
  g_return_val_if_fail(TypeOf(value) == FL_VALUE_TYPE_MAP, nullptr);
  for (const auto& pair : std::get<Map>(value->payload)) {
    if (ValuesEqual(pair.first.get(), key)) {
      return pair.second.get();
    }
  }
  return nullptr;
}

// Only STRING keys are compared, and the comparison reads `key` only up to its NUL, so a stored
// key containing an embedded NUL is never found this way.
FlValue* fl_value_lookup_string(FlValue* value, const gchar* key) {
  g_return_val_if_fail(value != nullptr, nullptr);
  g_return_val_if_fail(key != nullptr, nullptr);
  g_return_val_if_fail(TypeOf(value) == FL_VALUE_TYPE_MAP, nullptr);
  for (const auto& pair : std::get<Map>(value->payload)) {
    const auto* text = std::get_if<std::string>(&pair.first->payload);
    if (text != nullptr && *text == key) {
      return pair.second.get();
    }
  }
  return nullptr;
}

// g_string_free with FALSE hands over the character buffer, which the caller frees with g_free.
gchar* fl_value_to_string(FlValue* value) {
  g_return_val_if_fail(value != nullptr, nullptr);
  GString* out = g_string_new(nullptr);
  AppendValue(out, value);
  return g_string_free(out, FALSE);
}
