// Frames between the service and a spelling helper.

#include "spell_check/protocol/helper_protocol.h"

#include <glib.h>

#include <cstring>

namespace spelling_helper {
namespace {

// Writes the low `bytes` bytes of `value`, least significant first, and drops the higher bytes.
// For example, 0x0102 with 2 bytes gives 0x02 then 0x01.
void AppendLittleEndian(uint32_t value, size_t bytes, std::string* out) {
  for (size_t i = 0; i < bytes; ++i) {
    out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

uint32_t ReadLittleEndian(const char* data, size_t bytes) {
  uint32_t value = 0;
  for (size_t i = 0; i < bytes; ++i) {
    // The cast to unsigned char comes first, so a byte of 0x80 or more does not sign-extend into
    // the upper bits.
    value |= static_cast<uint32_t>(static_cast<unsigned char>(data[i]))
             << (8 * i);
  }
  return value;
}

}  // namespace

void AppendFrame(char kind, std::string_view body, std::string* out) {
  // The length counts the kind byte as well as the body, so it is never 0. For example, a 3-byte
  // body gives a length of 4.
  AppendLittleEndian(static_cast<uint32_t>(1 + body.size()), kFrameHeaderBytes,
                     out);
  out->push_back(kind);
  out->append(body.data(), body.size());
}

void AppendSuggestions(const std::vector<std::string>& suggestions,
                       std::string* out) {
  std::string body;
  // The count takes a single byte, and ParseReply refuses a count above kMaxSuggestions. Each
  // suggestion then follows as a 2-byte length and its bytes.
  body.push_back(static_cast<char>(suggestions.size()));
  for (const std::string& suggestion : suggestions) {
    AppendLittleEndian(static_cast<uint32_t>(suggestion.size()), 2, &body);
    body += suggestion;
  }
  AppendFrame(Reply::kSuggestions, body, out);
}

void FrameReader::Feed(const char* data, size_t length) {
  // Once the reader is malformed it drops all further input; nothing clears the state.
  if (malformed_) {
    return;
  }
  // Bytes already handed out as frames go before more are added, so the
  // buffer holds at most one frame and one read.
  if (start_ > 0) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(data, length);
}

FrameReader::Result FrameReader::Next(std::string_view* frame) {
  if (malformed_) {
    return Result::kMalformed;
  }
  const size_t available = buffer_.size() - start_;
  if (available < kFrameHeaderBytes) {
    return Result::kNeedMore;
  }
  const uint32_t length =
      ReadLittleEndian(buffer_.data() + start_, kFrameHeaderBytes);
  // A length of 0 cannot hold the kind byte. A length above max_bytes_ is refused at once, so the
  // reader does not wait for bytes that will not be accepted.
  if (length == 0 || length > max_bytes_) {
    malformed_ = true;
    buffer_.clear();
    start_ = 0;
    return Result::kMalformed;
  }
  if (available - kFrameHeaderBytes < length) {
    return Result::kNeedMore;
  }
  *frame =
      std::string_view(buffer_.data() + start_ + kFrameHeaderBytes, length);
  start_ += kFrameHeaderBytes + length;
  return Result::kFrame;
}

bool RequestOf(char byte, Request* request) {
  const Request kind = static_cast<Request>(byte);
  // Only the listed enumerators are accepted; any other byte falls through to false and leaves
  // `*request` unchanged.
  switch (kind) {
    case Request::kSpell:
    case Request::kSuggest:
      *request = kind;
      return true;
  }
  return false;
}

bool ReplyOf(char byte, Reply* reply) {
  const Reply kind = static_cast<Reply>(byte);
  switch (kind) {
    case Reply::kHello:
    case Reply::kVerdict:
    case Reply::kSuggestions:
      *reply = kind;
      return true;
  }
  return false;
}

bool SpellVerdictOf(char byte, SpellVerdict* verdict) {
  const SpellVerdict value = static_cast<SpellVerdict>(byte);
  switch (value) {
    case SpellVerdict::kMisspelled:
    case SpellVerdict::kAccepted:
    case SpellVerdict::kNotRepresentable:
      *verdict = value;
      return true;
  }
  return false;
}

bool ParseReply(std::string_view frame, HelperReply* reply) {
  if (frame.empty() || !ReplyOf(frame[0], &reply->kind)) {
    return false;
  }
  std::string_view body = frame.substr(1);
  switch (reply->kind) {
    case Reply::kHello:
      // A hello carries no body, and a verdict exactly one byte.
      return body.empty();
    case Reply::kVerdict:
      return body.size() == 1 && SpellVerdictOf(body[0], &reply->verdict);
    case Reply::kSuggestions: {
      if (body.empty()) {
        return false;
      }
      // Worked example: a body of 0x01 0x03 0x00 'a' 'b' 'c' gives count 1 and length 3, yielding
      // "abc" with nothing left over, so the reply is accepted.
      const size_t count = static_cast<unsigned char>(body[0]);
      if (count > kMaxSuggestions) {
        return false;
      }
      body.remove_prefix(1);
      // Cleared so that a reused reply keeps no earlier entries; on a failure, the entries parsed
      // so far remain.
      reply->suggestions.clear();
      for (size_t i = 0; i < count; ++i) {
        if (body.size() < 2) {
          return false;
        }
        const size_t length = ReadLittleEndian(body.data(), 2);
        body.remove_prefix(2);
        if (length > kMaxSuggestionBytes || body.size() < length) {
          return false;
        }
        if (!g_utf8_validate(body.data(), static_cast<gssize>(length),
                             nullptr)) {
          return false;
        }
        reply->suggestions.emplace_back(body.data(), length);
        body.remove_prefix(length);
      }
      // Bytes left over after `count` suggestions make the frame invalid.
      return body.empty();
    }
  }
  return false;
}

HelperReplyReader::Result HelperReplyReader::Next(HelperReply* reply) {
  if (malformed_) {
    return Result::kMalformed;
  }
  std::string_view frame;
  const Result result = frames_.Next(&frame);
  // A frame that is well formed but fails to parse latches this reader as malformed. kNeedMore and
  // kMalformed from the frame reader pass through unchanged.
  if (result == Result::kFrame && !ParseReply(frame, reply)) {
    malformed_ = true;
    return Result::kMalformed;
  }
  return result;
}

}  // namespace spelling_helper
