// One inbound method call. It keeps its channel and the message's response
// handle, so a handler may keep the call and answer after returning.
#include "flutter_linux/fl_method_call.h"

#include "fl_method_call_private.h"
#include "fl_method_channel_private.h"

// The fields are set once in fl_method_call_new. Dispose drops the references to args, channel and
// handle, while finalize frees name, so the name stays readable until the last unref.
struct _FlMethodCall {
  GObject parent_instance;

  gchar* name;
  FlValue* args;
  FlMethodChannel* channel;
  FlBinaryMessengerResponseHandle* response_handle;
};

G_DEFINE_TYPE(FlMethodCall, fl_method_call, G_TYPE_OBJECT)

static void fl_method_call_dispose(GObject* object) {
  FlMethodCall* self = FL_METHOD_CALL(object);
  // Clearing the channel is what makes a later fl_method_call_respond fail, because that method
  // checks channel for NULL before sending.
  g_clear_object(&self->response_handle);
  g_clear_object(&self->channel);
  // g_clear_pointer leaves NULL behind, so a second dispose run finds nothing to release.
  g_clear_pointer(&self->args, fl_value_unref);
  G_OBJECT_CLASS(fl_method_call_parent_class)->dispose(object);
}

static void fl_method_call_finalize(GObject* object) {
  g_free(FL_METHOD_CALL(object)->name);
  G_OBJECT_CLASS(fl_method_call_parent_class)->finalize(object);
}

static void fl_method_call_class_init(FlMethodCallClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = fl_method_call_dispose;
  G_OBJECT_CLASS(klass)->finalize = fl_method_call_finalize;
}

static void fl_method_call_init(FlMethodCall*) {}

FlMethodCall* fl_method_call_new(
    const gchar* name,
    FlValue* args,
    FlMethodChannel* channel,
    FlBinaryMessengerResponseHandle* response_handle) {
  FlMethodCall* self =
      FL_METHOD_CALL(g_object_new(fl_method_call_get_type(), nullptr));
  self->name = g_strdup(name);
  // A NULL `args` becomes a null FlValue, so fl_method_call_get_args returns NULL only after
  // dispose.
  self->args = args != nullptr ? fl_value_ref(args) : fl_value_new_null();
  // Both references are held until dispose, so the channel and the response handle stay valid for
  // as long as anyone keeps the call.
  self->channel = FL_METHOD_CHANNEL(g_object_ref(channel));
  self->response_handle =
      FL_BINARY_MESSENGER_RESPONSE_HANDLE(g_object_ref(response_handle));
  return self;
}

const gchar* fl_method_call_get_name(FlMethodCall* self) {
  g_return_val_if_fail(FL_IS_METHOD_CALL(self), nullptr);
  // The string is owned by the call and stays valid until the call is finalized.
  return self->name;
}

FlValue* fl_method_call_get_args(FlMethodCall* self) {
  g_return_val_if_fail(FL_IS_METHOD_CALL(self), nullptr);
  return self->args;
}

gboolean fl_method_call_respond(FlMethodCall* self,
                                FlMethodResponse* response,
                                GError** error) {
  g_return_val_if_fail(FL_IS_METHOD_CALL(self), FALSE);
  g_return_val_if_fail(FL_IS_METHOD_RESPONSE(response), FALSE);
  if (self->channel == nullptr) {
    // Only after dispose, which a caller holding the call cannot observe
    // unless it ran g_object_run_dispose.
    g_set_error_literal(error, FL_BINARY_MESSENGER_ERROR,
                        FL_BINARY_MESSENGER_ERROR_SEND_FAILED,
                        "The method call is no longer connected to a channel");
    return FALSE;
  }
  // The response is borrowed. The channel encodes it with its codec and sends it as the reply, and
  // it reports its own failures, such as a messenger that is already gone.
  return fl_method_channel_respond(self->channel, self->response_handle,
                                   response, error);
}

gboolean fl_method_call_respond_success(FlMethodCall* self,
                                        FlValue* result,
                                        GError** error) {
  g_return_val_if_fail(FL_IS_METHOD_CALL(self), FALSE);
  // A NULL `result` is stored as a null value. The wrapper response is unreffed when this function
  // returns, whether or not the send worked.
  g_autoptr(FlMethodResponse) response =
      FL_METHOD_RESPONSE(fl_method_success_response_new(result));
  return fl_method_call_respond(self, response, error);
}

gboolean fl_method_call_respond_error(FlMethodCall* self,
                                      const gchar* code,
                                      const gchar* message,
                                      FlValue* details,
                                      GError** error) {
  g_return_val_if_fail(FL_IS_METHOD_CALL(self), FALSE);
  // A NULL `code` makes the constructor return NULL. fl_method_call_respond then returns FALSE
  // from its type check without setting `error`.
  g_autoptr(FlMethodResponse) response =
      FL_METHOD_RESPONSE(fl_method_error_response_new(code, message, details));
  return fl_method_call_respond(self, response, error);
}

gboolean fl_method_call_respond_not_implemented(FlMethodCall* self,
                                                GError** error) {
  g_return_val_if_fail(FL_IS_METHOD_CALL(self), FALSE);
  g_autoptr(FlMethodResponse) response =
      FL_METHOD_RESPONSE(fl_method_not_implemented_response_new());
  return fl_method_call_respond(self, response, error);
}
