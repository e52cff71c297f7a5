// The rules a helper's stream must keep.

#include "spell_check/helpers/helper_conversation.h"

#include <utility>

namespace spell_check {

using spelling_helper::HelperReply;
using spelling_helper::HelperReplyReader;

void HelperConversation::Asked(spelling_helper::Request kind) {
  expected_.push_back(kind == spelling_helper::Request::kSuggest
                          ? spelling_helper::kSuggestionsReply
                          : spelling_helper::kVerdictReply);
}

bool HelperConversation::Accept(HelperReply reply,
                                std::vector<Answer>* answers) {
  if (state_ == State::kLoading) {
    if (reply.kind != spelling_helper::kHelloReply) {
      return false;
    }
    state_ = State::kReady;
    said_hello_ = true;
    return true;
  }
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
  if (state_ == State::kBroken) {
    return false;
  }
  replies_.Feed(data, length);
  for (;;) {
    HelperReply reply;
    const HelperReplyReader::Result result = replies_.Next(&reply);
    if (result == HelperReplyReader::Result::kNeedMore) {
      return true;
    }
    if (result == HelperReplyReader::Result::kMalformed ||
        !Accept(std::move(reply), answers)) {
      state_ = State::kBroken;
      return false;
    }
  }
}

}  // namespace spell_check
