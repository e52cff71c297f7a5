// JSON rendering of channel values. Strings coming back from the executable
// are meant to be UTF-8 but are not trusted to be: the output stays valid
// JSON whatever bytes they hold.
#include "json_output.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace tools {

namespace {

void AppendCodeUnitEscape(std::string* out, unsigned int unit) {
  char buffer[8];
  std::snprintf(buffer, sizeof(buffer), "\\u%04x", unit);
  out->append(buffer);
}

// JSON has no NaN or infinity, so these become null; %.17g gives enough significant digits for a
// double to read back unchanged, e.g. 0.1 prints as 0.10000000000000001.
void AppendNumber(std::string* out, double number) {
  if (!std::isfinite(number)) {
    out->append("null");
    return;
  }
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%.17g", number);
  out->append(buffer);
}

// Declared ahead because AppendMap and AppendValue call each other for nested maps and lists.
void AppendValue(std::string* out, FlValue* value);

// Serves the uint8, int32 and int64 lists; a uint8_t is promoted before std::to_string, so bytes
// print as numbers, e.g. [0, 255], not as characters.
template <typename T>
void AppendIntegers(std::string* out, const T* items, size_t length) {
  out->push_back('[');
  for (size_t i = 0; i < length; i++) {
    if (i > 0) {
      out->append(", ");
    }
    out->append(std::to_string(items[i]));
  }
  out->push_back(']');
}

// Each element goes through AppendNumber, so [1, NaN] gives [1, null]; a float32 is widened to
// double first, so 0.1f prints as 0.10000000149011612.
template <typename T>
void AppendFloats(std::string* out, const T* items, size_t length) {
  out->push_back('[');
  for (size_t i = 0; i < length; i++) {
    if (i > 0) {
      out->append(", ");
    }
    AppendNumber(out, items[i]);
  }
  out->push_back(']');
}

// JSON keys must be strings: a string key is quoted as it is, and any other key is rendered with
// ValueToJson and that text quoted, e.g. integer key 3 becomes "3" and list key [1, 2] becomes
// "[1, 2]". Entries keep the map's index order, and keys that render alike are all written.
void AppendMap(std::string* out, FlValue* value) {
  out->push_back('{');
  size_t length = fl_value_get_length(value);
  for (size_t i = 0; i < length; i++) {
    if (i > 0) {
      out->append(", ");
    }
    FlValue* key = fl_value_get_map_key(value, i);
    if (fl_value_get_type(key) == FL_VALUE_TYPE_STRING) {
      out->append(
          JsonString(fl_value_get_string(key), fl_value_get_length(key)));
    } else {
      std::string key_json = ValueToJson(key);
      out->append(JsonString(key_json.data(), key_json.size()));
    }
    out->append(": ");
    AppendValue(out, fl_value_get_map_value(value, i));
  }
  out->push_back('}');
}

// A null pointer and a null value both print null; every listed case returns, so control goes past
// the switch only for a type it does not list.
void AppendValue(std::string* out, FlValue* value) {
  if (value == nullptr) {
    out->append("null");
    return;
  }
  switch (fl_value_get_type(value)) {
    case FL_VALUE_TYPE_NULL:
      out->append("null");
      return;
    case FL_VALUE_TYPE_BOOL:
      out->append(fl_value_get_bool(value) ? "true" : "false");
      return;
    case FL_VALUE_TYPE_INT:
      out->append(std::to_string(fl_value_get_int(value)));
      return;
    case FL_VALUE_TYPE_FLOAT:
      AppendNumber(out, fl_value_get_float(value));
      return;
    case FL_VALUE_TYPE_STRING:
      out->append(
          JsonString(fl_value_get_string(value), fl_value_get_length(value)));
      return;
    case FL_VALUE_TYPE_UINT8_LIST:
      AppendIntegers(out, fl_value_get_uint8_list(value),
                     fl_value_get_length(value));
      return;
    case FL_VALUE_TYPE_INT32_LIST:
      AppendIntegers(out, fl_value_get_int32_list(value),
                     fl_value_get_length(value));
      return;
    case FL_VALUE_TYPE_INT64_LIST:
      AppendIntegers(out, fl_value_get_int64_list(value),
                     fl_value_get_length(value));
      return;
    case FL_VALUE_TYPE_FLOAT_LIST:
      AppendFloats(out, fl_value_get_float_list(value),
                   fl_value_get_length(value));
      return;
    case FL_VALUE_TYPE_FLOAT32_LIST:
      AppendFloats(out, fl_value_get_float32_list(value),
                   fl_value_get_length(value));
      return;
    case FL_VALUE_TYPE_LIST: {
      out->push_back('[');
      size_t length = fl_value_get_length(value);
      for (size_t i = 0; i < length; i++) {
        if (i > 0) {
          out->append(", ");
        }
        AppendValue(out, fl_value_get_list_value(value, i));
      }
      out->push_back(']');
      return;
    }
    case FL_VALUE_TYPE_MAP:
      AppendMap(out, value);
      return;
  }
  // An unlisted type is written as null rather than skipped, so the separators around it still
  // form valid JSON.
  out->append("null");
}

// A null code or message is written as JSON null, not as an empty string, and details are rendered
// recursively like any value.
void AppendError(std::string* out,
                 const char* code,
                 const char* message,
                 FlValue* details) {
  out->append("{\"error\": {\"code\": ");
  out->append(code != nullptr ? JsonString(code, strlen(code)) : "null");
  out->append(", \"message\": ");
  out->append(message != nullptr ? JsonString(message, strlen(message))
                                 : "null");
  out->append(", \"details\": ");
  if (details != nullptr) {
    AppendValue(out, details);
  } else {
    out->append("null");
  }
  out->append("}}");
}

}  // namespace

