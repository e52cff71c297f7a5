// Carries encoded messages between the Dart side and native handlers, one
// handler per channel name.
#ifndef FLUTTER_LINUX_FL_BINARY_MESSENGER_H_
#define FLUTTER_LINUX_FL_BINARY_MESSENGER_H_

#include <glib-object.h>

G_BEGIN_DECLS

#define FL_BINARY_MESSENGER_ERROR fl_binary_messenger_error_quark()

typedef enum {
  FL_BINARY_MESSENGER_ERROR_ALREADY_RESPONDED,
  FL_BINARY_MESSENGER_ERROR_SEND_FAILED,
} FlBinaryMessengerError;

GQuark fl_binary_messenger_error_quark(void) G_GNUC_CONST;

G_DECLARE_FINAL_TYPE(FlBinaryMessenger, fl_binary_messenger, FL,
                     BINARY_MESSENGER, GObject)

// One inbound message waiting for its reply.
G_DECLARE_FINAL_TYPE(FlBinaryMessengerResponseHandle,
                     fl_binary_messenger_response_handle, FL,
                     BINARY_MESSENGER_RESPONSE_HANDLE, GObject)

// `message` and `response_handle` are borrowed; keep a reference to answer
// later. Runs on the GTK main thread.
typedef void (*FlBinaryMessengerMessageHandler)(
    FlBinaryMessenger* messenger, const gchar* channel, GBytes* message,
    FlBinaryMessengerResponseHandle* response_handle, gpointer user_data);

// Installs (or with a NULL handler removes) the handler of `channel`. A
// replaced handler's `destroy_notify` runs with its user data, and so does
// every handler's when the engine shuts down: exactly once in each case.
void fl_binary_messenger_set_message_handler_on_channel(
    FlBinaryMessenger* messenger, const gchar* channel,
    FlBinaryMessengerMessageHandler handler, gpointer user_data,
    GDestroyNotify destroy_notify);

// Sends the reply for one inbound message; `response` NULL means an empty
// reply. Each handle can be answered once.
// Returns: TRUE when sent; FALSE with `error` set otherwise.
gboolean fl_binary_messenger_send_response(
    FlBinaryMessenger* messenger,
    FlBinaryMessengerResponseHandle* response_handle, GBytes* response,
    GError** error);

G_END_DECLS

#endif  // FLUTTER_LINUX_FL_BINARY_MESSENGER_H_
