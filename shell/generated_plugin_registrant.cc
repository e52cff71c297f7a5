// Registers the five outside plug-ins, in the order the application depends
// on, each with a registrar of its own name.
#include "generated_plugin_registrant.h"

#include <standin_plugins/plugins.h>

void fl_register_plugins(FlPluginRegistry* registry) {
  // Every registrar is held until the fifth plug-in has registered. g_autoptr
  // variables are released in the reverse order of their declaration when the
  // function returns, so the registrar obtained last is released first.
  g_autoptr(FlPluginRegistrar) audioplayers_linux_registrar =
      fl_plugin_registry_get_registrar_for_plugin(registry,
                                                  "AudioplayersLinuxPlugin");
  audioplayers_linux_plugin_register_with_registrar(
      audioplayers_linux_registrar);

  g_autoptr(FlPluginRegistrar) record_linux_registrar =
      fl_plugin_registry_get_registrar_for_plugin(registry,
                                                  "RecordLinuxPlugin");
  record_linux_plugin_register_with_registrar(record_linux_registrar);

  g_autoptr(FlPluginRegistrar) screen_retriever_linux_registrar =
      fl_plugin_registry_get_registrar_for_plugin(registry,
                                                  "ScreenRetrieverLinuxPlugin");
  screen_retriever_linux_plugin_register_with_registrar(
      screen_retriever_linux_registrar);

  g_autoptr(FlPluginRegistrar) url_launcher_linux_registrar =
      fl_plugin_registry_get_registrar_for_plugin(registry,
                                                  "UrlLauncherPlugin");
  url_launcher_plugin_register_with_registrar(url_launcher_linux_registrar);

  g_autoptr(FlPluginRegistrar) window_manager_registrar =
      fl_plugin_registry_get_registrar_for_plugin(registry,
                                                  "WindowManagerPlugin");
  window_manager_plugin_register_with_registrar(window_manager_registrar);
}
