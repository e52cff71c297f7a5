// Creating a method call for a message that decoded as one.
#ifndef FLUTTER_LINUX_FL_METHOD_CALL_PRIVATE_H_
#define FLUTTER_LINUX_FL_METHOD_CALL_PRIVATE_H_

#include "flutter_linux/fl_binary_messenger.h"
#include "flutter_linux/fl_method_call.h"
#include "flutter_linux/fl_method_channel.h"

// Copies `name`; keeps references to `args` (NULL is read as a null value),
// `channel` and `response_handle`.
// Returns: a new call, release with g_object_unref.
FlMethodCall* fl_method_call_new(
    const gchar* name,
    FlValue* args,
    FlMethodChannel* channel,
    FlBinaryMessengerResponseHandle* response_handle);

#endif  // FLUTTER_LINUX_FL_METHOD_CALL_PRIVATE_H_
