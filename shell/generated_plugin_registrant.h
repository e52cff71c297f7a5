// Registers the outside plug-ins that ship as libraries in the bundle's lib/.
#ifndef SHELL_GENERATED_PLUGIN_REGISTRANT_H_
#define SHELL_GENERATED_PLUGIN_REGISTRANT_H_

#include <flutter_linux/flutter_linux.h>

// Registers the five plug-ins with `registry`, each under its own name and in
// a fixed order. The registry stays the caller's.
void fl_register_plugins(FlPluginRegistry* registry);

#endif  // SHELL_GENERATED_PLUGIN_REGISTRANT_H_
