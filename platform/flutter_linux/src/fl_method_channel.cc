// A method channel: decodes each inbound message on its name as a method call
// with its codec, hands the call to its handler and encodes the response.
//
// The installed handler keeps the channel alive, so calls keep arriving after
// the caller has released its channel object, until the handler is replaced
// or the engine shuts down. The channel does not keep the messenger alive:
// the messenger holds the handler, so a strong reference back would keep both
// forever. Once the messenger is gone, the channel can no longer answer.
#include "flutter_linux/fl_method_channel.h"

#include <memory>

#include "fl_method_call_private.h"
#include "fl_method_channel_private.h"

struct _FlMethodChannel {
  GObject parent_instance;

  // Weak pointer: cleared when the messenger is disposed.
  FlBinaryMessenger* messenger;
  gchar* name;
  FlMethodCodec* codec;
};

G_DEFINE_TYPE(FlMethodChannel, fl_method_channel, G_TYPE_OBJECT)

namespace {

// What the messenger holds for an installed method-call handler.
struct MethodHandler {
  MethodHandler(FlMethodChannel* channel,
                FlMethodChannelMethodCallHandler handler,
                gpointer user_data,
                GDestroyNotify destroy_notify)
      : channel(FL_METHOD_CHANNEL(g_object_ref(channel))),
        handler(handler),
        user_data(user_data),
        destroy_notify(destroy_notify) {}
  ~MethodHandler() {
    if (destroy_notify != nullptr)
      destroy_notify(user_data);
    g_object_unref(channel);
  }
  MethodHandler(const MethodHandler&) = delete;
  MethodHandler& operator=(const MethodHandler&) = delete;

  FlMethodChannel* channel;
  FlMethodChannelMethodCallHandler handler;
  gpointer user_data;
  GDestroyNotify destroy_notify;
};

void MethodHandlerFree(gpointer data) {
  std::unique_ptr<MethodHandler> owned(static_cast<MethodHandler*>(data));
}

void MessageCb(FlBinaryMessenger* messenger,
               const gchar* channel_name,
               GBytes* message,
               FlBinaryMessengerResponseHandle* response_handle,
               gpointer user_data) {
  MethodHandler* method_handler = static_cast<MethodHandler*>(user_data);
  FlMethodChannel* channel = method_handler->channel;

  g_autofree gchar* name = nullptr;
  g_autoptr(FlValue) args = nullptr;
  g_autoptr(GError) error = nullptr;
  if (!fl_method_codec_decode_method_call(channel->codec, message, &name, &args,
                                          &error)) {
    g_warning("Message on channel \"%s\" is not a method call: %s",
              channel_name, error->message);
    g_autoptr(GError) send_error = nullptr;
    if (!fl_binary_messenger_send_response(messenger, response_handle, nullptr,
                                           &send_error)) {
      g_warning("Failed to send the empty reply on channel \"%s\": %s",
                channel_name, send_error->message);
    }
    return;
  }

  g_autoptr(FlMethodCall) call =
      fl_method_call_new(name, args, channel, response_handle);
  method_handler->handler(channel, call, method_handler->user_data);
}

}  // namespace

static void fl_method_channel_dispose(GObject* object) {
  FlMethodChannel* self = FL_METHOD_CHANNEL(object);
  if (self->messenger != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(self->messenger),
                                 reinterpret_cast<gpointer*>(&self->messenger));
    self->messenger = nullptr;
  }
  g_clear_object(&self->codec);
  G_OBJECT_CLASS(fl_method_channel_parent_class)->dispose(object);
}

static void fl_method_channel_finalize(GObject* object) {
  g_free(FL_METHOD_CHANNEL(object)->name);
  G_OBJECT_CLASS(fl_method_channel_parent_class)->finalize(object);
}

static void fl_method_channel_class_init(FlMethodChannelClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = fl_method_channel_dispose;
  G_OBJECT_CLASS(klass)->finalize = fl_method_channel_finalize;
}

static void fl_method_channel_init(FlMethodChannel*) {}

FlMethodChannel* fl_method_channel_new(FlBinaryMessenger* messenger,
                                       const gchar* name,
                                       FlMethodCodec* codec) {
  g_return_val_if_fail(FL_IS_BINARY_MESSENGER(messenger), nullptr);
  g_return_val_if_fail(name != nullptr, nullptr);
  g_return_val_if_fail(FL_IS_METHOD_CODEC(codec), nullptr);

  FlMethodChannel* self =
      FL_METHOD_CHANNEL(g_object_new(fl_method_channel_get_type(), nullptr));
  self->messenger = messenger;
  g_object_add_weak_pointer(G_OBJECT(messenger),
                            reinterpret_cast<gpointer*>(&self->messenger));
  self->name = g_strdup(name);
  self->codec = FL_METHOD_CODEC(g_object_ref(codec));
  return self;
}

void fl_method_channel_set_method_call_handler(
    FlMethodChannel* self,
    FlMethodChannelMethodCallHandler handler,
    gpointer user_data,
    GDestroyNotify destroy_notify) {
  g_return_if_fail(FL_IS_METHOD_CHANNEL(self));
  if (self->messenger == nullptr) {
    if (destroy_notify != nullptr)
      destroy_notify(user_data);
    return;
  }

  if (handler == nullptr) {
    // The messenger releases `user_data` at once and drops the old handler.
    fl_binary_messenger_set_message_handler_on_channel(
        self->messenger, self->name, nullptr, user_data, destroy_notify);
    return;
  }

  auto method_handler =
      std::make_unique<MethodHandler>(self, handler, user_data, destroy_notify);
  // From here the messenger owns the handler record and frees it with
  // MethodHandlerFree.
  fl_binary_messenger_set_message_handler_on_channel(
      self->messenger, self->name, MessageCb, method_handler.release(),
      MethodHandlerFree);
}

gboolean fl_method_channel_respond(
    FlMethodChannel* self,
    FlBinaryMessengerResponseHandle* response_handle,
    FlMethodResponse* response,
    GError** error) {
  if (self->messenger == nullptr || self->codec == nullptr) {
    g_set_error_literal(error, FL_BINARY_MESSENGER_ERROR,
                        FL_BINARY_MESSENGER_ERROR_SEND_FAILED,
                        "The method channel is no longer usable");
    return FALSE;
  }
  g_autoptr(GBytes) message =
      fl_method_codec_encode_response(self->codec, response, error);
  if (message == nullptr)
    return FALSE;
  return fl_binary_messenger_send_response(self->messenger, response_handle,
                                           message, error);
}
