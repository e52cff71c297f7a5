// Method channels on the stand-in messenger, driven in-process the way the
// Dart side drives them: encoded calls in, reply bytes out.
#include <gtest/gtest.h>

#include <flutter_linux/flutter_linux.h>

#include <deque>
#include <string>
#include <vector>

#include "fl_standin_testing.h"

namespace {

// Install, Call and the handler-removal steps all use this one name, so installing again replaces
// whatever handler was there.
constexpr char kChannel[] = "test/channel";

// Counts the warnings of the stand-in's own log domain while alive.
class StandinWarnings {
 public:
  // Only warnings of the "flutter-standin" domain are caught, so other domains and levels go to
  // their usual handlers; the lambda captures nothing, so it converts to a plain GLogFunc.
  StandinWarnings() {
    // The address of messages_ is the handler's user data, so the object must stay in place while
    // the handler is installed.
    handler_id_ = g_log_set_handler(
        "flutter-standin", G_LOG_LEVEL_WARNING,
        [](const gchar*, GLogLevelFlags, const gchar* message, gpointer data) {
          static_cast<std::vector<std::string>*>(data)->push_back(message);
        },
        &messages_);
  }
  // Removing the handler here keeps it from writing into a freed vector, and scoping an instance
  // in a block counts only that block's warnings.
  ~StandinWarnings() { g_log_remove_handler("flutter-standin", handler_id_); }
  const std::vector<std::string>& messages() const { return messages_; }

 private:
  guint handler_id_ = 0;
  std::vector<std::string> messages_;
};

// Copies the bytes out so two replies can be compared with EXPECT_EQ and printed on failure.
std::vector<uint8_t> BytesOf(GBytes* bytes) {
  gsize size = 0;
  const auto* data =
      static_cast<const uint8_t*>(g_bytes_get_data(bytes, &size));
  return std::vector<uint8_t>(data, data + size);
}

// What a handler saw and how it should answer.
struct Recorder {
  // calls is raised by either handler, destroyed by CountDestroy when the messenger drops the
  // handler.
  int calls = 0;
  int destroyed = 0;
  std::string name;
  // args holds its own reference, replaced on each call and released in the destructor.
  FlValue* args = nullptr;
  FlMethodResponse* response = nullptr;  // NULL: leave the call unanswered
  FlMethodCall* kept_call = nullptr;     // set when the handler keeps it
  // respond_ok and respond_error record what fl_method_call_respond returned in RecordingHandler.
  bool respond_ok = false;
  GError* respond_error = nullptr;

  // The recorder owns args, response, kept_call and respond_error; a test that sets response gives
  // up its own reference to it.
  ~Recorder() {
    g_clear_pointer(&args, fl_value_unref);
    g_clear_object(&response);
    g_clear_object(&kept_call);
    g_clear_error(&respond_error);
  }
};

void RecordingHandler(FlMethodChannel*, FlMethodCall* call, gpointer data) {
  auto* recorder = static_cast<Recorder*>(data);
  recorder->calls++;
  // The name is copied because the string belongs to the call, which may be freed once the handler
  // returns.
  recorder->name = fl_method_call_get_name(call);
  g_clear_pointer(&recorder->args, fl_value_unref);
  // The args are referenced for the same reason, so tests can still compare them after the call is
  // gone.
  recorder->args = fl_value_ref(fl_method_call_get_args(call));
  if (recorder->response != nullptr) {
    // A GError out-parameter must point to NULL, so an error left from an earlier call is cleared
    // first.
    g_clear_error(&recorder->respond_error);
    recorder->respond_ok = fl_method_call_respond(call, recorder->response,
                                                  &recorder->respond_error);
  }
}

// Answers nothing; it only keeps the call so that an idle source can respond after the handler has
// returned.
void KeepingHandler(FlMethodChannel*, FlMethodCall* call, gpointer data) {
  auto* recorder = static_cast<Recorder*>(data);
  recorder->calls++;
  // g_set_object takes a new reference and drops any call kept before.
  g_set_object(&recorder->kept_call, call);
}

// Passed as the destroy notifier, so destroyed counts how often the messenger released the
// handler's data.
void CountDestroy(gpointer data) {
  static_cast<Recorder*>(data)->destroyed++;
}

class MethodChannelTest : public ::testing::Test {
 protected:
  // Each test gets a fresh messenger and codec, so handlers never leak from one test into another.
  MethodChannelTest()
      : messenger_(fl_standin_messenger_new()),
        codec_(fl_standard_method_codec_new()) {}

