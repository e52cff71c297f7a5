// The engine driver end to end: a small host application runs as its own
// process on a private X server, and the test plays the Dart side through
// the driver socket, as the shell's end-to-end tests will.
#include <gtest/gtest.h>

#include <flutter_linux/flutter_linux.h>

#include <signal.h>

#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "display_server.h"
#include "driver_client/driver_client.h"
#include "process.h"

namespace {

using driver_client::Connection;
using driver_client::Server;
using harness::Environment;
using harness::Process;
using harness::Stream;
using harness::XServer;

// Generous deadlines: they only stop a broken run from hanging.
constexpr int kTimeoutMs = 20000;

// Marker that each engine warning carries in the host's stderr; the tests count it to check
// exactly how many warnings a scenario produced, zero included.
constexpr char kStandinWarning[] = "flutter-standin-WARNING";

// Counts non-overlapping matches, because each search resumes just past the previous match: "aaaa"
// with needle "aa" counts 2, not 3.
size_t CountOf(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    count++;
  }
  return count;
}

// Returns a new list the caller owns, with one string value per input in order, so fl_value_equal
// can compare it element by element with what the engine reports.
FlValue* StringList(const std::vector<std::string>& strings) {
  FlValue* list = fl_value_new_list();
  for (const std::string& s : strings)
    fl_value_append_take(list, fl_value_new_string(s.c_str()));
  return list;
}

// Takes ownership of every element through fl_value_append_take, so callers pass freshly made
// values, or fl_value_ref of one they keep using.
FlValue* Frame(const std::vector<FlValue*>& elements) {
  FlValue* frame = fl_value_new_list();
  for (FlValue* element : elements)
    fl_value_append_take(frame, element);
  return frame;
}

// The bytes of one frame as the engine reads it: length, then `body`.
std::string Framed(const std::string& body) {
  // Four-byte length prefix, least significant byte first: a 5-byte body gives 05 00 00 00 and
  // then the body.
  std::string bytes(4, '\0');
  // Byte i holds bits 8i to 8i+7 of the body size.
  for (int i = 0; i < 4; i++)
    bytes[i] = static_cast<char>((body.size() >> (8 * i)) & 0xff);
  return bytes + body;
}

// Encodes with the standard message codec and returns the raw bytes, so a test can wrap valid
// values in Framed and write them past the client's own frame builder.
std::string Encoded(FlValue* value) {
  g_autoptr(FlStandardMessageCodec) codec = fl_standard_message_codec_new();
  g_autoptr(GBytes) bytes =
      fl_message_codec_encode_message(FL_MESSAGE_CODEC(codec), value, nullptr);
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return std::string(data, size);
}

// A missing key records a non-fatal failure naming it, yet still returns nullptr so the test runs
// on; callers that pass the result along must accept nullptr.
FlValue* Lookup(FlValue* map, const char* key) {
  FlValue* value = fl_value_lookup_string(map, key);
  EXPECT_NE(value, nullptr) << "no \"" << key << "\"";
  return value;
}

// True only when the key is present, holds a bool and that bool is true; a missing key reads as
// false but has already failed through Lookup.
bool BoolAt(FlValue* map, const char* key) {
  FlValue* value = Lookup(map, key);
  return value != nullptr && fl_value_get_type(value) == FL_VALUE_TYPE_BOOL &&
         fl_value_get_bool(value);
}

// Copies the text into a std::string before g_autofree releases it, for use in failure messages.
std::string Printed(FlValue* value) {
  g_autofree gchar* text = fl_value_to_string(value);
  return text;
}

// One X server is shared by the whole suite; each test gets its own driver server, host process
// and connection, held in unique_ptrs so the fixture releases them when the test ends.
class EngineDriverTest : public ::testing::Test {
 protected:
  // If the server fails to start, x_server_ stays null and the reason stays in x_server_error_,
  // which SetUp then reports for every test instead of each test crashing on a null server.
  static void SetUpTestSuite() { x_server_ = XServer::Start(&x_server_error_); }
  static void TearDownTestSuite() { x_server_.reset(); }

  void SetUp() override { ASSERT_NE(x_server_, nullptr) << x_server_error_; }

