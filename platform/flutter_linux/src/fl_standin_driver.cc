// Engine side of the driver connection. Reads and writes are asynchronous
// GIO operations on the main loop; each pending operation holds a reference
// to the driver, so a driver closed meanwhile stays valid until they finish.
//
// Outside input never ends the application: a frame that does not decode,
// is not a named list or has an unknown name is skipped with a warning; a
// broken connection or an oversized frame closes the driver and the host is
// told to drop it.
#include "fl_standin_driver.h"

#include <gio/gunixsocketaddress.h>

#include <deque>
#include <memory>
#include <new>
#include <utility>

#include "fl_standin_frame_reader.h"
#include "flutter_linux/fl_message_codec.h"
#include "flutter_linux/fl_standard_message_codec.h"

namespace {

// Carries engine-driver frames both ways over a Unix socket. Each frame is a length header, lowest
// byte first, followed by a value encoded with the standard message codec. Incoming bytes go from
// read_cb into the frame reader; process_input pulls out whole frames, and handle_frame dispatches
// each by name to a host callback. Outgoing frames are encoded by fl_standin_driver_send_frame,
// queued in the outbox and written one at a time by start_write, with write_cb starting the next.
// fl_standin_driver_close marks the driver closed, drops the host and the queue, cancels the
// operations and shuts the socket down; each completion then sees `closed` and stops.
constexpr gsize kReadChunkSize = 64 * 1024;

// The deleter that lets a unique_ptr own one GBytes reference.
struct BytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using BytesPtr = std::unique_ptr<GBytes, BytesUnref>;

// The C++ members, built with placement new in init and destroyed in finalize, because GObject
// does not run C++ constructors.
struct DriverState {
  FlStandinDriverHost host;
  // Received bytes not yet consumed as whole frames.
  FlStandinFrameReader reader;
  // Encoded frames waiting to be written, oldest first.
  std::deque<BytesPtr> outbox;
  // True while a write is in flight. It keeps writes strictly one at a time, so frames are not
  // interleaved on the socket.
  bool writing = false;
  // Set once by close and never cleared. Every completion and handler checks it before doing more
  // work.
  bool closed = false;
};

}  // namespace

struct _FlStandinDriver {
  GObject parent_instance;

  // Owned after a successful connect. It is released in dispose, after close has shut it down.
  GSocketConnection* connection;
  // One cancellable is shared by every read and write, so close stops them all with a single
  // cancel.
  GCancellable* cancellable;
  // A standard message codec, used both to decode incoming frames and to encode outgoing ones.
  FlMessageCodec* codec;
  // The frame being written; kept until its write completes.
  GBytes* in_flight;

  // Constructed in init, destroyed in finalize.
  DriverState state;
};

G_DEFINE_TYPE(FlStandinDriver, fl_standin_driver, G_TYPE_OBJECT)

static void start_read(FlStandinDriver* self);
static void start_write(FlStandinDriver* self);

// Closes the driver and tells the host, which then drops it.
static void lose(FlStandinDriver* self) {
  // The callback is copied first, because close resets the host and would destroy it otherwise.
  std::function<void()> lost = self->state.host.lost;
  fl_standin_driver_close(self);
  if (lost)
    lost();
}

// Returns a new list whose first element is `name`, ready for the caller to append fields to.
static FlValue* new_frame(const gchar* name) {
  FlValue* frame = fl_value_new_list();
  fl_value_append_take(frame, fl_value_new_string(name));
  return frame;
}

static bool is_int(FlValue* value) {
  return fl_value_get_type(value) == FL_VALUE_TYPE_INT;
}

// Expects ["send", id, channel, payload] and passes the payload to host.send. Malformed frames are
// logged and skipped, and the connection stays open.
static void handle_send(FlStandinDriver* self, FlValue* frame) {
  if (fl_value_get_length(frame) != 4 ||
      !is_int(fl_value_get_list_value(frame, 1)) ||
      fl_value_get_type(fl_value_get_list_value(frame, 2)) !=
          FL_VALUE_TYPE_STRING ||
      fl_value_get_type(fl_value_get_list_value(frame, 3)) !=
          FL_VALUE_TYPE_UINT8_LIST) {
    g_warning(
        "Engine driver sent a malformed \"send\" frame; expected "
        "[\"send\", id, channel, payload]");
    return;
  }
  // Each field's type was checked above, so these reads are valid.
  int64_t id = fl_value_get_int(fl_value_get_list_value(frame, 1));
  FlValue* payload = fl_value_get_list_value(frame, 3);
  // The channel name is taken as it comes; like the rest of the stand-in,
  // the engine does not vet the driver's UTF-8.
  g_autofree gchar* channel =
      g_strndup(fl_value_get_string(fl_value_get_list_value(frame, 2)),
                fl_value_get_length(fl_value_get_list_value(frame, 2)));
  // The payload is copied into its own GBytes, so the host does not depend on the frame, which is
  // freed when handle_frame returns.
  g_autoptr(GBytes) bytes = g_bytes_new(fl_value_get_uint8_list(payload),
                                        fl_value_get_length(payload));
  // A local copy keeps the callback alive even if the callback itself closes the driver, which
  // resets the host.
  auto send = self->state.host.send;
  if (send)
    send(id, channel, bytes);
}

