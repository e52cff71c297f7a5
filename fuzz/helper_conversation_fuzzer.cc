// Fuzz target for the service's side of a conversation with one spelling
// helper: a batch of requests has been sent, and the input is what the
// helper says back, cut into pieces as its socket might hand it over. A
// helper runs Hunspell on files from anywhere, so it may say anything.
//
// Layout of an input: byte 0 holds the number of requests in its low five
// bits; then one byte per
// request, whose low bit picks a suggestion request (1) or a spell test
// (0); then one byte, the length of every piece (0 is read as 1); the rest
// is the stream.
//
// However the helper breaks the protocol, the conversation gives no answer
// before the hello, never more answers than it was asked, each of the kind
// its request expects and in order, no suggestion that is not UTF-8,
// nothing once it has broken, and it never holds more
// than one frame that it has not parsed.

#include <glib.h>
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

#include "fuzz_check.h"
#include "spell_check/helpers/helper_conversation.h"

using spell_check::HelperConversation;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) {
    return 0;
  }
  const size_t requests = data[0] & 0x1F;
  if (size < 2 + requests) {
    return 0;
  }
  HelperConversation conversation;
  std::vector<spelling_helper::Reply> expected;
  for (size_t i = 0; i < requests; ++i) {
    const bool suggest = (data[1 + i] & 1) != 0;
    conversation.Asked(suggest ? spelling_helper::Request::kSuggest
                               : spelling_helper::Request::kSpell);
    expected.push_back(suggest ? spelling_helper::Reply::kSuggestions
                               : spelling_helper::Reply::kVerdict);
  }
  const size_t piece = std::max<size_t>(1, data[1 + requests]);
  const char* stream = reinterpret_cast<const char*>(data + 2 + requests);
  size_t left = size - 2 - requests;

  size_t answered = 0;
  bool broken = false;
  std::vector<HelperConversation::Answer> answers;
  while (left > 0) {
    const size_t room = conversation.ReadRoom();
    FUZZ_CHECK(room > 0 && room <= HelperConversation::kMaxFrameBytes);
    const size_t length = std::min({piece, left, room});
    answers.clear();
    const bool kept = conversation.Feed(stream, length, &answers);
    stream += length;
    left -= length;
    FUZZ_CHECK(!broken || (!kept && answers.empty()));
    if (!answers.empty()) {
      FUZZ_CHECK(conversation.state() != HelperConversation::State::kLoading);
    }
    for (const HelperConversation::Answer& answer : answers) {
      FUZZ_CHECK(answered < expected.size());
      FUZZ_CHECK(answer.reply.kind == expected[answered]);
      for (const std::string& suggestion : answer.reply.suggestions) {
        FUZZ_CHECK(g_utf8_validate(suggestion.data(),
                                   static_cast<gssize>(suggestion.size()),
                                   nullptr));
      }
      ++answered;
    }
    broken = broken || !kept;
    FUZZ_CHECK(broken ==
               (conversation.state() == HelperConversation::State::kBroken));
    FUZZ_CHECK(conversation.asked() == expected.size() - answered);
  }
  return 0;
}