  ~MethodChannelTest() override {
    // Notifies the handlers still installed while their recorders live.
    fl_standin_messenger_shutdown(messenger_);
    g_object_unref(messenger_);
    g_object_unref(codec_);
  }

  // Opens kChannel through a registrar, as a plug-in does, installs the
  // handler and releases registrar and channel at once.
  void Install(FlMethodChannelMethodCallHandler handler, Recorder* recorder) {
    // The channel uses the registrar's messenger, the route a plug-in takes, rather than
    // messenger_ directly.
    g_autoptr(FlPluginRegistrar) registrar =
        fl_standin_registrar_new(messenger_);
    g_autoptr(FlMethodChannel) channel =
        fl_method_channel_new(fl_plugin_registrar_get_messenger(registrar),
                              kChannel, FL_METHOD_CODEC(codec_));
    // Both g_autoptr locals are released on return; the handler stays reachable only through the
    // messenger.
    fl_method_channel_set_method_call_handler(channel, handler, recorder,
                                              CountDestroy);
  }

  // Recorders live as long as the fixture, since the shutdown in its
  // destructor notifies the handlers still installed.
  Recorder& NewRecorder() { return recorders_.emplace_back(); }

  // Returns a new GBytes the caller owns; an encoding failure is recorded and nullptr returned.
  GBytes* EncodeCall(const char* name, FlValue* args) {
    g_autoptr(GError) error = nullptr;
    GBytes* bytes = fl_method_codec_encode_method_call(FL_METHOD_CODEC(codec_),
                                                       name, args, &error);
    EXPECT_NE(bytes, nullptr) << error->message;
    return bytes;
  }

  // Returns the reply the caller owns; the tests show it is nullptr when no handler is installed
  // on kChannel.
  GBytes* Call(const char* name, FlValue* args) {
    g_autoptr(GBytes) message = EncodeCall(name, args);
    return fl_standin_messenger_deliver(messenger_, kChannel, message);
  }

  // std::deque keeps references to earlier recorders valid as new ones are emplaced at the end,
  // which std::vector would not.
  std::deque<Recorder> recorders_;
  FlBinaryMessenger* messenger_;
  FlStandardMethodCodec* codec_;
};

TEST_F(MethodChannelTest,
       HandlerGetsTheDecodedCallAndItsReplyBytesComeBackExactly) {
  struct Case {
    const char* name;
    FlMethodResponse* response;
  };
  // A non-ASCII string and a float give the success reply a non-trivial encoding.
  g_autoptr(FlValue) result = fl_value_new_list();
  fl_value_append_take(result, fl_value_new_string("ünïcödé"));
  fl_value_append_take(result, fl_value_new_float(0.5));
  g_autoptr(FlValue) details = fl_value_new_int(7);
  // Each response is created here and handed to one recorder, which releases it.
  const Case cases[] = {
      {"success", FL_METHOD_RESPONSE(fl_method_success_response_new(result))},
      {"error", FL_METHOD_RESPONSE(fl_method_error_response_new(
                    "BAD", "went wrong", details))},
      {"not implemented",
       FL_METHOD_RESPONSE(fl_method_not_implemented_response_new())},
  };
  // Each case gets a fresh recorder and installs the handler again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder& recorder = NewRecorder();
    recorder.response = c.response;  // the recorder releases it
    Install(RecordingHandler, &recorder);

    g_autoptr(FlValue) args = fl_value_new_map();
    fl_value_set_string_take(args, "text", fl_value_new_string("hello"));
    g_autoptr(GBytes) reply = Call("spell", args);

    EXPECT_EQ(recorder.calls, 1);
    EXPECT_TRUE(recorder.respond_ok);
    EXPECT_EQ(recorder.name, "spell");
    // fl_value_equal compares deeply, so the decoded map must hold the same key and value as the
    // one sent.
    EXPECT_TRUE(fl_value_equal(recorder.args, args));
    ASSERT_NE(reply, nullptr);
    // The expected bytes are the codec's own encoding of the same response, so the messenger must
    // pass the handler's reply through unchanged.
    g_autoptr(GBytes) expected = fl_method_codec_encode_response(
        FL_METHOD_CODEC(codec_), c.response, nullptr);
    EXPECT_EQ(BytesOf(reply), BytesOf(expected));
    // The next case replaces the handler, which runs this one's notifier.
    fl_binary_messenger_set_message_handler_on_channel(
        messenger_, kChannel, nullptr, nullptr, nullptr);
    // The notifier has run exactly once, and only because of the removal just above.
    EXPECT_EQ(recorder.destroyed, 1);
  }
}

