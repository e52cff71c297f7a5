// A ping trace of the shipped executable during a long first check: it runs
// on a private Xvfb with the engine driver attached, gets the 300 lines of
// ACGT to check as en_US (the first request: the dictionary is loaded by it),
// and meanwhile a ping every 20 ms on a channel nobody handles, which the
// engine answers itself on its main loop. Each ping's round trip is how long
// that loop kept it waiting. Prints the check's time, the round trips over
// the check (median, 90th and 99th percentile, worst), the worst of each
// second, and how long the window took to close afterwards.
//
//   ping_trace [EXECUTABLE]     default: this build's bundle
#include <driver_client/driver_client.h>
#include <flutter_linux/flutter_linux.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "display_server.h"
#include "process.h"
#include "sequence_text.h"
#include "spell_check/spell_check_channel.h"

namespace {

constexpr char kPingChannel[] = "tessaloom/ping";
constexpr int kPingIntervalMs = 20;
constexpr int kTimeoutMs = 20000;
// The check of the 300 lines takes about a minute of suggestion work.
constexpr int kCheckTimeoutMs = 600000;

struct Ping {
  int64_t posted_ms = 0;
  int64_t trip_ms = -1;
};

int64_t Percentile(std::vector<int64_t> values, double share) {
  if (values.empty()) {
    return -1;
  }
  std::sort(values.begin(), values.end());
  const auto at =
      static_cast<size_t>(share * static_cast<double>(values.size() - 1));
  return values[at];
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "ping_trace: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string executable = argc > 1 ? argv[1] : TESSALOOM_EXECUTABLE;
  std::string error;
  std::unique_ptr<harness::XServer> x_server = harness::XServer::Start(&error);
  if (!x_server) {
    return Fail("cannot start Xvfb: " + error);
  }
  std::unique_ptr<harness::TempDir> home = harness::TempDir::Create(&error);
  std::unique_ptr<driver_client::Server> server =
      home ? driver_client::Server::Listen(&error) : nullptr;
  if (!server) {
    return Fail(error);
  }
  harness::Environment environment = harness::Environment::Inherit();
  x_server->ApplyTo(&environment);
  environment.Set("HOME", home->path())
      .Set("NO_AT_BRIDGE", "1")
      .Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/no-bus")
      .Set("FLUTTER_STANDIN_DRIVER", server->path());
  harness::Process::Options options;
  options.argv = {executable};
  options.environment = environment;
  std::unique_ptr<harness::Process> app =
      harness::Process::Spawn(options, &error);
  if (!app) {
    return Fail(error);
  }
  std::unique_ptr<driver_client::Connection> driver =
      server->Accept(kTimeoutMs, &error);
  g_autoptr(FlValue) hello =
      driver ? driver->WaitForFrame("hello", kTimeoutMs, &error) : nullptr;
  if (!hello) {
    return Fail(error + "\n" + app->Stderr());
  }

  const std::string text = bench::SequenceLines();
  g_autoptr(FlValue) args = fl_value_new_list();
  fl_value_append_take(args, fl_value_new_string("en_US"));
  fl_value_append_take(args, fl_value_new_string(text.c_str()));
  g_autoptr(FlValue) no_args = fl_value_new_null();

  const int64_t start = harness::NowMs();
  const int64_t check =
      driver->PostMethodCall(spell_check::channel::kName,
                             spell_check::channel::kSpellCheck, args, &error);
  if (check == 0) {
    return Fail(error);
  }
  std::map<int64_t, Ping> pings;
  int64_t check_ms = -1;
  int64_t records = -1;
  int64_t next_ping = start;
  size_t answered = 0;
  // Pings until the check is answered, then until every ping is.
  while (check_ms < 0 || answered < pings.size()) {
    int64_t now = harness::NowMs();
    if (now - start > kCheckTimeoutMs) {
      return Fail("no reply within the deadline");
    }
    if (check_ms < 0 && now >= next_ping) {
      const int64_t id =
          driver->PostMethodCall(kPingChannel, "ping", no_args, &error);
      if (id == 0) {
        return Fail(error);
      }
      pings[id].posted_ms = harness::NowMs();
      next_ping = now + kPingIntervalMs;
    }
    now = harness::NowMs();
    const int64_t wait =
        check_ms < 0 ? std::max<int64_t>(next_ping - now, 1) : kTimeoutMs;
    int64_t id = 0;
    g_autoptr(FlValue) payload =
        driver->ReadReply(static_cast<int>(wait), &id, &error);
    if (payload == nullptr) {
      if (id == 0 && error.find("timed out") != std::string::npos) {
        continue;
      }
      return Fail(error);
    }
    const int64_t arrived = harness::NowMs();
    if (id == check) {
      check_ms = arrived - start;
      g_autoptr(FlMethodResponse) response =
          driver_client::DecodeMethodResponse(payload, &error);
      FlValue* result =
          response != nullptr && FL_IS_METHOD_SUCCESS_RESPONSE(response)
              ? fl_method_success_response_get_result(
                    FL_METHOD_SUCCESS_RESPONSE(response))
              : nullptr;
      if (result != nullptr &&
          fl_value_get_type(result) == FL_VALUE_TYPE_LIST) {
        records = static_cast<int64_t>(fl_value_get_length(result));
      }
      continue;
    }
    auto ping = pings.find(id);
    if (ping != pings.end() && ping->second.trip_ms < 0) {
      ping->second.trip_ms = arrived - ping->second.posted_ms;
      ++answered;
    }
  }

  const int64_t closing = harness::NowMs();
  driver->CloseWindow(&error);
  const harness::ExitStatus status = app->Wait(kTimeoutMs);
  const int64_t close_ms = harness::NowMs() - closing;

  std::vector<int64_t> trips;
  std::map<int64_t, int64_t> worst_by_second;
  for (const auto& [id, ping] : pings) {
    trips.push_back(ping.trip_ms);
    int64_t& worst = worst_by_second[(ping.posted_ms - start) / 1000];
    worst = std::max(worst, ping.trip_ms);
  }
  std::printf("executable: %s\n", executable.c_str());
  std::printf(
      "check: %d lines of %d letters ACGT, en_US, first request: %.1f s, "
      "%lld records\n",
      bench::kSequenceLines, bench::kSequenceLineLength,
      static_cast<double>(check_ms) / 1000.0, static_cast<long long>(records));
  std::printf(
      "pings: %zu, one every %d ms while the check ran; round trip median %lld "
      "ms, 90th percentile %lld ms, 99th %lld ms, worst %lld ms\n",
      trips.size(), kPingIntervalMs,
      static_cast<long long>(Percentile(trips, 0.5)),
      static_cast<long long>(Percentile(trips, 0.9)),
      static_cast<long long>(Percentile(trips, 0.99)),
      static_cast<long long>(Percentile(trips, 1.0)));
  std::printf("worst round trip of the pings posted in each second:");
  for (const auto& [second, worst] : worst_by_second) {
    std::printf("%s%lld", second % 10 == 0 ? "\n  " : " ",
                static_cast<long long>(worst));
  }
  std::printf("\nclosed after the check: %s, %lld ms after close-window\n",
              status.ToString().c_str(), static_cast<long long>(close_ms));
  return status.ExitedWith(0) ? 0 : 1;
}
