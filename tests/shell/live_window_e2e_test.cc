// The window stays live while the spell checker works, through the shipped
// executable and the engine driver: several calls in flight at once, pings
// among them. A ping is a call on a channel nobody handles, which the engine
// answers itself on the main loop, so its round trip shows whether that
// loop is held. Nothing here is timed against a tight bound: what counts is
// which reply comes first, and bounds far above any ping's round trip.
#include <errno.h>
#include <flutter_linux/flutter_linux.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "proc_info.h"
#include "process.h"
#include "shell_run.h"
#include "slow_dictionary.h"

namespace shell_test {
namespace {

constexpr char kPingChannel[] = "tessaloom/ping";
constexpr char kHelperName[] = "tessaloom-spelling-helper";
// How often pings go out while a check runs.
constexpr int kPingIntervalMs = 20;
// A ping posted this long before the check's reply must have been answered
// before it: a loop held for the check would answer it after.
constexpr int64_t kPingSlackMs = 1000;
// Long enough for any check here on a loaded machine.
constexpr int kCheckTimeoutMs = 120000;

// 500 distinct misspellings, each close to a word of the dictionary:
// seconds of suggestion work.
std::string LongText() {
  return test_fixtures::SlowDictionaryText(500);
}

FlValue* CheckArgs(const char* tag, const std::string& text) {
  FlValue* args = fl_value_new_list();
  fl_value_append_take(args, fl_value_new_string(tag));
  fl_value_append_take(args,
                       fl_value_new_string_sized(text.data(), text.size()));
  return args;
}

// A method call's reply as text, so that two replies compare exactly:
// "success <value>", "error <code> / <message> / <details>", "not
// implemented", or "null reply" when no handler took the call.
std::string Rendering(FlValue* payload) {
  if (fl_value_get_type(payload) == FL_VALUE_TYPE_NULL) {
    return "null reply";
  }
  std::string error;
  g_autoptr(FlMethodResponse) response =
      driver_client::DecodeMethodResponse(payload, &error);
  if (response == nullptr) {
    return "undecodable: " + error;
  }
  if (FL_IS_METHOD_SUCCESS_RESPONSE(response)) {
    g_autofree gchar* value =
        fl_value_to_string(fl_method_success_response_get_result(
            FL_METHOD_SUCCESS_RESPONSE(response)));
    return std::string("success ") + value;
  }
  if (FL_IS_METHOD_ERROR_RESPONSE(response)) {
    auto* failure = FL_METHOD_ERROR_RESPONSE(response);
    FlValue* details = fl_method_error_response_get_details(failure);
    g_autofree gchar* details_text =
        details != nullptr ? fl_value_to_string(details) : g_strdup("none");
    const gchar* message = fl_method_error_response_get_message(failure);
    return std::string("error ") + fl_method_error_response_get_code(failure) +
           " / " + (message != nullptr ? message : "(null)") + " / " +
           details_text;
  }
  return "not implemented";
}

// Calls in flight on one driver connection, with the time each was posted
// and answered and what its reply said.
class Traffic {
 public:
  struct Call {
    bool ping = false;
    int64_t posted_ms = 0;
    int64_t answered_ms = -1;
    int answers = 0;
    std::string reply;
  };

  explicit Traffic(driver_client::Connection* driver) : driver_(driver) {}

  // Returns: the call's id, or 0 (a failure is added to the test).
  int64_t Post(const char* method, FlValue* args) {
    return Record(
        driver_->PostMethodCall(channel::kName, method, args, &error_), false);
  }
  int64_t PostCheck(const char* tag, const std::string& text) {
    g_autoptr(FlValue) args = CheckArgs(tag, text);
    return Post(channel::kSpellCheck, args);
  }
  int64_t PostPing() {
    g_autoptr(FlValue) no_args = fl_value_new_null();
    return Record(
        driver_->PostMethodCall(kPingChannel, "ping", no_args, &error_), true);
  }

