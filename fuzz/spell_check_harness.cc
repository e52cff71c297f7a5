/*
 * Builds, once per process, a private HOME holding the fixture Hunspell dictionaries and one
 * in-process spell-check client, and gives the fuzz targets its uses: pick a dictionary tag, send
 * a check through the channel, decode a success reply and check its records. SpellCheckReply and
 * DecodeSuccess go through Client(), which sets HOME before the client exists. The fixture files
 * and directories are removed at exit.
 */
#include "spell_check_harness.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "english_dictionary.h"
#include "fuzz_check.h"
#include "in_process_client.h"
#include "spell_check/spell_check_channel.h"
#include "utf16_units.h"

namespace fuzz {
namespace {

namespace channel = spell_check::channel;

// No fixture file carries this tag, so checks under it have no dictionary.
constexpr char kNoDictionaryTag[] = "qq_NONE";

struct Fixture {
  const char* tag;
  std::string aff;
  std::string dic;
};

// Hunspell suggests "\xFF" "at" for "qat": not UTF-8, and no character of
// ISO8859-7 either.
const std::vector<Fixture>& Fixtures() {
  static const std::vector<Fixture> fixtures = [] {
    std::vector<std::string> english = test_fixtures::EnglishWords();
    english.insert(english.end(), {"\xFF"
                                   "at",
                                   "cat"});
    return std::vector<Fixture>{
        {"zzu", std::string(test_fixtures::kEnglishAff) + "REP 1\nREP q \xFF\n",
         test_fixtures::DicOf(english)},
        {"zzl",
         "SET ISO8859-1\nTRY \xE9"
         "aeiou\n",
         "2\ncaf\xE9\nna\xEFve\n"},
        {"zz7", "SET ISO8859-7\nTRY bcx\nREP 1\nREP q \xFF\n",
         "3\nbat\n\xFF"
         "at\ncat\n"},
    };
  }();
  return fixtures;
}

// Empty until Client() sets it; RemoveFixtures is registered only after that.
std::string& Home() {
  static std::string home;
  return home;
}

void RemoveFixtures() {
  const std::string dir = Home() + "/.local/share/hunspell";
  for (const Fixture& fixture : Fixtures()) {
    g_remove((dir + "/" + fixture.tag + ".aff").c_str());
    g_remove((dir + "/" + fixture.tag + ".dic").c_str());
  }
  // Deepest first, ending with the home directory itself; g_rmdir leaves any directory that still
  // holds other files.
  for (const char* sub :
       {"/.local/share/hunspell", "/.local/share", "/.local", ""}) {
    g_rmdir((Home() + sub).c_str());
  }
}

void Abort(const std::string& fault) {
  fprintf(stderr, "the spell-check channel broke its contract: %s\n",
          fault.c_str());
  abort();
}

// One registration for the whole run, so dictionaries load once. HOME is
// moved to a directory of our own before GLib first reads it.
harness::SpellCheckClient& Client() {
  // Runs once; the client is made with new and never freed, so it lasts across all inputs.
  static harness::SpellCheckClient* client = [] {
    char home[] = "/tmp/spell-check-fuzz-XXXXXX";
    FUZZ_CHECK(mkdtemp(home) != nullptr);
    Home() = home;
    setenv("HOME", home, 1);
    const std::string dir = Home() + "/.local/share/hunspell";
    FUZZ_CHECK(g_mkdir_with_parents(dir.c_str(), 0755) == 0);
    for (const Fixture& fixture : Fixtures()) {
      const std::string base = dir + "/" + fixture.tag;
      FUZZ_CHECK(g_file_set_contents(
          (base + ".aff").c_str(), fixture.aff.data(),
          static_cast<gssize>(fixture.aff.size()), nullptr));
      FUZZ_CHECK(g_file_set_contents(
          (base + ".dic").c_str(), fixture.dic.data(),
          static_cast<gssize>(fixture.dic.size()), nullptr));
    }
    atexit(RemoveFixtures);
    // Abort is the handler the client gets for a broken channel contract.
    return new harness::SpellCheckClient(Abort);
  }();
  return *client;
}

}  // namespace

const char* PickTag(uint8_t choice, bool* has_dictionary) {
  // With three fixtures, choice 5 gives index 1 ("zzl"), while choice 3 gives index 3, which means
  // no dictionary.
  const size_t index = choice % (Fixtures().size() + 1);
  *has_dictionary = index < Fixtures().size();
  return *has_dictionary ? Fixtures()[index].tag : kNoDictionaryTag;
}

GBytes* SpellCheckReply(const char* tag, const std::string& text) {
  harness::SpellCheckClient& client = Client();
  g_autoptr(GBytes) message = client.EncodeCheck(tag, text);
  FUZZ_CHECK(message != nullptr);
  // The caller owns the returned reply and must unref it.
  GBytes* reply = client.Deliver(message);
  FUZZ_CHECK(reply != nullptr);
  return reply;
}

FlValue* DecodeSuccess(GBytes* reply) {
  g_autoptr(FlMethodResponse) response = Client().Decode(reply);
  FUZZ_CHECK(response != nullptr);
  FUZZ_CHECK(FL_IS_METHOD_SUCCESS_RESPONSE(response));
  // Referenced before the response is freed, so the result outlives it; the caller unrefs it.
  return fl_value_ref(fl_method_success_response_get_result(
      FL_METHOD_SUCCESS_RESPONSE(response)));
}

void CheckResult(FlValue* result, const char* text, bool has_dictionary) {
  const harness::CheckResult records =
      harness::DecodeCheckResult(result, Abort);
  // A list of records comes back exactly when a dictionary exists.
  FUZZ_CHECK(records.has_value() == has_dictionary);
  if (!has_dictionary) {
    return;
  }
  FUZZ_CHECK(records->size() <= channel::kMaxRecords);
  // strlen stops at the first NUL, as the service does, and record offsets count UTF-16 units.
  const int64_t text_units = Utf16Units(text, strlen(text));
  int64_t previous_end = 0;
  for (const harness::Misspelling& record : *records) {
    // Records come in order and do not overlap; each spans at least two units.
    FUZZ_CHECK(record.start >= previous_end);
    FUZZ_CHECK(record.end - record.start >= 2);
    FUZZ_CHECK(record.end <= text_units);
    previous_end = record.end;
    FUZZ_CHECK(record.suggestions.size() <= channel::kMaxSuggestions);
  }
}

}  // namespace fuzz
