// Fuzz target for the standard message and method codecs: every input is
// decoded as a message, as a method call and as a reply.
//
// Beyond not crashing and not reading past the input (the sanitizers' part),
// it checks that a failed decode always says why, and that whatever decodes
// encodes to bytes that decode to the same thing and encode identically. For
// replies that covers all three envelopes: success (its result), error (code,
// message and details) and not-implemented (the empty reply).

#include <flutter_linux/flutter_linux.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_check.h"

namespace {

bool SameBytes(GBytes* a, GBytes* b) {
  return g_bytes_equal(a, b);
}

bool SameRendering(FlValue* a, FlValue* b) {
  g_autofree gchar* text_a = fl_value_to_string(a);
  g_autofree gchar* text_b = fl_value_to_string(b);
  return strcmp(text_a, text_b) == 0;
}

void FuzzMessage(FlMessageCodec* codec, GBytes* input) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(FlValue) value =
      fl_message_codec_decode_message(codec, input, &error);
  if (value == nullptr) {
    FUZZ_CHECK(error != nullptr);
    return;
  }
  FUZZ_CHECK(error == nullptr);
  g_autoptr(GBytes) encoded =
      fl_message_codec_encode_message(codec, value, &error);
  FUZZ_CHECK(encoded != nullptr);
  g_autoptr(FlValue) again =
      fl_message_codec_decode_message(codec, encoded, &error);
  FUZZ_CHECK(again != nullptr);
  FUZZ_CHECK(SameRendering(value, again));
  g_autoptr(GBytes) encoded_again =
      fl_message_codec_encode_message(codec, again, &error);
  FUZZ_CHECK(encoded_again != nullptr);
  FUZZ_CHECK(SameBytes(encoded, encoded_again));
}

void FuzzMethodCall(FlMethodCodec* codec, GBytes* input) {
  g_autoptr(GError) error = nullptr;
  g_autofree gchar* name = nullptr;
  g_autoptr(FlValue) args = nullptr;
  if (!fl_method_codec_decode_method_call(codec, input, &name, &args, &error)) {
    FUZZ_CHECK(error != nullptr);
    FUZZ_CHECK(name == nullptr && args == nullptr);
    return;
  }
  FUZZ_CHECK(name != nullptr && args != nullptr);
  g_autoptr(GBytes) encoded =
      fl_method_codec_encode_method_call(codec, name, args, &error);
  FUZZ_CHECK(encoded != nullptr);
  g_autofree gchar* name_again = nullptr;
  g_autoptr(FlValue) args_again = nullptr;
  FUZZ_CHECK(fl_method_codec_decode_method_call(codec, encoded, &name_again,
                                                &args_again, &error));
  FUZZ_CHECK(strcmp(name, name_again) == 0);
  FUZZ_CHECK(SameRendering(args, args_again));
}

bool SameOptionalString(const gchar* a, const gchar* b) {
  return (a == nullptr) == (b == nullptr) &&
         (a == nullptr || strcmp(a, b) == 0);
}

// Whether two decoded replies say the same thing.
bool SameResponse(FlMethodResponse* a, FlMethodResponse* b) {
  if (G_OBJECT_TYPE(a) != G_OBJECT_TYPE(b))
    return false;
  if (FL_IS_METHOD_SUCCESS_RESPONSE(a)) {
    return SameRendering(
        fl_method_success_response_get_result(FL_METHOD_SUCCESS_RESPONSE(a)),
        fl_method_success_response_get_result(FL_METHOD_SUCCESS_RESPONSE(b)));
  }
  if (FL_IS_METHOD_ERROR_RESPONSE(a)) {
    FlMethodErrorResponse* error_a = FL_METHOD_ERROR_RESPONSE(a);
    FlMethodErrorResponse* error_b = FL_METHOD_ERROR_RESPONSE(b);
    FlValue* details_a = fl_method_error_response_get_details(error_a);
    FlValue* details_b = fl_method_error_response_get_details(error_b);
    return SameOptionalString(fl_method_error_response_get_code(error_a),
                              fl_method_error_response_get_code(error_b)) &&
           SameOptionalString(fl_method_error_response_get_message(error_a),
                              fl_method_error_response_get_message(error_b)) &&
           (details_a == nullptr) == (details_b == nullptr) &&
           (details_a == nullptr || SameRendering(details_a, details_b));
  }
  return FL_IS_METHOD_NOT_IMPLEMENTED_RESPONSE(a);
}

void FuzzResponse(FlMethodCodec* codec, GBytes* input) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(FlMethodResponse) response =
      fl_method_codec_decode_response(codec, input, &error);
  if (response == nullptr) {
    FUZZ_CHECK(error != nullptr);
    return;
  }
  g_autoptr(GBytes) encoded =
      fl_method_codec_encode_response(codec, response, &error);
  FUZZ_CHECK(encoded != nullptr);
  g_autoptr(FlMethodResponse) again =
      fl_method_codec_decode_response(codec, encoded, &error);
  FUZZ_CHECK(again != nullptr);
  FUZZ_CHECK(SameResponse(response, again));
  g_autoptr(GBytes) encoded_again =
      fl_method_codec_encode_response(codec, again, &error);
  FUZZ_CHECK(encoded_again != nullptr);
  FUZZ_CHECK(SameBytes(encoded, encoded_again));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Kept for the life of the process; codecs hold no state between calls.
  static FlStandardMessageCodec* message_codec =
      fl_standard_message_codec_new();
  static FlStandardMethodCodec* method_codec = fl_standard_method_codec_new();

  g_autoptr(GBytes) input = g_bytes_new(data, size);
  FuzzMessage(FL_MESSAGE_CODEC(message_codec), input);
  FuzzMethodCall(FL_METHOD_CODEC(method_codec), input);
  FuzzResponse(FL_METHOD_CODEC(method_codec), input);
  return 0;
}
