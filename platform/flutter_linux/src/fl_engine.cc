// The stand-in engine: owns the messenger, takes the project's arguments when
// the view is realised, and, with a driver attached, lets an outside process
// play the Dart side: deliver messages, draw the first frame, read the state
// of the window and close it. Without a driver it plays a small Dart side of
// its own after the first frame (fl_standin_demo.h); with one, it sends
// nothing by itself.
//
// FLUTTER_STANDIN_DEMO_STATE, understood by the stand-in alone, names a file
// to which the engine writes, after every check of its own and at shutdown,
// one standard-message-codec map: "engine_calls" (messages the engine sent
// by itself) and "demo" (fl_standin_demo_describe, or null when the demo
// does not run). It lets a test read the demo's text area back.
#include "fl_engine.h"

#include <memory>

#include "fl_binary_messenger_private.h"
#include "fl_standin_demo.h"
#include "fl_standin_driver.h"
#include "fl_view_private.h"
#include "flutter_linux/fl_standard_message_codec.h"

struct _FlEngine {
  GObject parent_instance;

  // Borrowed; valid until shutdown, which the view runs before it goes.
  FlView* view;
  FlBinaryMessenger* messenger;
  // The entry-point arguments read when the engine started.
  gchar** args;
  FlStandinDriver* driver;
  guint first_frame_source;
  // Without a driver at start, the engine plays its own small Dart side.
  gboolean plays_dart_side;
  guint demo_source;
  FlStandinDemo* demo;
  // Messages the engine sent by itself.
  int64_t own_calls;
  gchar* state_path;
  gboolean started;
  gboolean first_frame_drawn;
  gboolean shut_down;
};

G_DEFINE_TYPE(FlEngine, fl_engine, G_TYPE_OBJECT)

static FlValue* string_list(gchar** strings) {
  FlValue* list = fl_value_new_list();
  for (gchar** s = strings; s != nullptr && *s != nullptr; s++)
    fl_value_append_take(list, fl_value_new_string(*s));
  return list;
}

static FlValue* string_or_null(const gchar* text) {
  return text != nullptr ? fl_value_new_string(text) : fl_value_new_null();
}

static void write_state(FlEngine* self) {
  if (self->state_path == nullptr)
    return;
  g_autoptr(FlValue) state = fl_value_new_map();
  fl_value_set_string_take(state, "engine_calls",
                           fl_value_new_int(self->own_calls));
  fl_value_set_string_take(state, "demo",
                           self->demo != nullptr
                               ? fl_standin_demo_describe(self->demo)
                               : fl_value_new_null());
  g_autoptr(FlStandardMessageCodec) codec = fl_standard_message_codec_new();
  g_autoptr(GError) error = nullptr;
  g_autoptr(GBytes) bytes =
      fl_message_codec_encode_message(FL_MESSAGE_CODEC(codec), state, &error);
  gsize size = 0;
  const gchar* data =
      bytes != nullptr
          ? static_cast<const gchar*>(g_bytes_get_data(bytes, &size))
          : nullptr;
  if (bytes == nullptr ||
      !g_file_set_contents(self->state_path, data != nullptr ? data : "",
                           static_cast<gssize>(size), &error)) {
    g_warning("Cannot write the demo state to \"%s\": %s", self->state_path,
              error->message);
  }
}

static gboolean start_demo_cb(gpointer user_data) {
  FlEngine* self = FL_ENGINE(user_data);
  self->demo_source = 0;
  // The callbacks borrow the engine: it stops the demo before it goes.
  FlStandinDemoHost host;
  host.send = [self](GBytes* message, FlReplyCallback reply) {
    self->own_calls++;
    fl_binary_messenger_dispatch(self->messenger, kFlStandinDemoChannel,
                                 message, std::move(reply));
  };
  host.changed = [self]() { write_state(self); };
  self->demo = fl_standin_demo_new(self->view, std::move(host));
  return G_SOURCE_REMOVE;
}

