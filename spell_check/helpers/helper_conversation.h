// What one helper has been asked and whether what it says keeps to the
// protocol: the hello first and once, then one answer of the expected kind
// per request, in order, never one more, with suggestions in UTF-8 (which
// the reply reader checks). Pure: bytes in, answers out, so that it can be
// fuzzed as the helper's stream. Used by one thread at a time (the pool's);
// nothing blocks.
#ifndef SPELL_CHECK_HELPERS_HELPER_CONVERSATION_H_
#define SPELL_CHECK_HELPERS_HELPER_CONVERSATION_H_

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "spell_check/protocol/helper_protocol.h"

namespace spell_check {

class HelperConversation {
 public:
  // Bytes read from a helper at a time at most, so that what is held beyond
  // the frames parsed never exceeds one frame.
  static constexpr size_t kMaxFrameBytes =
      spelling_helper::kFrameHeaderBytes + spelling_helper::kMaxReplyBytes;

  enum class State : uint8_t {
    // Started, no hello yet: nothing may be asked.
    kLoading,
    kReady,
    // It broke the protocol; nothing it says counts any more.
    kBroken,
  };

  // One answer, to the oldest request not yet answered.
  struct Answer {
    spelling_helper::HelperReply reply;
  };

  State state() const { return state_; }
  // Whether its hello came, even if it broke the protocol after it.
  bool said_hello() const { return said_hello_; }
  // Requests sent and not yet answered.
  size_t asked() const { return expected_.size(); }

  // A request of `kind` (spell or suggest) has been sent.
  void Asked(spelling_helper::Request kind);

  // Returns: the kind of reply that answers a request of `kind`.
  static spelling_helper::Reply ReplyTo(spelling_helper::Request kind);

  // How many bytes may be read from the helper now.
  size_t ReadRoom() const { return kMaxFrameBytes - replies_.held(); }

  // Takes bytes the helper sent (at most ReadRoom()) and appends the answers
  // they complete to `answers`, in order.
  // Returns: false once the helper has broken the protocol (for good): a
  // malformed frame, anything before its hello or a second hello, an answer
  // of the wrong kind or with nothing asked, or suggestions that are not
  // UTF-8. Answers appended before the fault still count.
  bool Feed(const char* data, size_t length, std::vector<Answer>* answers);

  // Whether bytes are held that make no whole answer yet.
  bool holds_bytes() const { return replies_.held() > 0; }

 private:
  bool Accept(spelling_helper::HelperReply reply, std::vector<Answer>* answers);

  State state_ = State::kLoading;
  bool said_hello_ = false;
  // The kind of answer each request in flight expects, oldest first.
  std::deque<spelling_helper::Reply> expected_;
  spelling_helper::HelperReplyReader replies_;
};

}  // namespace spell_check

#endif  // SPELL_CHECK_HELPERS_HELPER_CONVERSATION_H_