TEST_F(MethodChannelTest, ReplyCanComeFromALaterIdle) {
  Recorder& recorder = NewRecorder();
  Install(KeepingHandler, &recorder);
  // The handler has kept the call by the time the main loop first idles.
  g_idle_add(
      [](gpointer data) -> gboolean {
        // This idle is the only place the kept call is answered, so a non-null reply below shows
        // delivery waits past the handler's return for it.
        auto* r = static_cast<Recorder*>(data);
        g_autoptr(FlValue) result = fl_value_new_string("later");
        EXPECT_TRUE(
            fl_method_call_respond_success(r->kept_call, result, nullptr));
        return G_SOURCE_REMOVE;
      },
      &recorder);

  g_autoptr(FlValue) args = fl_value_new_null();
  g_autoptr(GBytes) reply = Call("slow", args);
  ASSERT_NE(reply, nullptr);
  // Decoding the reply checks its type and value rather than raw bytes.
  g_autoptr(FlMethodResponse) response =
      fl_method_codec_decode_response(FL_METHOD_CODEC(codec_), reply, nullptr);
  ASSERT_TRUE(FL_IS_METHOD_SUCCESS_RESPONSE(response));
  EXPECT_STREQ(fl_value_get_string(fl_method_success_response_get_result(
                   FL_METHOD_SUCCESS_RESPONSE(response))),
               "later");
}

TEST_F(MethodChannelTest, ChannelWithoutHandlerRepliesNull) {
  g_autoptr(FlValue) args = fl_value_new_null();
  g_autoptr(GBytes) message = EncodeCall("anything", args);
  {
    // A name that no channel was ever opened on.
    SCOPED_TRACE("never opened");
    EXPECT_EQ(fl_standin_messenger_deliver(messenger_, "test/nobody", message),
              nullptr);
  }
  {
    SCOPED_TRACE("opened, no handler set");
    // G_GNUC_UNUSED silences the unused-variable warning; the channel only has to exist for the
    // rest of this block.
    G_GNUC_UNUSED g_autoptr(FlMethodChannel) channel =
        fl_method_channel_new(messenger_, "test/bare", FL_METHOD_CODEC(codec_));
    EXPECT_EQ(fl_standin_messenger_deliver(messenger_, "test/bare", message),
              nullptr);
  }
  {
    SCOPED_TRACE("handler removed");
    Recorder& recorder = NewRecorder();
    // A second channel on kChannel is opened and given a null handler; that removes the handler
    // Install left, which runs its notifier.
    Install(RecordingHandler, &recorder);
    g_autoptr(FlMethodChannel) channel =
        fl_method_channel_new(messenger_, kChannel, FL_METHOD_CODEC(codec_));
    fl_method_channel_set_method_call_handler(channel, nullptr, nullptr,
                                              nullptr);
    EXPECT_EQ(recorder.destroyed, 1);
    EXPECT_EQ(fl_standin_messenger_deliver(messenger_, kChannel, message),
              nullptr);
    // The removed handler is not called for the message that follows.
    EXPECT_EQ(recorder.calls, 0);
  }
}

