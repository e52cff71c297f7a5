// The standard message codec: Flutter's published binary value format, which
// the Dart side and every embedder share.
//
// A value is a type byte followed by that type's data, little-endian.
// Integers that fit in 32 bits go out as type 3, others as type 4; both read
// back as FL_VALUE_TYPE_INT. Sizes take one byte below 254, then 254 and 16
// bits up to 65535, then 255 and 32 bits. Doubles and typed lists are padded
// with zero bytes to their element alignment, counted from the first byte of
// the whole message.
//
// The reader takes outside input: every length is checked against the bytes
// left before anything is read or allocated (by division, so a 32-bit count
// times the element size cannot wrap), nesting is bounded so recursion
// cannot exhaust the stack, and strings are taken as bytes without UTF-8
// validation.

#include "flutter_linux/fl_standard_message_codec.h"

#include <string.h>

#include <algorithm>

#include "fl_standard_codec_private.h"
#include "fl_value_private.h"

namespace {

// Wire type bytes: the writer emits these values and the reader switches on them, so changing a
// number breaks exchange with the other side.
enum TypeByte : uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kBigInteger = 5,
  kFloat64 = 6,
  kString = 7,
  kUint8List = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
  kFloat32List = 14,
};

// First size bytes of 254 and up are markers, so sizes 254 and 255 themselves need the 16-bit
// form: size 254 is written FE FE 00.
constexpr uint8_t kSize16 = 254;
constexpr uint8_t kSize32 = 255;

// ---- Writing ----

template <typename T>
void AppendLe(GByteArray* buffer, T value) {
  // Copying through a byte array leaves `value` untouched and lets big-endian hosts reverse the
  // bytes into little-endian order before appending.
  uint8_t bytes[sizeof(T)];
  memcpy(bytes, &value, sizeof(T));
#if G_BYTE_ORDER == G_BIG_ENDIAN
  std::reverse(bytes, bytes + sizeof(T));
#endif
  g_byte_array_append(buffer, bytes, sizeof(T));
}

template <typename T>
void AppendLeArray(GByteArray* buffer, const T* values, size_t count) {
#if G_BYTE_ORDER == G_LITTLE_ENDIAN
  // On little-endian hosts memory order is already wire order, so all elements go out in one
  // append; a count of 0 skips the append, so `values` is not read.
  if (count > 0) {
    g_byte_array_append(buffer, reinterpret_cast<const uint8_t*>(values),
                        count * sizeof(T));
  }
#else
  // Big-endian hosts convert element by element.
  for (size_t i = 0; i < count; ++i) {
    AppendLe(buffer, values[i]);
  }
#endif
}

void AppendByte(GByteArray* buffer, uint8_t byte) {
  g_byte_array_append(buffer, &byte, 1);
}

void AppendPadding(GByteArray* buffer, size_t alignment) {
  static const uint8_t kZeros[8] = {};
  // Zero bytes needed to reach a multiple of `alignment`, counted from the buffer's first byte;
  // the outer modulo turns a full step into none. Example: len 5 and alignment 8 give (8 - 5) % 8
  // = 3; len 8 gives 8 % 8 = 0. Alignments of at most 8 need at most 7 bytes, which kZeros holds.
  const size_t padding = (alignment - buffer->len % alignment) % alignment;
  g_byte_array_append(buffer, kZeros, padding);
}

// A GByteArray holds at most G_MAXUINT bytes and a size at most 32 bits.
gboolean CheckLength(GByteArray* buffer,
                     size_t count,
                     size_t element_size,
                     GError** error) {
  // Room for the type byte, the size and padding besides the elements.
  constexpr size_t kOverhead = 16;
  // room is how much the array can still grow. room < kOverhead is tested first so room -
  // kOverhead cannot wrap, and dividing instead of multiplying keeps count * element_size from
  // overflowing. Example: room 1000 and element_size 8 admit at most (1000 - 16) / 8 = 123
  // elements.
  const size_t room = G_MAXUINT - buffer->len;
  if (count > G_MAXUINT32 || room < kOverhead ||
      count > (room - kOverhead) / element_size) {
    g_set_error(error, FL_MESSAGE_CODEC_ERROR, FL_MESSAGE_CODEC_ERROR_FAILED,
                "A value of %zu elements is too long to encode", count);
    return FALSE;
  }
  return TRUE;
}