  // The host's environment: our X server, no accessibility bus, warnings
  // not fatal, and no driver unless a test adds one. In a sanitizer build
  // the leak checker stays off in the host: GTK's and fontconfig's caches
  // would otherwise turn its exit status into a leak report.
  static Environment HostEnvironment() {
    // Starts from the test's own environment and overrides only what the host must not pick up
    // from it.
    Environment environment = Environment::Inherit();
    // Points the host at the suite's X server.
    x_server_->ApplyTo(&environment);
    // G_DEBUG is removed so a setting such as fatal-warnings cannot abort the host on the warnings
    // the tests expect and count; the driver variable is removed so an outer value never leaks in,
    // and tests that want a driver set it afterwards.
    environment.Set("NO_AT_BRIDGE", "1")
        .Set("ASAN_OPTIONS", "detect_leaks=0")
        .Unset("G_DEBUG")
        .Unset("FLUTTER_STANDIN_DRIVER");
    return environment;
  }

  // Spawns ENGINE_TEST_HOST with `args` after argv[0]; on failure it records a non-fatal failure
  // with the spawn error and returns nullptr, so callers assert on the result.
  static std::unique_ptr<Process> StartHost(
      const std::vector<std::string>& args,
      const Environment& environment) {
    Process::Options options;
    options.argv = {ENGINE_TEST_HOST};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.environment = environment;
    std::string error;
    std::unique_ptr<Process> host = Process::Spawn(options, &error);
    EXPECT_NE(host, nullptr) << error;
    return host;
  }

  // Starts the host with a driver listening and accepts its connection.
  void StartDriven(const std::vector<std::string>& args) {
    std::string error;
    // Listening comes first: the host reads FLUTTER_STANDIN_DRIVER at startup and connects to that
    // path, so the socket has to exist before the host is spawned.
    server_ = Server::Listen(&error);
    ASSERT_NE(server_, nullptr) << error;
    Environment environment = HostEnvironment();
    environment.Set("FLUTTER_STANDIN_DRIVER", server_->path());
    host_ = StartHost(args, environment);
    ASSERT_NE(host_, nullptr);
    // Waits at most kTimeoutMs for the host to connect; on failure the host's stderr is printed to
    // show why it never did.
    connection_ = server_->Accept(kTimeoutMs, &error);
    ASSERT_NE(connection_, nullptr) << error << "\n" << host_->Stderr();
  }

  // Returns an owned state map, or nullptr after a non-fatal failure; callers hold it in
  // g_autoptr.
  FlValue* Describe() {
    std::string error;
    FlValue* state = connection_->Describe(kTimeoutMs, &error);
    EXPECT_NE(state, nullptr) << error << "\n" << host_->Stderr();
    return state;
  }

  // Closes the window through the driver and expects a normal end.
  void CloseAndExpectCleanExit() {
    std::string error;
    // The close goes through the driver, and the exit status must be 0: a crash, a signal or a
    // hang past kTimeoutMs fails the test.
    ASSERT_TRUE(connection_->CloseWindow(&error)) << error;
    harness::ExitStatus status = host_->Wait(kTimeoutMs);
    EXPECT_TRUE(status.ExitedWith(0)) << status.ToString() << "\n"
                                      << host_->Stderr();
  }

  // Static so SetUpTestSuite and TearDownTestSuite can reach them; defined at namespace scope
  // below.
  static std::unique_ptr<XServer> x_server_;
  static std::string x_server_error_;
  std::unique_ptr<Server> server_;
  std::unique_ptr<Process> host_;
  std::unique_ptr<Connection> connection_;
};

std::unique_ptr<XServer> EngineDriverTest::x_server_;
std::string EngineDriverTest::x_server_error_;

