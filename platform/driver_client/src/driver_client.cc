// Driver side of the stand-in engine's driver protocol, over plain POSIX
// sockets. Everything blocks with a deadline (poll), so a test that drives an
// executable never hangs on a peer that stopped talking.
//
// Frames: a 4-byte little-endian length, then one standard-message-codec
// value, which is always a list starting with the frame's name.
#include "driver_client/driver_client.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace driver_client {

namespace {

// Same limit as the engine's: a longer frame is refused.
constexpr uint32_t kMaxFrameSize = 64u * 1024u * 1024u;

// Reads the monotonic clock in milliseconds, so deadlines are not moved by changes to the wall
// clock. For example, tv_sec 5 and tv_nsec 250000000 give 5250.
int64_t NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Pairs `what` with the text for the current errno, so it must run right after the failing call,
// before anything else can change errno.
std::string Errno(const char* what) {
  return std::string(what) + ": " + g_strerror(errno);
}

// Waits until `fd` is ready for `events` or the deadline passes.
// Returns: true when ready; false with `error` set otherwise.
bool WaitFor(int fd, short events, int64_t deadline_ms, std::string* error) {
  // Recomputes the time left on each pass, so a poll interrupted by a signal (EINTR) retries with
  // what remains and not with the full timeout.
  for (;;) {
    int64_t left = deadline_ms - NowMs();
    // Clamped at 0 because a negative timeout makes poll wait forever; a passed deadline instead
    // polls once without waiting.
    if (left < 0)
      left = 0;
    struct pollfd pfd = {fd, events, 0};
    int n = poll(&pfd, 1, static_cast<int>(left));
    // Readiness also covers hang-up and error, which poll reports even when not asked for; the
    // following recv or accept then surfaces them.
    if (n > 0)
      return true;
    if (n == 0) {
      *error = "timed out";
      return false;
    }
    if (errno != EINTR) {
      *error = Errno("poll");
      return false;
    }
  }
}

// Starts a frame list holding only its name; callers append the remaining elements and own the
// returned reference.
FlValue* NewFrame(const char* name) {
  FlValue* frame = fl_value_new_list();
  fl_value_append_take(frame, fl_value_new_string(name));
  return frame;
}

// Checks the type and length before reading element 0, so a non-list or empty frame simply does
// not match instead of being misread.
bool FrameIsNamed(FlValue* frame, const char* name) {
  if (fl_value_get_type(frame) != FL_VALUE_TYPE_LIST ||
      fl_value_get_length(frame) == 0)
    return false;
  FlValue* first = fl_value_get_list_value(frame, 0);
  return fl_value_get_type(first) == FL_VALUE_TYPE_STRING &&
         g_strcmp0(fl_value_get_string(first), name) == 0;
}

// True for a [name, id, ...] frame whose id is `id`.
bool FrameHasId(FlValue* frame, int64_t id) {
  // Expects a list, which callers have already confirmed through FrameIsNamed; a frame without an
  // id element never matches.
  if (fl_value_get_length(frame) < 2)
    return false;
  FlValue* value = fl_value_get_list_value(frame, 1);
  return fl_value_get_type(value) == FL_VALUE_TYPE_INT &&
         fl_value_get_int(value) == id;
}

}  // namespace

Server::Server(int fd, std::string dir, std::string path)
    : fd_(fd), dir_(std::move(dir)), path_(std::move(path)) {}

std::unique_ptr<Server> Server::Listen(std::string* error) {
  // mkdtemp replaces the XXXXXX suffix with a unique one and creates the directory for this user
  // only; the socket file goes inside it.
  g_autofree gchar* dir =
      g_build_filename(g_get_tmp_dir(), "standin-driver-XXXXXX", nullptr);
  if (mkdtemp(dir) == nullptr) {
    *error = Errno("mkdtemp");
    return nullptr;
  }
  g_autofree gchar* path = g_build_filename(dir, "engine.sock", nullptr);

  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // sun_path has a fixed size, and `>=` keeps room for the NUL. The address was zeroed, so the
  // strcpy below leaves the path terminated.
  if (strlen(path) >= sizeof(address.sun_path)) {
    *error = std::string("socket path too long: ") + path;
    rmdir(dir);
    return nullptr;
  }
  strcpy(address.sun_path, path);

  // SOCK_CLOEXEC keeps the listening socket from passing into programs this process executes.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = Errno("socket");
    rmdir(dir);
    return nullptr;
  }
  // The connection queue holds 4 pending connections. Each failure path undoes only what was
  // already created: socket, file, directory.
  if (bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)) !=
          0 ||
      listen(fd, 4) != 0) {
    *error = Errno("bind/listen");
    close(fd);
    unlink(path);
    rmdir(dir);
    return nullptr;
  }
  // The strings are copied into the Server before g_autofree releases `dir` and `path` at return.
  return std::unique_ptr<Server>(new Server(fd, dir, path));
}