template <typename T>
gboolean WriteTypedList(GByteArray* buffer,
                        uint8_t type,
                        const T* values,
                        size_t count,
                        GError** error) {
  // The check runs before anything is appended, so a refused value adds no bytes of its own.
  if (!CheckLength(buffer, count, sizeof(T), error)) {
    return FALSE;
  }
  AppendByte(buffer, type);
  // The cast cannot truncate: CheckLength refused counts above G_MAXUINT32.
  fl_standard_codec_write_size(buffer, static_cast<uint32_t>(count));
  // Single bytes need no alignment.
  if (sizeof(T) > 1) {
    // Padding sits after the size and before the elements, matching the reader, which reads the
    // size and then skips to the element alignment.
    AppendPadding(buffer, sizeof(T));
  }
  AppendLeArray(buffer, values, count);
  return TRUE;
}

gboolean WriteValue(GByteArray* buffer, FlValue* value, GError** error) {
  if (value == nullptr) {
    AppendByte(buffer, kNull);
    return TRUE;
  }
  // Only types from FL_VALUE_TYPE_STRING onward in the enum are asked for a length; scalar types
  // get 0, which their cases never read.
  const size_t length = fl_value_get_type(value) >= FL_VALUE_TYPE_STRING
                            ? fl_value_get_length(value)
                            : 0;
  switch (fl_value_get_type(value)) {
    case FL_VALUE_TYPE_NULL:
      AppendByte(buffer, kNull);
      return TRUE;
    case FL_VALUE_TYPE_BOOL:
      AppendByte(buffer, fl_value_get_bool(value) ? kTrue : kFalse);
      return TRUE;
    case FL_VALUE_TYPE_INT: {
      const int64_t number = fl_value_get_int(value);
      // Examples: -5 goes out as type 3 with 4 bytes; 2147483648, one past G_MAXINT32, needs type
      // 4 with 8 bytes. Both read back as the same 64-bit integer type.
      if (number >= G_MININT32 && number <= G_MAXINT32) {
        AppendByte(buffer, kInt32);
        AppendLe(buffer, static_cast<int32_t>(number));
      } else {
        AppendByte(buffer, kInt64);
        AppendLe(buffer, number);
      }
      return TRUE;
    }
    case FL_VALUE_TYPE_FLOAT:
      AppendByte(buffer, kFloat64);
      // Padding follows the type byte. A double at the start of a message has its type byte at
      // offset 0, then 7 zero bytes, and its 8 bytes from offset 8.
      AppendPadding(buffer, 8);
      AppendLe(buffer, fl_value_get_float(value));
      return TRUE;
    case FL_VALUE_TYPE_STRING:
      // The string goes out as its `length` bytes with no terminating NUL, on the same path as a
      // Uint8List.
      return WriteTypedList(
          buffer, kString,
          reinterpret_cast<const uint8_t*>(fl_value_get_string(value)), length,
          error);
    case FL_VALUE_TYPE_UINT8_LIST:
      return WriteTypedList(buffer, kUint8List, fl_value_get_uint8_list(value),
                            length, error);
    case FL_VALUE_TYPE_INT32_LIST:
      return WriteTypedList(buffer, kInt32List, fl_value_get_int32_list(value),
                            length, error);
    case FL_VALUE_TYPE_INT64_LIST:
      return WriteTypedList(buffer, kInt64List, fl_value_get_int64_list(value),
                            length, error);
    case FL_VALUE_TYPE_FLOAT_LIST:
      return WriteTypedList(buffer, kFloat64List,
                            fl_value_get_float_list(value), length, error);
    case FL_VALUE_TYPE_FLOAT32_LIST:
      return WriteTypedList(buffer, kFloat32List,
                            fl_value_get_float32_list(value), length, error);
    case FL_VALUE_TYPE_LIST:
      // Element size 1 because every element takes at least its type byte; the reader applies the
      // same one-byte minimum.
      if (!CheckLength(buffer, length, 1, error)) {
        return FALSE;
      }
      AppendByte(buffer, kList);
      fl_standard_codec_write_size(buffer, static_cast<uint32_t>(length));
      for (size_t i = 0; i < length; ++i) {
        // A failure part way through leaves this list's header and earlier elements in the buffer,
        // and the error is returned through every enclosing level.
        if (!WriteValue(buffer, fl_value_get_list_value(value, i), error)) {
          return FALSE;
        }
      }
      return TRUE;
    case FL_VALUE_TYPE_MAP:
      // The count is of pairs, and each pair takes at least two type bytes.
      if (!CheckLength(buffer, length, 2, error)) {
        return FALSE;
      }
      AppendByte(buffer, kMap);
      fl_standard_codec_write_size(buffer, static_cast<uint32_t>(length));
      for (size_t i = 0; i < length; ++i) {
        if (!WriteValue(buffer, fl_value_get_map_key(value, i), error) ||
            !WriteValue(buffer, fl_value_get_map_value(value, i), error)) {
          return FALSE;
        }
      }
      return TRUE;
  }
  // Reached for any type the switch does not handle, since it has no default.
  g_set_error(error, FL_MESSAGE_CODEC_ERROR,
              FL_MESSAGE_CODEC_ERROR_UNSUPPORTED_TYPE,
              "Value of type %d cannot be encoded", fl_value_get_type(value));
  return FALSE;
}