TEST_F(EngineDriverTest,
       HelloCarriesTheArgumentsAndTheFirstFrameWaitsForTheDriver) {
  // An empty string, non-ASCII text and an argument with a space check that each argument arrives
  // unchanged, neither split nor dropped.
  const std::vector<std::string> args = {"plain", "--flag", "", "ünï",
                                         "two words"};
  StartDriven(args);

  std::string error;
  // The engine's first frame is the hello: the name "hello" followed by the list of the host's
  // arguments.
  g_autoptr(FlValue) hello = connection_->ReadFrame(kTimeoutMs, &error);
  ASSERT_NE(hello, nullptr) << error;
  g_autoptr(FlValue) expected_args = StringList(args);
  g_autoptr(FlValue) expected_hello =
      Frame({fl_value_new_string("hello"), fl_value_ref(expected_args)});
  EXPECT_TRUE(fl_value_equal(hello, expected_hello)) << Printed(hello);

  {
    // Until the driver asks for the first frame the window exists but stays hidden, and the host
    // has printed nothing.
    SCOPED_TRACE("before the first frame");
    g_autoptr(FlValue) state = Describe();
    ASSERT_NE(state, nullptr);
    g_autoptr(FlValue) registrars = StringList({"EchoPlugin"});
    EXPECT_TRUE(fl_value_equal(Lookup(state, "registrars"), registrars))
        << Printed(state);
    EXPECT_TRUE(fl_value_equal(Lookup(state, "args"), expected_args));
    FlValue* window = Lookup(state, "window");
    ASSERT_EQ(fl_value_get_type(window), FL_VALUE_TYPE_MAP) << Printed(state);
    EXPECT_FALSE(BoolAt(window, "visible"));
    EXPECT_STREQ(fl_value_get_string(Lookup(window, "title")),
                 "Engine test host");
    EXPECT_FALSE(BoolAt(window, "header_bar"));
    EXPECT_EQ(fl_value_get_type(Lookup(window, "header_bar_title")),
              FL_VALUE_TYPE_NULL);
    EXPECT_FALSE(BoolAt(window, "close_button"));
    EXPECT_EQ(fl_value_get_int(Lookup(window, "default_width")), 640);
    EXPECT_EQ(fl_value_get_int(Lookup(window, "default_height")), 480);
    EXPECT_TRUE(BoolAt(window, "view_is_focus"));
    // The host prints its first-frame line only once the frame is drawn, so stdout must still be
    // empty here.
    EXPECT_EQ(host_->Stdout(), "");
  }

  // WaitForFrame blocks until the engine sends a frame named "first-frame", so the check that
  // follows sees the window after drawing.
  ASSERT_TRUE(connection_->DrawFirstFrame(&error)) << error;
  g_autoptr(FlValue) first_frame =
      connection_->WaitForFrame("first-frame", kTimeoutMs, &error);
  ASSERT_NE(first_frame, nullptr) << error;
  // A second request is ignored: still one frame once the describe after it
  // has been answered.
  ASSERT_TRUE(connection_->DrawFirstFrame(&error)) << error;
  {
    SCOPED_TRACE("after the first frame");
    // The engine answers requests in order, so the reply to this describe shows the second draw
    // request was already handled; stdout still holding one line then proves it was ignored.
    g_autoptr(FlValue) state = Describe();
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(BoolAt(Lookup(state, "window"), "visible")) << Printed(state);
  }
  EXPECT_EQ(host_->Stdout(), "first-frame visible=1\n");

  CloseAndExpectCleanExit();
  // A normal driven run logs no warning at all.
  EXPECT_EQ(CountOf(host_->Stderr(), kStandinWarning), 0u) << host_->Stderr();
  // Once the host has exited, reading yields nullptr: the socket closed with the process.
  g_autoptr(FlValue) after = connection_->ReadFrame(kTimeoutMs, &error);
  EXPECT_EQ(after, nullptr) << "the connection should end with the engine";
}

