// The spell-check service's method channel "tessaloom/spell_check", on the
// GTK main thread: decodes each call, hands its work to the service's worker
// and answers the calls in the order they came, once their results are
// back; and the registration, whose entry point is the only symbol the
// service shows.
//
// "availableLanguages" answers with the language catalogue; "spellCheck"
// with the misspelling records of the text for the tag's dictionary, or
// null when no dictionary exists for the tag. Nothing here waits for the
// worker: a call is kept until its result comes, and answered then.

#include "spell_check/spell_check_plugin.h"

#include <glib-unix.h>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "spell_check/helpers/helper_launch.h"
#include "spell_check/service/service.h"
#include "spell_check/service/service_worker.h"
#include "spell_check/spell_check_channel.h"
#include "spell_check/text/misspelling.h"

namespace spell_check {
namespace {

// Returns: a new misspelling record {"startIndex", "endIndex",
// "suggestions"}, release with fl_value_unref.
FlValue* NewMisspellingRecord(const Misspelling& misspelling) {
  FlValue* record = fl_value_new_map();
  fl_value_set_string_take(record, channel::kStartIndex,
                           fl_value_new_int(misspelling.utf16_start));
  fl_value_set_string_take(record, channel::kEndIndex,
                           fl_value_new_int(misspelling.utf16_end));
  FlValue* list = fl_value_new_list();
  for (const std::string& suggestion : misspelling.suggestions) {
    fl_value_append_take(list, fl_value_new_string(suggestion.c_str()));
  }
  fl_value_set_string_take(record, channel::kSuggestions, list);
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

// Releases a GObject that a scoped owner holds.
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
// Holds one reference to a GObject, released when the owner goes.
template <typename T>
using GObjectOwner = std::unique_ptr<T, GObjectUnref>;

// Returns: a success response with `value`, which it takes.
GObjectOwner<FlMethodResponse> NewSuccessTake(FlValue* value) {
  g_autoptr(FlValue) result = value;
  return GObjectOwner<FlMethodResponse>(
      FL_METHOD_RESPONSE(fl_method_success_response_new(result)));
}

// Returns: the success response that `result` makes.
GObjectOwner<FlMethodResponse> NewResponse(
    const ServiceWorker::Result& result) {
  switch (result.kind) {
    case ServiceWorker::Result::Kind::kLanguages: {
      FlValue* list = fl_value_new_list();
      for (const std::string& tag : result.tags) {
        fl_value_append_take(list, fl_value_new_string(tag.c_str()));
      }
      return NewSuccessTake(list);
    }
    case ServiceWorker::Result::Kind::kMisspellings:
      return NewSuccessTake(NewRecordList(result.records));
    case ServiceWorker::Result::Kind::kNoDictionary:
      return NewSuccessTake(fl_value_new_null());
  }
  // Every kind returns above; a result is made by the worker alone.
  g_assert_not_reached();
}

bool IsString(FlValue* value) {
  return fl_value_get_type(value) == FL_VALUE_TYPE_STRING;
}

// The handler's user data: the calls not yet answered and the worker that
// does their work. Made, used and freed on the main thread; only freeing it
// waits, for the worker to stop.
class PendingCalls {
 public:
  explicit PendingCalls(const HelperLaunch& launch);
  ~PendingCalls();
  PendingCalls(const PendingCalls&) = delete;
  PendingCalls& operator=(const PendingCalls&) = delete;

  void Take(FlMethodCall* call);

 private:
  // A call taken and not yet answered; both released once it is answered,
  // or when the service goes.
  struct Pending {
    GObjectOwner<FlMethodCall> call;
    // Waiting for the worker.
    bool at_work = false;
    // Once known.
    GObjectOwner<FlMethodResponse> response;
  };

  // How often the results are looked for while calls are at work, when
  // the worker has no descriptor to signal them by.
  static constexpr guint kResultsPollMs = 5;

  static gboolean OnResults(gint fd, GIOCondition condition, gpointer data);
  static gboolean OnResultsPoll(gpointer data);
  // Takes the results done and answers the calls they complete.
  void TakeResults();
  // Answers the calls at the front whose response is known.
  void AnswerReady();
  bool AnyAtWork() const;

  std::unique_ptr<ServiceWorker> worker_;
  std::deque<Pending> pending_;
  // The watch on the worker's descriptor, or, where it has none, the poll
  // that runs while calls are at work.
  guint results_source_ = 0;
  bool polls_ = false;
};

PendingCalls::PendingCalls(const HelperLaunch& launch)
    : worker_(std::make_unique<ServiceWorker>(launch)) {
  if (worker_->results_fd() < 0) {
    // The machine had no descriptor to spare: the results are looked for on
    // a timer instead, while calls are at work.
    polls_ = true;
    return;
  }
  results_source_ =
      g_unix_fd_add(worker_->results_fd(), G_IO_IN, OnResults, this);
}

PendingCalls::~PendingCalls() {
  if (results_source_ != 0) {
    g_source_remove(results_source_);
  }
  // Stops the worker, with whatever it was doing, before the texts it may
  // be reading go with their calls. Calls not answered by now never are:
  // the engine is going away.
  worker_.reset();
  pending_.clear();
}

void PendingCalls::Take(FlMethodCall* call) {
  Pending pending;
  pending.call.reset(FL_METHOD_CALL(g_object_ref(call)));
  const gchar* method = fl_method_call_get_name(call);
  if (g_strcmp0(method, channel::kAvailableLanguages) == 0) {
    pending.at_work = true;
    worker_->Submit(ServiceWorker::Job{
        ServiceWorker::Job::Kind::kAvailableLanguages, {}, {}});
  } else if (g_strcmp0(method, channel::kSpellCheck) == 0) {
    FlValue* args = fl_method_call_get_args(call);
    if (args == nullptr || fl_value_get_type(args) != FL_VALUE_TYPE_LIST ||
        fl_value_get_length(args) < 2 ||
        !IsString(fl_value_get_list_value(args, 0)) ||
        !IsString(fl_value_get_list_value(args, 1))) {
      pending.response.reset(FL_METHOD_RESPONSE(fl_method_error_response_new(
          channel::kInvalidArgsCode, channel::kInvalidArgsMessage, nullptr)));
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
    pending.response.reset(
        FL_METHOD_RESPONSE(fl_method_not_implemented_response_new()));
  }
  const bool at_work = pending.at_work;
  pending_.push_back(std::move(pending));
  AnswerReady();
  if (polls_ && at_work && results_source_ == 0) {
    results_source_ = g_timeout_add(kResultsPollMs, OnResultsPoll, this);
  }
}

gboolean PendingCalls::OnResults(gint /*fd*/,
                                 GIOCondition /*condition*/,
                                 gpointer data) {
  static_cast<PendingCalls*>(data)->TakeResults();
  return G_SOURCE_CONTINUE;
}

gboolean PendingCalls::OnResultsPoll(gpointer data) {
  auto* self = static_cast<PendingCalls*>(data);
  self->TakeResults();
  if (self->AnyAtWork()) {
    return G_SOURCE_CONTINUE;
  }
  self->results_source_ = 0;
  return G_SOURCE_REMOVE;
}

void PendingCalls::TakeResults() {
  // Results come in the order of the jobs, and so of the calls at work.
  auto next = pending_.begin();
  for (ServiceWorker::Result& result : worker_->TakeResults()) {
    while (next != pending_.end() &&
           !(next->at_work && next->response == nullptr)) {
      ++next;
    }
    if (next == pending_.end()) {
      break;
    }
    next->response = NewResponse(result);
  }
  AnswerReady();
}

bool PendingCalls::AnyAtWork() const {
  for (const Pending& pending : pending_) {
    if (pending.at_work && pending.response == nullptr) {
      return true;
    }
  }
  return false;
}

void PendingCalls::AnswerReady() {
  while (!pending_.empty() && pending_.front().response != nullptr) {
    const Pending pending = std::move(pending_.front());
    pending_.pop_front();
    Respond(pending.call.get(), pending.response.get());
  }
}

void HandleMethodCall(FlMethodChannel* /*channel*/,
                      FlMethodCall* method_call,
                      gpointer user_data) {
  static_cast<PendingCalls*>(user_data)->Take(method_call);
}

// The handler's destroy notifier: stops the work and frees the state with
// every dictionary and helper.
void FreeState(gpointer user_data) {
  std::unique_ptr<PendingCalls> channel(static_cast<PendingCalls*>(user_data));
}

}  // namespace

void RegisterService(FlPluginRegistrar* registrar, const HelperLaunch& launch) {
  g_autoptr(FlStandardMethodCodec) codec = fl_standard_method_codec_new();
  FlBinaryMessenger* messenger = fl_plugin_registrar_get_messenger(registrar);
  g_autoptr(FlMethodChannel) channel =
      fl_method_channel_new(messenger, channel::kName, FL_METHOD_CODEC(codec));
  fl_method_channel_set_method_call_handler(
      channel, HandleMethodCall, new PendingCalls(launch), FreeState);
  // The registrar holds the channel from here on.
  g_object_set_data_full(G_OBJECT(registrar), channel::kName,
                         g_steal_pointer(&channel), g_object_unref);
}

}  // namespace spell_check

void spell_check_plugin_register_with_registrar(FlPluginRegistrar* registrar) {
  spell_check::RegisterService(registrar, spell_check::HelperLaunch::Shipped());
}
