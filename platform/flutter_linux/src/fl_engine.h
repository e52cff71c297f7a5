// The stand-in engine behind a view. It has no Dart code to run: "running"
// the project means taking its entry-point arguments, connecting to the
// engine driver when FLUTTER_STANDIN_DRIVER names one, and drawing the first
// frame (on the first idle, or when the driver asks for it).
#ifndef FLUTTER_LINUX_FL_ENGINE_H_
#define FLUTTER_LINUX_FL_ENGINE_H_

#include "flutter_linux/fl_binary_messenger.h"
#include "flutter_linux/fl_dart_project.h"
#include "flutter_linux/fl_view.h"

G_DECLARE_FINAL_TYPE(FlEngine, fl_engine, FL, ENGINE, GObject)

// `view` is borrowed: the view shuts its engine down before it goes.
// Returns: a new engine, not yet running, release with g_object_unref.
FlEngine* fl_engine_new(FlView* view);

// Returns: the engine's messenger, borrowed; NULL after disposal.
FlBinaryMessenger* fl_engine_get_messenger(FlEngine* engine);

// Runs `project` (borrowed): reads its arguments as they are now. Only the
// first call does anything.
void fl_engine_start(FlEngine* engine, FlDartProject* project);

// Stops the engine: drops the driver and every channel handler, calling each
// destroy notifier once. Safe to call again.
void fl_engine_shutdown(FlEngine* engine);

#endif  // FLUTTER_LINUX_FL_ENGINE_H_