TEST_F(EngineDriverTest, SendReachesTheChannelAndTheReplyBytesComeBack) {
  StartDriven({});
  std::string error;

  {
    SCOPED_TRACE("a method call with a handler");
    g_autoptr(FlValue) args = fl_value_new_map();
    // Non-ASCII text and 2^40 = 1099511627776, which needs more than 32 bits, check that strings
    // and 64-bit integers come back unchanged from the handler.
    fl_value_set_string_take(args, "text", fl_value_new_string("héllo"));
    fl_value_set_string_take(args, "n", fl_value_new_int(1LL << 40));
    g_autoptr(FlMethodResponse) response = connection_->InvokeMethod(
        "test/echo", "echo", args, kTimeoutMs, &error);
    ASSERT_NE(response, nullptr) << error;
    ASSERT_TRUE(FL_IS_METHOD_SUCCESS_RESPONSE(response));
    EXPECT_TRUE(fl_value_equal(fl_method_success_response_get_result(
                                   FL_METHOD_SUCCESS_RESPONSE(response)),
                               args));
  }

  struct Case {
    const char* name;
    const char* channel;
    std::string payload;
    // nullptr: a null reply (no handler); else the exact reply bytes.
    const char* reply;
    size_t reply_size;
  };
  g_autoptr(FlStandardMethodCodec) codec = fl_standard_method_codec_new();
  // A well-formed call to a method the echo handler does not implement; its bytes are copied into
  // a string for the case table.
  g_autoptr(GBytes) other_call = fl_method_codec_encode_method_call(
      FL_METHOD_CODEC(codec), "other", nullptr, nullptr);
  const std::string other(
      static_cast<const char*>(g_bytes_get_data(other_call, nullptr)),
      g_bytes_get_size(other_call));
  // An empty byte reply and a null reply are different results: the first comes from a handler
  // that declined, the second from a channel with no handler.
  const Case cases[] = {
      {"not implemented is an empty reply", "test/echo", other, "", 0},
      {"no handler is a null reply", "test/nobody", other, nullptr, 0},
      {"not a method call is an empty reply", "test/echo",
       std::string("\x03\x01\x00\x00\x00", 5), "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_autoptr(GBytes) payload = g_bytes_new(c.payload.data(), c.payload.size());
    g_autoptr(FlValue) reply =
        connection_->Send(c.channel, payload, kTimeoutMs, &error);
    ASSERT_NE(reply, nullptr) << error;
    // A null reply arrives as a null value, while any other reply arrives as a uint8 list compared
    // byte for byte.
    if (c.reply == nullptr) {
      EXPECT_EQ(fl_value_get_type(reply), FL_VALUE_TYPE_NULL) << Printed(reply);
    } else {
      ASSERT_EQ(fl_value_get_type(reply), FL_VALUE_TYPE_UINT8_LIST)
          << Printed(reply);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(
                                fl_value_get_uint8_list(reply)),
                            fl_value_get_length(reply)),
                std::string(c.reply, c.reply_size));
    }
  }
  // Exactly one warning: the hand-built payload the method codec does not accept as a call.
  EXPECT_EQ(CountOf(host_->Stderr(), kStandinWarning), 1u)
      << "only the message that is not a method call warns:\n"
      << host_->Stderr();

  CloseAndExpectCleanExit();
}