static void handle_describe(FlStandinDriver* self, FlValue* frame) {
  if (fl_value_get_length(frame) != 2 ||
      !is_int(fl_value_get_list_value(frame, 1))) {
    g_warning(
        "Engine driver sent a malformed \"describe\" frame; expected "
        "[\"describe\", id]");
    return;
  }
  auto describe = self->state.host.describe;
  if (!describe)
    return;
  // If `describe` returns NULL, the answer carries a null value instead.
  g_autoptr(FlValue) state = describe();
  g_autoptr(FlValue) answer = new_frame("state");
  // fl_value_append adds its own reference, so the id stays owned by `frame` as well.
  fl_value_append(answer, fl_value_get_list_value(frame, 1));
  fl_value_append_take(
      answer, state != nullptr ? fl_value_ref(state) : fl_value_new_null());
  fl_standin_driver_send_frame(self, answer);
}

// Decodes one frame body and dispatches it by the string in its first element. Nothing here closes
// the connection; bad frames only cause warnings.
static void handle_frame(FlStandinDriver* self, GBytes* body) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(FlValue) frame =
      fl_message_codec_decode_message(self->codec, body, &error);
  if (frame == nullptr) {
    g_warning("Engine driver sent a frame that does not decode: %s",
              error->message);
    return;
  }
  // Frames must be a non-empty list with a string first, so that the dispatch below can read the
  // name.
  if (fl_value_get_type(frame) != FL_VALUE_TYPE_LIST ||
      fl_value_get_length(frame) == 0 ||
      fl_value_get_type(fl_value_get_list_value(frame, 0)) !=
          FL_VALUE_TYPE_STRING) {
    g_warning(
        "Engine driver sent a frame that is not a list starting with its "
        "name (value type %d)",
        fl_value_get_type(frame));
    return;
  }

  const gchar* name = fl_value_get_string(fl_value_get_list_value(frame, 0));
  if (g_strcmp0(name, "send") == 0) {
    handle_send(self, frame);
  } else if (g_strcmp0(name, "describe") == 0) {
    handle_describe(self, frame);
  } else if (g_strcmp0(name, "draw-first-frame") == 0) {
    auto draw_first_frame = self->state.host.draw_first_frame;
    if (draw_first_frame)
      draw_first_frame();
  } else if (g_strcmp0(name, "close-window") == 0) {
    auto close_window = self->state.host.close_window;
    if (close_window)
      close_window();
  } else {
    // The name is escaped so control bytes and quotes in it print readably in the log.
    g_autofree gchar* printable = g_strescape(name, nullptr);
    g_warning("Engine driver sent an unknown frame \"%s\"", printable);
  }
}

// Handles every whole frame received so far.
static void process_input(FlStandinDriver* self) {
  // Checking `closed` on every pass stops the loop as soon as a handler or host callback closes
  // the driver.
  while (!self->state.closed) {
    g_autoptr(GBytes) body = nullptr;
    guint32 announced = 0;
    switch (self->state.reader.Next(&body, &announced)) {
      case FlStandinFrameReader::Status::kFrame:
        handle_frame(self, body);
        break;
      case FlStandinFrameReader::Status::kNeedMore:
        return;
      case FlStandinFrameReader::Status::kOversized:
        g_warning(
            "Engine driver announced a frame of %u bytes, more than the %u "
            "allowed; dropping the connection",
            announced, kFlStandinMaxFrameSize);
        // An oversized announcement ends the connection: the frame boundaries that follow can no
        // longer be trusted.
        lose(self);
        return;
    }
  }
}

// Completes one read. It feeds the bytes to the reader, handles every whole frame and starts the
// next read, unless the driver was closed or the stream failed or ended.
static void read_cb(GObject* source, GAsyncResult* result, gpointer user_data) {
  // Takes over the reference that start_read passed, so the driver stays alive through this
  // callback and is released when it returns.
  g_autoptr(FlStandinDriver) self = FL_STANDIN_DRIVER(user_data);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GBytes) bytes =
      g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  // After close, the cancelled read lands here; returning at once avoids a second close and a
  // misleading warning.
  if (self->state.closed)
    return;
  if (bytes == nullptr) {
    g_warning("Lost the connection to the engine driver: %s", error->message);
    lose(self);
    return;
  }
  gsize size = 0;
  const guint8* data =
      static_cast<const guint8*>(g_bytes_get_data(bytes, &size));
  // A zero-length read means the peer has closed its end.
  if (size == 0) {
    g_message("The engine driver closed the connection");
    lose(self);
    return;
  }
  self->state.reader.Append(data, size);
  process_input(self);
  // A handler may have closed the driver, and in that case no further read is started.
  if (!self->state.closed)
    start_read(self);
}

