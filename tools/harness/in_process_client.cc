#include "in_process_client.h"

#include <fl_standin_testing.h>

#include <sstream>
#include <utility>

#include "spell_check/service/service.h"
#include "spell_check/spell_check_channel.h"

namespace harness {

namespace {

namespace channel = spell_check::channel;

// Text of a value for fault messages; a null pointer gets a fixed marker instead of going to
// fl_value_to_string, and the g_autofree text is copied into the returned string before it is
// freed.
std::string Describe(FlValue* value) {
  if (value == nullptr) {
    return "(no value)";
  }
  g_autofree gchar* text = fl_value_to_string(value);
  return text;
}

// Whether `record` is a map of exactly the record keys, in their order.
bool HasRecordKeys(FlValue* record) {
  // The count is checked first so that the loop below can read keys 0 to 2 without going past the
  // end; a map with a fourth key is rejected even if the first three are right.
  if (fl_value_get_type(record) != FL_VALUE_TYPE_MAP ||
      fl_value_get_length(record) != 3) {
    return false;
  }
  const char* keys[] = {channel::kStartIndex, channel::kEndIndex,
                        channel::kSuggestions};
  // The order matters because DecodeCheckResult reads the values by position 0, 1 and 2, so the
  // right keys in another order would pair start with the wrong value.
  for (size_t i = 0; i < G_N_ELEMENTS(keys); ++i) {
    FlValue* key = fl_value_get_map_key(record, i);
    if (fl_value_get_type(key) != FL_VALUE_TYPE_STRING ||
        g_strcmp0(fl_value_get_string(key), keys[i]) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Misspelling& misspelling) {
  // Start 3, end 7 and suggestions cat, cot print as [3, 7) {"cat", "cot"}; the separator is left
  // out before the first suggestion.
  os << "[" << misspelling.start << ", " << misspelling.end << ") {";
  for (size_t i = 0; i < misspelling.suggestions.size(); ++i) {
    os << (i > 0 ? ", " : "") << '"' << misspelling.suggestions[i] << '"';
  }
  return os << "}";
}

std::ostream& operator<<(std::ostream& os, const Range& range) {
  return os << "[" << range.start << ", " << range.end << ")";
}

// Keeps the records' order and drops their suggestions.
std::vector<Range> RangesOf(const std::vector<Misspelling>& misspellings) {
  std::vector<Range> ranges;
  for (const Misspelling& misspelling : misspellings) {
    ranges.push_back({misspelling.start, misspelling.end});
  }
  return ranges;
}

FlValue* NewStringList(const std::vector<std::string>& strings) {
  FlValue* list = fl_value_new_list();
  for (const std::string& string : strings) {
    // Each string is passed with its own size rather than relying on a terminator.
    fl_value_append_take(
        list, fl_value_new_string_sized(string.data(), string.size()));
  }
  return list;
}

CheckResult DecodeCheckResult(FlValue* result, const FaultSink& fault) {
  // A null pointer and a Null value both give nullopt, while an empty list gives an engaged empty
  // vector, so a caller can tell the two apart.
  if (result == nullptr || fl_value_get_type(result) == FL_VALUE_TYPE_NULL) {
    return std::nullopt;
  }
  std::vector<Misspelling> misspellings;
  // A result of the wrong type is a fault but yields an engaged empty vector, not nullopt.
  if (fl_value_get_type(result) != FL_VALUE_TYPE_LIST) {
    fault("the result is neither null nor a list: " + Describe(result));
    return misspellings;
  }
  for (size_t i = 0; i < fl_value_get_length(result); ++i) {
    FlValue* record = fl_value_get_list_value(result, i);
    // A bad record is reported and skipped, and decoding goes on with the next, so one bad record
    // does not lose the rest.
    if (!HasRecordKeys(record)) {
      fault("malformed record: " + Describe(record));
      continue;
    }
    FlValue* start = fl_value_get_map_value(record, 0);
    FlValue* end = fl_value_get_map_value(record, 1);
    FlValue* suggestions = fl_value_get_map_value(record, 2);
    if (fl_value_get_type(start) != FL_VALUE_TYPE_INT ||
        fl_value_get_type(end) != FL_VALUE_TYPE_INT ||
        fl_value_get_type(suggestions) != FL_VALUE_TYPE_LIST) {
      fault("malformed record: " + Describe(record));
      continue;
    }
    Misspelling misspelling;
    misspelling.start = fl_value_get_int(start);
    misspelling.end = fl_value_get_int(end);
    for (size_t j = 0; j < fl_value_get_length(suggestions); ++j) {
      FlValue* suggestion = fl_value_get_list_value(suggestions, j);
      if (fl_value_get_type(suggestion) != FL_VALUE_TYPE_STRING) {
        // A non-string suggestion is reported and skipped; the record is kept with its other
        // suggestions.
        fault("a suggestion is not a string: " + Describe(record));
        continue;
      }
      const char* text = fl_value_get_string(suggestion);
      const size_t length = fl_value_get_length(suggestion);
      // The Dart side rejects a reply that is not UTF-8.
      if (!g_utf8_validate(text, static_cast<gssize>(length), nullptr)) {
        fault("a suggestion is not UTF-8: " + Describe(record));
      }
      // Text that failed the UTF-8 check is still kept, so a test can compare the bytes it got.
      misspelling.suggestions.emplace_back(text, length);
    }
    misspellings.push_back(std::move(misspelling));
  }
  return misspellings;
}

namespace {

// The helper of this build, wherever the binary runs from.
spell_check::HelperLaunch ThisBuildsHelper() {
  spell_check::HelperLaunch launch;
  // Only the program is set; the other fields keep HelperLaunch's defaults.
  launch.program = TESSALOOM_SPELLING_HELPER;
  return launch;
}

}  // namespace

SpellCheckClient::SpellCheckClient(FaultSink fault, Registrar registrar)
    : SpellCheckClient(std::move(fault), ThisBuildsHelper(), registrar) {}

SpellCheckClient::SpellCheckClient(FaultSink fault,
                                   const spell_check::HelperLaunch& launch,
                                   Registrar registrar)
    : fault_(std::move(fault)),
      messenger_(fl_standin_messenger_new()),
      registrar_(fl_standin_registrar_new(messenger_)),
      codec_(FL_METHOD_CODEC(fl_standard_method_codec_new())) {
  // The service is registered while the registrar is still held; with kRelease it is cleared right
  // after, so registrar() then returns NULL.
  spell_check::RegisterService(registrar_, launch);
  if (registrar == Registrar::kRelease) {
    g_clear_object(&registrar_);
  }
}

// One record per posted call, held by unique_ptr so that its address stays fixed as posted_ grows;
// that address is the callback's user data. replies counts answers and reply holds the first
// answer's bytes.
struct SpellCheckClient::Posted {
  SpellCheckClient* client;
  size_t index;
  size_t replies = 0;
  GBytes* reply = nullptr;
};

SpellCheckClient::~SpellCheckClient() {
  for (const std::unique_ptr<Posted>& posted : posted_) {
    // Frees only the reply bytes that WaitForPosted has not handed out; those it handed out were
    // already set to NULL.
    g_clear_pointer(&posted->reply, g_bytes_unref);
  }
  g_clear_object(&registrar_);
  g_clear_object(&messenger_);
  g_clear_object(&codec_);
}

GBytes* SpellCheckClient::Encode(const char* method, FlValue* args) {
  g_autoptr(GError) error = nullptr;
  GBytes* message =
      fl_method_codec_encode_method_call(codec_, method, args, &error);
  if (message == nullptr) {
    // error is set only when encoding fails, which is the only path that reads it.
    fault_(std::string("cannot encode the call: ") + error->message);
  }
  return message;
}

GBytes* SpellCheckClient::EncodeCheck(const std::string& tag,
                                      const std::string& text) {
  g_autoptr(FlValue) args = NewStringList({tag, text});
  return Encode(channel::kSpellCheck, args);
}

GBytes* SpellCheckClient::Deliver(GBytes* message) {
  return fl_standin_messenger_deliver(messenger_, channel::kName, message);
}

FlMethodResponse* SpellCheckClient::Decode(GBytes* reply) {
  g_autoptr(GError) error = nullptr;
  FlMethodResponse* response =
      fl_method_codec_decode_response(codec_, reply, &error);
  if (response == nullptr) {
    fault_(std::string("the reply does not decode: ") + error->message);
  }
  return response;
}

FlMethodResponse* SpellCheckClient::Call(const char* method, FlValue* args) {
  // An encoding failure was already reported by Encode, so nothing is delivered and no second
  // fault is raised.
  g_autoptr(GBytes) message = Encode(method, args);
  if (message == nullptr) {
    return nullptr;
  }
  g_autoptr(GBytes) reply = Deliver(message);
  // A missing reply is not reported here; SpellCheck and AvailableLanguages report it themselves.
  return reply == nullptr ? nullptr : Decode(reply);
}

size_t SpellCheckClient::Post(const char* method, FlValue* args) {
  g_autoptr(GBytes) message = Encode(method, args);
  // The record is pushed even when encoding failed, so the call still takes its number; the number
  // is the count before the push, 0 for the first call, 1 for the second.
  posted_.push_back(
      std::make_unique<Posted>(Posted{this, posted_.size(), 0, nullptr}));
  Posted* posted = posted_.back().get();
  if (message != nullptr) {
    fl_standin_messenger_post(messenger_, channel::kName, message,
                              OnPostedReply, posted);
  }
  return posted->index;
}

void SpellCheckClient::OnPostedReply(GBytes* reply, gpointer user_data) {
  auto* posted = static_cast<Posted*>(user_data);
  SpellCheckClient* client = posted->client;
  // The count is raised first, so a second answer to one call is reported as answered 2 times.
  if (++posted->replies != 1) {
    std::ostringstream fault;
    fault << "call " << posted->index << " answered " << posted->replies
          << " times";
    client->fault_(fault.str());
  }
  // posted_replies_ is the number of replies seen so far, so reply k must belong to call k: calls
  // 0 and 1 answered in the order 1, 0 give call 1 answered as reply 0.
  if (posted->index != client->posted_replies_) {
    std::ostringstream fault;
    fault << "a reply out of the calls' order: call " << posted->index
          << " answered as reply " << client->posted_replies_;
    client->fault_(fault.str());
  }
  // Every answer is counted, duplicates too, and WaitForPosted stops once the count reaches the
  // number of calls.
  ++client->posted_replies_;
  // Only the first non-null reply is kept; a later one is reported above and its bytes dropped.
  if (reply != nullptr && posted->reply == nullptr) {
    posted->reply = g_bytes_ref(reply);
  }
}

std::vector<GBytes*> SpellCheckClient::WaitForPosted() {
  // Replies arrive only through iterations of the default main context, so this loop blocks in it
  // until the count catches up.
  while (posted_replies_ < posted_.size()) {
    g_main_context_iteration(nullptr, TRUE);
  }
  std::vector<GBytes*> replies;
  for (const std::unique_ptr<Posted>& posted : posted_) {
    // std::exchange hands each reply to the caller and leaves NULL behind, so a second call
    // returns NULLs and the destructor does not release them again.
    replies.push_back(std::exchange(posted->reply, nullptr));
  }
  return replies;
}

CheckResult SpellCheckClient::SpellCheck(const std::string& tag,
                                         const std::string& text) {
  g_autoptr(FlValue) args = NewStringList({tag, text});
  g_autoptr(FlMethodResponse) response = Call(channel::kSpellCheck, args);
  // An error or not-implemented response is a fault just like a missing reply, and both give
  // nullopt, as a null result does.
  if (response == nullptr || !FL_IS_METHOD_SUCCESS_RESPONSE(response)) {
    fault_(std::string(channel::kSpellCheck) + " got no success reply");
    return std::nullopt;
  }
  return DecodeCheckResult(fl_method_success_response_get_result(
                               FL_METHOD_SUCCESS_RESPONSE(response)),
                           fault_);
}

std::vector<std::string> SpellCheckClient::AvailableLanguages(FlValue* args) {
  g_autoptr(FlMethodResponse) response =
      Call(channel::kAvailableLanguages, args);
  if (response == nullptr || !FL_IS_METHOD_SUCCESS_RESPONSE(response)) {
    fault_(std::string(channel::kAvailableLanguages) + " got no success reply");
    return {};
  }
  FlValue* result = fl_method_success_response_get_result(
      FL_METHOD_SUCCESS_RESPONSE(response));
  std::vector<std::string> tags;
  // Unlike a spellCheck result, a null catalogue is a fault, because it must be a list.
  if (result == nullptr || fl_value_get_type(result) != FL_VALUE_TYPE_LIST) {
    fault_("the catalogue is not a list: " + Describe(result));
    return tags;
  }
  for (size_t i = 0; i < fl_value_get_length(result); ++i) {
    FlValue* tag = fl_value_get_list_value(result, i);
    if (fl_value_get_type(tag) != FL_VALUE_TYPE_STRING) {
      fault_("a catalogue entry is not a string: " + Describe(tag));
      continue;
    }
    tags.emplace_back(fl_value_get_string(tag), fl_value_get_length(tag));
  }
  return tags;
}

// Afterwards no handler answers, so Deliver and Call return NULL.
void SpellCheckClient::Shutdown() {
  fl_standin_messenger_shutdown(messenger_);
}

}  // namespace harness