static void draw_first_frame(FlEngine* self) {
  if (self->first_frame_drawn || self->shut_down)
    return;
  self->first_frame_drawn = TRUE;
  g_clear_handle_id(&self->first_frame_source, g_source_remove);

  // A handler may close the window and so shut the engine down.
  G_GNUC_UNUSED g_autoptr(FlEngine) engine = FL_ENGINE(g_object_ref(self));
  g_signal_emit_by_name(self->view, "first-frame");
  if (self->driver != nullptr) {
    g_autoptr(FlValue) frame = fl_value_new_list();
    fl_value_append_take(frame, fl_value_new_string("first-frame"));
    fl_standin_driver_send_frame(self->driver, frame);
  }
  // After the frame, at low priority: the window is mapped and painted
  // before the demo builds its widgets and checks its text.
  if (self->plays_dart_side && !self->shut_down)
    self->demo_source =
        g_idle_add_full(G_PRIORITY_LOW, start_demo_cb, self, nullptr);
}

static gboolean first_frame_idle_cb(gpointer user_data) {
  FlEngine* self = FL_ENGINE(user_data);
  self->first_frame_source = 0;
  draw_first_frame(self);
  return G_SOURCE_REMOVE;
}

static GtkWindow* get_window(FlEngine* self) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(self->view));
  if (!gtk_widget_is_toplevel(toplevel) || !GTK_IS_WINDOW(toplevel))
    return nullptr;
  return GTK_WINDOW(toplevel);
}

static FlValue* describe_window(FlEngine* self) {
  GtkWindow* window = get_window(self);
  if (window == nullptr)
    return fl_value_new_null();

  GtkWidget* titlebar = gtk_window_get_titlebar(window);
  GtkHeaderBar* header_bar =
      GTK_IS_HEADER_BAR(titlebar) ? GTK_HEADER_BAR(titlebar) : nullptr;
  gint default_width = 0;
  gint default_height = 0;
  gtk_window_get_default_size(window, &default_width, &default_height);

  FlValue* map = fl_value_new_map();
  fl_value_set_string_take(
      map, "visible",
      fl_value_new_bool(gtk_widget_get_visible(GTK_WIDGET(window))));
  fl_value_set_string_take(map, "title",
                           string_or_null(gtk_window_get_title(window)));
  fl_value_set_string_take(map, "header_bar",
                           fl_value_new_bool(header_bar != nullptr));
  fl_value_set_string_take(
      map, "header_bar_title",
      string_or_null(header_bar != nullptr
                         ? gtk_header_bar_get_title(header_bar)
                         : nullptr));
  fl_value_set_string_take(
      map, "close_button",
      fl_value_new_bool(header_bar != nullptr &&
                        gtk_header_bar_get_show_close_button(header_bar)));
  fl_value_set_string_take(map, "default_width",
                           fl_value_new_int(default_width));
  fl_value_set_string_take(map, "default_height",
                           fl_value_new_int(default_height));
  fl_value_set_string_take(
      map, "view_is_focus",
      fl_value_new_bool(gtk_widget_is_focus(GTK_WIDGET(self->view))));
  return map;
}

static FlValue* describe(FlEngine* self) {
  g_auto(GStrv) registrars = fl_view_dup_registrar_names(self->view);
  FlValue* state = fl_value_new_map();
  fl_value_set_string_take(state, "registrars", string_list(registrars));
  fl_value_set_string_take(state, "args", string_list(self->args));
  fl_value_set_string_take(state, "window", describe_window(self));
  return state;
}

static void close_window(FlEngine* self) {
  GtkWindow* window = get_window(self);
  if (window == nullptr) {
    g_warning(
        "The engine driver asked to close the window, but the view is "
        "not in one");
    return;
  }
  // As a click on the close button: "delete-event" first, which may refuse.
  gtk_window_close(window);
}

static void deliver_from_driver(FlEngine* self,
                                int64_t id,
                                const gchar* channel,
                                GBytes* payload) {
  // The reply may come after the driver has gone; it then goes nowhere.
  std::shared_ptr<FlStandinDriver> driver(
      FL_STANDIN_DRIVER(g_object_ref(self->driver)),
      [](FlStandinDriver* d) { g_object_unref(d); });
  fl_binary_messenger_dispatch(
      self->messenger, channel, payload, [driver, id](GBytes* reply) {
        fl_standin_driver_send_reply(driver.get(), id, reply);
      });
}

