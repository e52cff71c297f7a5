// Replies to method calls: a success with its result, an error with a code,
// an optional message and optional details, or "not implemented".

#include "flutter_linux/fl_method_response.h"

// Errors from fl_method_response_get_result are raised in this domain.
G_DEFINE_QUARK(fl_method_response_error_quark, fl_method_response_error)

G_DEFINE_ABSTRACT_TYPE(FlMethodResponse, fl_method_response, G_TYPE_OBJECT)

static void fl_method_response_class_init(FlMethodResponseClass* klass) {
  (void)klass;
}

static void fl_method_response_init(FlMethodResponse* self) {
  (void)self;
}

// While the response is undisposed, `result` is never NULL, because the constructor replaces a
// missing result with a null value.
struct _FlMethodSuccessResponse {
  FlMethodResponse parent_instance;

  FlValue* result;
};

G_DEFINE_TYPE(FlMethodSuccessResponse,
              fl_method_success_response,
              fl_method_response_get_type())

static void fl_method_success_response_dispose(GObject* object) {
  FlMethodSuccessResponse* self = FL_METHOD_SUCCESS_RESPONSE(object);
  // The result is dropped at dispose, not at finalize, so after dispose
  // fl_method_success_response_get_result returns NULL.
  g_clear_pointer(&self->result, fl_value_unref);
  G_OBJECT_CLASS(fl_method_success_response_parent_class)->dispose(object);
}

static void fl_method_success_response_class_init(
    FlMethodSuccessResponseClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = fl_method_success_response_dispose;
}

static void fl_method_success_response_init(FlMethodSuccessResponse* self) {
  (void)self;
}

FlMethodSuccessResponse* fl_method_success_response_new(FlValue* result) {
  FlMethodSuccessResponse* self = FL_METHOD_SUCCESS_RESPONSE(
      g_object_new(fl_method_success_response_get_type(), nullptr));
  // For example, fl_method_call_respond_success(call, NULL, ...) ends up encoding a null FlValue,
  // not passing NULL to the codec.
  self->result = result != nullptr ? fl_value_ref(result) : fl_value_new_null();
  return self;
}

FlValue* fl_method_success_response_get_result(FlMethodSuccessResponse* self) {
  g_return_val_if_fail(FL_IS_METHOD_SUCCESS_RESPONSE(self), nullptr);
  return self->result;
}

// `code` is always set. `message` and `details` may be NULL and stay NULL.
struct _FlMethodErrorResponse {
  FlMethodResponse parent_instance;

  gchar* code;
  gchar* message;
  FlValue* details;
};

G_DEFINE_TYPE(FlMethodErrorResponse,
              fl_method_error_response,
              fl_method_response_get_type())

static void fl_method_error_response_dispose(GObject* object) {
  FlMethodErrorResponse* self = FL_METHOD_ERROR_RESPONSE(object);
  // Only the value reference is dropped at dispose. The strings last until finalize, so the code
  // and message getters stay valid while any reference remains.
  g_clear_pointer(&self->details, fl_value_unref);
  G_OBJECT_CLASS(fl_method_error_response_parent_class)->dispose(object);
}

static void fl_method_error_response_finalize(GObject* object) {
  FlMethodErrorResponse* self = FL_METHOD_ERROR_RESPONSE(object);
  g_clear_pointer(&self->code, g_free);
  g_clear_pointer(&self->message, g_free);
  G_OBJECT_CLASS(fl_method_error_response_parent_class)->finalize(object);
}

static void fl_method_error_response_class_init(
    FlMethodErrorResponseClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = fl_method_error_response_dispose;
  G_OBJECT_CLASS(klass)->finalize = fl_method_error_response_finalize;
}

static void fl_method_error_response_init(FlMethodErrorResponse* self) {
  (void)self;
}

