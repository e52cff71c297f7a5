// Creating registrars: the view hands them out, tests make view-less ones.
#ifndef FLUTTER_LINUX_FL_PLUGIN_REGISTRAR_PRIVATE_H_
#define FLUTTER_LINUX_FL_PLUGIN_REGISTRAR_PRIVATE_H_

#include "flutter_linux/fl_plugin_registrar.h"

// Keeps a reference to `messenger`; `view` (may be NULL) is watched, not
// kept, so a plug-in holding its registrar does not keep the view alive.
// Returns: a new registrar, release with g_object_unref.
FlPluginRegistrar* fl_plugin_registrar_new(FlView* view,
                                           FlBinaryMessenger* messenger);

#endif  // FLUTTER_LINUX_FL_PLUGIN_REGISTRAR_PRIVATE_H_
