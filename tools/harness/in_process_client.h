// Plays the Dart side of the spell-check channel in-process, for the tests,
// the fuzz targets and the benchmarks: registers the service on a stand-in
// messenger of its own and sends it encoded method calls, decoding the
// replies with the standard method codec, as the real peer would.
//
// A reply that breaks the channel's contract (it does not decode, a record
// has the wrong shape, a suggestion is not UTF-8, posted calls are answered
// out of order) goes to the client's fault sink: a test records a failure, a
// fuzz target aborts.
//
// Everything here runs on the thread that runs the default main context; the
// calls that wait iterate it.
#ifndef TOOLS_HARNESS_IN_PROCESS_CLIENT_H_
#define TOOLS_HARNESS_IN_PROCESS_CLIENT_H_

#include <flutter_linux/flutter_linux.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "spell_check/helpers/helper_launch.h"

namespace harness {

// One misspelling record of a "spellCheck" reply.
struct Misspelling {
  int64_t start = 0;
  int64_t end = 0;
  std::vector<std::string> suggestions;

  bool operator==(const Misspelling& other) const {
    return start == other.start && end == other.end &&
           suggestions == other.suggestions;
  }
};
// As "[start, end) {"suggestion", ...}".
std::ostream& operator<<(std::ostream& os, const Misspelling& misspelling);

// The ranges alone, for results whose suggestions are not repeatable.
struct Range {
  int64_t start = 0;
  int64_t end = 0;
  bool operator==(const Range& other) const {
    return start == other.start && end == other.end;
  }
};
std::ostream& operator<<(std::ostream& os, const Range& range);
std::vector<Range> RangesOf(const std::vector<Misspelling>& misspellings);

// A "spellCheck" reply: nothing for a null result, else the records.
using CheckResult = std::optional<std::vector<Misspelling>>;

// Receives a description of each breach of the channel's contract.
using FaultSink = std::function<void(const std::string& fault)>;

// Returns: a new list of the strings (any bytes, NULs too), release with
// fl_value_unref.
FlValue* NewStringList(const std::vector<std::string>& strings);

// Decodes a success result of "spellCheck"; a malformed record goes to
// `fault` and is left out.
CheckResult DecodeCheckResult(FlValue* result, const FaultSink& fault);

// A fresh registration of the service: its own messenger, registrar and so
// its own dictionary cache. The service runs this build's spelling helper.
class SpellCheckClient {
 public:
  enum class Registrar { kKeep, kRelease };

  // With Registrar::kRelease the registrar is dropped right after the
  // registration, as the shell does.
  explicit SpellCheckClient(FaultSink fault,
                            Registrar registrar = Registrar::kRelease);
  // The same with helpers started as `launch` says.
  SpellCheckClient(FaultSink fault,
                   const spell_check::HelperLaunch& launch,
                   Registrar registrar = Registrar::kRelease);
  ~SpellCheckClient();
  SpellCheckClient(const SpellCheckClient&) = delete;
  SpellCheckClient& operator=(const SpellCheckClient&) = delete;

  FlBinaryMessenger* messenger() const { return messenger_; }
  // NULL once released.
  FlPluginRegistrar* registrar() const { return registrar_; }
  FlMethodCodec* codec() const { return codec_; }

  // Returns: the call `method` with `args` (borrowed; NULL sends none),
  // encoded, or NULL (a fault) when it does not encode; release with
  // g_bytes_unref.
  GBytes* Encode(const char* method, FlValue* args);
  // Returns: the call "spellCheck" ["tag", "text"], encoded; `text` may hold
  // any bytes, NULs too. Release with g_bytes_unref.
  GBytes* EncodeCheck(const std::string& tag, const std::string& text);

  // Delivers an encoded call and waits for its reply.
  // Returns: the reply as the service encoded it, release with
  // g_bytes_unref; NULL when no handler answered on the channel.
  GBytes* Deliver(GBytes* message);

  // Returns: the decoded `reply`, release with g_object_unref; NULL (a
  // fault) when it does not decode.
  FlMethodResponse* Decode(GBytes* reply);

  // Sends `method` with `args` (borrowed; NULL sends none) and waits.
  // Returns: the decoded reply, release with g_object_unref; NULL when no
  // handler answered or the reply does not decode.
  FlMethodResponse* Call(const char* method, FlValue* args);

  // Sends `method` with `args` (borrowed; NULL sends none) without waiting
  // for the reply.
  // Returns: the call's number, counted from 0 on this client.
  size_t Post(const char* method, FlValue* args);

  // Iterates the default main context until every posted call has its
  // reply.
  // Returns: the reply bytes of each posted call (NULL for none), in the
  // order of the calls; release each with g_bytes_unref. A reply that came
  // out of order or more than once is a fault.
  std::vector<GBytes*> WaitForPosted();

  // Replies of posted calls received so far.
  size_t posted_replies() const { return posted_replies_; }

  // Sends ["tag", "text"]; `text` may hold any bytes, NULs too.
  // Returns: the decoded result; any reply but a success is a fault.
  CheckResult SpellCheck(const std::string& tag, const std::string& text);

  // Returns: the catalogue; any reply but a success list of strings is a
  // fault.
  std::vector<std::string> AvailableLanguages(FlValue* args = nullptr);

  // Drops every handler on the messenger, as the engine does on shutdown.
  void Shutdown();

 private:
  FaultSink fault_;
  FlBinaryMessenger* messenger_ = nullptr;
  FlPluginRegistrar* registrar_ = nullptr;
  FlMethodCodec* codec_ = nullptr;

  struct Posted;
  static void OnPostedReply(GBytes* reply, gpointer user_data);
  std::vector<std::unique_ptr<Posted>> posted_;
  size_t posted_replies_ = 0;
};

}  // namespace harness

#endif  // TOOLS_HARNESS_IN_PROCESS_CLIENT_H_
