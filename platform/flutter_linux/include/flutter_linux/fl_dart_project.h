// The Dart project an engine runs: its entry-point arguments.
#ifndef FLUTTER_LINUX_FL_DART_PROJECT_H_
#define FLUTTER_LINUX_FL_DART_PROJECT_H_

#include <glib-object.h>

G_BEGIN_DECLS

G_DECLARE_FINAL_TYPE(FlDartProject, fl_dart_project, FL, DART_PROJECT, GObject)

// Returns: a new project, release with g_object_unref.
FlDartProject* fl_dart_project_new(void);

// Copies the NULL-terminated vector `argv`, which stays the caller's; NULL
// clears the arguments.
void fl_dart_project_set_dart_entrypoint_arguments(FlDartProject* project,
                                                   char** argv);

// Returns: the arguments (borrowed, NULL-terminated), or NULL when none set.
gchar** fl_dart_project_get_dart_entrypoint_arguments(FlDartProject* project);

G_END_DECLS

#endif  // FLUTTER_LINUX_FL_DART_PROJECT_H_
