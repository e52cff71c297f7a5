// The rules a helper's stream must keep.

#include "spell_check/helpers/helper_conversation.h"

#include <glib.h>

#include <utility>

#include "spell_check/spell_check_channel.h"

namespace spell_check {

// A helper offers no more suggestions than a record carries.
static_assert(spelling_helper::kMaxSuggestions == channel::kMaxSuggestions);

using spelling_helper::HelperReply;
using spelling_helper::HelperReplyReader;

// Each request's expected reply kind is queued in send order, so Accept can match replies against
// the front of the queue.
void HelperConversation::Asked(spelling_helper::Request kind) {
  expected_.push_back(ReplyTo(kind));
}

spelling_helper::Reply HelperConversation::ReplyTo(
    spelling_helper::Request kind) {
  switch (kind) {
    case spelling_helper::Request::kSpell:
      return spelling_helper::Reply::kVerdict;
    case spelling_helper::Request::kSuggest:
      return spelling_helper::Reply::kSuggestions;
  }
  // Requests are made by the pool alone, each of a kind above.
  g_assert_not_reached();
}

bool HelperConversation::Accept(HelperReply reply,
                                std::vector<Answer>* answers) {
  // Before the hello, any other reply breaks the protocol.
  if (state_ == State::kLoading) {
    if (reply.kind != spelling_helper::Reply::kHello) {
      return false;
    }
    state_ = State::kReady;
    said_hello_ = true;
    return true;
  }
  // After loading, a second hello, a reply of the wrong kind or a reply with nothing asked fails
  // here, because kHello is never queued in expected_.
  if (expected_.empty() || reply.kind != expected_.front()) {
    return false;
  }
  expected_.pop_front();
  answers->push_back(Answer{std::move(reply)});
  return true;
}

bool HelperConversation::Feed(const char* data,
                              size_t length,
                              std::vector<Answer>* answers) {
  // Broken is final: later bytes are not even parsed.
  if (state_ == State::kBroken) {
    return false;
  }
  replies_.Feed(data, length);
  for (;;) {
    HelperReply reply;
    const HelperReplyReader::Result result = replies_.Next(&reply);
    // A partial frame stays held in the reader until more bytes complete it.
    if (result == HelperReplyReader::Result::kNeedMore) {
      return true;
    }
    // Answers appended earlier in this call stay in `answers`; only what follows the fault is
    // lost.
    if (result == HelperReplyReader::Result::kMalformed ||
        !Accept(std::move(reply), answers)) {
      state_ = State::kBroken;
      return false;
    }
  }
}

}  // namespace spell_check