// ---- Reading ----

// The message being read. `offset` never exceeds `size`.
struct Cursor {
  const uint8_t* data;
  size_t size;
  size_t offset;

  // Cannot wrap while offset <= size holds; every advance below comes after a Need or NeedElements
  // check.
  size_t left() const { return size - offset; }
};

gboolean Need(const Cursor& cursor,
              size_t count,
              const char* what,
              GError** error) {
  // Compared as count <= left rather than offset + count <= size, so no sum can overflow.
  if (count <= cursor.left()) {
    return TRUE;
  }
  g_set_error(error, FL_MESSAGE_CODEC_ERROR, FL_MESSAGE_CODEC_ERROR_OUT_OF_DATA,
              "Message ends in %s at offset %zu: %zu bytes needed, %zu left",
              what, cursor.offset, count, cursor.left());
  return FALSE;
}

// Checks that `count` elements of at least `element_size` bytes each can fit
// in what is left; dividing keeps a 32-bit count from wrapping.
gboolean NeedElements(const Cursor& cursor,
                      uint32_t count,
                      size_t element_size,
                      const char* what,
                      size_t value_offset,
                      GError** error) {
  // Example: 10 bytes left and element_size 4 allow 10 / 4 = 2 elements, so a count of 3 is
  // refused; a count of 0xFFFFFFFF with element_size 8 is refused without forming the product.
  if (count <= cursor.left() / element_size) {
    return TRUE;
  }
  g_set_error(error, FL_MESSAGE_CODEC_ERROR, FL_MESSAGE_CODEC_ERROR_OUT_OF_DATA,
              "%s of size %u at offset %zu runs past the end of the message "
              "(%zu bytes left)",
              what, count, value_offset, cursor.left());
  return FALSE;
}

gboolean SkipPadding(Cursor& cursor, size_t alignment, GError** error) {
  // Same formula as the writer's AppendPadding; the padding bytes are skipped without checking
  // that they are zero.
  const size_t padding = (alignment - cursor.offset % alignment) % alignment;
  if (!Need(cursor, padding, "padding", error)) {
    return FALSE;
  }
  cursor.offset += padding;
  return TRUE;
}

// The caller has checked that sizeof(T) bytes are left.
template <typename T>
T TakeLe(Cursor& cursor) {
  uint8_t bytes[sizeof(T)];
  // memcpy reads from any address, so values need not be aligned in `data`; big-endian hosts then
  // reverse the bytes.
  memcpy(bytes, cursor.data + cursor.offset, sizeof(T));
#if G_BYTE_ORDER == G_BIG_ENDIAN
  std::reverse(bytes, bytes + sizeof(T));
#endif
  cursor.offset += sizeof(T);
  T value;
  memcpy(&value, bytes, sizeof(T));
  return value;
}

template <typename T>
gboolean ReadLe(Cursor& cursor, const char* what, T* value, GError** error) {
  if (!Need(cursor, sizeof(T), what, error)) {
    return FALSE;
  }
  *value = TakeLe<T>(cursor);
  return TRUE;
}

