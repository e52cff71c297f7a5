/* The second start-up baseline: the least a GtkApplication does to show a
 * window of the application's size. A non-unique application, with an id of
 * its own, builds one 1280 x 720 application window when it activates and
 * quits as soon as the window is mapped. Against bare_gtk_window it prices
 * GtkApplication itself (its registration looks for a session bus); against
 * it the shipped executable's own start is priced. */
#include <gtk/gtk.h>

static gboolean on_map_event(GtkWidget* widget,
                             GdkEvent* event,
                             gpointer user_data) {
  (void)event;
  (void)user_data;
  g_application_quit(G_APPLICATION(
      gtk_window_get_application(GTK_WINDOW(widget))));
  return FALSE;
}

static void on_activate(GtkApplication* application, gpointer user_data) {
  (void)user_data;
  GtkWidget* window = gtk_application_window_new(application);
  gtk_window_set_title(GTK_WINDOW(window), "Bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 720);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map_event), NULL);
  gtk_widget_show(window);
}

int main(int argc, char** argv) {
  GtkApplication* application = gtk_application_new(
      "com.orvandel.tessaloom.BareApplication", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), NULL);
  const int status = g_application_run(G_APPLICATION(application), argc, argv);
  g_object_unref(application);
  return status;
}