TEST_F(MethodChannelTest,
       MessageThatIsNotAMethodCallGetsAnEmptyReplyAndAWarning) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // None of these decode to a method call: no bytes at all, an integer as the name, a name with no
  // arguments, an unknown type byte, and bytes left over after the arguments.
  const Case cases[] = {
      {"no bytes", {}},
      {"name is not a string", {3, 1, 0, 0, 0, 0}},
      {"name without arguments", {7, 1, 'x'}},
      {"unknown type byte", {7, 1, 'x', 99}},
      {"bytes after the arguments", {7, 1, 'x', 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder& recorder = NewRecorder();
    // With a response ready, a handler wrongly reached would answer with non-empty bytes and fail
    // the size check.
    recorder.response =
        FL_METHOD_RESPONSE(fl_method_not_implemented_response_new());
    Install(RecordingHandler, &recorder);
    // Counting starts after Install, so exactly one warning is expected per case.
    StandinWarnings warnings;

    g_autoptr(GBytes) message = g_bytes_new(c.bytes.data(), c.bytes.size());
    g_autoptr(GBytes) reply =
        fl_standin_messenger_deliver(messenger_, kChannel, message);

    ASSERT_NE(reply, nullptr);
    // The caller still gets an answer: empty bytes, not nullptr as for a missing handler.
    EXPECT_EQ(g_bytes_get_size(reply), 0u);
    EXPECT_EQ(recorder.calls, 0);
    EXPECT_EQ(warnings.messages().size(), 1u);
    // The handler is removed each time, so the next case installs into an empty channel.
    fl_binary_messenger_set_message_handler_on_channel(
        messenger_, kChannel, nullptr, nullptr, nullptr);
  }
}

TEST_F(MethodChannelTest, UnansweredCallGetsAnEmptyReplyAndAWarning) {
  Recorder& recorder =
      NewRecorder();  // no response: the handler returns without answering
  Install(RecordingHandler, &recorder);
  // The handler returns without answering; the messenger then replies empty and warns once.
  StandinWarnings warnings;
  g_autoptr(FlValue) args = fl_value_new_null();
  g_autoptr(GBytes) reply = Call("ignored", args);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(g_bytes_get_size(reply), 0u);
  EXPECT_EQ(warnings.messages().size(), 1u);
}

TEST_F(MethodChannelTest,
       DestroyNotifierRunsOnceAtShutdownNotWhenObjectsAreReleased) {
  Recorder& recorder = NewRecorder();
  g_autoptr(FlValue) result = fl_value_new_bool(TRUE);
  recorder.response =
      FL_METHOD_RESPONSE(fl_method_success_response_new(result));
  Install(RecordingHandler, &recorder);  // releases registrar and channel
  // Releasing registrar and channel on leaving Install does not run the notifier.
  EXPECT_EQ(recorder.destroyed, 0);

  g_autoptr(FlValue) args = fl_value_new_null();
  g_autoptr(GBytes) reply = Call("still there", args);
  // The handler is still reached through the messenger alone.
  EXPECT_NE(reply, nullptr);
  EXPECT_EQ(recorder.calls, 1);

  // The first shutdown runs the notifier; the second finds nothing left to notify, so the count
  // stays at 1.
  fl_standin_messenger_shutdown(messenger_);
  EXPECT_EQ(recorder.destroyed, 1);
  fl_standin_messenger_shutdown(messenger_);
  EXPECT_EQ(recorder.destroyed, 1);

  // After shutdown no handler remains: the reply is nullptr and the handler is not called again.
  g_autoptr(GBytes) after = Call("gone", args);
  EXPECT_EQ(after, nullptr);
  EXPECT_EQ(recorder.calls, 1);
}

TEST_F(MethodChannelTest, ReplacedHandlerIsNotifiedOnceAndTheNewOneTakesOver) {
  Recorder& first = NewRecorder();
  Recorder& second = NewRecorder();
  g_autoptr(FlValue) result = fl_value_new_null();
  second.response = FL_METHOD_RESPONSE(fl_method_success_response_new(result));
  Install(RecordingHandler, &first);
  // Installing on the same name replaces the first handler, and its notifier runs at once.
  Install(RecordingHandler, &second);
  EXPECT_EQ(first.destroyed, 1);
  EXPECT_EQ(second.destroyed, 0);

  g_autoptr(FlValue) args = fl_value_new_null();
  G_GNUC_UNUSED g_autoptr(GBytes) reply = Call("who", args);
  EXPECT_EQ(first.calls, 0);
  EXPECT_EQ(second.calls, 1);

  // Shutdown notifies only the second handler; the first is not notified a second time.
  fl_standin_messenger_shutdown(messenger_);
  EXPECT_EQ(first.destroyed, 1);
  EXPECT_EQ(second.destroyed, 1);
}

// A handler that drops itself mid-call must not see its data freed under it.
TEST_F(MethodChannelTest,
       NotifierOfAHandlerRemovedDuringItsCallRunsAfterTheCall) {
  struct SelfRemoving {
    FlBinaryMessenger* messenger;
    int destroyed = 0;
    int destroyed_during_call = -1;
  } state{messenger_};
  g_autoptr(FlMethodChannel) channel =
      fl_method_channel_new(messenger_, kChannel, FL_METHOD_CODEC(codec_));
  // The lambdas capture nothing, so they convert to the handler and notifier function pointers.
  fl_method_channel_set_method_call_handler(
      channel,
      [](FlMethodChannel* ch, FlMethodCall* call, gpointer data) {
        auto* s = static_cast<SelfRemoving*>(data);
        // The handler removes itself while it is still running.
        fl_method_channel_set_method_call_handler(ch, nullptr, nullptr,
                                                  nullptr);
        // Taken after the removal, so a value of 0 shows the notifier has been deferred until the
        // handler returns.
        s->destroyed_during_call = s->destroyed;
        // Answering keeps the call from being left unanswered, which would add a reply-side
        // warning.
        fl_method_call_respond_not_implemented(call, nullptr);
      },
      &state,
      [](gpointer data) { static_cast<SelfRemoving*>(data)->destroyed++; });

  g_autoptr(FlValue) args = fl_value_new_null();
  G_GNUC_UNUSED g_autoptr(GBytes) reply = Call("bye", args);
  EXPECT_EQ(state.destroyed_during_call, 0);
  // Once the call is over, the notifier has run exactly once.
  EXPECT_EQ(state.destroyed, 1);
}

TEST_F(MethodChannelTest, SecondRespondFailsAndTheFirstReplyStands) {
  Recorder& recorder = NewRecorder();
  Install(KeepingHandler, &recorder);
  g_autoptr(FlValue) args = fl_value_new_null();
  // Encoded before the idle is queued so that delivery is the only thing left to run the main
  // loop.
  g_autoptr(GBytes) message = EncodeCall("twice", args);
  // Answer from the handler's idle so that the call is held across both.
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* r = static_cast<Recorder*>(data);
        g_autoptr(FlValue) one = fl_value_new_int(1);
        g_autoptr(FlValue) two = fl_value_new_int(2);
        // Both responds happen in one idle, while the call is still held; the first succeeds, the
        // second must fail with ALREADY_RESPONDED.
        EXPECT_TRUE(fl_method_call_respond_success(r->kept_call, one, nullptr));
        g_autoptr(GError) error = nullptr;
        EXPECT_FALSE(fl_method_call_respond_success(r->kept_call, two, &error));
        EXPECT_TRUE(
            g_error_matches(error, FL_BINARY_MESSENGER_ERROR,
                            FL_BINARY_MESSENGER_ERROR_ALREADY_RESPONDED));
        return G_SOURCE_REMOVE;
      },
      &recorder);
  g_autoptr(GBytes) reply =
      fl_standin_messenger_deliver(messenger_, kChannel, message);
  ASSERT_NE(reply, nullptr);
  g_autoptr(FlMethodResponse) response =
      fl_method_codec_decode_response(FL_METHOD_CODEC(codec_), reply, nullptr);
  ASSERT_TRUE(FL_IS_METHOD_SUCCESS_RESPONSE(response));
  // The reply carries 1, the first answer, not the rejected 2.
  EXPECT_EQ(fl_value_get_int(fl_method_success_response_get_result(
                FL_METHOD_SUCCESS_RESPONSE(response))),
            1);
}

