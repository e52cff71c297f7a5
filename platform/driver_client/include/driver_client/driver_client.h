// The driver side of the stand-in engine's driver protocol: a process that
// plays the Dart side of a running executable from outside.
//
// The driver listens on a Unix stream socket; the executable, started with
// FLUTTER_STANDIN_DRIVER naming that socket, connects when its view is
// realised. Frames go both ways: a 4-byte little-endian length, then one
// standard-message-codec value, always a list whose first element is a
// string naming the frame.
#ifndef DRIVER_CLIENT_DRIVER_CLIENT_H_
#define DRIVER_CLIENT_DRIVER_CLIENT_H_

#include <flutter_linux/flutter_linux.h>

#include <memory>
#include <string>

namespace driver_client {

class Connection;

// Decodes a reply payload (as Send and ReadReply give it) with the standard
// method codec.
// Returns: a new response (release with g_object_unref), or nullptr with
// `error` set when the payload is a null reply (no handler on the channel)
// or does not decode.
FlMethodResponse* DecodeMethodResponse(FlValue* payload, std::string* error);

// A listening socket at a path of its own choosing in a private temporary
// directory, removed with the object.
class Server {
 public:
  // Returns: the server, or nullptr with `error` set.
  static std::unique_ptr<Server> Listen(std::string* error);
  ~Server();

  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The value to put in FLUTTER_STANDIN_DRIVER.
  const std::string& path() const { return path_; }

  // Waits up to `timeout_ms` for the engine to connect.
  // Returns: the connection, or nullptr with `error` set.
  std::unique_ptr<Connection> Accept(int timeout_ms, std::string* error);

 private:
  Server(int fd, std::string dir, std::string path);
  int fd_;
  std::string dir_;
  std::string path_;
};

class Connection {
 public:
  explicit Connection(int fd);
  ~Connection();

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Writes one frame (a list value).
  bool WriteFrame(FlValue* frame, std::string* error);
  // Writes raw bytes as they are, for tests of malformed frames.
  bool WriteRaw(const void* data, size_t size, std::string* error);

  // Reads the next frame, waiting up to `timeout_ms`.
  // Returns: a new reference (release with fl_value_unref), or nullptr with
  // `error` set on timeout, a closed connection or undecodable bytes.
  FlValue* ReadFrame(int timeout_ms, std::string* error);

  // Reads frames until one named `name` arrives, dropping the others.
  // Returns: as ReadFrame.
  FlValue* WaitForFrame(const char* name, int timeout_ms, std::string* error);

  // Sends ["send", id, channel, payload] and waits for the matching
  // ["reply", id, payload]. Frames of other names, and replies to calls
  // posted before, that arrive meanwhile are dropped. A reply too long for a
  // frame comes as ["reply-too-long", id, size] instead, and fails the call.
  // Returns: the reply payload (a Uint8List value, or a null value when no
  // handler is registered on `channel`) as a new reference, or nullptr with
  // `error` set.
  FlValue* Send(const char* channel,
                GBytes* payload,
                int timeout_ms,
                std::string* error);

  // Encodes a method call with the standard method codec, sends it and
  // decodes the reply.
  // Returns: a new response (release with g_object_unref), or nullptr with
  // `error` set (also when no handler is registered).
  FlMethodResponse* InvokeMethod(const char* channel,
                                 const char* method,
                                 FlValue* args,
                                 int timeout_ms,
                                 std::string* error);

  // Several calls in flight: Post sends ["send", id, channel, payload] and
  // returns at once; ReadReply then gives the replies as they arrive,
  // whatever their order, with the id of the call each answers. The engine
  // answers a channel without a handler itself, on its main loop, so a call
  // there ("ping") shows whether that loop is free.
  //
  // Returns: the call's id (1 or more), or 0 with `error` set.
  int64_t Post(const char* channel, GBytes* payload, std::string* error);
  // Encodes a method call with the standard method codec and posts it.
  // Returns: as Post.
  int64_t PostMethodCall(const char* channel,
                         const char* method,
                         FlValue* args,
                         std::string* error);
  // Reads frames until a reply to any call arrives, dropping frames of other
  // names, and sets `id` to the call's id.
  // Returns: the payload as Send gives it (a new reference), or nullptr with
  // `error` set: on timeout, a closed connection or undecodable bytes (`id`
  // then 0), or when the engine could not frame the reply (`id` set).
  FlValue* ReadReply(int timeout_ms, int64_t* id, std::string* error);

  // Sends ["describe", id] and waits for ["state", id, map].
  // Returns: the map as a new reference, or nullptr with `error` set.
  FlValue* Describe(int timeout_ms, std::string* error);

  // Sends ["draw-first-frame"] / ["close-window"].
  bool DrawFirstFrame(std::string* error);
  bool CloseWindow(std::string* error);

  // Closes the socket from this side.
  void Close();

 private:
  int fd_;
  int64_t next_id_ = 1;
  // Received bytes not yet read as a whole frame.
  std::string pending_;
};

}  // namespace driver_client

#endif  // DRIVER_CLIENT_DRIVER_CLIENT_H_
