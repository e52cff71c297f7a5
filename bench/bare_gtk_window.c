/* The start-up baseline: the least a GTK 3 program does to show a window of
 * the application's size. It opens one 1280 x 720 top-level window and exits
 * as soon as the window is mapped. */
#include <gtk/gtk.h>

static gboolean on_map_event(GtkWidget* widget,
                             GdkEvent* event,
                             gpointer user_data) {
  (void)widget;
  (void)event;
  (void)user_data;
  gtk_main_quit();
  return FALSE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 720);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map_event), NULL);
  gtk_widget_show(window);
  gtk_main();
  return 0;
}
