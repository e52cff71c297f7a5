// The binary messenger: one handler per channel name, and a response handle
// for every delivered message that routes the reply back to its sender.
//
// Handler entries are shared: a delivery holds the entry for as long as the
// handler runs, so a handler replaced or dropped from inside its own call
// has its destroy notifier run only after that call returns.
#include "flutter_linux/fl_binary_messenger.h"

#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "fl_binary_messenger_private.h"

G_DEFINE_QUARK(fl_binary_messenger_error_quark, fl_binary_messenger_error)

namespace {

struct HandlerEntry {
  HandlerEntry(FlBinaryMessengerMessageHandler handler,
               gpointer user_data,
               GDestroyNotify destroy_notify)
      : handler(handler),
        user_data(user_data),
        destroy_notify(destroy_notify) {}
  ~HandlerEntry() {
    if (destroy_notify != nullptr)
      destroy_notify(user_data);
  }
  HandlerEntry(const HandlerEntry&) = delete;
  HandlerEntry& operator=(const HandlerEntry&) = delete;

  FlBinaryMessengerMessageHandler handler;
  gpointer user_data;
  GDestroyNotify destroy_notify;
};

struct MessengerState {
  std::map<std::string, std::shared_ptr<HandlerEntry>> handlers;
  bool running = true;
  // Shared with the response handles, which outlive a shut-down engine in
  // the hands of a handler that kept its call.
  std::shared_ptr<bool> engine_running = std::make_shared<bool>(true);
  bool send_fails = false;
  std::string send_failure_message;
};

struct ResponseHandleState {
  std::string channel;
  FlReplyCallback reply;
  bool responded = false;
  std::shared_ptr<bool> engine_running;
};

}  // namespace

struct _FlBinaryMessenger {
  GObject parent_instance;

  // Constructed in init, destroyed in finalize.
  MessengerState state;
};

G_DEFINE_TYPE(FlBinaryMessenger, fl_binary_messenger, G_TYPE_OBJECT)

struct _FlBinaryMessengerResponseHandle {
  GObject parent_instance;

  // Constructed in init, destroyed in finalize.
  ResponseHandleState state;
};

G_DEFINE_TYPE(FlBinaryMessengerResponseHandle,
              fl_binary_messenger_response_handle,
              G_TYPE_OBJECT)

static void fl_binary_messenger_response_handle_finalize(GObject* object) {
  FlBinaryMessengerResponseHandle* self =
      FL_BINARY_MESSENGER_RESPONSE_HANDLE(object);
  // A peer waiting for a reply that never comes would hang; answer empty.
  // Once the engine has shut down nobody waits: the message goes unanswered.
  if (!self->state.responded && self->state.reply &&
      *self->state.engine_running) {
    g_warning(
        "No response was sent to a message on channel \"%s\"; "
        "replying empty",
        self->state.channel.c_str());
    g_autoptr(GBytes) empty = g_bytes_new(nullptr, 0);
    self->state.reply(empty);
  }
  self->state.~ResponseHandleState();
  G_OBJECT_CLASS(fl_binary_messenger_response_handle_parent_class)
      ->finalize(object);
}

static void fl_binary_messenger_response_handle_class_init(
    FlBinaryMessengerResponseHandleClass* klass) {
  G_OBJECT_CLASS(klass)->finalize =
      fl_binary_messenger_response_handle_finalize;
}

static void fl_binary_messenger_response_handle_init(
    FlBinaryMessengerResponseHandle* self) {
  new (&self->state) ResponseHandleState();
}

static FlBinaryMessengerResponseHandle* response_handle_new(
    const gchar* channel,
    FlReplyCallback reply,
    std::shared_ptr<bool> engine_running) {
  FlBinaryMessengerResponseHandle* self = FL_BINARY_MESSENGER_RESPONSE_HANDLE(
      g_object_new(fl_binary_messenger_response_handle_get_type(), nullptr));
  self->state.channel = channel;
  self->state.reply = std::move(reply);
  self->state.engine_running = std::move(engine_running);
  return self;
}

static void fl_binary_messenger_dispose(GObject* object) {
  fl_binary_messenger_shutdown(FL_BINARY_MESSENGER(object));
  G_OBJECT_CLASS(fl_binary_messenger_parent_class)->dispose(object);
}

static void fl_binary_messenger_finalize(GObject* object) {
  FL_BINARY_MESSENGER(object)->state.~MessengerState();
  G_OBJECT_CLASS(fl_binary_messenger_parent_class)->finalize(object);
}

static void fl_binary_messenger_class_init(FlBinaryMessengerClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = fl_binary_messenger_dispose;
  G_OBJECT_CLASS(klass)->finalize = fl_binary_messenger_finalize;
}

