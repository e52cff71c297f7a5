// The view and its engine in-process, on a private X server: the first
// frame, the registry, painting, and the engine's shutdown when the view is
// destroyed.
#include <gtest/gtest.h>

#include <flutter_linux/flutter_linux.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "display_server.h"
#include "fl_standin_testing.h"

namespace {

// Starts the X server and GTK once for the whole binary.
class DisplayEnvironment : public ::testing::Environment {
 public:
  // Runs once before any test. A failed ASSERT aborts setup and so fails the whole binary.
  void SetUp() override {
    std::string error;
    server_ = harness::XServer::Start(&error);
    ASSERT_NE(server_, nullptr) << error;
    // The session every other client of the private server gets: this
    // display and backend, no OpenGL, no session bus.
    harness::Environment session = harness::Environment::Empty();
    server_->ApplyTo(&session);
    // Each entry is split at its first '=', so a value may itself contain '='. For example "A=b=c"
    // gives the name A and the value "b=c".
    for (const std::string& variable : session.ToStrings()) {
      const size_t equals = variable.find('=');
      g_setenv(variable.substr(0, equals).c_str(),
               variable.c_str() + equals + 1, TRUE);
    }
    // With WAYLAND_DISPLAY cleared, GDK uses the private X display set above rather than a Wayland
    // compositor.
    g_unsetenv("WAYLAND_DISPLAY");
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    // The engine must not look for a driver here.
    g_unsetenv("FLUTTER_STANDIN_DRIVER");
    // Fails if GTK cannot open the display.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }

  void TearDown() override {
    // GDK lets go of the server before it stops.
    if (GdkDisplay* display = gdk_display_get_default())
      gdk_display_close(display);
    // Stopping the server comes only after GDK has closed its connection above.
    server_.reset();
  }

 private:
  std::unique_ptr<harness::XServer> server_;
};

// gtest takes ownership of the environment. The constant exists only so that the registration runs
// during static initialisation.
const auto* const kDisplay =
    ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

// Dispatches without blocking until an iteration finds nothing ready.
void RunPendingEvents() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

struct Counter {
  int calls = 0;
  int destroyed = 0;
};

class FlViewTest : public ::testing::Test {
 protected:
  // Each test starts with a shown view in an unshown, unrealised window.
  FlViewTest() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_autoptr(FlDartProject) project = fl_dart_project_new();
    view_ = fl_view_new(project);
    gtk_widget_show(GTK_WIDGET(view_));
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  }
  // A test that destroys the window itself sets it to nullptr. Draining events here keeps
  // callbacks from leaking into the next test.
  ~FlViewTest() override {
    if (window_ != nullptr)
      gtk_widget_destroy(window_);
    RunPendingEvents();
  }

