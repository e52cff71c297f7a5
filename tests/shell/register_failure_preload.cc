// Loaded with LD_PRELOAD into the executable, this makes every application
// registration fail with a known message, so that a test can watch the
// failure path of a real process: the warning, the exit status and no window.
#include <gio/gio.h>

#include "register_failure_preload.h"

extern "C" __attribute__((visibility("default"))) gboolean
g_application_register(GApplication* /*application*/,
                       GCancellable* /*cancellable*/,
                       GError** error) {
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED,
                      kRegisterFailureMessage);
  return FALSE;
}
