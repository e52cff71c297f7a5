// The engine's connection to an outside driver that plays the Dart side
// (FLUTTER_STANDIN_DRIVER). It frames values over a Unix stream socket and
// turns each frame the driver sends into one call on its host, the engine.
//
// Frames: a 4-byte little-endian length, then one standard-message-codec
// value, always a list whose first element is the frame's name. All reading
// and writing happens asynchronously on the GTK main loop.
#ifndef FLUTTER_LINUX_FL_STANDIN_DRIVER_H_
#define FLUTTER_LINUX_FL_STANDIN_DRIVER_H_

#include <gio/gio.h>

#include <cstdint>
#include <functional>

#include "flutter_linux/fl_value.h"

G_DECLARE_FINAL_TYPE(FlStandinDriver,
                     fl_standin_driver,
                     FL,
                     STANDIN_DRIVER,
                     GObject)

// What the driver asks of the engine. Each callback runs on the main loop;
// none runs after fl_standin_driver_close.
struct FlStandinDriverHost {
  // ["send", id, channel, payload]: deliver `payload` on `channel`; the engine
  // answers later with fl_standin_driver_send_reply.
  std::function<void(int64_t id, const gchar* channel, GBytes* payload)> send;
  // ["draw-first-frame"].
  std::function<void()> draw_first_frame;
  // ["describe", id]: returns the state map as a new reference.
  std::function<FlValue*()> describe;
  // ["close-window"].
  std::function<void()> close_window;
  // The connection broke or the driver closed it; the driver is closed and
  // the host should drop it.
  std::function<void()> lost;
};

// Connects to the driver listening at `socket_path`.
// Returns: a new driver, release with g_object_unref (close it first); NULL
// with `error` set when nothing accepts the connection.
FlStandinDriver* fl_standin_driver_connect(const gchar* socket_path,
                                           FlStandinDriverHost host,
                                           GError** error);

// Queues one frame (a list value, borrowed) for writing.
// Returns: false, with a warning logged, when it cannot be encoded or is
// longer than a frame may be; also false once the driver is closed.
bool fl_standin_driver_send_frame(FlStandinDriver* driver, FlValue* frame);

// Answers a "send": `reply` (borrowed) is the reply bytes, or NULL when no
// handler is installed on the channel. A reply too long for a frame is
// answered with ["reply-too-long", id, size], so that the driver is not left
// waiting for it.
void fl_standin_driver_send_reply(FlStandinDriver* driver,
                                  int64_t id,
                                  GBytes* reply);

// Stops reading and writing and closes the socket. Safe to call again.
void fl_standin_driver_close(FlStandinDriver* driver);

#endif  // FLUTTER_LINUX_FL_STANDIN_DRIVER_H_
