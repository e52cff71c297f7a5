// The spell-check service behind the method channel "tessaloom/spell_check".
//
// "availableLanguages" lists the Hunspell dictionaries (an .aff and a .dic
// file with one base name) found in the dictionary search path;
// "spellCheck" resolves a language tag to a dictionary, loads it once and
// keeps it, and answers with the range of every misspelled word, counted in
// UTF-16 code units of the text as sent, and up to five suggestions.
//
// This file speaks on the channel; the word finder, the loaded dictionary
// with its memo, the check of a text and of an edited one, and the search
// path with resolution and catalogue each have a file of their own. Everything
// runs on the GTK main thread, inside the method-call handler, and answers
// before it returns. Only the registration entry point is visible outside the
// service.

#include "spell_check/spell_check_plugin.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "spell_check/dictionary.h"
#include "spell_check/dictionary_search.h"
#include "spell_check/service.h"
#include "spell_check/text_check.h"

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
FlMethodResponse* AnswerAvailableLanguages() {
  g_autoptr(FlValue) list = fl_value_new_list();
  for (const std::string& tag : ListLanguages()) {
    fl_value_append_take(list, fl_value_new_string(tag.c_str()));
  }
  return FL_METHOD_RESPONSE(fl_method_success_response_new(list));
}

bool IsString(FlValue* value) {
  return fl_value_get_type(value) == FL_VALUE_TYPE_STRING;
}

// Answers ["languageTag", "text", ...]: null when no dictionary exists for
// the tag, else the list of misspelling records.
// Returns: a new response, release with g_object_unref.
FlMethodResponse* AnswerSpellCheck(SpellState* state, FlValue* args) {
  if (args == nullptr || fl_value_get_type(args) != FL_VALUE_TYPE_LIST ||
      fl_value_get_length(args) < 2 ||
      !IsString(fl_value_get_list_value(args, 0)) ||
      !IsString(fl_value_get_list_value(args, 1))) {
    return FL_METHOD_RESPONSE(fl_method_error_response_new(
        kInvalidArgsCode, kInvalidArgsMessage, nullptr));
  }
  const gchar* tag = fl_value_get_string(fl_value_get_list_value(args, 0));
  FlValue* text = fl_value_get_list_value(args, 1);

  // The dictionary is resolved, and loaded, whatever the text.
  Dictionary* dictionary = GetDict(state, tag);
  g_autoptr(FlValue) result =
      dictionary != nullptr ? NewRecordList(state->text_checks.Check(
                                  tag, *dictionary,
                                  std::string_view(fl_value_get_string(text),
                                                   fl_value_get_length(text))))
                            : fl_value_new_null();
  return FL_METHOD_RESPONSE(fl_method_success_response_new(result));
}

void HandleMethodCall(FlMethodChannel* /*channel*/,
                      FlMethodCall* method_call,
                      gpointer user_data) {
  auto* state = static_cast<SpellState*>(user_data);
  const gchar* method = fl_method_call_get_name(method_call);
  g_autoptr(FlMethodResponse) response = nullptr;
  if (g_strcmp0(method, kAvailableLanguagesMethod) == 0) {
    response = AnswerAvailableLanguages();
  } else if (g_strcmp0(method, kSpellCheckMethod) == 0) {
    response = AnswerSpellCheck(state, fl_method_call_get_args(method_call));
  } else {
    response = FL_METHOD_RESPONSE(fl_method_not_implemented_response_new());
  }
  Respond(method_call, response);
}

// The handler's destroy notifier: frees the state with every dictionary.
void FreeState(gpointer user_data) {
  std::unique_ptr<SpellState> state(static_cast<SpellState*>(user_data));
}

}  // namespace

void RegisterService(FlPluginRegistrar* registrar, const HelperLaunch& launch) {
  g_autoptr(FlStandardMethodCodec) codec = fl_standard_method_codec_new();
  FlBinaryMessenger* messenger = fl_plugin_registrar_get_messenger(registrar);
  g_autoptr(FlMethodChannel) channel =
      fl_method_channel_new(messenger, kChannelName, FL_METHOD_CODEC(codec));
  auto state = std::make_unique<SpellState>();
  state->launch = launch;
  fl_method_channel_set_method_call_handler(channel, HandleMethodCall,
                                            state.release(), FreeState);
  // The registrar holds the channel from here on.
  g_object_set_data_full(G_OBJECT(registrar), kChannelName,
                         g_steal_pointer(&channel), g_object_unref);
}

}  // namespace spell_check

void spell_check_plugin_register_with_registrar(FlPluginRegistrar* registrar) {
  spell_check::RegisterService(registrar, spell_check::HelperLaunch::Shipped());
}
