#include "spell_check_harness.h"

#include <fl_standin_testing.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_check.h"
#include "spell_check/service/service.h"
#include "spell_check/spell_check_plugin.h"
#include "utf16_units.h"

namespace fuzz {
namespace {

constexpr char kNoDictionaryTag[] = "qq_NONE";

struct Fixture {
  const char* tag;
  const char* aff;
  const char* words;  // the .dic file
};

// Hunspell suggests "\xFF" "at" for "qat": not UTF-8, and no character of
// ISO8859-7 either.
const Fixture kFixtures[] = {
    {"zzu", "SET UTF-8\nTRY esiarntolcdugmfphbyvkwx'\nREP 1\nREP q \xFF\n",
     "11\nsee\nthe\ndon't\nwell\nknown\nwww\nrock'n'roll\nhello\nworld\n"
     "\xFF"
     "at\ncat\n"},
    {"zzl",
     "SET ISO8859-1\nTRY \xE9"
     "aeiou\n",
     "2\ncaf\xE9\nna\xEFve\n"},
    {"zz7", "SET ISO8859-7\nTRY bcx\nREP 1\nREP q \xFF\n",
     "3\nbat\n\xFF"
     "at\ncat\n"},
};

std::string& Home() {
  static std::string home;
  return home;
}

void RemoveFixtures() {
  const std::string dir = Home() + "/.local/share/hunspell";
  for (const Fixture& fixture : kFixtures) {
    g_remove((dir + "/" + fixture.tag + ".aff").c_str());
    g_remove((dir + "/" + fixture.tag + ".dic").c_str());
  }
  for (const char* sub :
       {"/.local/share/hunspell", "/.local/share", "/.local", ""}) {
    g_rmdir((Home() + sub).c_str());
  }
}

// One registration for the whole run, so dictionaries load once. HOME is
// moved to a directory of our own before GLib first reads it.
struct Harness {
  FlBinaryMessenger* messenger = nullptr;
  FlMethodCodec* codec = nullptr;

  Harness() {
    char home[] = "/tmp/spell-check-fuzz-XXXXXX";
    FUZZ_CHECK(mkdtemp(home) != nullptr);
    Home() = home;
    setenv("HOME", home, 1);
    const std::string dir = Home() + "/.local/share/hunspell";
    FUZZ_CHECK(g_mkdir_with_parents(dir.c_str(), 0755) == 0);
    for (const Fixture& fixture : kFixtures) {
      const std::string base = dir + "/" + fixture.tag;
      FUZZ_CHECK(g_file_set_contents((base + ".aff").c_str(), fixture.aff, -1,
                                     nullptr));
      FUZZ_CHECK(g_file_set_contents((base + ".dic").c_str(), fixture.words, -1,
                                     nullptr));
    }
    atexit(RemoveFixtures);

    messenger = fl_standin_messenger_new();
    codec = FL_METHOD_CODEC(fl_standard_method_codec_new());
    FlPluginRegistrar* registrar = fl_standin_registrar_new(messenger);
    spell_check::HelperLaunch launch;
    launch.program = TESSALOOM_SPELLING_HELPER;
    spell_check::RegisterService(registrar, launch);
    g_object_unref(registrar);
  }
};

Harness& TheHarness() {
  static Harness harness;
  return harness;
}

}  // namespace

const char* PickTag(uint8_t choice, bool* has_dictionary) {
  const size_t index = choice % (G_N_ELEMENTS(kFixtures) + 1);
  *has_dictionary = index < G_N_ELEMENTS(kFixtures);
  return *has_dictionary ? kFixtures[index].tag : kNoDictionaryTag;
}

GBytes* SpellCheckReply(const char* tag, const std::string& text) {
  Harness& harness = TheHarness();
  g_autoptr(FlValue) args = fl_value_new_list();
  fl_value_append_take(args, fl_value_new_string(tag));
  fl_value_append_take(args,
                       fl_value_new_string_sized(text.data(), text.size()));
  g_autoptr(GBytes) message = fl_method_codec_encode_method_call(
      harness.codec, "spellCheck", args, nullptr);
  FUZZ_CHECK(message != nullptr);
  GBytes* reply = fl_standin_messenger_deliver(
      harness.messenger, "tessaloom/spell_check", message);
  FUZZ_CHECK(reply != nullptr);
  return reply;
}

FlValue* DecodeSuccess(GBytes* reply) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(FlMethodResponse) response =
      fl_method_codec_decode_response(TheHarness().codec, reply, &error);
  FUZZ_CHECK(response != nullptr);
  FUZZ_CHECK(FL_IS_METHOD_SUCCESS_RESPONSE(response));
  return fl_value_ref(fl_method_success_response_get_result(
      FL_METHOD_SUCCESS_RESPONSE(response)));
}

void CheckResult(FlValue* result, const char* text, bool has_dictionary) {
  if (!has_dictionary) {
    FUZZ_CHECK(fl_value_get_type(result) == FL_VALUE_TYPE_NULL);
    return;
  }
  FUZZ_CHECK(fl_value_get_type(result) == FL_VALUE_TYPE_LIST);
  const size_t records = fl_value_get_length(result);
  FUZZ_CHECK(records <= 512);
  const int64_t text_units = Utf16Units(text, strlen(text));
  int64_t previous_end = 0;
  for (size_t i = 0; i < records; ++i) {
    FlValue* record = fl_value_get_list_value(result, i);
    FUZZ_CHECK(fl_value_get_type(record) == FL_VALUE_TYPE_MAP);
    FlValue* start = fl_value_lookup_string(record, "startIndex");
    FlValue* end = fl_value_lookup_string(record, "endIndex");
    FlValue* suggestions = fl_value_lookup_string(record, "suggestions");
    FUZZ_CHECK(start != nullptr && end != nullptr && suggestions != nullptr);
    FUZZ_CHECK(fl_value_get_int(start) >= previous_end);
    FUZZ_CHECK(fl_value_get_int(end) - fl_value_get_int(start) >= 2);
    FUZZ_CHECK(fl_value_get_int(end) <= text_units);
    previous_end = fl_value_get_int(end);
    FUZZ_CHECK(fl_value_get_length(suggestions) <= 5);
    for (size_t j = 0; j < fl_value_get_length(suggestions); ++j) {
      FlValue* suggestion = fl_value_get_list_value(suggestions, j);
      FUZZ_CHECK(fl_value_get_type(suggestion) == FL_VALUE_TYPE_STRING);
      FUZZ_CHECK(g_utf8_validate(
          fl_value_get_string(suggestion),
          static_cast<gssize>(fl_value_get_length(suggestion)), nullptr));
    }
  }
}

}  // namespace fuzz
