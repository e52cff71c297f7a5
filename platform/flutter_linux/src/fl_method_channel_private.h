// What a method call needs of the channel it arrived on to answer it.
#ifndef FLUTTER_LINUX_FL_METHOD_CHANNEL_PRIVATE_H_
#define FLUTTER_LINUX_FL_METHOD_CHANNEL_PRIVATE_H_

#include "flutter_linux/fl_method_channel.h"

// Encodes `response` (borrowed) with the channel's codec and sends it as the
// reply to the message behind `response_handle`.
// Returns: TRUE when sent; FALSE with `error` set otherwise.
gboolean fl_method_channel_respond(
    FlMethodChannel* channel,
    FlBinaryMessengerResponseHandle* response_handle,
    FlMethodResponse* response,
    GError** error);

#endif  // FLUTTER_LINUX_FL_METHOD_CHANNEL_PRIVATE_H_
