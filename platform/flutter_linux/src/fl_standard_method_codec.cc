// The standard method codec, built on the standard message codec.
//
// A call is the method name (a string value) followed by its arguments. A
// success reply is the byte 0 and the result; an error reply is the byte 1,
// the code (a string), the message (a string or null) and the details, and
// may carry a fifth part, a stack trace (a string or null) that the Dart side
// adds and this reader skips. "Not implemented" is an empty reply. Anything
// else, or bytes after the last part, is an error.

#include "flutter_linux/fl_standard_method_codec.h"

#include <string.h>

#include "fl_standard_codec_private.h"

namespace {

// First byte of a reply: 0 for success, 1 for error; the decoder refuses any other value.
constexpr uint8_t kEnvelopeSuccess = 0;
constexpr uint8_t kEnvelopeError = 1;

// Words the type of an unexpected value in error messages; types outside the switch give
// "unknown".
const char* TypeName(FlValue* value) {
  switch (fl_value_get_type(value)) {
    case FL_VALUE_TYPE_NULL:
      return "null";
    case FL_VALUE_TYPE_BOOL:
      return "bool";
    case FL_VALUE_TYPE_INT:
      return "int";
    case FL_VALUE_TYPE_FLOAT:
      return "double";
    case FL_VALUE_TYPE_STRING:
      return "string";
    case FL_VALUE_TYPE_UINT8_LIST:
      return "Uint8List";
    case FL_VALUE_TYPE_INT32_LIST:
      return "Int32List";
    case FL_VALUE_TYPE_INT64_LIST:
      return "Int64List";
    case FL_VALUE_TYPE_FLOAT_LIST:
      return "Float64List";
    case FL_VALUE_TYPE_LIST:
      return "list";
    case FL_VALUE_TYPE_MAP:
      return "map";
    case FL_VALUE_TYPE_FLOAT32_LIST:
      return "Float32List";
  }
  return "unknown";
}

// The forms accepted for an error's message and stack trace.
bool IsStringOrNull(FlValue* value) {
  const FlValueType type = fl_value_get_type(value);
  return type == FL_VALUE_TYPE_STRING || type == FL_VALUE_TYPE_NULL;
}

GBytes* FinishBuffer(GByteArray* buffer) {
  // Frees the GByteArray wrapper and hands its bytes to the returned GBytes; callers steal the
  // buffer from its g_autoptr first so it is not freed twice.
  return g_byte_array_free_to_bytes(buffer);
}

// Writes a string value straight from a C string.
gboolean WriteString(GByteArray* buffer, const gchar* text, GError** error) {
  // A NULL text becomes a null value, so an absent error message is written as null.
  g_autoptr(FlValue) value =
      text != nullptr ? fl_value_new_string(text) : fl_value_new_null();
  return fl_standard_codec_write_value(buffer, value, error);
}

}  // namespace

struct _FlStandardMethodCodec {
  FlMethodCodec parent_instance;
};

G_DEFINE_TYPE(FlStandardMethodCodec,
              fl_standard_method_codec,
              fl_method_codec_get_type())

static GBytes* fl_standard_method_codec_encode_method_call(FlMethodCodec* codec,
                                                           const gchar* name,
                                                           FlValue* args,
                                                           GError** error) {
  (void)codec;
  g_autoptr(GByteArray) buffer = g_byte_array_new();
  // Name and arguments share one buffer, so the arguments' padding is counted from the name's
  // first byte; NULL args are written as a null value.
  if (!WriteString(buffer, name, error) ||
      !fl_standard_codec_write_value(buffer, args, error)) {
    return nullptr;
  }
  return FinishBuffer(static_cast<GByteArray*>(g_steal_pointer(&buffer)));
}

