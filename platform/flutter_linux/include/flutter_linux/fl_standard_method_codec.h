// The standard method codec, built on the standard message codec.
#ifndef FLUTTER_LINUX_FL_STANDARD_METHOD_CODEC_H_
#define FLUTTER_LINUX_FL_STANDARD_METHOD_CODEC_H_

#include "fl_method_codec.h"

G_BEGIN_DECLS

G_DECLARE_FINAL_TYPE(FlStandardMethodCodec, fl_standard_method_codec, FL,
                     STANDARD_METHOD_CODEC, FlMethodCodec)

// Returns: a new codec, release with g_object_unref.
FlStandardMethodCodec* fl_standard_method_codec_new(void);

G_END_DECLS

#endif  // FLUTTER_LINUX_FL_STANDARD_METHOD_CODEC_H_
