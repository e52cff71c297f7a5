// Test support: lets an in-process test play the Dart side on a messenger
// of its own, through the same dispatch the engine driver uses.
#include "fl_standin_testing.h"

#include <memory>

#include "fl_binary_messenger_private.h"
#include "fl_plugin_registrar_private.h"
#include "fl_view_private.h"

// Gives a test a messenger of its own, so that what it dispatches reaches only the handlers
// registered on that messenger.
FlBinaryMessenger* fl_standin_messenger_new(void) {
  return fl_binary_messenger_new();
}

// Passes nullptr in the first slot of fl_plugin_registrar_new, so the registrar is tied to
// `messenger` alone; a messenger of another type is reported and nullptr is returned.
FlPluginRegistrar* fl_standin_registrar_new(FlBinaryMessenger* messenger) {
  g_return_val_if_fail(FL_IS_BINARY_MESSENGER(messenger), nullptr);
  return fl_plugin_registrar_new(nullptr, messenger);
}

// Dispatches `message` and then runs the default main context until the reply route has been
// taken, so a handler that answers later, from an idle or timeout source, still completes before
// this returns. The result is a new reference to the reply bytes, or nullptr when the handler
// answered with nullptr.
GBytes* fl_standin_messenger_deliver(FlBinaryMessenger* messenger,
                                     const gchar* channel,
                                     GBytes* message) {
  g_return_val_if_fail(FL_IS_BINARY_MESSENGER(messenger), nullptr);
  g_return_val_if_fail(channel != nullptr, nullptr);
  g_return_val_if_fail(message != nullptr, nullptr);

  struct Outcome {
    bool done = false;
    GBytes* reply = nullptr;
  };
  // Shared, since a handler may hold the reply route for a while.
  auto outcome = std::make_shared<Outcome>();
  fl_binary_messenger_dispatch(messenger, channel, message,
                               [outcome](GBytes* reply) {
                                 outcome->done = true;
                                 // g_bytes_ref gives the caller a reference of its own, which
                                 // stays valid after the callback returns; the caller releases it
                                 // with g_bytes_unref.
                                 if (reply != nullptr)
                                   outcome->reply = g_bytes_ref(reply);
                               });
  // Passing TRUE makes each iteration block until a source is ready, so waiting for the reply does
  // not spin the CPU.
  while (!outcome->done)
    g_main_context_iteration(nullptr, TRUE);
  return outcome->reply;
}

// The non-blocking form of fl_standin_messenger_deliver: it returns at once, and `callback` later
// receives the reply (possibly nullptr) together with `user_data`.
void fl_standin_messenger_post(FlBinaryMessenger* messenger,
                               const gchar* channel,
                               GBytes* message,
                               FlStandinReplyCallback callback,
                               gpointer user_data) {
  g_return_if_fail(FL_IS_BINARY_MESSENGER(messenger));
  g_return_if_fail(channel != nullptr);
  g_return_if_fail(message != nullptr);
  g_return_if_fail(callback != nullptr);
  fl_binary_messenger_dispatch(
      messenger, channel, message,
      [callback, user_data](GBytes* reply) { callback(reply, user_data); });
}

void fl_standin_messenger_set_send_failure(FlBinaryMessenger* messenger,
                                           const gchar* message) {
  fl_binary_messenger_set_send_failure(messenger, message);
}

void fl_standin_messenger_shutdown(FlBinaryMessenger* messenger) {
  fl_binary_messenger_shutdown(messenger);
}

gchar** fl_standin_view_get_registrar_names(FlView* view) {
  g_return_val_if_fail(FL_IS_VIEW(view), nullptr);
  return fl_view_dup_registrar_names(view);
}