static gboolean fl_standard_method_codec_decode_method_call(
    FlMethodCodec* codec,
    GBytes* message,
    gchar** name,
    FlValue** args,
    GError** error) {
  (void)codec;
  gsize size = 0;
  const auto* data =
      static_cast<const uint8_t*>(g_bytes_get_data(message, &size));
  size_t offset = 0;
  // offset carries on from the name to the arguments, so both are read against the same message
  // start.
  g_autoptr(FlValue) name_value =
      fl_standard_codec_read_value(data, size, &offset, error);
  if (name_value == nullptr) {
    return FALSE;
  }
  if (fl_value_get_type(name_value) != FL_VALUE_TYPE_STRING) {
    g_set_error(error, FL_MESSAGE_CODEC_ERROR, FL_MESSAGE_CODEC_ERROR_FAILED,
                "Method call name is a %s, not a string", TypeName(name_value));
    return FALSE;
  }
  // A name is handed on as a C string; one with a NUL inside would be read
  // as a shorter, different name.
  if (memchr(fl_value_get_string(name_value), '\0',
             fl_value_get_length(name_value)) != nullptr) {
    g_set_error(error, FL_MESSAGE_CODEC_ERROR, FL_MESSAGE_CODEC_ERROR_FAILED,
                "Method call name holds a NUL byte");
    return FALSE;
  }
  g_autoptr(FlValue) args_value =
      fl_standard_codec_read_value(data, size, &offset, error);
  // *name and *args are written only after both values and the end check succeed, so a failed
  // decode leaves them untouched.
  if (args_value == nullptr ||
      !fl_standard_codec_expect_end(size, offset, error)) {
    return FALSE;
  }
  *name = g_strdup(fl_value_get_string(name_value));
  *args = static_cast<FlValue*>(g_steal_pointer(&args_value));
  return TRUE;
}

static GBytes* fl_standard_method_codec_encode_success_envelope(
    FlMethodCodec* codec,
    FlValue* result,
    GError** error) {
  (void)codec;
  g_autoptr(GByteArray) buffer = g_byte_array_new();
  const uint8_t envelope = kEnvelopeSuccess;
  // The envelope byte counts toward alignment: a double result has its type byte at 1, 6 padding
  // bytes, and its value at offset 8.
  g_byte_array_append(buffer, &envelope, 1);
  if (!fl_standard_codec_write_value(buffer, result, error)) {
    return nullptr;
  }
  return FinishBuffer(static_cast<GByteArray*>(g_steal_pointer(&buffer)));
}

static GBytes* fl_standard_method_codec_encode_error_envelope(
    FlMethodCodec* codec,
    const gchar* code,
    const gchar* message,
    FlValue* details,
    GError** error) {
  (void)codec;
  g_autoptr(GByteArray) buffer = g_byte_array_new();
  const uint8_t envelope = kEnvelopeError;
  g_byte_array_append(buffer, &envelope, 1);
  // Code and message both go through WriteString, so a NULL for either is written as a null value.
  if (!WriteString(buffer, code, error) ||
      !WriteString(buffer, message, error) ||
      !fl_standard_codec_write_value(buffer, details, error)) {
    return nullptr;
  }
  return FinishBuffer(static_cast<GByteArray*>(g_steal_pointer(&buffer)));
}