static void fl_binary_messenger_init(FlBinaryMessenger* self) {
  new (&self->state) MessengerState();
}

FlBinaryMessenger* fl_binary_messenger_new() {
  return FL_BINARY_MESSENGER(
      g_object_new(fl_binary_messenger_get_type(), nullptr));
}

void fl_binary_messenger_set_message_handler_on_channel(
    FlBinaryMessenger* self,
    const gchar* channel,
    FlBinaryMessengerMessageHandler handler,
    gpointer user_data,
    GDestroyNotify destroy_notify) {
  g_return_if_fail(FL_IS_BINARY_MESSENGER(self));
  g_return_if_fail(channel != nullptr);

  if (handler == nullptr || !self->state.running) {
    // Nothing will ever call this handler, so its data goes at once.
    if (destroy_notify != nullptr)
      destroy_notify(user_data);
    if (handler == nullptr) {
      // Released after the map no longer holds it, so its notifier sees the
      // channel already without a handler.
      std::shared_ptr<HandlerEntry> old;
      auto it = self->state.handlers.find(channel);
      if (it != self->state.handlers.end()) {
        old = std::move(it->second);
        self->state.handlers.erase(it);
      }
    }
    return;
  }

  std::shared_ptr<HandlerEntry> old = std::exchange(
      self->state.handlers[channel],
      std::make_shared<HandlerEntry>(handler, user_data, destroy_notify));
}

gboolean fl_binary_messenger_send_response(
    FlBinaryMessenger* self,
    FlBinaryMessengerResponseHandle* response_handle,
    GBytes* response,
    GError** error) {
  g_return_val_if_fail(FL_IS_BINARY_MESSENGER(self), FALSE);
  g_return_val_if_fail(FL_IS_BINARY_MESSENGER_RESPONSE_HANDLE(response_handle),
                       FALSE);

  ResponseHandleState& handle = response_handle->state;
  if (handle.responded) {
    g_set_error(error, FL_BINARY_MESSENGER_ERROR,
                FL_BINARY_MESSENGER_ERROR_ALREADY_RESPONDED,
                "A response was already sent to this message on channel "
                "\"%s\"",
                handle.channel.c_str());
    return FALSE;
  }
  if (self->state.send_fails) {
    g_set_error_literal(error, FL_BINARY_MESSENGER_ERROR,
                        FL_BINARY_MESSENGER_ERROR_SEND_FAILED,
                        self->state.send_failure_message.c_str());
    return FALSE;
  }

  handle.responded = true;
  // The callback may hold the sender (the driver connection); let it go as
  // soon as the one reply is out.
  FlReplyCallback reply = std::move(handle.reply);
  handle.reply = nullptr;
  if (response != nullptr) {
    reply(response);
  } else {
    g_autoptr(GBytes) empty = g_bytes_new(nullptr, 0);
    reply(empty);
  }
  return TRUE;
}

void fl_binary_messenger_dispatch(FlBinaryMessenger* self,
                                  const gchar* channel,
                                  GBytes* message,
                                  FlReplyCallback reply) {
  auto it = self->state.handlers.find(channel);
  if (!self->state.running || it == self->state.handlers.end()) {
    reply(nullptr);
    return;
  }

  // Held until the handler returns, even if it replaces itself meanwhile.
  G_GNUC_UNUSED g_autoptr(FlBinaryMessenger) messenger =
      FL_BINARY_MESSENGER(g_object_ref(self));
  std::shared_ptr<HandlerEntry> entry = it->second;
  g_autoptr(FlBinaryMessengerResponseHandle) handle = response_handle_new(
      channel, std::move(reply), self->state.engine_running);
  entry->handler(self, channel, message, handle, entry->user_data);
}

void fl_binary_messenger_shutdown(FlBinaryMessenger* self) {
  g_return_if_fail(FL_IS_BINARY_MESSENGER(self));
  if (!self->state.running)
    return;
  self->state.running = false;
  *self->state.engine_running = false;

  // A notifier may release the last outside reference to the messenger.
  G_GNUC_UNUSED g_autoptr(FlBinaryMessenger) messenger =
      FL_BINARY_MESSENGER(g_object_ref(self));
  std::map<std::string, std::shared_ptr<HandlerEntry>> handlers;
  handlers.swap(self->state.handlers);
  handlers.clear();
}

void fl_binary_messenger_set_send_failure(FlBinaryMessenger* self,
                                          const gchar* message) {
  g_return_if_fail(FL_IS_BINARY_MESSENGER(self));
  self->state.send_fails = message != nullptr;
  self->state.send_failure_message = message != nullptr ? message : "";
}
