// The application object: copies the command line for the Dart entry point,
// registers, and on activation builds the main window, hidden, with its title
// bar and the Flutter view, then registers every plug-in. The window is shown
// only once Flutter has drawn its first frame, so the user never sees an
// empty window.
#include "my_application.h"

#include <flutter_linux/flutter_linux.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <spell_check/spell_check_plugin.h>

#include "generated_plugin_registrant.h"

namespace {

constexpr char kApplicationId[] = "com.orvandel.tessaloom";
constexpr char kWindowTitle[] = "Tessaloom";
// The one X11 window manager under which the window still draws its own
// header bar; every other X11 window manager decorates it.
constexpr char kHeaderBarWindowManager[] = "GNOME Shell";
constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 720;
constexpr char kBackgroundColor[] = "#000000";
constexpr char kSpellCheckPluginName[] = "SpellCheckPlugin";

}  // namespace

struct _MyApplication {
  GtkApplication parent_instance;
  // The arguments after the program name, for the Dart entry point. NULL
  // until the command line has been handled and again after dispose.
  gchar** entrypoint_args;
};

G_DEFINE_TYPE(MyApplication, my_application, GTK_TYPE_APPLICATION)

// Shows the main window once Flutter has something to show in it.
static void first_frame_cb(MyApplication* /*self*/, FlView* view) {
  gtk_widget_show(gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

static void my_application_dispose(GObject* object) {
  MyApplication* self = MY_APPLICATION(object);
  g_clear_pointer(&self->entrypoint_args, g_strfreev);
  G_OBJECT_CLASS(my_application_parent_class)->dispose(object);
}

static void my_application_startup(GApplication* application) {
  G_APPLICATION_CLASS(my_application_parent_class)->startup(application);
}

static void my_application_activate(GApplication* application) {
  MyApplication* self = MY_APPLICATION(application);
  GtkWindow* window =
      GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(application)));

  // Under X11 the window manager draws the title, unless it is GNOME Shell,
  // which expects the application's own header bar; everywhere else
  // (Wayland, no screen) the application draws it.
  gboolean use_header_bar = TRUE;
#ifdef GDK_WINDOWING_X11
  GdkScreen* screen = gtk_window_get_screen(window);
  if (screen != nullptr && GDK_IS_X11_SCREEN(screen)) {
    // A missing name counts as a window manager other than GNOME Shell.
    const gchar* wm_name = gdk_x11_screen_get_window_manager_name(screen);
    if (g_strcmp0(wm_name, kHeaderBarWindowManager) != 0) {
      use_header_bar = FALSE;
    }
  }
#endif
  if (use_header_bar) {
    GtkHeaderBar* header_bar = GTK_HEADER_BAR(gtk_header_bar_new());
    gtk_widget_show(GTK_WIDGET(header_bar));
    gtk_header_bar_set_title(header_bar, kWindowTitle);
    gtk_header_bar_set_show_close_button(header_bar, TRUE);
    gtk_window_set_titlebar(window, GTK_WIDGET(header_bar));
  } else {
    gtk_window_set_title(window, kWindowTitle);
  }

  gtk_window_set_default_size(window, kDefaultWidth, kDefaultHeight);

  // The project copies the arguments; the vector stays ours until dispose.
  // Declared before the registrar so that, released in reverse order at the
  // end of the function, the registrar goes first and the project last.
  g_autoptr(FlDartProject) project = fl_dart_project_new();
  fl_dart_project_set_dart_entrypoint_arguments(project, self->entrypoint_args);

  FlView* view = fl_view_new(project);
  GdkRGBA background_color;
  gdk_rgba_parse(&background_color, kBackgroundColor);
  fl_view_set_background_color(view, &background_color);
  // Only the view is shown: the window waits for the first frame.
  gtk_widget_show(GTK_WIDGET(view));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  g_signal_connect_swapped(view, "first-frame", G_CALLBACK(first_frame_cb),
                           self);
  // Realising the view starts the engine, which the plug-ins need.
  gtk_widget_realize(GTK_WIDGET(view));

  fl_register_plugins(FL_PLUGIN_REGISTRY(view));

  g_autoptr(FlPluginRegistrar) spell_check_registrar =
      fl_plugin_registry_get_registrar_for_plugin(FL_PLUGIN_REGISTRY(view),
                                                  kSpellCheckPluginName);
  spell_check_plugin_register_with_registrar(spell_check_registrar);

  gtk_widget_grab_focus(GTK_WIDGET(view));
}

// Handles the whole command line here, so that GApplication does none of its
// own option parsing: every argument belongs to the Dart entry point.
static gboolean my_application_local_command_line(GApplication* application,
                                                  gchar*** arguments,
                                                  int* exit_status) {
  MyApplication* self = MY_APPLICATION(application);
  // Everything after the program name. An empty vector has no program name
  // to step over and gives an empty copy.
  gchar** after_program_name =
      (*arguments)[0] != nullptr ? *arguments + 1 : *arguments;
  g_strfreev(self->entrypoint_args);
  self->entrypoint_args = g_strdupv(after_program_name);

  g_autoptr(GError) error = nullptr;
  if (!g_application_register(application, nullptr, &error)) {
    g_log(nullptr, G_LOG_LEVEL_WARNING, "Failed to register: %s",
          error->message);
    *exit_status = 1;
    return TRUE;
  }

  g_application_activate(application);
  *exit_status = 0;
  return TRUE;
}

static void my_application_shutdown(GApplication* application) {
  G_APPLICATION_CLASS(my_application_parent_class)->shutdown(application);
}

static void my_application_class_init(MyApplicationClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = my_application_dispose;
  G_APPLICATION_CLASS(klass)->startup = my_application_startup;
  G_APPLICATION_CLASS(klass)->activate = my_application_activate;
  G_APPLICATION_CLASS(klass)->local_command_line =
      my_application_local_command_line;
  G_APPLICATION_CLASS(klass)->shutdown = my_application_shutdown;
}

static void my_application_init(MyApplication* /*self*/) {}

MyApplication* my_application_new(void) {
  // The program name is also what the desktop matches the window against.
  g_set_prgname(kApplicationId);
  return MY_APPLICATION(g_object_new(my_application_get_type(),
                                     "application-id", kApplicationId, "flags",
                                     G_APPLICATION_NON_UNIQUE, nullptr));
}
