// The spell-check service behind the method channel "tessaloom/spell_check".
//
// "availableLanguages" lists the Hunspell dictionaries (an .aff and a .dic
// file with one base name) found in the dictionary search path;
// "spellCheck" resolves a language tag to a dictionary, loads it once and
// keeps it, and answers with the range of every misspelled word, counted in
// UTF-16 code units of the text as sent, and up to five suggestions.
//
// This file speaks on the channel, on the GTK main thread. The work itself
// (directory scans, dictionary loads, checks) is done by the service's
// worker thread (service_worker.h), so that the main loop never waits for
// it: the handler keeps each call, hands its job to the worker and returns;
// the call is answered once its result is back, and calls are answered in
// the order they came, whatever they asked. The word finder, the check of a
// text, the loaded dictionary with its memo, the search path with
// resolution and catalogue, and the helper processes each have a file of
// their own. Only the registration entry point is visible outside the
// service.

#include "spell_check/spell_check_plugin.h"

#include <glib-unix.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "spell_check/service/service.h"
#include "spell_check/service/service_worker.h"
#include "spell_check/text/text_check.h"

namespace spell_check {
namespace {

constexpr char kChannelName[] = "tessaloom/spell_check";
constexpr char kAvailableLanguagesMethod[] = "availableLanguages";
constexpr char kSpellCheckMethod[] = "spellCheck";
constexpr char kInvalidArgsCode[] = "INVALID_ARGS";
constexpr char kInvalidArgsMessage[] = "Expected [languageTag, text]";

// Returns: a new misspelling record {"startIndex", "endIndex",
// "suggestions"}, release with fl_value_unref.
FlValue* NewMisspellingRecord(const Misspelling& misspelling) {
  FlValue* record = fl_value_new_map();
  fl_value_set_string_take(record, "startIndex",
                           fl_value_new_int(misspelling.utf16_start));
  fl_value_set_string_take(record, "endIndex",
                           fl_value_new_int(misspelling.utf16_end));
  FlValue* list = fl_value_new_list();
  for (const std::string& suggestion : misspelling.suggestions) {
    fl_value_append_take(list, fl_value_new_string(suggestion.c_str()));
  }
  fl_value_set_string_take(record, "suggestions", list);
  return record;
}

// Returns: a new list of the records, release with fl_value_unref.
FlValue* NewRecordList(const std::vector<Misspelling>& misspellings) {
  FlValue* list = fl_value_new_list();
  for (const Misspelling& misspelling : misspellings) {
    fl_value_append_take(list, NewMisspellingRecord(misspelling));
  }
  return list;
}

// Sends `response`; a reply that cannot be sent is logged, not retried.
void Respond(FlMethodCall* call, FlMethodResponse* response) {
  g_autoptr(GError) error = nullptr;
  if (!fl_method_call_respond(call, response, &error)) {
    g_log(nullptr, G_LOG_LEVEL_WARNING,
          "Failed to respond to spell check call: %s",
          error != nullptr ? error->message : "unknown error");
  }
}

// Returns: a new response, release with g_object_unref.
FlMethodResponse* NewLanguagesResponse(const std::vector<std::string>& tags) {
  g_autoptr(FlValue) list = fl_value_new_list();
  for (const std::string& tag : tags) {
    fl_value_append_take(list, fl_value_new_string(tag.c_str()));
  }
  return FL_METHOD_RESPONSE(fl_method_success_response_new(list));
}

// Returns: a new response, release with g_object_unref: null when no
// dictionary exists for the tag, else the list of misspelling records.
FlMethodResponse* NewCheckResponse(
    const std::optional<std::vector<Misspelling>>& misspellings) {
  g_autoptr(FlValue) result = misspellings.has_value()
                                  ? NewRecordList(*misspellings)
                                  : fl_value_new_null();
  return FL_METHOD_RESPONSE(fl_method_success_response_new(result));
}

bool IsString(FlValue* value) {
  return fl_value_get_type(value) == FL_VALUE_TYPE_STRING;
}

// The handler's user data: the calls not yet answered and the worker that
// does their work. Lives on the main thread.
class Channel {
 public:
  explicit Channel(const HelperLaunch& launch);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  void Take(FlMethodCall* call);

 private:
  // A call taken and not yet answered.
  struct Pending {
    // Ours: released once answered, or when the service goes.
    FlMethodCall* call;
    // Waiting for the worker.
    bool at_work;
    // Once known; ours.
    FlMethodResponse* response;
  };

  static gboolean OnResults(gint fd, GIOCondition condition, gpointer data);
  // Answers the calls at the front whose response is known.
  void AnswerReady();