gboolean ReadSize(Cursor& cursor, uint32_t* size, GError** error) {
  uint8_t first;
  // If a later read fails, the cursor has already moved past this byte; the public readers copy
  // the cursor back only on success.
  if (!ReadLe(cursor, "a size", &first, error)) {
    return FALSE;
  }
  // Examples: byte 05 is size 5 in one byte; bytes FE 00 01 are size 256 (0x0100 little-endian)
  // over 3 bytes. A longer form than needed, such as FE 05 00, is still accepted.
  if (first < kSize16) {
    *size = first;
    return TRUE;
  }
  if (first == kSize16) {
    uint16_t size16;
    if (!ReadLe(cursor, "a 16-bit size", &size16, error)) {
      return FALSE;
    }
    *size = size16;
    return TRUE;
  }
  // Any other first byte is 255.
  return ReadLe(cursor, "a 32-bit size", size, error);
}

// Strings and Uint8Lists: a size, then the bytes.
FlValue* ReadBytes(Cursor& cursor,
                   uint8_t type,
                   size_t value_offset,
                   GError** error) {
  uint32_t count;
  if (!ReadSize(cursor, &count, error) ||
      !NeedElements(cursor, count, 1, type == kString ? "String" : "Uint8List",
                    value_offset, error)) {
    return nullptr;
  }
  // `bytes` points into the message; NeedElements proved that `count` bytes remain.
  const uint8_t* bytes = cursor.data + cursor.offset;
  cursor.offset += count;
  if (type == kString) {
    return fl_value_new_string_sized(reinterpret_cast<const gchar*>(bytes),
                                     count);
  }
  return fl_value_new_uint8_list(bytes, count);
}

FlValue* ReadTypedList(Cursor& cursor,
                       FlValueType value_type,
                       size_t element_size,
                       const char* what,
                       size_t value_offset,
                       GError** error) {
  uint32_t count;
  // Padding is skipped after the size, so its length depends on where the size ended. Example: an
  // Int32List with its type byte at 0 and size byte at 1 has 2 padding bytes, and its elements
  // start at offset 4.
  if (!ReadSize(cursor, &count, error) ||
      !SkipPadding(cursor, element_size, error) ||
      !NeedElements(cursor, count, element_size, what, value_offset, error)) {
    return nullptr;
  }
  FlValue* list = fl_value_new_typed_list_from_le_bytes(
      value_type, cursor.data + cursor.offset, count);
  // Cannot overflow or pass the end, because NeedElements proved count <= left / element_size.
  cursor.offset += count * element_size;
  return list;
}

FlValue* ReadValue(Cursor& cursor, size_t depth, GError** error);

gboolean CheckDepth(size_t depth, size_t value_offset, GError** error) {
  // depth counts the lists and maps that enclose this one. A top-level list is at depth 0, so
  // containers at depths 0 through 511 are read and one at depth 512 is refused.
  if (depth < FL_STANDARD_CODEC_MAX_DEPTH) {
    return TRUE;
  }
  g_set_error(error, FL_MESSAGE_CODEC_ERROR, FL_MESSAGE_CODEC_ERROR_FAILED,
              "Lists and maps nested deeper than %d at offset %zu",
              FL_STANDARD_CODEC_MAX_DEPTH, value_offset);
  return FALSE;
}

FlValue* ReadList(Cursor& cursor,
                  size_t depth,
                  size_t value_offset,
                  GError** error) {
  uint32_t count;
  // Every element takes at least its type byte.
  if (!CheckDepth(depth, value_offset, error) ||
      !ReadSize(cursor, &count, error) ||
      !NeedElements(cursor, count, 1, "List", value_offset, error)) {
    return nullptr;
  }
  // g_autoptr frees the list, with every child already appended, if a later child fails.
  g_autoptr(FlValue) list = fl_value_new_list();
  for (uint32_t i = 0; i < count; ++i) {
    FlValue* child = ReadValue(cursor, depth + 1, error);
    if (child == nullptr) {
      return nullptr;
    }
    fl_value_append_take(list, child);
  }
  return static_cast<FlValue*>(g_steal_pointer(&list));
}