static FlMethodResponse* DecodeErrorEnvelope(const uint8_t* data,
                                             size_t size,
                                             size_t offset,
                                             GError** error) {
  // offset is a local copy that starts after the envelope byte and advances through each part.
  g_autoptr(FlValue) code =
      fl_standard_codec_read_value(data, size, &offset, error);
  if (code == nullptr) {
    return nullptr;
  }
  if (fl_value_get_type(code) != FL_VALUE_TYPE_STRING) {
    g_set_error(error, FL_MESSAGE_CODEC_ERROR, FL_MESSAGE_CODEC_ERROR_FAILED,
                "Error code is a %s, not a string", TypeName(code));
    return nullptr;
  }
  g_autoptr(FlValue) message =
      fl_standard_codec_read_value(data, size, &offset, error);
  if (message == nullptr) {
    return nullptr;
  }
  if (!IsStringOrNull(message)) {
    g_set_error(error, FL_MESSAGE_CODEC_ERROR, FL_MESSAGE_CODEC_ERROR_FAILED,
                "Error message is a %s, not a string or null",
                TypeName(message));
    return nullptr;
  }
  g_autoptr(FlValue) details =
      fl_standard_codec_read_value(data, size, &offset, error);
  if (details == nullptr) {
    return nullptr;
  }
  // A fifth part is read only when bytes remain; it is type-checked and then dropped.
  if (offset < size) {
    g_autoptr(FlValue) stack_trace =
        fl_standard_codec_read_value(data, size, &offset, error);
    if (stack_trace == nullptr) {
      return nullptr;
    }
    if (!IsStringOrNull(stack_trace)) {
      g_set_error(error, FL_MESSAGE_CODEC_ERROR, FL_MESSAGE_CODEC_ERROR_FAILED,
                  "Error stack trace is a %s, not a string or null",
                  TypeName(stack_trace));
      return nullptr;
    }
  }
  // Bytes after the stack trace, or after the details when there is none, are refused.
  if (!fl_standard_codec_expect_end(size, offset, error)) {
    return nullptr;
  }
  // A null message becomes NULL text in the response.
  const gchar* message_text = fl_value_get_type(message) == FL_VALUE_TYPE_NULL
                                  ? nullptr
                                  : fl_value_get_string(message);
  // Null details are no details, as when the response was made without any.
  FlValue* details_value =
      fl_value_get_type(details) == FL_VALUE_TYPE_NULL ? nullptr : details;
  return FL_METHOD_RESPONSE(fl_method_error_response_new(
      fl_value_get_string(code), message_text, details_value));
}

static FlMethodResponse* fl_standard_method_codec_decode_response(
    FlMethodCodec* codec,
    GBytes* message,
    GError** error) {
  (void)codec;
  gsize size = 0;
  const auto* data =
      static_cast<const uint8_t*>(g_bytes_get_data(message, &size));
  // An empty reply means the method is not implemented; this test also keeps data[0] from being
  // read in an empty message.
  if (size == 0) {
    return FL_METHOD_RESPONSE(fl_method_not_implemented_response_new());
  }
  switch (data[0]) {
    case kEnvelopeSuccess: {
      // The result starts at offset 1, so its padding counts the envelope byte.
      size_t offset = 1;
      g_autoptr(FlValue) result =
          fl_standard_codec_read_value(data, size, &offset, error);
      if (result == nullptr ||
          !fl_standard_codec_expect_end(size, offset, error)) {
        return nullptr;
      }
      return FL_METHOD_RESPONSE(fl_method_success_response_new(result));
    }
    case kEnvelopeError:
      return DecodeErrorEnvelope(data, size, 1, error);
    default:
      g_set_error(error, FL_MESSAGE_CODEC_ERROR, FL_MESSAGE_CODEC_ERROR_FAILED,
                  "Unknown reply envelope byte %u", data[0]);
      return nullptr;
  }
}

static void fl_standard_method_codec_class_init(
    FlStandardMethodCodecClass* klass) {
  FlMethodCodecClass* codec_class = FL_METHOD_CODEC_CLASS(klass);
  codec_class->encode_method_call = fl_standard_method_codec_encode_method_call;
  codec_class->decode_method_call = fl_standard_method_codec_decode_method_call;
  codec_class->encode_success_envelope =
      fl_standard_method_codec_encode_success_envelope;
  codec_class->encode_error_envelope =
      fl_standard_method_codec_encode_error_envelope;
  codec_class->decode_response = fl_standard_method_codec_decode_response;
}

static void fl_standard_method_codec_init(FlStandardMethodCodec* self) {
  (void)self;
}

FlStandardMethodCodec* fl_standard_method_codec_new(void) {
  return FL_STANDARD_METHOD_CODEC(
      g_object_new(fl_standard_method_codec_get_type(), nullptr));
}