std::string JsonString(const char* text, size_t length) {
  std::string out;
  // Reserves room for the two quotes plus one byte per input byte; escapes and replacements can
  // only make the output longer.
  out.reserve(length + 2);
  out.push_back('"');
  const char* end = text + length;
  const char* p = text;
  while (p < end) {
    unsigned char byte = static_cast<unsigned char>(*p);
    if (byte < 0x80) {
      switch (byte) {
        case '"':
          out.append("\\\"");
          break;
        case '\\':
          out.append("\\\\");
          break;
        case '\b':
          out.append("\\b");
          break;
        case '\f':
          out.append("\\f");
          break;
        case '\n':
          out.append("\\n");
          break;
        case '\r':
          out.append("\\r");
          break;
        case '\t':
          out.append("\\t");
          break;
        default:
          if (byte < 0x20) {
            AppendCodeUnitEscape(&out, byte);
          } else {
            out.push_back(static_cast<char>(byte));
          }
      }
      p++;
      continue;
    }
    // g_utf8_get_char_validated reads at most `end - p` bytes and rejects
    // overlong forms, surrogates and truncated sequences.
    gunichar c = g_utf8_get_char_validated(p, end - p);
    // -1 marks an invalid sequence and -2 one cut off at the end; either way one byte is replaced
    // and decoding resumes at the next, so a trailing E2 82 gives two U+FFFD.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      out.append("\\ufffd");
      p++;
      continue;
    }
    // After validation the lead byte's length matches the sequence checked, so the whole sequence
    // is copied raw, e.g. é as C3 A9.
    const char* next = g_utf8_next_char(p);
    if (c == 0x2028 || c == 0x2029) {
      AppendCodeUnitEscape(&out, c);
    } else {
      out.append(p, next - p);
    }
    p = next;
  }
  out.push_back('"');
  return out;
}

std::string ValueToJson(FlValue* value) {
  std::string out;
  AppendValue(&out, value);
  return out;
}

// A success result is rendered as the bare value, so a null result prints null; the last branch
// takes any other response kind.
std::string ResponseToJson(FlMethodResponse* response) {
  std::string out;
  if (FL_IS_METHOD_SUCCESS_RESPONSE(response)) {
    AppendValue(&out, fl_method_success_response_get_result(
                          FL_METHOD_SUCCESS_RESPONSE(response)));
  } else if (FL_IS_METHOD_ERROR_RESPONSE(response)) {
    FlMethodErrorResponse* error = FL_METHOD_ERROR_RESPONSE(response);
    AppendError(&out, fl_method_error_response_get_code(error),
                fl_method_error_response_get_message(error),
                fl_method_error_response_get_details(error));
  } else {
    AppendError(&out, "NOT_IMPLEMENTED", nullptr, nullptr);
  }
  return out;
}

}  // namespace tools