FlMethodErrorResponse* fl_method_error_response_new(const gchar* code,
                                                    const gchar* message,
                                                    FlValue* details) {
  // With a NULL code, no object is created and the caller gets NULL.
  g_return_val_if_fail(code != nullptr, nullptr);
  FlMethodErrorResponse* self = FL_METHOD_ERROR_RESPONSE(
      g_object_new(fl_method_error_response_get_type(), nullptr));
  self->code = g_strdup(code);
  // g_strdup of NULL gives NULL, so a missing message stays missing; it is not turned into an
  // empty string.
  self->message = g_strdup(message);
  // Unlike a success result, missing details are kept as NULL rather than replaced by a null
  // value, and the codec receives NULL.
  self->details = details != nullptr ? fl_value_ref(details) : nullptr;
  return self;
}

const gchar* fl_method_error_response_get_code(FlMethodErrorResponse* self) {
  g_return_val_if_fail(FL_IS_METHOD_ERROR_RESPONSE(self), nullptr);
  return self->code;
}

const gchar* fl_method_error_response_get_message(FlMethodErrorResponse* self) {
  g_return_val_if_fail(FL_IS_METHOD_ERROR_RESPONSE(self), nullptr);
  return self->message;
}

FlValue* fl_method_error_response_get_details(FlMethodErrorResponse* self) {
  g_return_val_if_fail(FL_IS_METHOD_ERROR_RESPONSE(self), nullptr);
  return self->details;
}

struct _FlMethodNotImplementedResponse {
  FlMethodResponse parent_instance;
};

G_DEFINE_TYPE(FlMethodNotImplementedResponse,
              fl_method_not_implemented_response,
              fl_method_response_get_type())

static void fl_method_not_implemented_response_class_init(
    FlMethodNotImplementedResponseClass* klass) {
  (void)klass;
}

static void fl_method_not_implemented_response_init(
    FlMethodNotImplementedResponse* self) {
  (void)self;
}

// The response holds no state, and every call creates a new object.
FlMethodNotImplementedResponse* fl_method_not_implemented_response_new(void) {
  return FL_METHOD_NOT_IMPLEMENTED_RESPONSE(
      g_object_new(fl_method_not_implemented_response_get_type(), nullptr));
}

// The result is borrowed from the response. Only a success gives a non-NULL return, and the GError
// tells the caller which other case applied.
FlValue* fl_method_response_get_result(FlMethodResponse* self, GError** error) {
  g_return_val_if_fail(FL_IS_METHOD_RESPONSE(self), nullptr);
  if (FL_IS_METHOD_SUCCESS_RESPONSE(self)) {
    // This reads the field directly, not through the getter. The caller must take its own
    // reference to keep the value after the response is released.
    return FL_METHOD_SUCCESS_RESPONSE(self)->result;
  }
  if (FL_IS_METHOD_ERROR_RESPONSE(self)) {
    FlMethodErrorResponse* error_response = FL_METHOD_ERROR_RESPONSE(self);
    // For example, code "bad_args" with no message gives the text "Remote error bad_args: (no
    // message)".
    g_set_error(error, FL_METHOD_RESPONSE_ERROR,
                FL_METHOD_RESPONSE_ERROR_REMOTE_ERROR, "Remote error %s: %s",
                error_response->code,
                error_response->message != nullptr ? error_response->message
                                                   : "(no message)");
    return nullptr;
  }
  if (FL_IS_METHOD_NOT_IMPLEMENTED_RESPONSE(self)) {
    g_set_error(error, FL_METHOD_RESPONSE_ERROR,
                FL_METHOD_RESPONSE_ERROR_NOT_IMPLEMENTED,
                "Requested method is not implemented");
    return nullptr;
  }
  // Only a response subclass other than success, error and not-implemented ends up here.
  g_set_error(error, FL_METHOD_RESPONSE_ERROR, FL_METHOD_RESPONSE_ERROR_FAILED,
              "Unknown response type %s", G_OBJECT_TYPE_NAME(self));
  return nullptr;
}
