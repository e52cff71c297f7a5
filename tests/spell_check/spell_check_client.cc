// Plays the Dart side of the spell-check channel in-process.
#include "spell_check_client.h"

#include <fl_standin_testing.h>
#include <gtest/gtest.h>

#include <utility>

#include "spell_check/service/service.h"

namespace spell_check_test {

namespace {

constexpr char kChannel[] = "tessaloom/spell_check";

std::string Describe(FlValue* value) {
  if (value == nullptr) {
    return "(no value)";
  }
  g_autofree gchar* text = fl_value_to_string(value);
  return text;
}

}  // namespace

void PrintTo(const Misspelling& misspelling, std::ostream* os) {
  *os << "[" << misspelling.start << ", " << misspelling.end << ") {";
  for (size_t i = 0; i < misspelling.suggestions.size(); ++i) {
    *os << (i > 0 ? ", " : "") << '"' << misspelling.suggestions[i] << '"';
  }
  *os << "}";
}

void PrintTo(const Range& range, std::ostream* os) {
  *os << "[" << range.start << ", " << range.end << ")";
}

std::vector<Range> RangesOf(const std::vector<Misspelling>& misspellings) {
  std::vector<Range> ranges;
  for (const Misspelling& misspelling : misspellings) {
    ranges.push_back({misspelling.start, misspelling.end});
  }
  return ranges;
}

// Builds a fresh list that the caller owns. fl_value_append_take hands each new string to the
// list, so no string needs freeing here. Each string is built from its size rather than read up to
// a NUL.
FlValue* NewStringList(const std::vector<std::string>& strings) {
  FlValue* list = fl_value_new_list();
  for (const std::string& string : strings) {
    fl_value_append_take(
        list, fl_value_new_string_sized(string.data(), string.size()));
  }
  return list;
}

SpellCheckClient::SpellCheckClient(Registrar registrar)
    : messenger_(fl_standin_messenger_new()),
      registrar_(fl_standin_registrar_new(messenger_)),
      codec_(FL_METHOD_CODEC(fl_standard_method_codec_new())) {
  // The helper of this build, wherever the test binary runs from.
  spell_check::HelperLaunch launch;
  launch.program = TESSALOOM_SPELLING_HELPER;
  spell_check::RegisterService(registrar_, launch);
  if (registrar == Registrar::kRelease) {
    g_clear_object(&registrar_);
  }
}

// One posted call: its position in posted_, how many replies arrived for it, and the first
// non-null reply, held until WaitForPosted hands it over. posted_ owns it through unique_ptr, so
// its address, which is the callback's user_data, stays fixed as the vector grows.
struct SpellCheckClient::Posted {
  SpellCheckClient* client;
  size_t index;
  size_t replies = 0;
  GBytes* reply = nullptr;
};

// Drops only replies never collected; WaitForPosted nulls those it hands over, so nothing is
// unreffed twice.
SpellCheckClient::~SpellCheckClient() {
  for (const std::unique_ptr<Posted>& posted : posted_) {
    g_clear_pointer(&posted->reply, g_bytes_unref);
  }
  g_clear_object(&registrar_);
  g_clear_object(&messenger_);
  g_clear_object(&codec_);
}

// A synchronous round trip: encode with the standard codec, deliver on kChannel, decode the reply.
// A null return after an encode or decode error is already reported as a failure.
FlMethodResponse* SpellCheckClient::Call(const char* method, FlValue* args) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GBytes) message =
      fl_method_codec_encode_method_call(codec_, method, args, &error);
  if (message == nullptr) {
    ADD_FAILURE() << "cannot encode the call: " << error->message;
    return nullptr;
  }
  g_autoptr(GBytes) reply =
      fl_standin_messenger_deliver(messenger_, kChannel, message);
  // A missing reply gets no failure of its own here; SpellCheck and AvailableLanguages report it
  // as no success reply.
  if (reply == nullptr) {
    return nullptr;
  }
  FlMethodResponse* response =
      fl_method_codec_decode_response(codec_, reply, &error);
  if (response == nullptr) {
    ADD_FAILURE() << "the reply does not decode: " << error->message;
  }
  return response;
}

// A record is pushed even when encoding fails, so the returned index still equals the call's
// position and its slot in WaitForPosted's result.
size_t SpellCheckClient::Post(const char* method, FlValue* args) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GBytes) message =
      fl_method_codec_encode_method_call(codec_, method, args, &error);
  if (message == nullptr) {
    ADD_FAILURE() << "cannot encode the call: " << error->message;
  }
  posted_.push_back(
      std::make_unique<Posted>(Posted{this, posted_.size(), 0, nullptr}));
  Posted* posted = posted_.back().get();
  if (message != nullptr) {
    fl_standin_messenger_post(messenger_, kChannel, message, OnPostedReply,
                              posted);
  }
  return posted->index;
}

// Each call must get exactly one reply, in posting order. posted_replies_ counts arrivals and is
// also the index expected next. With calls 0 and 1 posted, a reply for 1 arriving first fails
// because posted_replies_ is still 0. The first non-null reply is kept with a reference of its
// own.
void SpellCheckClient::OnPostedReply(GBytes* reply, gpointer user_data) {
  auto* posted = static_cast<Posted*>(user_data);
  SpellCheckClient* client = posted->client;
  EXPECT_EQ(++posted->replies, 1u) << "call " << posted->index;
  EXPECT_EQ(posted->index, client->posted_replies_)
      << "a reply out of the calls' order";
  ++client->posted_replies_;
  if (reply != nullptr && posted->reply == nullptr) {
    posted->reply = g_bytes_ref(reply);
  }
}

