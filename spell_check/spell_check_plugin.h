// The spell-check service: a method-channel plug-in that lists the Hunspell
// dictionaries it can find and checks text against them. Its one entry point
// is called once by the application shell; everything else (spell_check/ and
// its helper program) stays hidden inside the service.
#ifndef SPELL_CHECK_SPELL_CHECK_PLUGIN_H_
#define SPELL_CHECK_SPELL_CHECK_PLUGIN_H_

#include <flutter_linux/flutter_linux.h>

G_BEGIN_DECLS

// Opens the channel "tessaloom/spell_check" on `registrar`'s messenger and
// installs the service's handler on it. The channel is attached to
// `registrar` as object data; the caller keeps its own reference to
// `registrar` and may release it as soon as this returns. The service's state
// lives until the embedder drops the handler. Called once, on the GTK main
// thread; it does not wait for any of the service's work.
__attribute__((visibility("default"))) void
spell_check_plugin_register_with_registrar(FlPluginRegistrar* registrar);

G_END_DECLS

#endif  // SPELL_CHECK_SPELL_CHECK_PLUGIN_H_
