// The abstract message codec: one FlValue to bytes and back, through the
// subclass's class slots.

#include "flutter_linux/fl_message_codec.h"

// G_DEFINE_QUARK makes the quark from its string on the first call and returns that same value on
// every later call, so errors raised in this domain compare equal.
G_DEFINE_QUARK(fl_message_codec_error_quark, fl_message_codec_error)

G_DEFINE_ABSTRACT_TYPE(FlMessageCodec, fl_message_codec, G_TYPE_OBJECT)

static void fl_message_codec_class_init(FlMessageCodecClass* klass) {
  (void)klass;
}

static void fl_message_codec_init(FlMessageCodec* self) {
  (void)self;
}

GBytes* fl_message_codec_encode_message(FlMessageCodec* codec,
                                        FlValue* message,
                                        GError** error) {
  // Only the codec is checked here. A NULL `message` goes to the subclass unchanged, so the
  // subclass decides how a missing value is encoded.
  g_return_val_if_fail(FL_IS_MESSAGE_CODEC(codec), nullptr);
  return FL_MESSAGE_CODEC_GET_CLASS(codec)->encode_message(codec, message,
                                                           error);
}

FlValue* fl_message_codec_decode_message(FlMessageCodec* codec,
                                         GBytes* message,
                                         GError** error) {
  g_return_val_if_fail(FL_IS_MESSAGE_CODEC(codec), nullptr);
  // Decoding needs a real GBytes, unlike encoding. An empty GBytes still passes this check, and
  // the subclass handles it.
  g_return_val_if_fail(message != nullptr, nullptr);
  return FL_MESSAGE_CODEC_GET_CLASS(codec)->decode_message(codec, message,
                                                           error);
}
