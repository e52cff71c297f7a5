// What a plug-in is given to register itself: the messenger of its engine.
#ifndef FLUTTER_LINUX_FL_PLUGIN_REGISTRAR_H_
#define FLUTTER_LINUX_FL_PLUGIN_REGISTRAR_H_

#include <glib-object.h>

#include "fl_binary_messenger.h"

G_BEGIN_DECLS

G_DECLARE_FINAL_TYPE(FlPluginRegistrar, fl_plugin_registrar, FL,
                     PLUGIN_REGISTRAR, GObject)

typedef struct _FlView FlView;

// Returns: the messenger, borrowed from the registrar.
FlBinaryMessenger* fl_plugin_registrar_get_messenger(
    FlPluginRegistrar* registrar);

// Returns: the view the plug-in is registered with (borrowed), or NULL.
FlView* fl_plugin_registrar_get_view(FlPluginRegistrar* registrar);

G_END_DECLS

#endif  // FLUTTER_LINUX_FL_PLUGIN_REGISTRAR_H_
