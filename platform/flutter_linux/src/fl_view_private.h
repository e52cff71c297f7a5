// What the engine and the test support read from the view.
#ifndef FLUTTER_LINUX_FL_VIEW_PRIVATE_H_
#define FLUTTER_LINUX_FL_VIEW_PRIVATE_H_

#include "flutter_linux/fl_view.h"

// Returns: the plug-in names asked of the view's registry so far, in order;
// release with g_strfreev.
gchar** fl_view_dup_registrar_names(FlView* view);

#endif  // FLUTTER_LINUX_FL_VIEW_PRIVATE_H_
