// A named channel that decodes method calls with a method codec.
#ifndef FLUTTER_LINUX_FL_METHOD_CHANNEL_H_
#define FLUTTER_LINUX_FL_METHOD_CHANNEL_H_

#include <glib-object.h>

#include "fl_binary_messenger.h"
#include "fl_method_call.h"
#include "fl_method_codec.h"

G_BEGIN_DECLS

G_DECLARE_FINAL_TYPE(FlMethodChannel, fl_method_channel, FL, METHOD_CHANNEL,
                     GObject)

// `method_call` is borrowed; keep a reference to answer after returning.
typedef void (*FlMethodChannelMethodCallHandler)(FlMethodChannel* channel,
                                                 FlMethodCall* method_call,
                                                 gpointer user_data);

// Keeps a reference to `codec`, not to `messenger`, which owns the installed
// handler: once the messenger is gone the channel can no longer answer.
// Returns: a new channel, release with g_object_unref.
FlMethodChannel* fl_method_channel_new(FlBinaryMessenger* messenger,
                                       const gchar* name,
                                       FlMethodCodec* codec);

// Installs the handler for calls on the channel. It stays in force while the
// engine runs, also after the channel object is released; `destroy_notify`
// runs once with `user_data` after the last call (when the handler is
// replaced or the engine shuts down).
void fl_method_channel_set_method_call_handler(
    FlMethodChannel* channel, FlMethodChannelMethodCallHandler handler,
    gpointer user_data, GDestroyNotify destroy_notify);

G_END_DECLS

#endif  // FLUTTER_LINUX_FL_METHOD_CHANNEL_H_
