// A plug-in registrar: gives a plug-in its engine's messenger. Plug-ins hang
// their channels on it as object data; the channels' handlers outlive it.
#include "flutter_linux/fl_plugin_registrar.h"

#include "fl_plugin_registrar_private.h"

struct _FlPluginRegistrar {
  GObject parent_instance;

  // Referenced from construction until dispose; the getter hands it out without adding a
  // reference.
  FlBinaryMessenger* messenger;
  // Weak pointer: cleared when the view is finalised.
  FlView* view;
};

G_DEFINE_TYPE(FlPluginRegistrar, fl_plugin_registrar, G_TYPE_OBJECT)

static void fl_plugin_registrar_dispose(GObject* object) {
  FlPluginRegistrar* self = FL_PLUGIN_REGISTRAR(object);
  // The weak pointer must be removed while the view still exists. If the view was already
  // finalised, GLib has set this field to NULL and the step is skipped. Clearing the field also
  // makes a second dispose do nothing.
  if (self->view != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(self->view),
                                 reinterpret_cast<gpointer*>(&self->view));
    self->view = nullptr;
  }
  g_clear_object(&self->messenger);
  G_OBJECT_CLASS(fl_plugin_registrar_parent_class)->dispose(object);
}

static void fl_plugin_registrar_class_init(FlPluginRegistrarClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = fl_plugin_registrar_dispose;
}

static void fl_plugin_registrar_init(FlPluginRegistrar*) {}

FlPluginRegistrar* fl_plugin_registrar_new(FlView* view,
                                           FlBinaryMessenger* messenger) {
  FlPluginRegistrar* self = FL_PLUGIN_REGISTRAR(
      g_object_new(fl_plugin_registrar_get_type(), nullptr));
  self->messenger = FL_BINARY_MESSENGER(g_object_ref(messenger));
  if (view != nullptr) {
    // The registrar does not reference the view; when the view is finalised GLib writes NULL into
    // self->view, so later getter calls return NULL.
    self->view = view;
    g_object_add_weak_pointer(G_OBJECT(view),
                              reinterpret_cast<gpointer*>(&self->view));
  }
  return self;
}

FlBinaryMessenger* fl_plugin_registrar_get_messenger(FlPluginRegistrar* self) {
  g_return_val_if_fail(FL_IS_PLUGIN_REGISTRAR(self), nullptr);
  return self->messenger;
}

FlView* fl_plugin_registrar_get_view(FlPluginRegistrar* self) {
  g_return_val_if_fail(FL_IS_PLUGIN_REGISTRAR(self), nullptr);
  // NULL for a registrar made without a view, or once its view is gone.
  return self->view;
}
