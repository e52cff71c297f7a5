// The widget that shows the Flutter engine's output. It is also the
// engine's plug-in registry. A box, so that the engine can place widgets of
// its own in it.
#ifndef FLUTTER_LINUX_FL_VIEW_H_
#define FLUTTER_LINUX_FL_VIEW_H_

#include <gtk/gtk.h>

#include "fl_dart_project.h"
#include "fl_plugin_registry.h"

G_BEGIN_DECLS

G_DECLARE_FINAL_TYPE(FlView, fl_view, FL, VIEW, GtkBox)

// Keeps a reference to `project`. The engine starts when the view is
// realised and shuts down when it is destroyed.
// Returns: a new floating widget.
FlView* fl_view_new(FlDartProject* project);

void fl_view_set_background_color(FlView* view, const GdkRGBA* color);

// Returns: the engine's messenger, borrowed from the view.
FlBinaryMessenger* fl_view_get_messenger(FlView* view);

G_END_DECLS

#endif  // FLUTTER_LINUX_FL_VIEW_H_
