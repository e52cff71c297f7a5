// The view: a box that paints its background colour where the engine's
// output would be (under whatever the engine places in it), owns the
// stand-in engine and is its plug-in registry. Realising it starts the
// engine; destroying it shuts the engine down, which drops every channel
// handler.
#include "flutter_linux/fl_view.h"

#include "fl_engine.h"
#include "fl_plugin_registrar_private.h"
#include "fl_view_private.h"

// The engine is created in fl_view_init, before fl_view_new has set `project`, so the project
// reaches the engine only when the view is realised.
struct _FlView {
  GtkBox parent_instance;

  FlDartProject* project;
  FlEngine* engine;
  GdkRGBA background_color;
  // Plug-in names asked for, in order (gchar*, owned).
  GPtrArray* registrar_names;
};

// kLastSignal counts the signals and sizes fl_view_signals.
enum { kSignalFirstFrame, kLastSignal };

static guint fl_view_signals[kLastSignal];

static void fl_view_plugin_registry_iface_init(
    FlPluginRegistryInterface* iface);

G_DEFINE_TYPE_WITH_CODE(
    FlView,
    fl_view,
    GTK_TYPE_BOX,
    G_IMPLEMENT_INTERFACE(fl_plugin_registry_get_type(),
                          fl_view_plugin_registry_iface_init))

static FlPluginRegistrar* fl_view_get_registrar_for_plugin(
    FlPluginRegistry* registry,
    const gchar* name) {
  // The name is recorded before the messenger check, so it is listed even when no registrar is
  // returned.
  FlView* self = FL_VIEW(registry);
  g_ptr_array_add(self->registrar_names, g_strdup(name));
  FlBinaryMessenger* messenger =
      self->engine != nullptr ? fl_engine_get_messenger(self->engine) : nullptr;
  g_return_val_if_fail(messenger != nullptr, nullptr);
  return fl_plugin_registrar_new(self, messenger);
}

static void fl_view_plugin_registry_iface_init(
    FlPluginRegistryInterface* iface) {
  iface->get_registrar_for_plugin = fl_view_get_registrar_for_plugin;
}

// The parent realises first; only then is the engine started with the project.
static void fl_view_realize(GtkWidget* widget) {
  GTK_WIDGET_CLASS(fl_view_parent_class)->realize(widget);
  FlView* self = FL_VIEW(widget);
  if (self->engine != nullptr)
    fl_engine_start(self->engine, self->project);
}

// The whole clip area is filled with the background colour first, so children drawn by the
// parent's handler appear on top of it.
static gboolean fl_view_draw(GtkWidget* widget, cairo_t* cr) {
  FlView* self = FL_VIEW(widget);
  gdk_cairo_set_source_rgba(cr, &self->background_color);
  cairo_paint(cr);
  GtkWidgetClass* parent = GTK_WIDGET_CLASS(fl_view_parent_class);
  return parent->draw != nullptr ? parent->draw(widget, cr) : FALSE;
}

// Destroy shuts the engine down but keeps the object, so fl_view_get_messenger still returns a
// messenger until dispose.
static void fl_view_destroy(GtkWidget* widget) {
  FlView* self = FL_VIEW(widget);
  if (self->engine != nullptr)
    fl_engine_shutdown(self->engine);
  GTK_WIDGET_CLASS(fl_view_parent_class)->destroy(widget);
}

// g_clear_object and g_clear_pointer leave the fields NULL, so a second dispose releases nothing
// again.
static void fl_view_dispose(GObject* object) {
  FlView* self = FL_VIEW(object);
  if (self->engine != nullptr) {
    fl_engine_shutdown(self->engine);
    g_clear_object(&self->engine);
  }
  g_clear_object(&self->project);
  g_clear_pointer(&self->registrar_names, g_ptr_array_unref);
  G_OBJECT_CLASS(fl_view_parent_class)->dispose(object);
}

static void fl_view_class_init(FlViewClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = fl_view_dispose;
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->realize = fl_view_realize;
  widget_class->draw = fl_view_draw;
  widget_class->destroy = fl_view_destroy;

  // The signal carries no arguments and has no class handler, since its class offset is 0.
  fl_view_signals[kSignalFirstFrame] =
      g_signal_new("first-frame", fl_view_get_type(), G_SIGNAL_RUN_LAST, 0,
                   nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
}

// The registrar name list is created here, so it exists before any registry call.
static void fl_view_init(FlView* self) {
  gtk_widget_set_can_focus(GTK_WIDGET(self), TRUE);
  self->background_color = {0.0, 0.0, 0.0, 1.0};
  self->registrar_names = g_ptr_array_new_with_free_func(g_free);
  self->engine = fl_engine_new(self);
}

FlView* fl_view_new(FlDartProject* project) {
  g_return_val_if_fail(FL_IS_DART_PROJECT(project), nullptr);
  FlView* self = FL_VIEW(g_object_new(fl_view_get_type(), nullptr));
  // The view takes its own reference; the caller keeps theirs.
  self->project = FL_DART_PROJECT(g_object_ref(project));
  return self;
}

void fl_view_set_background_color(FlView* self, const GdkRGBA* color) {
  g_return_if_fail(FL_IS_VIEW(self));
  g_return_if_fail(color != nullptr);
  // The colour is copied, and a redraw is queued so the new colour is painted.
  self->background_color = *color;
  gtk_widget_queue_draw(GTK_WIDGET(self));
}

FlBinaryMessenger* fl_view_get_messenger(FlView* self) {
  g_return_val_if_fail(FL_IS_VIEW(self), nullptr);
  return self->engine != nullptr ? fl_engine_get_messenger(self->engine)
                                 : nullptr;
}

// The result is NULL-terminated and is an empty vector, not NULL, when no names were asked for or
// dispose has already freed the list.
gchar** fl_view_dup_registrar_names(FlView* self) {
  g_autoptr(GStrvBuilder) builder = g_strv_builder_new();
  if (self->registrar_names != nullptr) {
    for (guint i = 0; i < self->registrar_names->len; i++) {
      g_strv_builder_add(builder, static_cast<const gchar*>(g_ptr_array_index(
                                      self->registrar_names, i)));
    }
  }
  return g_strv_builder_end(builder);
}