// Runs the default main context until every posted call has replied, then moves each reply out in
// posting order. The entry is null for a call answered with none. The caller owns the returned
// references.
std::vector<GBytes*> SpellCheckClient::WaitForPosted() {
  while (posted_replies_ < posted_.size()) {
    g_main_context_iteration(nullptr, TRUE);
  }
  std::vector<GBytes*> replies;
  for (const std::unique_ptr<Posted>& posted : posted_) {
    replies.push_back(std::exchange(posted->reply, nullptr));
  }
  return replies;
}

// Sends the arguments as the two-string list [tag, text]. A non-success response yields nullopt
// with a failure. A successful null result also yields nullopt, through DecodeCheckResult, but
// without one.
CheckResult SpellCheckClient::SpellCheck(const std::string& tag,
                                         const std::string& text) {
  g_autoptr(FlValue) args = NewStringList({tag, text});
  g_autoptr(FlMethodResponse) response = Call("spellCheck", args);
  if (response == nullptr || !FL_IS_METHOD_SUCCESS_RESPONSE(response)) {
    ADD_FAILURE() << "spellCheck got no success reply";
    return std::nullopt;
  }
  return DecodeCheckResult(fl_method_success_response_get_result(
      FL_METHOD_SUCCESS_RESPONSE(response)));
}

// Passes args through unchanged. Non-string entries are reported and skipped, so the returned list
// can be shorter than the reply's.
std::vector<std::string> SpellCheckClient::AvailableLanguages(FlValue* args) {
  g_autoptr(FlMethodResponse) response = Call("availableLanguages", args);
  if (response == nullptr || !FL_IS_METHOD_SUCCESS_RESPONSE(response)) {
    ADD_FAILURE() << "availableLanguages got no success reply";
    return {};
  }
  FlValue* result = fl_method_success_response_get_result(
      FL_METHOD_SUCCESS_RESPONSE(response));
  std::vector<std::string> tags;
  if (result == nullptr || fl_value_get_type(result) != FL_VALUE_TYPE_LIST) {
    ADD_FAILURE() << "the catalogue is not a list: " << Describe(result);
    return tags;
  }
  for (size_t i = 0; i < fl_value_get_length(result); ++i) {
    FlValue* tag = fl_value_get_list_value(result, i);
    if (fl_value_get_type(tag) != FL_VALUE_TYPE_STRING) {
      ADD_FAILURE() << "a catalogue entry is not a string: " << Describe(tag);
      continue;
    }
    tags.emplace_back(fl_value_get_string(tag), fl_value_get_length(tag));
  }
  return tags;
}

void SpellCheckClient::Shutdown() {
  fl_standin_messenger_shutdown(messenger_);
}

// A null result, whether absent or FL null, becomes nullopt, which is distinct from an empty list
// meaning no misspellings. A non-list result gives an empty vector plus a failure. Malformed
// records are reported and left out, so the output keeps only well-formed ones, in reply order.
CheckResult DecodeCheckResult(FlValue* result) {
  if (result == nullptr || fl_value_get_type(result) == FL_VALUE_TYPE_NULL) {
    return std::nullopt;
  }
  std::vector<Misspelling> misspellings;
  if (fl_value_get_type(result) != FL_VALUE_TYPE_LIST) {
    ADD_FAILURE() << "the result is neither null nor a list: "
                  << Describe(result);
    return misspellings;
  }
  for (size_t i = 0; i < fl_value_get_length(result); ++i) {
    FlValue* record = fl_value_get_list_value(result, i);
    // Exactly these keys, in this order.
    if (fl_value_get_type(record) != FL_VALUE_TYPE_MAP ||
        fl_value_get_length(record) != 3 ||
        g_strcmp0(fl_value_get_string(fl_value_get_map_key(record, 0)),
                  "startIndex") != 0 ||
        g_strcmp0(fl_value_get_string(fl_value_get_map_key(record, 1)),
                  "endIndex") != 0 ||
        g_strcmp0(fl_value_get_string(fl_value_get_map_key(record, 2)),
                  "suggestions") != 0) {
      ADD_FAILURE() << "malformed record: " << Describe(record);
      continue;
    }
    // Values are read by position, matching the key order checked just above.
    FlValue* start = fl_value_get_map_value(record, 0);
    FlValue* end = fl_value_get_map_value(record, 1);
    FlValue* suggestions = fl_value_get_map_value(record, 2);
    if (fl_value_get_type(start) != FL_VALUE_TYPE_INT ||
        fl_value_get_type(end) != FL_VALUE_TYPE_INT ||
        fl_value_get_type(suggestions) != FL_VALUE_TYPE_LIST) {
      ADD_FAILURE() << "malformed record: " << Describe(record);
      continue;
    }
    Misspelling misspelling;
    misspelling.start = fl_value_get_int(start);
    misspelling.end = fl_value_get_int(end);
    // Non-string suggestions are skipped. Non-UTF-8 ones are reported yet still kept, so a failing
    // comparison shows them too.
    for (size_t j = 0; j < fl_value_get_length(suggestions); ++j) {
      FlValue* suggestion = fl_value_get_list_value(suggestions, j);
      if (fl_value_get_type(suggestion) != FL_VALUE_TYPE_STRING) {
        ADD_FAILURE() << "a suggestion is not a string: " << Describe(record);
        continue;
      }
      const char* text = fl_value_get_string(suggestion);
      const size_t length = fl_value_get_length(suggestion);
      // The Dart side rejects a reply that is not UTF-8.
      EXPECT_TRUE(g_utf8_validate(text, static_cast<gssize>(length), nullptr))
          << "a suggestion is not UTF-8: " << Describe(record);
      misspelling.suggestions.emplace_back(text, length);
    }
    misspellings.push_back(std::move(misspelling));
  }
  return misspellings;
}

}  // namespace spell_check_test
