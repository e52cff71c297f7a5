// Base type of codecs for method calls and their replies.
#ifndef FLUTTER_LINUX_FL_METHOD_CODEC_H_
#define FLUTTER_LINUX_FL_METHOD_CODEC_H_

#include <glib-object.h>

#include "fl_method_response.h"
#include "fl_value.h"

G_BEGIN_DECLS

G_DECLARE_DERIVABLE_TYPE(FlMethodCodec, fl_method_codec, FL, METHOD_CODEC,
                         GObject)

struct _FlMethodCodecClass {
  GObjectClass parent_class;

  GBytes* (*encode_method_call)(FlMethodCodec* codec, const gchar* name,
                                FlValue* args, GError** error);
  gboolean (*decode_method_call)(FlMethodCodec* codec, GBytes* message,
                                 gchar** name, FlValue** args, GError** error);
  GBytes* (*encode_success_envelope)(FlMethodCodec* codec, FlValue* result,
                                     GError** error);
  GBytes* (*encode_error_envelope)(FlMethodCodec* codec, const gchar* code,
                                   const gchar* message, FlValue* details,
                                   GError** error);
  FlMethodResponse* (*decode_response)(FlMethodCodec* codec, GBytes* message,
                                       GError** error);
};

// Returns: the encoded call, release with g_bytes_unref; NULL on error.
GBytes* fl_method_codec_encode_method_call(FlMethodCodec* codec,
                                           const gchar* name, FlValue* args,
                                           GError** error);

// On success `name` (release with g_free) and `args` (release with
// fl_value_unref) are the caller's.
gboolean fl_method_codec_decode_method_call(FlMethodCodec* codec,
                                            GBytes* message, gchar** name,
                                            FlValue** args, GError** error);

// Returns: the encoded reply, release with g_bytes_unref; NULL on error.
GBytes* fl_method_codec_encode_success_envelope(FlMethodCodec* codec,
                                                FlValue* result,
                                                GError** error);
GBytes* fl_method_codec_encode_error_envelope(FlMethodCodec* codec,
                                              const gchar* code,
                                              const gchar* message,
                                              FlValue* details,
                                              GError** error);

// An empty message decodes as a not-implemented response.
// Returns: a new response, release with g_object_unref; NULL on error.
FlMethodResponse* fl_method_codec_decode_response(FlMethodCodec* codec,
                                                  GBytes* message,
                                                  GError** error);

// Encodes any response: success and error envelopes, and zero bytes for not
// implemented. Returns: release with g_bytes_unref; NULL on error.
GBytes* fl_method_codec_encode_response(FlMethodCodec* codec,
                                        FlMethodResponse* response,
                                        GError** error);

G_END_DECLS

#endif  // FLUTTER_LINUX_FL_METHOD_CODEC_H_
