// One inbound method call on a method channel.
#ifndef FLUTTER_LINUX_FL_METHOD_CALL_H_
#define FLUTTER_LINUX_FL_METHOD_CALL_H_

#include <glib-object.h>

#include "fl_method_response.h"
#include "fl_value.h"

G_BEGIN_DECLS

G_DECLARE_FINAL_TYPE(FlMethodCall, fl_method_call, FL, METHOD_CALL, GObject)

// Returns: the method name, borrowed from the call.
const gchar* fl_method_call_get_name(FlMethodCall* call);

// Returns: the arguments, borrowed from the call (a null value when the call
// carried none).
FlValue* fl_method_call_get_args(FlMethodCall* call);

// Sends `response` (borrowed). Each call can be answered once.
// Returns: TRUE when sent; FALSE with `error` set otherwise.
gboolean fl_method_call_respond(FlMethodCall* call,
                                FlMethodResponse* response, GError** error);
gboolean fl_method_call_respond_success(FlMethodCall* call, FlValue* result,
                                        GError** error);
gboolean fl_method_call_respond_error(FlMethodCall* call, const gchar* code,
                                      const gchar* message, FlValue* details,
                                      GError** error);
gboolean fl_method_call_respond_not_implemented(FlMethodCall* call,
                                                GError** error);

G_END_DECLS

#endif  // FLUTTER_LINUX_FL_METHOD_CALL_H_