  GtkWidget* window_;
  FlView* view_;
};

TEST_F(FlViewTest, FirstFrameComesOnceOnTheFirstIdleAfterRealisation) {
  int frames = 0;
  // The unary + turns the captureless lambda into a function pointer, and the swapped connection
  // passes &frames as its first argument.
  g_signal_connect_swapped(view_, "first-frame",
                           G_CALLBACK(+[](int* count) { (*count)++; }),
                           &frames);
  RunPendingEvents();
  EXPECT_EQ(frames, 0) << "not before the view is realised";

  gtk_widget_realize(GTK_WIDGET(view_));
  EXPECT_EQ(frames, 0) << "not within realisation";
  RunPendingEvents();
  EXPECT_EQ(frames, 1);
  // The first frame does not show the window by itself.
  EXPECT_FALSE(gtk_widget_get_visible(window_));

  gtk_widget_show(window_);
  RunPendingEvents();
  EXPECT_EQ(frames, 1);
}

TEST_F(FlViewTest, RegistryRecordsEveryNameInOrder) {
  // "First" is requested twice, and the registry is expected to record it both times.
  for (const char* name : {"First", "Second", "First"}) {
    g_autoptr(FlPluginRegistrar) registrar =
        fl_plugin_registry_get_registrar_for_plugin(FL_PLUGIN_REGISTRY(view_),
                                                    name);
    ASSERT_NE(registrar, nullptr);
    EXPECT_EQ(fl_plugin_registrar_get_view(registrar), view_);
    EXPECT_EQ(fl_plugin_registrar_get_messenger(registrar),
              fl_view_get_messenger(view_));
  }
  g_auto(GStrv) names = fl_standin_view_get_registrar_names(view_);
  ASSERT_EQ(g_strv_length(names), 3u);
  EXPECT_STREQ(names[0], "First");
  EXPECT_STREQ(names[1], "Second");
  EXPECT_STREQ(names[2], "First");
}

TEST_F(FlViewTest, PaintsItsBackgroundColour) {
  GdkRGBA colour = {1.0, 0.0, 0.0, 1.0};
  fl_view_set_background_color(view_, &colour);
  // GTK draws only mapped widgets.
  gtk_widget_show(window_);
  // Blocks until the view is mapped, because drawing an unmapped widget paints nothing.
  while (!gtk_widget_get_mapped(GTK_WIDGET(view_)))
    g_main_context_iteration(nullptr, TRUE);
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(GTK_WIDGET(view_), cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const auto* pixel =
      reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface));
  // The top-left pixel is read as a native 32-bit word, so ARGB32 gives 0xAARRGGBB: alpha ff, red
  // ff, green 00, blue 00.
  EXPECT_EQ(pixel[0], 0xffff0000u);  // opaque red, ARGB
  cairo_surface_destroy(surface);
}

TEST_F(FlViewTest, DestroyingTheViewShutsTheEngineDownNotifyingOnce) {
  Counter counter;
  {
    // The block drops the test's references to the registrar, codec and channel, yet the handler
    // is expected to run at the delivery below while registered on the view's messenger.
    g_autoptr(FlPluginRegistrar) registrar =
        fl_plugin_registry_get_registrar_for_plugin(FL_PLUGIN_REGISTRY(view_),
                                                    "Counting");
    g_autoptr(FlStandardMethodCodec) codec = fl_standard_method_codec_new();
    g_autoptr(FlMethodChannel) channel =
        fl_method_channel_new(fl_plugin_registrar_get_messenger(registrar),
                              "test/count", FL_METHOD_CODEC(codec));
    fl_method_channel_set_method_call_handler(
        channel,
        [](FlMethodChannel*, FlMethodCall* call, gpointer data) {
          static_cast<Counter*>(data)->calls++;
          fl_method_call_respond_not_implemented(call, nullptr);
        },
        &counter,
        [](gpointer data) { static_cast<Counter*>(data)->destroyed++; });
  }
  gtk_widget_realize(GTK_WIDGET(view_));
  RunPendingEvents();

  // The extra reference keeps the messenger alive after the window is destroyed, so delivery after
  // shutdown can be tried. It is released at the end.
  FlBinaryMessenger* messenger =
      FL_BINARY_MESSENGER(g_object_ref(fl_view_get_messenger(view_)));
  g_autoptr(FlStandardMethodCodec) codec = fl_standard_method_codec_new();
  g_autoptr(GBytes) call = fl_method_codec_encode_method_call(
      FL_METHOD_CODEC(codec), "count", nullptr, nullptr);
  g_autoptr(GBytes) reply =
      fl_standin_messenger_deliver(messenger, "test/count", call);
  EXPECT_NE(reply, nullptr);
  EXPECT_EQ(counter.calls, 1);
  EXPECT_EQ(counter.destroyed, 0);

  gtk_widget_destroy(window_);
  window_ = nullptr;
  // Destroying the window destroys the view, and the destroy notify has already run once with no
  // events processed.
  EXPECT_EQ(counter.destroyed, 1);

  g_autoptr(GBytes) after =
      fl_standin_messenger_deliver(messenger, "test/count", call);
  // After shutdown a delivery gets no reply and does not reach the handler.
  EXPECT_EQ(after, nullptr);
  EXPECT_EQ(counter.calls, 1);
  EXPECT_EQ(counter.destroyed, 1);
  g_object_unref(messenger);
}

}  // namespace