  // Reads replies as they come until `done` holds, posting a ping every
  // kPingIntervalMs if `pinging`.
  // Returns: whether `done` came to hold within `timeout_ms`.
  bool RunUntil(const std::function<bool()>& done,
                int timeout_ms,
                bool pinging) {
    const int64_t deadline = harness::NowMs() + timeout_ms;
    int64_t next_ping = harness::NowMs();
    while (!done()) {
      const int64_t now = harness::NowMs();
      if (now >= deadline) {
        ADD_FAILURE() << "timed out waiting for replies";
        return false;
      }
      if (pinging && now >= next_ping) {
        PostPing();
        next_ping = now + kPingIntervalMs;
      }
      const int64_t until = pinging ? std::min(next_ping, deadline) : deadline;
      int64_t id = 0;
      std::string error;
      g_autoptr(FlValue) payload = driver_->ReadReply(
          static_cast<int>(std::max<int64_t>(until - now, 1)), &id, &error);
      if (payload == nullptr) {
        if (id != 0 || error.find("timed out") == std::string::npos) {
          ADD_FAILURE() << error;
          return false;
        }
        continue;
      }
      Call& call = calls_[id];
      call.answers++;
      if (call.answered_ms < 0) {
        call.answered_ms = harness::NowMs();
        call.reply = Rendering(payload);
        arrivals_.push_back(id);
      }
    }
    return true;
  }
  bool RunUntilAnswered(int64_t id, int timeout_ms, bool pinging) {
    return RunUntil([this, id] { return Answered(id); }, timeout_ms, pinging);
  }
  // Reads until every call posted so far is answered.
  bool RunUntilAllAnswered(int timeout_ms) {
    return RunUntil(
        [this] {
          return std::all_of(calls_.begin(), calls_.end(), [](const auto& c) {
            return c.second.answers > 0;
          });
        },
        timeout_ms, false);
  }

  bool Answered(int64_t id) const {
    auto call = calls_.find(id);
    return call != calls_.end() && call->second.answers > 0;
  }
  const Call& Of(int64_t id) const { return calls_.at(id); }
  const std::map<int64_t, Call>& calls() const { return calls_; }
  // Ids in the order their first replies came.
  const std::vector<int64_t>& arrivals() const { return arrivals_; }

  // Round trips of the pings answered before `id` was, in milliseconds.
  std::vector<int64_t> PingTripsBefore(int64_t id) const {
    std::vector<int64_t> trips;
    const int64_t until = Of(id).answered_ms;
    for (const auto& [ping_id, call] : calls_) {
      if (call.ping && call.answers > 0 && call.answered_ms <= until) {
        trips.push_back(call.answered_ms - call.posted_ms);
      }
    }
    return trips;
  }

 private:
  int64_t Record(int64_t id, bool ping) {
    if (id == 0) {
      ADD_FAILURE() << error_;
      return 0;
    }
    Call& call = calls_[id];
    call.ping = ping;
    call.posted_ms = harness::NowMs();
    return id;
  }

