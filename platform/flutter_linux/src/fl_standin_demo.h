// Scaffolding, not product: a small Dart side that the stand-in engine plays
// by itself when no engine driver is attached, so that a person who starts
// the executable sees the spell check at work instead of an empty view.
//
// It fills the view with an editable text area holding a sample text with a
// few misspellings and a status line. After every edit the whole text goes
// to "spellCheck" on the spell-check channel, encoded with the standard
// method codec exactly as the Dart side sends it, through the engine's
// messenger; the reply's UTF-16 ranges become red wavy underlines. The
// status line shows the language tag, the number of misspellings and how
// long the last check took. It logs nothing.
#ifndef FLUTTER_LINUX_FL_STANDIN_DEMO_H_
#define FLUTTER_LINUX_FL_STANDIN_DEMO_H_

#include <functional>

#include "fl_binary_messenger_private.h"
#include "flutter_linux/fl_value.h"
#include "flutter_linux/fl_view.h"

G_DECLARE_FINAL_TYPE(FlStandinDemo, fl_standin_demo, FL, STANDIN_DEMO, GObject)

// The channel the demo talks to, as the Dart side would.
extern const char kFlStandinDemoChannel[];

// How the demo reaches the engine.
struct FlStandinDemoHost {
  // Sends `message` (borrowed) on kFlStandinDemoChannel; `reply` runs once
  // with the reply bytes, or NULL when no handler is installed.
  std::function<void(GBytes* message, FlReplyCallback reply)> send;
  // The demo's state changed (a check was answered).
  std::function<void()> changed;
};

// Builds the text area and the status line into `view` (borrowed; it owns
// the widgets) and runs the first check soon, on a low-priority idle, so
// that it never holds up the frame being shown.
// Returns: a new demo, release with g_object_unref (stop it first).
FlStandinDemo* fl_standin_demo_new(FlView* view, FlStandinDemoHost host);

// Cancels pending work and lets go of the widgets; the host is called no
// more. Safe to call again.
void fl_standin_demo_stop(FlStandinDemo* demo);

// Returns: a map of what the demo shows, a new reference: "text", "language",
// "checks" (answered checks), "status", "no_dictionary" (bool), "reported"
// (the last reply's UTF-16 ranges, an Int64List of start and end pairs) and
// "underlined" (the ranges the text area underlines, read back from it, in
// UTF-16 units, same form).
FlValue* fl_standin_demo_describe(FlStandinDemo* demo);

#endif  // FLUTTER_LINUX_FL_STANDIN_DEMO_H_