TEST_F(EngineDriverTest, PostedCallsAreAnsweredAsTheyComeWithTheirIds) {
  StartDriven({});
  std::string error;
  g_autoptr(FlValue) first = fl_value_new_string("first");
  g_autoptr(FlValue) second = fl_value_new_int(2);
  // 64 * 1024 * 1024 = 67108864; asking "grow" for that size gives a reply the engine refuses to
  // frame.
  g_autoptr(FlValue) too_long = fl_value_new_int(64 * 1024 * 1024);
  // Posted all at once; the echo handler and the engine (for the channel
  // nobody handles) answer each in turn.
  const int64_t ids[] = {
      connection_->PostMethodCall("test/echo", "echo", first, &error),
      connection_->PostMethodCall("test/nobody", "ping", nullptr, &error),
      connection_->PostMethodCall("test/echo", "grow", too_long, &error),
      connection_->PostMethodCall("test/echo", "echo", second, &error),
  };
  // An id of 0 means the post failed, and `error` says why.
  for (int64_t id : ids)
    ASSERT_NE(id, 0) << error;
  // Each posted call must get its own id.
  EXPECT_EQ(std::set<int64_t>(std::begin(ids), std::end(ids)).size(), 4u);

  struct Expected {
    const char* name;
    FlValue* echoed;  // nullptr: a null reply
    bool refused;
  };
  const Expected expected[] = {
      {"an echo", first, false},
      {"no handler", nullptr, false},
      {"a reply too long for a frame", nullptr, true},
      {"another echo", second, false},
  };
  // Replies are read in posting order, and each must carry the id of the call in the same
  // position.
  for (size_t i = 0; i < 4; i++) {
    SCOPED_TRACE(expected[i].name);
    int64_t id = 0;
    g_autoptr(FlValue) payload =
        connection_->ReadReply(kTimeoutMs, &id, &error);
    EXPECT_EQ(id, ids[i]);
    // A refused reply still carries its call's id, but ReadReply returns no payload and an error
    // naming the frame limit.
    if (expected[i].refused) {
      EXPECT_EQ(payload, nullptr);
      EXPECT_NE(error.find("longer than a frame may be"), std::string::npos)
          << error;
      continue;
    }
    ASSERT_NE(payload, nullptr) << error;
    if (expected[i].echoed == nullptr) {
      EXPECT_EQ(fl_value_get_type(payload), FL_VALUE_TYPE_NULL)
          << Printed(payload);
      // A null reply cannot be decoded into a method response.
      g_autoptr(FlMethodResponse) none =
          driver_client::DecodeMethodResponse(payload, &error);
      EXPECT_EQ(none, nullptr);
      continue;
    }
    g_autoptr(FlMethodResponse) response =
        driver_client::DecodeMethodResponse(payload, &error);
    ASSERT_NE(response, nullptr) << error;
    ASSERT_TRUE(FL_IS_METHOD_SUCCESS_RESPONSE(response));
    EXPECT_TRUE(fl_value_equal(fl_method_success_response_get_result(
                                   FL_METHOD_SUCCESS_RESPONSE(response)),
                               expected[i].echoed));
  }
  // Nothing more is on its way.
  int64_t id = 0;
  // A short 200 ms wait that gets nothing: no reply arrives and id stays 0.
  g_autoptr(FlValue) none = connection_->ReadReply(200, &id, &error);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(id, 0);
  CloseAndExpectCleanExit();
}

// Regression: a reply longer than a frame may be was dropped with a warning
// and the driver left waiting for it until its deadline. The engine now
// answers the call with "reply-too-long" and goes on; a reply just under the
// limit still comes through whole.
TEST_F(EngineDriverTest, OversizedReplyIsRefusedNotLost) {
  StartDriven({});
  std::string error;
  // 64 MiB is 67108864 bytes: a reply of 67108800 bytes (the limit minus 64) must arrive whole,
  // and one the size of the limit must be refused.
  constexpr int64_t kLimit = 64 * 1024 * 1024;
  {
    SCOPED_TRACE("a reply just under the limit");
    g_autoptr(FlValue) size = fl_value_new_int(kLimit - 64);
    g_autoptr(FlMethodResponse) response = connection_->InvokeMethod(
        "test/echo", "grow", size, kTimeoutMs, &error);
    ASSERT_NE(response, nullptr) << error;
    ASSERT_TRUE(FL_IS_METHOD_SUCCESS_RESPONSE(response));
    EXPECT_EQ(fl_value_get_length(fl_method_success_response_get_result(
                  FL_METHOD_SUCCESS_RESPONSE(response))),
              static_cast<size_t>(kLimit - 64));
  }
  {
    SCOPED_TRACE("a reply over the limit");
    g_autoptr(FlValue) size = fl_value_new_int(kLimit);
    g_autoptr(FlMethodResponse) response = connection_->InvokeMethod(
        "test/echo", "grow", size, kTimeoutMs, &error);
    EXPECT_EQ(response, nullptr);
    EXPECT_NE(error.find("longer than a frame may be"), std::string::npos)
        << error;
    // The host logs the refusal exactly once.
    EXPECT_EQ(CountOf(host_->Stderr(), "too long for the engine driver"), 1u)
        << host_->Stderr();
  }
  // Answering a describe after the refusal shows the engine is still serving the connection.
  g_autoptr(FlValue) state = Describe();
  EXPECT_NE(state, nullptr) << "the engine stopped answering";
  CloseAndExpectCleanExit();
}