  driver_client::Connection* driver_;
  std::string error_;
  std::map<int64_t, Call> calls_;
  std::vector<int64_t> arrivals_;
};

int64_t Worst(const std::vector<int64_t>& values) {
  return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

// The start of a long reply, for a failure message.
std::string Start(const std::string& reply) {
  return reply.substr(0, 300);
}

int64_t Median(std::vector<int64_t> values) {
  if (values.empty()) {
    return -1;
  }
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Makes this process the reaper of its descendants' orphans for the
// object's life: a helper that the application leaves unreaped, or running,
// when it ends becomes this process's child, where waitpid finds it.
class OrphanCatcher {
 public:
  OrphanCatcher() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~OrphanCatcher() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
  OrphanCatcher(const OrphanCatcher&) = delete;
  OrphanCatcher& operator=(const OrphanCatcher&) = delete;

  // Whether `pid` came to this process. Reaps it if it had.
  static bool Caught(pid_t pid) {
    int status = 0;
    pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return true;
    }
    return got == pid || errno != ECHILD;
  }
};

// qq_QQ, qq_RR and qq_SS are three names for the same words, so each gives
// the reply of a service that has seen nothing else.
//
// The window's process, and so its helpers, is started on one processor:
// the long text's check then lasts seconds however many processors the
// machine has (the pool takes one helper a processor), and the main loop
// shares its processor with the work.
class LiveWindowTest : public SlowDictionarySessionTest {
 protected:
  void SetUp() override {
    cpu_set_t own;
    ASSERT_EQ(sched_getaffinity(0, sizeof(own), &own), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &own)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    SlowDictionarySessionTest::SetUp();
    ASSERT_EQ(sched_setaffinity(0, sizeof(own), &own), 0);
    if (HasFatalFailure()) {
      return;
    }
    traffic_ = std::make_unique<Traffic>(&run_->driver());
  }

  // One call, waited for alone. Returns: its reply's rendering.
  std::string Invoke(const char* method, FlValue* args) {
    const int64_t id = traffic_->Post(method, args);
    if (id == 0 || !traffic_->RunUntilAnswered(id, kCheckTimeoutMs, false)) {
      return "no reply";
    }
    return traffic_->Of(id).reply;
  }
  std::string InvokeCheck(const char* tag, const std::string& text) {
    g_autoptr(FlValue) args = CheckArgs(tag, text);
    return Invoke(channel::kSpellCheck, args);
  }

  std::vector<pid_t> Helpers() const {
    return harness::ChildrenRunning(run_->process().pid(), kHelperName);
  }

  // Made before SetUp starts the run, so that the run's orphans come here.
  OrphanCatcher catcher_;
  std::unique_ptr<Traffic> traffic_;
};

TEST_F(LiveWindowTest, PingsAreAnsweredWhileALongCheckRuns) {
  const std::string text = LongText();
  const int64_t check = traffic_->PostCheck("qq_QQ", text);
  ASSERT_NE(check, 0);
  ASSERT_TRUE(traffic_->RunUntilAnswered(check, kCheckTimeoutMs, true));
  const int64_t replied = traffic_->Of(check).answered_ms;

  // Every ping posted well before the check's reply came back before it.
  int answered_before = 0;
  int late = 0;
  std::string first_late;
  for (const auto& [id, call] : traffic_->calls()) {
    if (!call.ping) {
      continue;
    }
    if (call.answers > 0 && call.answered_ms <= replied) {
      answered_before++;
    } else if (call.posted_ms + kPingSlackMs < replied) {
      if (late++ == 0) {
        first_late = "ping " + std::to_string(id) + ", posted " +
                     std::to_string(replied - call.posted_ms) +
                     " ms before the check's reply";
      }
    }
  }
  EXPECT_EQ(late, 0) << "pings answered after the check's reply, the first "
                     << first_late;
  const std::vector<int64_t> trips = traffic_->PingTripsBefore(check);
  const int64_t check_ms = replied - traffic_->Of(check).posted_ms;
  RecordProperty("check_ms", static_cast<int>(check_ms));
  RecordProperty("pings", answered_before);
  // A check of seconds, pinged every 20 ms.
  ASSERT_GE(answered_before, 20) << "the check took " << check_ms << " ms";
  RecordProperty("worst_ping_ms", static_cast<int>(Worst(trips)));
  RecordProperty("median_ping_ms", static_cast<int>(Median(trips)));

  // The reply is the one the same text gets with nothing else going on: on
  // a fresh dictionary, and again from the memo.
  const std::string reply = traffic_->Of(check).reply;
  EXPECT_EQ(reply.rfind("success [{\"startIndex\": 0, \"endIndex\": ", 0), 0u)
      << Start(reply);
  EXPECT_TRUE(reply == InvokeCheck("qq_RR", text)) << Start(reply);
  EXPECT_TRUE(reply == InvokeCheck("qq_QQ", text)) << Start(reply);
  for (const auto& [id, call] : traffic_->calls()) {
    EXPECT_EQ(call.answers, 1) << "call " << id;
  }
}

// A burst of calls of every kind behind a long check, as typing and the
// rest of the Dart side make them, is answered once each, in order, each
// with the reply it gets when the same calls are made one at a time on a
// dictionary of its own.
TEST_F(LiveWindowTest, CallsOfEveryKindDuringALongCheckAreAnsweredInOrder) {
  const std::string text = LongText();
  // Calls on `tag`; the method and its arguments.
  using Calls = std::vector<std::pair<const char*, FlValue*>>;
  auto calls_on = [&text](const char* tag) {
    FlValue* bad_args = fl_value_new_list();
    fl_value_append_take(bad_args, fl_value_new_string(tag));
    fl_value_append_take(bad_args, fl_value_new_int(42));
    return Calls{
        {channel::kSpellCheck, CheckArgs(tag, text)},
        {channel::kAvailableLanguages, fl_value_new_null()},
        {channel::kSpellCheck, bad_args},
        {channel::kSpellCheck, fl_value_new_string(tag)},
        {"noSuchMethod", CheckArgs(tag, "lormeb")},
        {channel::kSpellCheck, CheckArgs("xx_XX", "no dictionary for this")},
        {channel::kSpellCheck, CheckArgs(tag, "loremb lormeb lorema")},
        {channel::kSpellCheck, CheckArgs(tag, text + "lormeb")},
        {channel::kSpellCheck, CheckArgs(tag, text)},
    };
  };

  std::vector<int64_t> burst;
  for (auto& [method, args] : calls_on("qq_QQ")) {
    burst.push_back(traffic_->Post(method, args));
    fl_value_unref(args);
  }
  // Pings behind the burst are answered before the long check is.
  const int64_t ping = traffic_->PostPing();
  ASSERT_TRUE(traffic_->RunUntilAllAnswered(kCheckTimeoutMs));
  EXPECT_LT(traffic_->Of(ping).answered_ms, traffic_->Of(burst[0]).answered_ms)
      << "a ping waited for the check";

  std::vector<int64_t> answered;
  for (int64_t id : traffic_->arrivals()) {
    if (!traffic_->Of(id).ping) {
      answered.push_back(id);
    }
  }
  EXPECT_EQ(answered, burst) << "replies out of the calls' order";

  // The same calls one at a time, on a dictionary that has seen nothing.
  std::vector<std::string> one_by_one;
  for (auto& [method, args] : calls_on("qq_RR")) {
    one_by_one.push_back(Invoke(method, args));
    fl_value_unref(args);
  }
  ASSERT_EQ(one_by_one.size(), burst.size());
  for (size_t i = 0; i < burst.size(); ++i) {
    const std::string& reply = traffic_->Of(burst[i]).reply;
    EXPECT_TRUE(reply == one_by_one[i])
        << "call " << i << ": " << Start(reply)
        << "\none by one: " << Start(one_by_one[i]);
  }
  // What each kind gives, so that equal but wrong replies cannot pass.
  const char kInvalid[] =
      "error INVALID_ARGS / Expected [languageTag, text] / ";
  EXPECT_EQ(traffic_->Of(burst[2]).reply.rfind(kInvalid, 0), 0u)
      << traffic_->Of(burst[2]).reply;
  EXPECT_EQ(traffic_->Of(burst[3]).reply, traffic_->Of(burst[2]).reply);
  EXPECT_EQ(traffic_->Of(burst[4]).reply, "not implemented");
  EXPECT_EQ(traffic_->Of(burst[5]).reply, "success null");
  EXPECT_NE(
      traffic_->Of(burst[1]).reply.find("\"qq_QQ\", \"qq_RR\", \"qq_SS\""),
      std::string::npos)
      << traffic_->Of(burst[1]).reply;
  EXPECT_EQ(traffic_->Of(burst[6]).reply.rfind("success [{", 0), 0u);
  EXPECT_TRUE(traffic_->Of(burst[8]).reply == traffic_->Of(burst[0]).reply);

  // Answered once each: nothing more comes before the answer to a last
  // ping, which the engine sends after everything queued before it.
  const int64_t last = traffic_->PostPing();
  ASSERT_TRUE(traffic_->RunUntilAnswered(last, kTimeoutMs, false));
  for (const auto& [id, call] : traffic_->calls()) {
    EXPECT_EQ(call.answers, 1) << "call " << id;
  }
}

TEST_F(LiveWindowTest, WindowClosesPromptlyMidCheckAndLeavesNoHelper) {
  std::string error;
  // How long the check takes when left alone.
  const std::string text = LongText();
  const int64_t alone = traffic_->PostCheck("qq_RR", text);
  ASSERT_TRUE(traffic_->RunUntilAnswered(alone, kCheckTimeoutMs, false));
  const int64_t check_ms =
      traffic_->Of(alone).answered_ms - traffic_->Of(alone).posted_ms;

  const std::vector<pid_t> idle = Helpers();
  const int64_t check = traffic_->PostCheck("qq_QQ", text);
  // Queued behind it: another long check, and a short one.
  const std::vector<int64_t> queued = {traffic_->PostCheck("qq_SS", text),
                                       traffic_->PostCheck("qq_QQ", "lormeb")};
  const int64_t started = harness::NowMs();
  // Well into the check: a new helper has loaded and worked on its words.
  pid_t working = 0;
  while (working == 0 && harness::NowMs() - started < check_ms / 2) {
    for (pid_t helper : Helpers()) {
      if (std::find(idle.begin(), idle.end(), helper) == idle.end() &&
          HelperHasLoaded(helper) &&
          harness::RunTimeNs(helper) >= 20 * 1000 * 1000) {
        working = helper;
      }
    }
    harness::SleepMs(1);
  }
  ASSERT_NE(working, 0) << "no helper at work within half the check's "
                        << check_ms << " ms";
  const std::vector<pid_t> helpers = Helpers();

  const int64_t closing = harness::NowMs();
  ASSERT_TRUE(run_->driver().CloseWindow(&error)) << error;
  const harness::ExitStatus status = run_->process().Wait(kTimeoutMs);
  const int64_t exited = harness::NowMs();
  EXPECT_TRUE(status.ExitedWith(0)) << status.ToString();
  RecordProperty("check_ms", static_cast<int>(check_ms));
  RecordProperty("close_ms", static_cast<int>(exited - closing));
  // Gone before the check could have ended, and within half the check's
  // time (two seconds at most) whatever the machine's load.
  EXPECT_LT(exited - started, check_ms)
      << "the check alone took " << check_ms << " ms";
  EXPECT_LT(exited - closing, std::min<int64_t>(2000, check_ms / 2))
      << "the check alone took " << check_ms << " ms";
  EXPECT_EQ(ForeignStderrLines(run_->process().Stderr()),
            std::vector<std::string>());

  // Neither the check nor the calls queued behind it were answered.
  std::string end;
  while (true) {
    int64_t id = 0;
    g_autoptr(FlValue) payload =
        run_->driver().ReadReply(kTimeoutMs, &id, &end);
    if (payload == nullptr) {
      break;
    }
    EXPECT_NE(id, check);
    EXPECT_EQ(std::count(queued.begin(), queued.end(), id), 0) << id;
  }
  EXPECT_NE(end.find("closed by the engine"), std::string::npos) << end;

  // Every helper was reaped by the application itself before it ended.
  ASSERT_GE(helpers.size(), 2u);
  for (pid_t helper : helpers) {
    EXPECT_FALSE(harness::IsAlive(helper)) << helper;
    EXPECT_FALSE(OrphanCatcher::Caught(helper))
        << "helper " << helper << " outlived the application unreaped";
  }
}

TEST_F(LiveWindowTest, StoppedHelperDoesNotStopThePings) {
  const int64_t check = traffic_->PostCheck("qq_SS", LongText());
  ASSERT_NE(check, 0);
  // Stops the first helper that has loaded (it locks itself down then)
  // and worked on its words for twenty milliseconds.
  std::atomic<pid_t> stopped{0};
  std::atomic<bool> done{false};
  std::thread stopper([&] {
    std::map<pid_t, int64_t> loaded_at;
    while (!done && stopped == 0) {
      for (pid_t helper : Helpers()) {
        if (loaded_at.count(helper) == 0) {
          if (HelperHasLoaded(helper)) {
            loaded_at[helper] = harness::RunTimeNs(helper);
          }
        } else if (harness::RunTimeNs(helper) - loaded_at[helper] >=
                   20 * 1000 * 1000) {
          kill(helper, SIGSTOP);
          stopped = helper;
          break;
        }
      }
      harness::SleepMs(1);
    }
  });
  int64_t stopped_at = 0;
  const bool ran = traffic_->RunUntil(
      [&] {
        if (stopped != 0 && stopped_at == 0) {
          stopped_at = harness::NowMs();
        }
        // A second and a fifth of pings with the helper stopped, inside the
        // two seconds without the processor after which the service gives
        // up on it.
        return traffic_->Answered(check) ||
               (stopped_at != 0 && harness::NowMs() - stopped_at >= 1200);
      },
      kCheckTimeoutMs, true);
  done = true;
  stopper.join();
  ASSERT_TRUE(ran);
  ASSERT_NE(stopped, 0) << "the check ended before a helper could be stopped";
  ASSERT_FALSE(traffic_->Answered(check))
      << "the check did not wait for the stopped helper";

  // Let the last pings come back, then look at those posted while the
  // helper was stopped.
  const int64_t last = traffic_->PostPing();
  ASSERT_TRUE(traffic_->RunUntilAnswered(last, kTimeoutMs, false));
  int pinged = 0;
  std::vector<int64_t> trips;
  for (const auto& [id, call] : traffic_->calls()) {
    if (call.ping && call.posted_ms >= stopped_at) {
      pinged++;
      ASSERT_EQ(call.answers, 1) << "ping " << id;
      trips.push_back(call.answered_ms - call.posted_ms);
    }
  }
  EXPECT_GE(pinged, 20);
  RecordProperty("worst_ping_ms", static_cast<int>(Worst(trips)));
  RecordProperty("median_ping_ms", static_cast<int>(Median(trips)));
  // Far below the stopped helper's hold, however loaded the machine.
  EXPECT_LT(Worst(trips), kPingSlackMs);

  // The check still ends once the service gives up on the helper.
  ASSERT_TRUE(traffic_->RunUntilAnswered(check, kCheckTimeoutMs, false));
  EXPECT_EQ(traffic_->Of(check).reply.rfind("success [", 0), 0u);
}

}  // namespace
}  // namespace shell_test