static void start_read(FlStandinDriver* self) {
  GInputStream* input =
      g_io_stream_get_input_stream(G_IO_STREAM(self->connection));
  // Each read asks for at most kReadChunkSize bytes. The frame reader joins or splits chunks into
  // frames, so chunk sizes do not need to match frame sizes.
  g_input_stream_read_bytes_async(input, kReadChunkSize, G_PRIORITY_DEFAULT,
                                  self->cancellable, read_cb,
                                  g_object_ref(self));
}

// Completes one write, releases its bytes and starts the next queued frame. A failure loses the
// driver, unless it was already closed.
static void write_cb(GObject* source,
                     GAsyncResult* result,
                     gpointer user_data) {
  g_autoptr(FlStandinDriver) self = FL_STANDIN_DRIVER(user_data);
  g_autoptr(GError) error = nullptr;
  gboolean written = g_output_stream_write_all_finish(G_OUTPUT_STREAM(source),
                                                      result, nullptr, &error);
  // The bytes can go only now, because the write used their memory directly until it completed.
  g_clear_pointer(&self->in_flight, g_bytes_unref);
  self->state.writing = false;
  // After close the outbox is empty, and the cancelled write only needs its cleanup.
  if (self->state.closed)
    return;
  if (!written) {
    g_warning("Lost the connection to the engine driver: %s", error->message);
    lose(self);
    return;
  }
  start_write(self);
}

// It returns at once while a write is in flight; write_cb calls it again once that write
// completes.
static void start_write(FlStandinDriver* self) {
  if (self->state.writing || self->state.outbox.empty())
    return;
  // release moves the reference out of the unique_ptr into `in_flight`, which keeps the data valid
  // for the asynchronous write.
  self->in_flight = self->state.outbox.front().release();
  self->state.outbox.pop_front();
  self->state.writing = true;
  gsize size = 0;
  const void* data = g_bytes_get_data(self->in_flight, &size);
  GOutputStream* output =
      g_io_stream_get_output_stream(G_IO_STREAM(self->connection));
  g_output_stream_write_all_async(output, data, size, G_PRIORITY_DEFAULT,
                                  self->cancellable, write_cb,
                                  g_object_ref(self));
}

// close comes first, so the operations are cancelled and the socket shut down before the
// connection is released.
static void fl_standin_driver_dispose(GObject* object) {
  FlStandinDriver* self = FL_STANDIN_DRIVER(object);
  fl_standin_driver_close(self);
  g_clear_object(&self->connection);
  g_clear_object(&self->cancellable);
  g_clear_object(&self->codec);
  G_OBJECT_CLASS(fl_standin_driver_parent_class)->dispose(object);
}

// `in_flight` can still hold a frame here, so it is released before the state is destroyed.
static void fl_standin_driver_finalize(GObject* object) {
  FlStandinDriver* self = FL_STANDIN_DRIVER(object);
  g_clear_pointer(&self->in_flight, g_bytes_unref);
  self->state.~DriverState();
  G_OBJECT_CLASS(fl_standin_driver_parent_class)->finalize(object);
}

static void fl_standin_driver_class_init(FlStandinDriverClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = fl_standin_driver_dispose;
  G_OBJECT_CLASS(klass)->finalize = fl_standin_driver_finalize;
}

// Runs before any other code touches the driver, so the state, the cancellable and the codec exist
// for its whole life.
static void fl_standin_driver_init(FlStandinDriver* self) {
  new (&self->state) DriverState();
  self->cancellable = g_cancellable_new();
  self->codec = FL_MESSAGE_CODEC(fl_standard_message_codec_new());
}

// Connects synchronously. It returns NULL with `error` set by GIO when the connection fails, and
// otherwise a driver that is already reading.
FlStandinDriver* fl_standin_driver_connect(const gchar* socket_path,
                                           FlStandinDriverHost host,
                                           GError** error) {
  g_autoptr(GSocketClient) client = g_socket_client_new();
  // A local socket needs no proxy, and looking one up may reach for D-Bus.
  g_socket_client_set_enable_proxy(client, FALSE);
  g_autoptr(GSocketAddress) address = g_unix_socket_address_new(socket_path);
  // Connecting to a local socket does not wait on the peer (the listener's
  // backlog accepts it), so doing it synchronously keeps "hello" first.
  g_autoptr(GSocketConnection) connection = g_socket_client_connect(
      client, G_SOCKET_CONNECTABLE(address), nullptr, error);
  if (connection == nullptr)
    return nullptr;

  FlStandinDriver* self =
      FL_STANDIN_DRIVER(g_object_new(fl_standin_driver_get_type(), nullptr));
  // Ownership moves from the autoptr to the driver, so the connection is not unreferenced when
  // this function returns.
  self->connection =
      static_cast<GSocketConnection*>(g_steal_pointer(&connection));
  self->state.host = std::move(host);
  // Reading starts only after the host is set, so a frame never reaches an empty host while the
  // connection is being set up.
  start_read(self);
  return self;
}

