// Test-support interface of the stand-in embedder, kept out of the public
// flutter_linux/ headers. It lets in-process tests play the Dart side: deliver
// an encoded message on a channel and receive the reply bytes.
#ifndef FL_STANDIN_TESTING_H_
#define FL_STANDIN_TESTING_H_

#include <flutter_linux/flutter_linux.h>

G_BEGIN_DECLS

// A messenger with an engine of its own but no view.
// Returns: a new messenger, release with g_object_unref.
FlBinaryMessenger* fl_standin_messenger_new(void);

// A registrar on `messenger`, with no view.
// Returns: a new registrar, release with g_object_unref.
FlPluginRegistrar* fl_standin_registrar_new(FlBinaryMessenger* messenger);

// Delivers `message` on `channel` as the Dart side would and iterates the
// default main context until the handler has replied.
// Returns: the reply bytes (empty for an empty reply), release with
// g_bytes_unref; NULL when no handler is installed on `channel` (the null
// reply the Dart side reads as a missing plug-in).
GBytes* fl_standin_messenger_deliver(FlBinaryMessenger* messenger,
                                     const gchar* channel,
                                     GBytes* message);

// Called with the reply bytes of a posted message (empty for an empty
// reply), or NULL when no handler is installed on the channel; the bytes
// are borrowed.
typedef void (*FlStandinReplyCallback)(GBytes* reply, gpointer user_data);

// Delivers `message` on `channel` as the Dart side would, without waiting:
// `callback` runs once the handler has replied, perhaps before this returns,
// perhaps from a later iteration of the default main context.
void fl_standin_messenger_post(FlBinaryMessenger* messenger,
                               const gchar* channel,
                               GBytes* message,
                               FlStandinReplyCallback callback,
                               gpointer user_data);

// From now on every fl_binary_messenger_send_response fails with
// `message` as the error's message; NULL makes sending work again.
void fl_standin_messenger_set_send_failure(FlBinaryMessenger* messenger,
                                           const gchar* message);

// Shuts the messenger's engine down: drops every handler, calling each
// destroy notifier exactly once. Also done when the last reference to the
// messenger is released or its view destroyed.
void fl_standin_messenger_shutdown(FlBinaryMessenger* messenger);

// Returns: the plug-in names asked of `view`'s registry so far, in order;
// release with g_strfreev.
gchar** fl_standin_view_get_registrar_names(FlView* view);

// The language tag the engine's own demonstration checks in: the first of
// `names` (as g_get_language_names gives them, most preferred first) that is
// not "C" or "POSIX", without its encoding and modifier ("de_DE.UTF-8@euro"
// gives "de_DE"); "en_US" when there is none.
// Returns: a new string, release with g_free.
gchar* fl_standin_demo_language_tag(const gchar* const* names);

G_END_DECLS

#endif  // FL_STANDIN_TESTING_H_
