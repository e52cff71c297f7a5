// Fuzz target for the spell-check service's text check, reached through its
// channel: the first input byte picks a fixture dictionary (UTF-8, ISO8859-1,
// ISO8859-7, or none), the rest is the text, any bytes at all.
//
// Beyond not crashing and not reading past the text (the sanitizers' part),
// it checks the reply as spell_check_harness.h says.

#include <stdint.h>

#include <string>

#include "spell_check_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  bool has_dictionary = false;
  const char* tag = fuzz::PickTag(data[0], &has_dictionary);
  // The channel carries the bytes as they are; the service reads the text up
  // to its first NUL.
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  g_autoptr(GBytes) reply = fuzz::SpellCheckReply(tag, text);
  g_autoptr(FlValue) result = fuzz::DecodeSuccess(reply);
  fuzz::CheckResult(result, text.c_str(), has_dictionary);
  return 0;
}
