// The abstract method codec: method calls and their replies to bytes and
// back, through the subclass's class slots.

#include "flutter_linux/fl_method_codec.h"

#include "flutter_linux/fl_message_codec.h"

// Being abstract, this type cannot be instantiated. Only subclasses that fill the class slots can
// be created.
G_DEFINE_ABSTRACT_TYPE(FlMethodCodec, fl_method_codec, G_TYPE_OBJECT)

static void fl_method_codec_class_init(FlMethodCodecClass* klass) {
  (void)klass;
}

static void fl_method_codec_init(FlMethodCodec* self) {
  (void)self;
}

GBytes* fl_method_codec_encode_method_call(FlMethodCodec* codec,
                                           const gchar* name,
                                           FlValue* args,
                                           GError** error) {
  g_return_val_if_fail(FL_IS_METHOD_CODEC(codec), nullptr);
  g_return_val_if_fail(name != nullptr, nullptr);
  // `args` is not checked, so NULL arguments reach the subclass unchanged.
  return FL_METHOD_CODEC_GET_CLASS(codec)->encode_method_call(codec, name, args,
                                                              error);
}

gboolean fl_method_codec_decode_method_call(FlMethodCodec* codec,
                                            GBytes* message,
                                            gchar** name,
                                            FlValue** args,
                                            GError** error) {
  g_return_val_if_fail(FL_IS_METHOD_CODEC(codec), FALSE);
  g_return_val_if_fail(message != nullptr, FALSE);
  g_return_val_if_fail(name != nullptr, FALSE);
  g_return_val_if_fail(args != nullptr, FALSE);
  // On success the caller owns what the subclass stores in `name` and `args`. MessageCb in
  // fl_method_channel releases them through g_autofree and g_autoptr.
  return FL_METHOD_CODEC_GET_CLASS(codec)->decode_method_call(
      codec, message, name, args, error);
}

GBytes* fl_method_codec_encode_success_envelope(FlMethodCodec* codec,
                                                FlValue* result,
                                                GError** error) {
  g_return_val_if_fail(FL_IS_METHOD_CODEC(codec), nullptr);
  // `result` may be NULL and is passed through as-is. A result taken from a success response is
  // never NULL, because that constructor replaces NULL with a null value.
  return FL_METHOD_CODEC_GET_CLASS(codec)->encode_success_envelope(
      codec, result, error);
}

GBytes* fl_method_codec_encode_error_envelope(FlMethodCodec* codec,
                                              const gchar* code,
                                              const gchar* message,
                                              FlValue* details,
                                              GError** error) {
  g_return_val_if_fail(FL_IS_METHOD_CODEC(codec), nullptr);
  // Only `code` is required. `message` and `details` may be NULL, which matches
  // fl_method_error_response_new, whose only check is on `code`.
  g_return_val_if_fail(code != nullptr, nullptr);
  return FL_METHOD_CODEC_GET_CLASS(codec)->encode_error_envelope(
      codec, code, message, details, error);
}

FlMethodResponse* fl_method_codec_decode_response(FlMethodCodec* codec,
                                                  GBytes* message,
                                                  GError** error) {
  g_return_val_if_fail(FL_IS_METHOD_CODEC(codec), nullptr);
  g_return_val_if_fail(message != nullptr, nullptr);
  // Every codec reads an empty reply as "not implemented".
  if (g_bytes_get_size(message) == 0) {
    return FL_METHOD_RESPONSE(fl_method_not_implemented_response_new());
  }
  // Any non-empty reply goes to the subclass, for example a one-byte reply, even if the subclass
  // then fails to parse it.
  return FL_METHOD_CODEC_GET_CLASS(codec)->decode_response(codec, message,
                                                           error);
}

GBytes* fl_method_codec_encode_response(FlMethodCodec* codec,
                                        FlMethodResponse* response,
                                        GError** error) {
  g_return_val_if_fail(FL_IS_METHOD_CODEC(codec), nullptr);
  g_return_val_if_fail(FL_IS_METHOD_RESPONSE(response), nullptr);
  // The response is matched by its concrete type, and each branch reads its data through the
  // public getters.
  if (FL_IS_METHOD_SUCCESS_RESPONSE(response)) {
    return fl_method_codec_encode_success_envelope(
        codec,
        fl_method_success_response_get_result(
            FL_METHOD_SUCCESS_RESPONSE(response)),
        error);
  }
  if (FL_IS_METHOD_ERROR_RESPONSE(response)) {
    FlMethodErrorResponse* error_response = FL_METHOD_ERROR_RESPONSE(response);
    return fl_method_codec_encode_error_envelope(
        codec, fl_method_error_response_get_code(error_response),
        fl_method_error_response_get_message(error_response),
        fl_method_error_response_get_details(error_response), error);
  }
  if (FL_IS_METHOD_NOT_IMPLEMENTED_RESPONSE(response)) {
    // Encoding as zero bytes makes a round trip work: fl_method_codec_decode_response sees size 0
    // and builds a not-implemented response again.
    return g_bytes_new(nullptr, 0);
  }
  // Only a response subclass outside the three known ones reaches this point. The error uses the
  // message codec domain, not the method response domain.
  g_set_error(error, FL_MESSAGE_CODEC_ERROR, FL_MESSAGE_CODEC_ERROR_FAILED,
              "Unknown response type %s", G_OBJECT_TYPE_NAME(response));
  return nullptr;
}
