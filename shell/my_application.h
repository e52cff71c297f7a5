// The GTK application object of Tessaloom: it hands the command line to the
// Dart entry point, builds the one main window with its Flutter view and
// registers every plug-in before the main loop starts.
#ifndef SHELL_MY_APPLICATION_H_
#define SHELL_MY_APPLICATION_H_

#include <gtk/gtk.h>

G_BEGIN_DECLS

G_DECLARE_FINAL_TYPE(MyApplication,
                     my_application,
                     MY,
                     APPLICATION,
                     GtkApplication)

// Sets the program name first, then creates a non-unique application, so
// that every start is an independent instance with its own window.
// Returns: a new application, release with g_object_unref.
MyApplication* my_application_new(void);

G_END_DECLS

#endif  // SHELL_MY_APPLICATION_H_