// Queues one frame. It returns false, and sends nothing, when the driver is closed, the value does
// not encode or the body exceeds kFlStandinMaxFrameSize.
bool fl_standin_driver_send_frame(FlStandinDriver* self, FlValue* frame) {
  g_return_val_if_fail(FL_IS_STANDIN_DRIVER(self), false);
  if (self->state.closed)
    return false;
  g_autoptr(GError) error = nullptr;
  g_autoptr(GBytes) body =
      fl_message_codec_encode_message(self->codec, frame, &error);
  if (body == nullptr) {
    g_warning("Cannot encode a frame for the engine driver: %s",
              error->message);
    return false;
  }
  gsize size = 0;
  const guint8* data =
      static_cast<const guint8*>(g_bytes_get_data(body, &size));
  // The check keeps the size small enough for the header's bytes and for the guint cast below.
  if (size > kFlStandinMaxFrameSize) {
    g_warning("Frame of %" G_GSIZE_FORMAT
              " bytes is too long for the engine driver; not sent",
              size);
    return false;
  }
  // The length is stored lowest byte first: a 300-byte body, 0x12C, gives 0x2C, 0x01, 0x00, 0x00.
  const guint8 header[kFlStandinFrameHeaderSize] = {
      static_cast<guint8>(size), static_cast<guint8>(size >> 8),
      static_cast<guint8>(size >> 16), static_cast<guint8>(size >> 24)};
  GByteArray* buffer = g_byte_array_sized_new(
      static_cast<guint>(kFlStandinFrameHeaderSize + size));
  g_byte_array_append(buffer, header, kFlStandinFrameHeaderSize);
  g_byte_array_append(buffer, data, size);
  // The frame waits in the outbox; start_write sends it now if nothing else is being written.
  self->state.outbox.emplace_back(g_byte_array_free_to_bytes(buffer));
  start_write(self);
  return true;
}

// Sends ["reply", id, bytes], or null when there is no reply. If that frame is refused while the
// driver is still open, ["reply-too-long", id, size] is sent instead, with a size of 0 for a null
// reply.
void fl_standin_driver_send_reply(FlStandinDriver* self,
                                  int64_t id,
                                  GBytes* reply) {
  g_return_if_fail(FL_IS_STANDIN_DRIVER(self));
  g_autoptr(FlValue) frame = new_frame("reply");
  fl_value_append_take(frame, fl_value_new_int(id));
  gsize size = 0;
  if (reply != nullptr) {
    const guint8* data =
        static_cast<const guint8*>(g_bytes_get_data(reply, &size));
    fl_value_append_take(frame, fl_value_new_uint8_list(data, size));
  } else {
    fl_value_append_take(frame, fl_value_new_null());
  }
  // A closed driver sends nothing more, so the refusal is attempted only when sending failed for
  // another reason.
  if (fl_standin_driver_send_frame(self, frame) || self->state.closed)
    return;
  g_autoptr(FlValue) refusal = new_frame("reply-too-long");
  fl_value_append_take(refusal, fl_value_new_int(id));
  fl_value_append_take(refusal, fl_value_new_int(static_cast<int64_t>(size)));
  fl_standin_driver_send_frame(self, refusal);
}

// Idempotent. Operations already started still complete later through their callbacks, which see
// `closed` and only release what they hold.
void fl_standin_driver_close(FlStandinDriver* self) {
  g_return_if_fail(FL_IS_STANDIN_DRIVER(self));
  if (self->state.closed)
    return;
  self->state.closed = true;
  // Dropping the host releases its callbacks, so none of them is called after close.
  self->state.host = FlStandinDriverHost();
  // Frames still queued are discarded, and only the one already in flight stays until its callback
  // runs.
  self->state.outbox.clear();
  g_cancellable_cancel(self->cancellable);
  if (self->connection != nullptr) {
    // Shut down rather than closed: the peer sees the end at once, while the
    // descriptor stays valid for the cancelled operations still polling it.
    // It is closed with the connection when the last of them lets go.
    g_socket_shutdown(g_socket_connection_get_socket(self->connection), TRUE,
                      TRUE, nullptr);
  }
}