TEST_F(MethodChannelTest, SendFailureSwitchMakesRespondFailWithItsMessage) {
  Recorder& recorder = NewRecorder();
  g_autoptr(FlValue) result = fl_value_new_string("ok");
  recorder.response =
      FL_METHOD_RESPONSE(fl_method_success_response_new(result));
  Install(RecordingHandler, &recorder);
  g_autoptr(FlValue) args = fl_value_new_null();

  // While a failure message is set, responding fails with SEND_FAILED and that message.
  fl_standin_messenger_set_send_failure(messenger_, "peer went away");
  {
    // Counting is confined to this block, so only the failed send's warning is counted.
    StandinWarnings warnings;
    g_autoptr(GBytes) reply = Call("fails", args);
    EXPECT_FALSE(recorder.respond_ok);
    ASSERT_NE(recorder.respond_error, nullptr);
    EXPECT_TRUE(g_error_matches(recorder.respond_error,
                                FL_BINARY_MESSENGER_ERROR,
                                FL_BINARY_MESSENGER_ERROR_SEND_FAILED));
    EXPECT_STREQ(recorder.respond_error->message, "peer went away");
    // The caller is still not left waiting: the unsent call answers empty.
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(g_bytes_get_size(reply), 0u);
    // Exactly one warning accompanies the empty reply.
    EXPECT_EQ(warnings.messages().size(), 1u);
  }

  // nullptr clears the failure, so the next respond sends normally.
  fl_standin_messenger_set_send_failure(messenger_, nullptr);
  g_autoptr(GBytes) reply = Call("works", args);
  EXPECT_TRUE(recorder.respond_ok);
  ASSERT_NE(reply, nullptr);
  // A non-empty reply is the encoded success.
  EXPECT_GT(g_bytes_get_size(reply), 0u);
}

