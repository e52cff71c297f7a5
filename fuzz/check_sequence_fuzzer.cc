// Fuzz target for the spell-check service with what its dictionaries
// remember: one input is a sequence of "spellCheck" calls. The first byte
// picks the fixture dictionary (UTF-8, ISO8859-1, ISO8859-7, or none); the
// rest, cut at every NUL (which would end a text anyway), gives up to eight
// texts. Each text is checked, then all of them again in the same order, and
// every second reply must be the first one byte for byte: a remembered
// verdict answers exactly as the word's first test did. The registration
// lives for the whole run, so verdicts are remembered from input to input
// too, and the memo turns its generations over in a long run.

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_check.h"
#include "spell_check_harness.h"

namespace {

constexpr size_t kMaxTexts = 8;

std::vector<std::string> SplitAtNul(const uint8_t* data, size_t size) {
  std::vector<std::string> texts;
  const char* at = reinterpret_cast<const char*>(data);
  const char* end = at + size;
  while (texts.size() < kMaxTexts) {
    const char* nul = static_cast<const char*>(memchr(at, '\0', end - at));
    texts.emplace_back(at, nul != nullptr ? nul : end);
    if (nul == nullptr) {
      break;
    }
    at = nul + 1;
  }
  return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  bool has_dictionary = false;
  const char* tag = fuzz::PickTag(data[0], &has_dictionary);
  const std::vector<std::string> texts = SplitAtNul(data + 1, size - 1);

  std::vector<GBytes*> first_replies;
  for (const std::string& text : texts) {
    GBytes* reply = fuzz::SpellCheckReply(tag, text);
    g_autoptr(FlValue) result = fuzz::DecodeSuccess(reply);
    fuzz::CheckResult(result, text.c_str(), has_dictionary);
    first_replies.push_back(reply);
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    g_autoptr(GBytes) again = fuzz::SpellCheckReply(tag, texts[i]);
    FUZZ_CHECK(g_bytes_equal(again, first_replies[i]));
    g_bytes_unref(first_replies[i]);
  }
  return 0;
}