TEST_F(EngineDriverTest, MalformedFramesAreSkippedAndTheEngineGoesOn) {
  StartDriven({});
  struct Case {
    const char* name;
    std::string bytes;
  };
  g_autoptr(FlValue) not_a_list = fl_value_new_string("hello");
  g_autoptr(FlValue) empty_list = fl_value_new_list();
  g_autoptr(FlValue) unnamed = Frame({fl_value_new_int(1)});
  g_autoptr(FlValue) unknown = Frame({fl_value_new_string("fly")});
  g_autoptr(FlValue) short_send =
      Frame({fl_value_new_string("send"), fl_value_new_int(1),
             fl_value_new_string("test/echo")});
  g_autoptr(FlValue) describe_without_id =
      Frame({fl_value_new_string("describe")});
  // Malformed bytes come first, then well-encoded values that are not valid requests; each case
  // must add exactly one warning while the engine keeps running.
  const Case cases[] = {
      {"unknown type byte", Framed(std::string("\x63\x00", 2))},
      {"bytes after the value", Framed(std::string("\x00\x00", 2))},
      {"truncated value", Framed(std::string("\x0c\x02\x07\x04", 4))},
      {"empty frame", Framed("")},
      {"not a list", Framed(Encoded(not_a_list))},
      {"empty list", Framed(Encoded(empty_list))},
      {"name is not a string", Framed(Encoded(unnamed))},
      {"unknown name", Framed(Encoded(unknown))},
      {"send without payload", Framed(Encoded(short_send))},
      {"describe without id", Framed(Encoded(describe_without_id))},
  };
  size_t warnings = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    ASSERT_TRUE(connection_->WriteRaw(c.bytes.data(), c.bytes.size(), &error))
        << error;
    // The engine answers frames in order, so the describe reply shows the bad frame was already
    // handled before stderr is checked.
    g_autoptr(FlValue) state = Describe();
    EXPECT_NE(state, nullptr) << "the engine stopped answering";
    // The running count rises by one per case, so a case that warns twice or not at all fails
    // here.
    EXPECT_EQ(CountOf(host_->Stderr(), kStandinWarning), ++warnings)
        << host_->Stderr();
  }
  EXPECT_TRUE(host_->IsRunning());
  CloseAndExpectCleanExit();
}

TEST_F(EngineDriverTest, LosingTheDriverLeavesTheApplicationRunning) {
  struct Case {
    const char* name;
    // Ends the connection from the driver's side, one way or another.
    void (*end)(Connection* connection);
    // What the engine logs once it has seen the end.
    const char* logged;
    bool warns;
  };
  const Case cases[] = {
      {"frame longer than 64 MiB",
       [](Connection* connection) {
         const uint8_t header[4] = {0x01, 0x00, 0x00, 0x04};  // 64 MiB + 1
         std::string error;
         // Only the header is written: the engine has to decide from the length alone.
         EXPECT_TRUE(connection->WriteRaw(header, sizeof(header), &error))
             << error;
         // The engine drops the connection rather than wait for the body.
         g_autoptr(FlValue) frame =
             connection->WaitForFrame("never", kTimeoutMs, &error);
         EXPECT_EQ(frame, nullptr);
         // The client sees the engine end the connection, and its error mentions "closed".
         EXPECT_NE(error.find("closed"), std::string::npos) << error;
       },
       "dropping the connection", true},
      {"driver hangs up",
       [](Connection* connection) {
         // Read first: unread bytes would turn the close into a reset.
         std::string error;
         g_autoptr(FlValue) hello =
             connection->WaitForFrame("hello", kTimeoutMs, &error);
         EXPECT_NE(hello, nullptr) << error;
         connection->Close();
       },
       "closed the connection", false},
  };
  // Each case starts a fresh host; StartDriven replaces the previous case's server, host and
  // connection, releasing them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartDriven({});
    c.end(connection_.get());
    // Waits until the host logs that it has seen the end, so the liveness check below comes after
    // the loss.
    EXPECT_TRUE(host_->WaitForOutput(Stream::kStderr, c.logged, kTimeoutMs))
        << host_->Stderr();
    // Still alive and still running its main loop: SIGTERM reaches the
    // host's handler, which closes the window for a normal exit.
    EXPECT_TRUE(host_->IsRunning());
    // An exit status of 0 after termination shows the handler closed the window and the host
    // exited normally.
    harness::ExitStatus status = host_->Terminate(kTimeoutMs);
    EXPECT_TRUE(status.ExitedWith(0)) << status.ToString() << "\n"
                                      << host_->Stderr();
    // The oversized frame is logged as one warning, while a plain hangup is logged without a
    // warning.
    EXPECT_EQ(CountOf(host_->Stderr(), kStandinWarning), c.warns ? 1u : 0u)
        << host_->Stderr();
  }
}

