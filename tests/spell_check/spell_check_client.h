// Plays the Dart side of the spell-check channel in-process: registers the
// service on a stand-in messenger of its own and sends it encoded method
// calls, decoding the replies with the standard method codec, as the real
// peer would.
#ifndef TESTS_SPELL_CHECK_SPELL_CHECK_CLIENT_H_
#define TESTS_SPELL_CHECK_SPELL_CHECK_CLIENT_H_

#include <flutter_linux/flutter_linux.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "spell_check/helpers/helper_pool.h"

namespace spell_check_test {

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
void PrintTo(const Misspelling& misspelling, std::ostream* os);

// The ranges alone, for results whose suggestions are not repeatable.
struct Range {
  int64_t start = 0;
  int64_t end = 0;
  bool operator==(const Range& other) const {
    return start == other.start && end == other.end;
  }
};
void PrintTo(const Range& range, std::ostream* os);
std::vector<Range> RangesOf(const std::vector<Misspelling>& misspellings);

// A "spellCheck" reply: nothing for a null result, else the records.
using CheckResult = std::optional<std::vector<Misspelling>>;

// Builds channel values tersely.
FlValue* NewStringList(const std::vector<std::string>& strings);

// A fresh registration of the service: its own messenger, registrar and so
// its own dictionary cache.
class SpellCheckClient {
 public:
  enum class Registrar { kKeep, kRelease };

  // With Registrar::kRelease the registrar is dropped right after the
  // registration, as the shell does.
  explicit SpellCheckClient(Registrar registrar = Registrar::kRelease);
  // The same with helpers started as `launch` says.
  explicit SpellCheckClient(const spell_check::HelperLaunch& launch,
                            Registrar registrar = Registrar::kRelease);
  ~SpellCheckClient();
  SpellCheckClient(const SpellCheckClient&) = delete;
  SpellCheckClient& operator=(const SpellCheckClient&) = delete;

  FlBinaryMessenger* messenger() const { return messenger_; }
  // NULL once released.
  FlPluginRegistrar* registrar() const { return registrar_; }

  // Sends `method` with `args` (borrowed; NULL sends none).
  // Returns: the decoded reply, release with g_object_unref; NULL when no
  // handler answered on the channel. Test failures are recorded when the
  // reply does not decode.
  FlMethodResponse* Call(const char* method, FlValue* args);

  // Sends `method` with `args` (borrowed; NULL sends none) without waiting
  // for the reply.
  // Returns: the call's number, counted from 0 on this client.
  size_t Post(const char* method, FlValue* args);

  // Iterates the default main context until every posted call has its
  // reply.
  // Returns: the reply bytes of each posted call (NULL for none), in the
  // order of the calls; release each with g_bytes_unref. Test failures are
  // recorded for a reply that came out of order or more than once.
  std::vector<GBytes*> WaitForPosted();

  // Replies of posted calls received so far.
  size_t posted_replies() const { return posted_replies_; }

  // Sends ["tag", "text"]; `text` may hold any bytes, NULs too.
  // Returns: the decoded result; ADD_FAILURE()s on any other reply.
  CheckResult SpellCheck(const std::string& tag, const std::string& text);

  // Returns: the catalogue; ADD_FAILURE()s on any other reply.
  std::vector<std::string> AvailableLanguages(FlValue* args = nullptr);

  // Drops every handler on the messenger, as the engine does on shutdown.
  void Shutdown();

 private:
  FlBinaryMessenger* messenger_ = nullptr;
  FlPluginRegistrar* registrar_ = nullptr;
  FlMethodCodec* codec_ = nullptr;

  struct Posted;
  static void OnPostedReply(GBytes* reply, gpointer user_data);
  std::vector<std::unique_ptr<Posted>> posted_;
  size_t posted_replies_ = 0;
};

// Decodes a success result of "spellCheck"; records a test failure and gives
// nothing when it has the wrong shape.
CheckResult DecodeCheckResult(FlValue* result);

}  // namespace spell_check_test

#endif  // TESTS_SPELL_CHECK_SPELL_CHECK_CLIENT_H_