// The socket file is unlinked before rmdir, because rmdir removes only an empty directory.
Server::~Server() {
  close(fd_);
  unlink(path_.c_str());
  rmdir(dir_.c_str());
}

std::unique_ptr<Connection> Server::Accept(int timeout_ms, std::string* error) {
  // Readability on a listening socket means a connection is pending, so accept4 below does not
  // block.
  if (!WaitFor(fd_, POLLIN, NowMs() + timeout_ms, error)) {
    *error = "no engine connected: " + *error;
    return nullptr;
  }
  int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    *error = Errno("accept");
    return nullptr;
  }
  return std::make_unique<Connection>(fd);
}

Connection::Connection(int fd) : fd_(fd) {}

Connection::~Connection() {
  Close();
}

// Setting fd_ to -1 makes a second Close (for example from the destructor) do nothing, and later
// reads or writes fail with "connection closed".
void Connection::Close() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

bool Connection::WriteRaw(const void* data, size_t size, std::string* error) {
  if (fd_ < 0) {
    *error = "connection closed";
    return false;
  }
  const char* p = static_cast<const char*>(data);
  // send may write only part of the buffer, so the loop advances past what was written until none
  // is left, retrying on EINTR.
  while (size > 0) {
    // MSG_NOSIGNAL: a peer that went away is an error here, not SIGPIPE.
    ssize_t n = send(fd_, p, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      *error = Errno("send");
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool Connection::WriteFrame(FlValue* frame, std::string* error) {
  // Builds the frame's wire form. For example, a 300-byte body (0x12C) gets the header 2C 01 00
  // 00, least significant byte first.
  g_autoptr(FlStandardMessageCodec) codec = fl_standard_message_codec_new();
  g_autoptr(GError) codec_error = nullptr;
  g_autoptr(GBytes) body = fl_message_codec_encode_message(
      FL_MESSAGE_CODEC(codec), frame, &codec_error);
  if (body == nullptr) {
    *error = std::string("cannot encode frame: ") + codec_error->message;
    return false;
  }
  gsize size = 0;
  const void* data = g_bytes_get_data(body, &size);
  uint8_t header[4] = {
      static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
      static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
  // The body is written only when the header was written, so a failure never sends a body without
  // its length.
  return WriteRaw(header, sizeof(header), error) && WriteRaw(data, size, error);
}

FlValue* Connection::ReadFrame(int timeout_ms, std::string* error) {
  if (fd_ < 0) {
    *error = "connection closed";
    return nullptr;
  }
  const int64_t deadline = NowMs() + timeout_ms;
  // Bytes of a frame that a timed-out read left behind stay in `pending_`,
  // so a later read carries on where it stopped.
  for (;;) {
    // First tries to cut a whole frame from bytes already buffered, and only reads the socket when
    // none is complete; several frames from one recv are returned one call at a time.
    if (pending_.size() >= 4) {
      const auto* b = reinterpret_cast<const uint8_t*>(pending_.data());
      uint32_t size =
          static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
          static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
      // A length above the limit is refused and the connection is closed, since the stream offers
      // no way to find where the next frame begins.
      if (size > kMaxFrameSize) {
        *error = "frame too long";
        Close();
        return nullptr;
      }
      if (pending_.size() >= 4 + static_cast<size_t>(size)) {
        g_autoptr(GBytes) body = g_bytes_new(pending_.data() + 4, size);
        // The frame's bytes leave the buffer before decoding, so an undecodable frame is dropped
        // and the next read starts at the frame after it.
        pending_.erase(0, 4 + static_cast<size_t>(size));
        g_autoptr(FlStandardMessageCodec) codec =
            fl_standard_message_codec_new();
        g_autoptr(GError) codec_error = nullptr;
        FlValue* frame = fl_message_codec_decode_message(
            FL_MESSAGE_CODEC(codec), body, &codec_error);
        if (frame == nullptr) {
          *error = std::string("undecodable frame: ") + codec_error->message;
          return nullptr;
        }
        return frame;
      }
    }
    if (!WaitFor(fd_, POLLIN, deadline, error))
      return nullptr;
    // At most 64 KiB per recv; a longer frame is gathered over several passes of the loop.
    char buffer[65536];
    ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      *error = Errno("recv");
      return nullptr;
    }
    // recv returning 0 means the peer closed the stream; any partial frame in pending_ stays
    // unread.
    if (n == 0) {
      *error = "connection closed by the engine";
      return nullptr;
    }
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

FlValue* Connection::WaitForFrame(const char* name,
                                  int timeout_ms,
                                  std::string* error) {
  // One deadline covers every read, so dropped frames do not extend the wait. A time left of 0
  // still allows a poll that takes data already waiting.
  const int64_t deadline = NowMs() + timeout_ms;
  for (;;) {
    int64_t left = deadline - NowMs();
    FlValue* frame = ReadFrame(left > 0 ? static_cast<int>(left) : 0, error);
    if (frame == nullptr) {
      *error = std::string("waiting for \"") + name + "\": " + *error;
      return nullptr;
    }
    if (FrameIsNamed(frame, name))
      return frame;
    fl_value_unref(frame);
  }
}

namespace {

// Reads until [name, id, value] with the given id arrives; frames of other
// names and ids are dropped. When `refusal` is given, [refusal, id, size]
// for the id ends the wait too, as an error: the engine could not frame the
// answer.
// Returns: the value (third element) as a new reference, or nullptr.
FlValue* WaitForAnswer(Connection* connection,
                       const char* name,
                       const char* refusal,
                       int64_t id,
                       int timeout_ms,
                       std::string* error) {
  const int64_t deadline = NowMs() + timeout_ms;
  for (;;) {
    int64_t left = deadline - NowMs();
    // g_autoptr releases each skipped frame when the loop continues.
    g_autoptr(FlValue) frame =
        connection->ReadFrame(left > 0 ? static_cast<int>(left) : 0, error);
    if (frame == nullptr) {
      *error = std::string("waiting for \"") + name + "\": " + *error;
      return nullptr;
    }
    const bool answer = FrameIsNamed(frame, name);
    const bool refused = refusal != nullptr && FrameIsNamed(frame, refusal);
    // Skips frames of other names, and also matching names with another id, such as replies to
    // calls posted before.
    if ((!answer && !refused) || !FrameHasId(frame, id))
      continue;
    if (fl_value_get_length(frame) != 3) {
      *error =
          std::string("malformed \"") + (answer ? name : refusal) + "\" frame";
      return nullptr;
    }
    // The value is borrowed from the frame, which g_autoptr releases on return, hence the
    // fl_value_ref below.
    FlValue* value = fl_value_get_list_value(frame, 2);
    if (refused) {
      *error = std::string("the engine could not send the answer");
      if (fl_value_get_type(value) == FL_VALUE_TYPE_INT) {
        *error += " of " + std::to_string(fl_value_get_int(value)) +
                  " bytes: longer than a frame may be";
      }
      return nullptr;
    }
    return fl_value_ref(value);
  }
}

}  // namespace

int64_t Connection::Post(const char* channel,
                         GBytes* payload,
                         std::string* error) {
  // Ids come from next_id_, which starts at 1 and is shared with Describe, so 0 stays free to
  // signal failure. An id is used up even when the write fails.
  const int64_t id = next_id_++;
  gsize size = 0;
  const auto* data =
      static_cast<const uint8_t*>(g_bytes_get_data(payload, &size));
  g_autoptr(FlValue) frame = NewFrame("send");
  fl_value_append_take(frame, fl_value_new_int(id));
  fl_value_append_take(frame, fl_value_new_string(channel));
  fl_value_append_take(frame, fl_value_new_uint8_list(data, size));
  return WriteFrame(frame, error) ? id : 0;
}

int64_t Connection::PostMethodCall(const char* channel,
                                   const char* method,
                                   FlValue* args,
                                   std::string* error) {
  g_autoptr(FlStandardMethodCodec) codec = fl_standard_method_codec_new();
  g_autoptr(GError) codec_error = nullptr;
  g_autoptr(GBytes) call = fl_method_codec_encode_method_call(
      FL_METHOD_CODEC(codec), method, args, &codec_error);
  if (call == nullptr) {
    *error = std::string("cannot encode call: ") + codec_error->message;
    return 0;
  }
  return Post(channel, call, error);
}

// Unlike Send, accepts a reply to any call. `id` is zeroed first so failures before a reply is
// parsed leave it 0.
FlValue* Connection::ReadReply(int timeout_ms,
                               int64_t* id,
                               std::string* error) {
  *id = 0;
  const int64_t deadline = NowMs() + timeout_ms;
  for (;;) {
    int64_t left = deadline - NowMs();
    g_autoptr(FlValue) frame =
        ReadFrame(left > 0 ? static_cast<int>(left) : 0, error);
    if (frame == nullptr) {
      *error = "waiting for a reply: " + *error;
      return nullptr;
    }
    const bool answer = FrameIsNamed(frame, "reply");
    if (!answer && !FrameIsNamed(frame, "reply-too-long"))
      continue;
    // Checks that element 1 is an int before reading it as the id, so a malformed reply fails
    // instead of giving a wrong id.
    if (fl_value_get_length(frame) != 3 ||
        fl_value_get_type(fl_value_get_list_value(frame, 1)) !=
            FL_VALUE_TYPE_INT) {
      *error = "malformed reply frame";
      return nullptr;
    }
    *id = fl_value_get_int(fl_value_get_list_value(frame, 1));
    FlValue* value = fl_value_get_list_value(frame, 2);
    if (!answer) {
      *error = "the engine could not send the reply of call " +
               std::to_string(*id) + ": longer than a frame may be";
      return nullptr;
    }
    return fl_value_ref(value);
  }
}

FlValue* Connection::Send(const char* channel,
                          GBytes* payload,
                          int timeout_ms,
                          std::string* error) {
  // Post followed by WaitForAnswer. A "reply-too-long" frame with this id ends the wait as an
  // error instead of running to the timeout.
  const int64_t id = Post(channel, payload, error);
  if (id == 0)
    return nullptr;
  return WaitForAnswer(this, "reply", "reply-too-long", id, timeout_ms, error);
}

FlMethodResponse* DecodeMethodResponse(FlValue* payload, std::string* error) {
  // A payload that is not a Uint8List, which is the null value the engine sends for a channel with
  // no handler, is reported rather than decoded.
  if (fl_value_get_type(payload) != FL_VALUE_TYPE_UINT8_LIST) {
    *error = "a null reply: no handler on the channel";
    return nullptr;
  }
  g_autoptr(FlStandardMethodCodec) codec = fl_standard_method_codec_new();
  g_autoptr(GError) codec_error = nullptr;
  g_autoptr(GBytes) bytes = g_bytes_new(fl_value_get_uint8_list(payload),
                                        fl_value_get_length(payload));
  FlMethodResponse* response = fl_method_codec_decode_response(
      FL_METHOD_CODEC(codec), bytes, &codec_error);
  if (response == nullptr)
    *error = std::string("undecodable reply: ") + codec_error->message;
  return response;
}

FlMethodResponse* Connection::InvokeMethod(const char* channel,
                                           const char* method,
                                           FlValue* args,
                                           int timeout_ms,
                                           std::string* error) {
  const int64_t id = PostMethodCall(channel, method, args, error);
  if (id == 0)
    return nullptr;
  g_autoptr(FlValue) reply =
      WaitForAnswer(this, "reply", "reply-too-long", id, timeout_ms, error);
  if (reply == nullptr)
    return nullptr;
  // Checked here so the error can name the channel; DecodeMethodResponse would give only a generic
  // message.
  if (fl_value_get_type(reply) != FL_VALUE_TYPE_UINT8_LIST) {
    *error = std::string("no handler on channel ") + channel;
    return nullptr;
  }
  return DecodeMethodResponse(reply, error);
}

FlValue* Connection::Describe(int timeout_ms, std::string* error) {
  const int64_t id = next_id_++;
  g_autoptr(FlValue) frame = NewFrame("describe");
  fl_value_append_take(frame, fl_value_new_int(id));
  if (!WriteFrame(frame, error))
    return nullptr;
  // No refusal name is given, so only a "state" frame carrying this id ends the wait. A reply that
  // is not a map is released and reported as an error.
  FlValue* state = WaitForAnswer(this, "state", nullptr, id, timeout_ms, error);
  if (state != nullptr && fl_value_get_type(state) != FL_VALUE_TYPE_MAP) {
    fl_value_unref(state);
    *error = "\"state\" frame without a map";
    return nullptr;
  }
  return state;
}

bool Connection::DrawFirstFrame(std::string* error) {
  // One-element frames that get no answer: success only means the frame was written.
  g_autoptr(FlValue) frame = NewFrame("draw-first-frame");
  return WriteFrame(frame, error);
}

bool Connection::CloseWindow(std::string* error) {
  g_autoptr(FlValue) frame = NewFrame("close-window");
  return WriteFrame(frame, error);
}

}  // namespace driver_client
