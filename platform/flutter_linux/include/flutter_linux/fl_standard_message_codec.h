// The standard message codec: Flutter's published binary value format.
#ifndef FLUTTER_LINUX_FL_STANDARD_MESSAGE_CODEC_H_
#define FLUTTER_LINUX_FL_STANDARD_MESSAGE_CODEC_H_

#include "fl_message_codec.h"

G_BEGIN_DECLS

G_DECLARE_FINAL_TYPE(FlStandardMessageCodec, fl_standard_message_codec, FL,
                     STANDARD_MESSAGE_CODEC, FlMessageCodec)

// Returns: a new codec, release with g_object_unref.
FlStandardMessageCodec* fl_standard_message_codec_new(void);

G_END_DECLS

#endif  // FLUTTER_LINUX_FL_STANDARD_MESSAGE_CODEC_H_