static void connect_driver(FlEngine* self, const gchar* socket_path) {
  // The callbacks borrow the engine: it closes the driver, which then calls
  // nothing more, before it goes.
  FlStandinDriverHost host;
  host.send = [self](int64_t id, const gchar* channel, GBytes* payload) {
    deliver_from_driver(self, id, channel, payload);
  };
  host.draw_first_frame = [self]() { draw_first_frame(self); };
  host.describe = [self]() { return describe(self); };
  host.close_window = [self]() { close_window(self); };
  host.lost = [self]() { g_clear_object(&self->driver); };

  g_autoptr(GError) error = nullptr;
  self->driver =
      fl_standin_driver_connect(socket_path, std::move(host), &error);
  if (self->driver == nullptr) {
    g_warning(
        "Cannot connect to the engine driver at \"%s\": %s; running "
        "without a driver",
        socket_path, error->message);
    return;
  }

  g_autoptr(FlValue) hello = fl_value_new_list();
  fl_value_append_take(hello, fl_value_new_string("hello"));
  fl_value_append_take(hello, string_list(self->args));
  fl_standin_driver_send_frame(self->driver, hello);
}

static void fl_engine_dispose(GObject* object) {
  FlEngine* self = FL_ENGINE(object);
  fl_engine_shutdown(self);
  g_clear_object(&self->messenger);
  G_OBJECT_CLASS(fl_engine_parent_class)->dispose(object);
}

static void fl_engine_finalize(GObject* object) {
  g_strfreev(FL_ENGINE(object)->args);
  g_free(FL_ENGINE(object)->state_path);
  G_OBJECT_CLASS(fl_engine_parent_class)->finalize(object);
}

static void fl_engine_class_init(FlEngineClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = fl_engine_dispose;
  G_OBJECT_CLASS(klass)->finalize = fl_engine_finalize;
}

static void fl_engine_init(FlEngine* self) {
  self->messenger = fl_binary_messenger_new();
}

FlEngine* fl_engine_new(FlView* view) {
  FlEngine* self = FL_ENGINE(g_object_new(fl_engine_get_type(), nullptr));
  self->view = view;
  return self;
}

FlBinaryMessenger* fl_engine_get_messenger(FlEngine* self) {
  g_return_val_if_fail(FL_IS_ENGINE(self), nullptr);
  return self->messenger;
}

void fl_engine_start(FlEngine* self, FlDartProject* project) {
  g_return_if_fail(FL_IS_ENGINE(self));
  if (self->started || self->shut_down)
    return;
  self->started = TRUE;

  gchar** args = fl_dart_project_get_dart_entrypoint_arguments(project);
  self->args = args != nullptr ? g_strdupv(args) : g_new0(gchar*, 1);

  const gchar* socket_path = g_getenv("FLUTTER_STANDIN_DRIVER");
  if (socket_path != nullptr && socket_path[0] != '\0')
    connect_driver(self, socket_path);
  self->plays_dart_side = self->driver == nullptr;
  const gchar* state_path = g_getenv("FLUTTER_STANDIN_DEMO_STATE");
  if (state_path != nullptr && state_path[0] != '\0')
    self->state_path = g_strdup(state_path);
  // With a driver the first frame waits for its word, so that a test can
  // look at the window before it.
  if (self->driver == nullptr)
    self->first_frame_source = g_idle_add(first_frame_idle_cb, self);
}

void fl_engine_shutdown(FlEngine* self) {
  g_return_if_fail(FL_IS_ENGINE(self));
  if (self->shut_down)
    return;
  self->shut_down = TRUE;
  g_clear_handle_id(&self->first_frame_source, g_source_remove);
  g_clear_handle_id(&self->demo_source, g_source_remove);
  if (self->started)
    write_state(self);
  if (self->demo != nullptr) {
    fl_standin_demo_stop(self->demo);
    g_clear_object(&self->demo);
  }
  if (self->driver != nullptr) {
    fl_standin_driver_close(self->driver);
    g_clear_object(&self->driver);
  }
  if (self->messenger != nullptr)
    fl_binary_messenger_shutdown(self->messenger);
}
