// Registration functions of the five outside plug-ins, each exported by its
// own shared library in the bundle's lib/.
#ifndef STANDIN_PLUGINS_PLUGINS_H_
#define STANDIN_PLUGINS_PLUGINS_H_

#include <flutter_linux/flutter_linux.h>

G_BEGIN_DECLS

void audioplayers_linux_plugin_register_with_registrar(
    FlPluginRegistrar* registrar);
void record_linux_plugin_register_with_registrar(FlPluginRegistrar* registrar);
void screen_retriever_linux_plugin_register_with_registrar(
    FlPluginRegistrar* registrar);
void url_launcher_plugin_register_with_registrar(FlPluginRegistrar* registrar);
void window_manager_plugin_register_with_registrar(
    FlPluginRegistrar* registrar);

G_END_DECLS

#endif  // STANDIN_PLUGINS_PLUGINS_H_
