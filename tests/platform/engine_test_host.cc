// A minimal application around the stand-in engine, for its end-to-end
// tests: a window with a view, the command line as entry-point arguments, one
// echo plug-in, and the window shown on the first frame. It is not the
// product shell; it only does what the engine's tests need.
//
// "test/echo" answers "echo" with its arguments, "grow" [n] with n zero
// bytes, and anything else as not implemented. On the first frame it prints
// "first-frame visible=<0|1>" to stdout. SIGTERM closes the window, so a test
// can end it normally even without a driver.
#include <flutter_linux/flutter_linux.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <stdio.h>

namespace {

constexpr char kEchoChannel[] = "test/echo";

// A reply of `size` zero bytes, as a Uint8List.
FlValue* ZeroBytes(FlValue* size) {
  const size_t length =
      size != nullptr && fl_value_get_type(size) == FL_VALUE_TYPE_INT
          ? static_cast<size_t>(fl_value_get_int(size))
          : 0;
  g_autofree guint8* zeros = static_cast<guint8*>(g_malloc0(length + 1));
  return fl_value_new_uint8_list(zeros, length);
}

void EchoHandler(FlMethodChannel*, FlMethodCall* call, gpointer) {
  g_autoptr(GError) error = nullptr;
  const gchar* name = fl_method_call_get_name(call);
  gboolean sent = FALSE;
  if (g_strcmp0(name, "echo") == 0) {
    sent = fl_method_call_respond_success(call, fl_method_call_get_args(call),
                                          &error);
  } else if (g_strcmp0(name, "grow") == 0) {
    g_autoptr(FlValue) bytes = ZeroBytes(fl_method_call_get_args(call));
    sent = fl_method_call_respond_success(call, bytes, &error);
  } else {
    sent = fl_method_call_respond_not_implemented(call, &error);
  }
  if (!sent)
    g_printerr("engine_test_host: cannot respond: %s\n", error->message);
}

void RegisterEcho(FlPluginRegistry* registry) {
  g_autoptr(FlPluginRegistrar) registrar =
      fl_plugin_registry_get_registrar_for_plugin(registry, "EchoPlugin");
  g_autoptr(FlStandardMethodCodec) codec = fl_standard_method_codec_new();
  g_autoptr(FlMethodChannel) channel =
      fl_method_channel_new(fl_plugin_registrar_get_messenger(registrar),
                            kEchoChannel, FL_METHOD_CODEC(codec));
  fl_method_channel_set_method_call_handler(channel, EchoHandler, nullptr,
                                            nullptr);
}

void FirstFrameCb(FlView* view, gpointer) {
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
  gtk_widget_show(window);
  printf("first-frame visible=%d\n", gtk_widget_get_visible(window) ? 1 : 0);
  fflush(stdout);
}

gboolean TerminateCb(gpointer data) {
  gtk_window_close(GTK_WINDOW(data));
  return G_SOURCE_CONTINUE;
}

struct Host {
  gchar** args;
};

void ActivateCb(GApplication* application, gpointer data) {
  auto* host = static_cast<Host*>(data);
  GtkWidget* window = gtk_application_window_new(GTK_APPLICATION(application));
  gtk_window_set_title(GTK_WINDOW(window), "Engine test host");
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);

  g_autoptr(FlDartProject) project = fl_dart_project_new();
  fl_dart_project_set_dart_entrypoint_arguments(project, host->args);
  FlView* view = fl_view_new(project);
  GdkRGBA background;
  gdk_rgba_parse(&background, "#204080");
  fl_view_set_background_color(view, &background);
  gtk_widget_show(GTK_WIDGET(view));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "first-frame", G_CALLBACK(FirstFrameCb), nullptr);
  gtk_widget_realize(GTK_WIDGET(view));

  RegisterEcho(FL_PLUGIN_REGISTRY(view));
  gtk_widget_grab_focus(GTK_WIDGET(view));

  guint terminate_source = g_unix_signal_add(SIGTERM, TerminateCb, window);
  g_signal_connect_swapped(window, "destroy", G_CALLBACK(+[](gpointer source) {
                             g_source_remove(GPOINTER_TO_UINT(source));
                           }),
                           GUINT_TO_POINTER(terminate_source));
}

}  // namespace

int main(int, char** argv) {
  Host host{g_strdupv(argv + 1)};
  g_autoptr(GtkApplication) application = gtk_application_new(
      "org.tessaloom.EngineTestHost", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(application, "activate", G_CALLBACK(ActivateCb), &host);
  // The arguments are the project's, not the application's.
  char* program_only[] = {argv[0], nullptr};
  int status = g_application_run(G_APPLICATION(application), 1, program_only);
  g_strfreev(host.args);
  return status;
}