FlValue* ReadMap(Cursor& cursor,
                 size_t depth,
                 size_t value_offset,
                 GError** error) {
  uint32_t count;
  // Every pair takes at least two type bytes.
  if (!CheckDepth(depth, value_offset, error) ||
      !ReadSize(cursor, &count, error) ||
      !NeedElements(cursor, count, 2, "Map", value_offset, error)) {
    return nullptr;
  }
  g_autoptr(FlValue) map = fl_value_new_map();
  for (uint32_t i = 0; i < count; ++i) {
    // The key is held in g_autoptr so a failed value read frees it; it is stolen only once both
    // key and value are read.
    g_autoptr(FlValue) key = ReadValue(cursor, depth + 1, error);
    if (key == nullptr) {
      return nullptr;
    }
    FlValue* value = ReadValue(cursor, depth + 1, error);
    if (value == nullptr) {
      return nullptr;
    }
    fl_value_map_append_take(map, static_cast<FlValue*>(g_steal_pointer(&key)),
                             value);
  }
  return static_cast<FlValue*>(g_steal_pointer(&map));
}

FlValue* ReadValue(Cursor& cursor, size_t depth, GError** error) {
  // Recorded before the type byte so error messages point at the start of the value.
  const size_t value_offset = cursor.offset;
  uint8_t type;
  if (!ReadLe(cursor, "a type byte", &type, error)) {
    return nullptr;
  }
  switch (type) {
    case kNull:
      return fl_value_new_null();
    case kTrue:
      return fl_value_new_bool(TRUE);
    case kFalse:
      return fl_value_new_bool(FALSE);
    case kInt32: {
      int32_t number;
      if (!ReadLe(cursor, "a 32-bit integer", &number, error)) {
        return nullptr;
      }
      return fl_value_new_int(number);
    }
    case kInt64: {
      int64_t number;
      if (!ReadLe(cursor, "a 64-bit integer", &number, error)) {
        return nullptr;
      }
      return fl_value_new_int(number);
    }
    case kFloat64: {
      double number;
      // Padding follows the type byte, as in the writer.
      if (!SkipPadding(cursor, 8, error) ||
          !ReadLe(cursor, "a double", &number, error)) {
        return nullptr;
      }
      return fl_value_new_float(number);
    }
    case kString:
    case kUint8List:
      return ReadBytes(cursor, type, value_offset, error);
    case kInt32List:
      return ReadTypedList(cursor, FL_VALUE_TYPE_INT32_LIST, 4, "Int32List",
                           value_offset, error);
    case kInt64List:
      return ReadTypedList(cursor, FL_VALUE_TYPE_INT64_LIST, 8, "Int64List",
                           value_offset, error);
    case kFloat64List:
      return ReadTypedList(cursor, FL_VALUE_TYPE_FLOAT_LIST, 8, "Float64List",
                           value_offset, error);
    case kFloat32List:
      return ReadTypedList(cursor, FL_VALUE_TYPE_FLOAT32_LIST, 4, "Float32List",
                           value_offset, error);
    case kList:
      // depth passes through unchanged; ReadList and ReadMap check it and give depth + 1 to their
      // children.
      return ReadList(cursor, depth, value_offset, error);
    case kMap:
      return ReadMap(cursor, depth, value_offset, error);
    // Type byte 5 is recognised but refused, with its own message instead of the unknown-type one.
    case kBigInteger:
      g_set_error(error, FL_MESSAGE_CODEC_ERROR,
                  FL_MESSAGE_CODEC_ERROR_UNSUPPORTED_TYPE,
                  "Type byte 5 (an integer sent as text) at offset %zu is not "
                  "supported",
                  value_offset);
      return nullptr;
    default:
      // Type bytes 15 to 255 end up here.
      g_set_error(error, FL_MESSAGE_CODEC_ERROR,
                  FL_MESSAGE_CODEC_ERROR_UNSUPPORTED_TYPE,
                  "Unknown type byte %u at offset %zu", type, value_offset);
      return nullptr;
  }
}

}  // namespace

gboolean fl_standard_codec_write_value(GByteArray* buffer,
                                       FlValue* value,
                                       GError** error) {
  g_return_val_if_fail(buffer != nullptr, FALSE);
  return WriteValue(buffer, value, error);
}

void fl_standard_codec_write_size(GByteArray* buffer, uint32_t size) {
  g_return_if_fail(buffer != nullptr);
  if (size < kSize16) {
    AppendByte(buffer, static_cast<uint8_t>(size));
  } else if (size <= G_MAXUINT16) {
    AppendByte(buffer, kSize16);
    AppendLe(buffer, static_cast<uint16_t>(size));
  } else {
    AppendByte(buffer, kSize32);
    AppendLe(buffer, size);
  }
}