// StartDriven is not used here because the environment must also carry the Weston settings; the
// "wayland" argument goes to the host.
TEST_F(EngineDriverTest, EngineRunsTheSameUnderWayland) {
  std::string error;
  std::unique_ptr<harness::Weston> weston = harness::Weston::Start(&error);
  ASSERT_NE(weston, nullptr) << error;
  server_ = Server::Listen(&error);
  ASSERT_NE(server_, nullptr) << error;
  Environment environment = HostEnvironment();
  weston->ApplyTo(&environment);
  environment.Set("FLUTTER_STANDIN_DRIVER", server_->path());
  host_ = StartHost({"wayland"}, environment);
  ASSERT_NE(host_, nullptr);
  connection_ = server_->Accept(kTimeoutMs, &error);
  ASSERT_NE(connection_, nullptr) << error << "\n" << host_->Stderr();

  // The same sequence as under X: hello, a hidden window, then visible once the first frame is
  // drawn.
  g_autoptr(FlValue) hello =
      connection_->WaitForFrame("hello", kTimeoutMs, &error);
  ASSERT_NE(hello, nullptr) << error;
  g_autoptr(FlValue) before = Describe();
  ASSERT_NE(before, nullptr);
  EXPECT_FALSE(BoolAt(Lookup(before, "window"), "visible"));
  ASSERT_TRUE(connection_->DrawFirstFrame(&error)) << error;
  g_autoptr(FlValue) first_frame =
      connection_->WaitForFrame("first-frame", kTimeoutMs, &error);
  ASSERT_NE(first_frame, nullptr) << error;
  g_autoptr(FlValue) after = Describe();
  ASSERT_NE(after, nullptr);
  EXPECT_TRUE(BoolAt(Lookup(after, "window"), "visible"));
  CloseAndExpectCleanExit();
}

TEST_F(EngineDriverTest, WithoutADriverTheFirstFrameComesByItself) {
  // With no driver variable set, the host draws its first frame unprompted and prints the same
  // line.
  host_ = StartHost({}, HostEnvironment());
  ASSERT_NE(host_, nullptr);
  EXPECT_TRUE(host_->WaitForOutput(Stream::kStdout, "first-frame visible=1\n",
                                   kTimeoutMs))
      << host_->Stderr();
  harness::ExitStatus status = host_->Terminate(kTimeoutMs);
  EXPECT_TRUE(status.ExitedWith(0)) << status.ToString();
  EXPECT_EQ(CountOf(host_->Stderr(), kStandinWarning), 0u) << host_->Stderr();
}

TEST_F(EngineDriverTest, UnreachableDriverIsOneWarningAndTheApplicationRunsOn) {
  std::string error;
  // The socket path is in a fresh temporary directory where nothing listens, so the host's connect
  // attempt fails.
  std::unique_ptr<harness::TempDir> dir = harness::TempDir::Create(&error);
  ASSERT_NE(dir, nullptr) << error;
  const std::string socket_path = dir->path() + "/nobody-listens";
  Environment environment = HostEnvironment();
  environment.Set("FLUTTER_STANDIN_DRIVER", socket_path);
  host_ = StartHost({}, environment);
  ASSERT_NE(host_, nullptr);

  EXPECT_TRUE(host_->WaitForOutput(Stream::kStdout, "first-frame visible=1\n",
                                   kTimeoutMs))
      << host_->Stderr();
  harness::ExitStatus status = host_->Terminate(kTimeoutMs);
  EXPECT_TRUE(status.ExitedWith(0)) << status.ToString();
  const std::string stderr_text = host_->Stderr();
  // The failure is a single warning naming the path, and the host still draws its first frame and
  // exits normally.
  EXPECT_EQ(CountOf(stderr_text, kStandinWarning), 1u) << stderr_text;
  EXPECT_NE(stderr_text.find(socket_path), std::string::npos) << stderr_text;
}

}  // namespace