  std::unique_ptr<ServiceWorker> worker_;
  std::deque<Pending> pending_;
  guint results_source_ = 0;
};

Channel::Channel(const HelperLaunch& launch)
    : worker_(std::make_unique<ServiceWorker>(launch)) {
  results_source_ =
      g_unix_fd_add(worker_->results_fd(), G_IO_IN, OnResults, this);
}

Channel::~Channel() {
  g_source_remove(results_source_);
  // Stops the worker, with whatever it was doing, before the texts it may
  // be reading go with their calls. Calls not answered by now never are:
  // the engine is going away.
  worker_.reset();
  for (Pending& pending : pending_) {
    g_clear_object(&pending.response);
    g_object_unref(pending.call);
  }
}

void Channel::Take(FlMethodCall* call) {
  Pending pending{FL_METHOD_CALL(g_object_ref(call)), false, nullptr};
  const gchar* method = fl_method_call_get_name(call);
  if (g_strcmp0(method, kAvailableLanguagesMethod) == 0) {
    pending.at_work = true;
    worker_->Submit(ServiceWorker::Job{
        ServiceWorker::Job::Kind::kAvailableLanguages, {}, {}});
  } else if (g_strcmp0(method, kSpellCheckMethod) == 0) {
    FlValue* args = fl_method_call_get_args(call);
    if (args == nullptr || fl_value_get_type(args) != FL_VALUE_TYPE_LIST ||
        fl_value_get_length(args) < 2 ||
        !IsString(fl_value_get_list_value(args, 0)) ||
        !IsString(fl_value_get_list_value(args, 1))) {
      pending.response = FL_METHOD_RESPONSE(fl_method_error_response_new(
          kInvalidArgsCode, kInvalidArgsMessage, nullptr));
    } else {
      // The text stays in the call, which is kept until it is answered.
      FlValue* tag = fl_value_get_list_value(args, 0);
      FlValue* text = fl_value_get_list_value(args, 1);
      pending.at_work = true;
      worker_->Submit(ServiceWorker::Job{
          ServiceWorker::Job::Kind::kSpellCheck, fl_value_get_string(tag),
          std::string_view(fl_value_get_string(text),
                           fl_value_get_length(text))});
    }
  } else {
    pending.response =
        FL_METHOD_RESPONSE(fl_method_not_implemented_response_new());
  }
  pending_.push_back(pending);
  AnswerReady();
}

gboolean Channel::OnResults(gint /*fd*/,
                            GIOCondition /*condition*/,
                            gpointer data) {
  auto* self = static_cast<Channel*>(data);
  // Results come in the order of the jobs, and so of the calls at work.
  auto next = self->pending_.begin();
  for (ServiceWorker::Result& result : self->worker_->TakeResults()) {
    while (next != self->pending_.end() &&
           !(next->at_work && next->response == nullptr)) {
      ++next;
    }
    if (next == self->pending_.end()) {
      break;
    }
    next->response = g_strcmp0(fl_method_call_get_name(next->call),
                               kAvailableLanguagesMethod) == 0
                         ? NewLanguagesResponse(result.languages)
                         : NewCheckResponse(result.misspellings);
  }
  self->AnswerReady();
  return G_SOURCE_CONTINUE;
}

void Channel::AnswerReady() {
  while (!pending_.empty() && pending_.front().response != nullptr) {
    Pending pending = pending_.front();
    pending_.pop_front();
    Respond(pending.call, pending.response);
    g_object_unref(pending.response);
    g_object_unref(pending.call);
  }
}

void HandleMethodCall(FlMethodChannel* /*channel*/,
                      FlMethodCall* method_call,
                      gpointer user_data) {
  static_cast<Channel*>(user_data)->Take(method_call);
}

// The handler's destroy notifier: stops the work and frees the state with
// every dictionary and helper.
void FreeState(gpointer user_data) {
  std::unique_ptr<Channel> channel(static_cast<Channel*>(user_data));
}

}  // namespace

void RegisterService(FlPluginRegistrar* registrar, const HelperLaunch& launch) {
  g_autoptr(FlStandardMethodCodec) codec = fl_standard_method_codec_new();
  FlBinaryMessenger* messenger = fl_plugin_registrar_get_messenger(registrar);
  g_autoptr(FlMethodChannel) channel =
      fl_method_channel_new(messenger, kChannelName, FL_METHOD_CODEC(codec));
  fl_method_channel_set_method_call_handler(channel, HandleMethodCall,
                                            new Channel(launch), FreeState);
  // The registrar holds the channel from here on.
  g_object_set_data_full(G_OBJECT(registrar), kChannelName,
                         g_steal_pointer(&channel), g_object_unref);
}

}  // namespace spell_check

void spell_check_plugin_register_with_registrar(FlPluginRegistrar* registrar) {
  spell_check::RegisterService(registrar, spell_check::HelperLaunch::Shipped());
}