TEST_F(MethodChannelTest, BinaryHandlerRepliesWithAnyBytesOrEmpty) {
  struct Case {
    const char* name;
    bool echo;
  };
  // The initializer list lives for the whole loop, so &c.echo stays valid while this iteration's
  // handler can run.
  for (const Case& c : {Case{"echo", true}, Case{"empty", false}}) {
    SCOPED_TRACE(c.name);
    fl_binary_messenger_set_message_handler_on_channel(
        messenger_, kChannel,
        [](FlBinaryMessenger* messenger, const gchar*, GBytes* message,
           FlBinaryMessengerResponseHandle* handle, gpointer data) {
          // The user data is the case's echo flag; no destroy notifier is given, as the flag is
          // not owned by the handler.
          bool echo = *static_cast<const bool*>(data);
          // A nullptr response makes an empty reply; otherwise the message bytes are sent back as
          // they came.
          EXPECT_TRUE(fl_binary_messenger_send_response(
              messenger, handle, echo ? message : nullptr, nullptr));
        },
        const_cast<bool*>(&c.echo), nullptr);
    // Arbitrary bytes, not a codec message: a binary handler sees and returns them without
    // decoding.
    const uint8_t raw[] = {0xff, 0x00, 0x7f};
    g_autoptr(GBytes) message = g_bytes_new(raw, sizeof(raw));
    g_autoptr(GBytes) reply =
        fl_standin_messenger_deliver(messenger_, kChannel, message);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(BytesOf(reply),
              c.echo ? BytesOf(message) : std::vector<uint8_t>());
  }
}

// Regression: a channel held its messenger while the messenger held the
// channel's handler, so releasing the messenger freed neither, and the
// handler's data was never released.
TEST_F(MethodChannelTest, HandlerDoesNotKeepItsMessengerAlive) {
  // A messenger separate from the fixture's, so its lifetime is under the test's control alone.
  Recorder& recorder = NewRecorder();
  FlBinaryMessenger* messenger = fl_standin_messenger_new();
  // The weak pointer is set to nullptr when the messenger is finalized, which the check after the
  // unref depends on.
  g_object_add_weak_pointer(G_OBJECT(messenger),
                            reinterpret_cast<gpointer*>(&messenger));
  {
    // Registrar and channel are released when this block ends, before the messenger's last
    // reference is dropped.
    g_autoptr(FlPluginRegistrar) registrar =
        fl_standin_registrar_new(messenger);
    g_autoptr(FlMethodChannel) channel =
        fl_method_channel_new(fl_plugin_registrar_get_messenger(registrar),
                              kChannel, FL_METHOD_CODEC(codec_));
    fl_method_channel_set_method_call_handler(channel, RecordingHandler,
                                              &recorder, CountDestroy);
  }
  // Drops the only reference the test holds; if registrar, channel or handler still held the
  // messenger, it would stay alive and the checks below would fail.
  g_object_unref(messenger);
  EXPECT_EQ(messenger, nullptr);
  // Finalizing the messenger releases the handler and runs its notifier once.
  EXPECT_EQ(recorder.destroyed, 1);
}

}  // namespace