FlValue* fl_standard_codec_read_value(const uint8_t* data,
                                      size_t size,
                                      size_t* offset,
                                      GError** error) {
  // These preconditions set up the cursor rule offset <= size; data may be NULL only for an empty
  // message.
  g_return_val_if_fail(data != nullptr || size == 0, nullptr);
  g_return_val_if_fail(offset != nullptr && *offset <= size, nullptr);
  // The cursor is a copy, so a failed read leaves *offset as it was and only a success writes the
  // new position.
  Cursor cursor{data, size, *offset};
  FlValue* value = ReadValue(cursor, 0, error);
  if (value != nullptr) {
    *offset = cursor.offset;
  }
  return value;
}

gboolean fl_standard_codec_read_size(const uint8_t* data,
                                     size_t size,
                                     size_t* offset,
                                     uint32_t* value,
                                     GError** error) {
  g_return_val_if_fail(data != nullptr || size == 0, FALSE);
  g_return_val_if_fail(offset != nullptr && *offset <= size, FALSE);
  g_return_val_if_fail(value != nullptr, FALSE);
  Cursor cursor{data, size, *offset};
  if (!ReadSize(cursor, value, error)) {
    return FALSE;
  }
  *offset = cursor.offset;
  return TRUE;
}

gboolean fl_standard_codec_expect_end(size_t size,
                                      size_t offset,
                                      GError** error) {
  // An offset past the end also counts as the end.
  if (offset >= size) {
    return TRUE;
  }
  g_set_error(error, FL_MESSAGE_CODEC_ERROR,
              FL_MESSAGE_CODEC_ERROR_ADDITIONAL_DATA,
              "%zu unexpected bytes after the value, from offset %zu",
              size - offset, offset);
  return FALSE;
}

GBytes* fl_standard_codec_encode(FlValue* value, GError** error) {
  // The array starts empty, so padding is counted from the message's first byte; on failure
  // g_autoptr frees the partial bytes.
  g_autoptr(GByteArray) buffer = g_byte_array_new();
  if (!WriteValue(buffer, value, error)) {
    return nullptr;
  }
  // Ownership of the array's bytes passes to the returned GBytes.
  return g_byte_array_free_to_bytes(
      static_cast<GByteArray*>(g_steal_pointer(&buffer)));
}

FlValue* fl_standard_codec_decode(const uint8_t* data,
                                  size_t size,
                                  GError** error) {
  // Starting at 0 makes `data` the message's first byte for padding.
  size_t offset = 0;
  g_autoptr(FlValue) value =
      fl_standard_codec_read_value(data, size, &offset, error);
  if (value == nullptr || !fl_standard_codec_expect_end(size, offset, error)) {
    return nullptr;
  }
  return static_cast<FlValue*>(g_steal_pointer(&value));
}

struct _FlStandardMessageCodec {
  FlMessageCodec parent_instance;
};

G_DEFINE_TYPE(FlStandardMessageCodec,
              fl_standard_message_codec,
              fl_message_codec_get_type())

static GBytes* fl_standard_message_codec_encode_message(FlMessageCodec* codec,
                                                        FlValue* message,
                                                        GError** error) {
  (void)codec;
  return fl_standard_codec_encode(message, error);
}

static FlValue* fl_standard_message_codec_decode_message(FlMessageCodec* codec,
                                                         GBytes* message,
                                                         GError** error) {
  (void)codec;
  gsize size = 0;
  // For an empty message size is 0, which passes the reader's precondition even with a NULL
  // pointer; reading the type byte then fails as out of data.
  const auto* data =
      static_cast<const uint8_t*>(g_bytes_get_data(message, &size));
  return fl_standard_codec_decode(data, size, error);
}

static void fl_standard_message_codec_class_init(
    FlStandardMessageCodecClass* klass) {
  FL_MESSAGE_CODEC_CLASS(klass)->encode_message =
      fl_standard_message_codec_encode_message;
  FL_MESSAGE_CODEC_CLASS(klass)->decode_message =
      fl_standard_message_codec_decode_message;
}

static void fl_standard_message_codec_init(FlStandardMessageCodec* self) {
  (void)self;
}

FlStandardMessageCodec* fl_standard_message_codec_new(void) {
  return FL_STANDARD_MESSAGE_CODEC(
      g_object_new(fl_standard_message_codec_get_type(), nullptr));
}
