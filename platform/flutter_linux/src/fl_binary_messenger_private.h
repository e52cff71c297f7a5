// The engine's side of the binary messenger: delivering inbound messages to
// the handler of their channel and routing each reply back to whoever sent
// the message (an in-process test or the engine driver).
#ifndef FLUTTER_LINUX_FL_BINARY_MESSENGER_PRIVATE_H_
#define FLUTTER_LINUX_FL_BINARY_MESSENGER_PRIVATE_H_

#include <functional>

#include "flutter_linux/fl_binary_messenger.h"

// Receives the reply to one delivered message, exactly once: the reply bytes
// (borrowed; empty for an empty reply), or NULL when no handler was installed
// on the channel.
using FlReplyCallback = std::function<void(GBytes* reply)>;

// Returns: a new messenger whose engine is running, release with
// g_object_unref.
FlBinaryMessenger* fl_binary_messenger_new();

// Delivers `message` on `channel` as the Dart side would. Without a handler
// (or after shutdown) `reply` runs at once with NULL; otherwise the handler
// runs now and `reply` runs when it answers, however late.
void fl_binary_messenger_dispatch(FlBinaryMessenger* messenger,
                                  const gchar* channel,
                                  GBytes* message,
                                  FlReplyCallback reply);

// Drops every handler, each destroy notifier running exactly once, after the
// handler's last call. Later handlers are refused (their notifier runs at
// once) and later messages get the null reply. Safe to call again.
void fl_binary_messenger_shutdown(FlBinaryMessenger* messenger);

// From now on every send_response fails with `message`; NULL switches the
// failure off.
void fl_binary_messenger_set_send_failure(FlBinaryMessenger* messenger,
                                          const gchar* message);

#endif  // FLUTTER_LINUX_FL_BINARY_MESSENGER_PRIVATE_H_
