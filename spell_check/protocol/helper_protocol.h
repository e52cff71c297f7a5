// What the service and a spelling helper say to each other over the
// helper's channel, a stream socket, and what the helper is started with.
//
// Every message is a frame: a 32-bit little-endian length, then that many
// bytes, the first of which names the message. Words and suggestions are
// UTF-8 both ways: the helper alone converts them to and from the
// dictionary's character set, and the service never reads a dictionary's
// contents. The service asks:
//   'S' word      spell test of one word
//   'G' word      suggestions for one word that the spell test rejected
// The helper says, once, after it has loaded its dictionary and locked
// itself down:
//   'H'           hello, with nothing after the kind
// and then answers each request in the order it came, a few at a time and
// never holding a done answer back for long (so a long batch shows progress):
//   'V' verdict   the spell test: kMisspelled, kAccepted, or
//                 kNotRepresentable when the dictionary's character set
//                 cannot hold the word (it is not tested)
//   'L' n, n × (16-bit little-endian length, bytes)
//                 at most five suggestions, in Hunspell's order, each valid
//                 UTF-8 (one that does not convert is left out)
// Hunspell runs in the helper on files from anywhere, so the service trusts
// nothing a helper says: it checks every frame it reads (HelperReplyReader),
// suggestions' UTF-8 included, and treats one that breaks these rules as
// the helper's death.
//
// Everything here is plain data and parsing: any thread may use it, one
// object at a time, and nothing blocks.
#ifndef SPELL_CHECK_PROTOCOL_HELPER_PROTOCOL_H_
#define SPELL_CHECK_PROTOCOL_HELPER_PROTOCOL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "spell_check/protocol/helper_descriptors.h"

namespace spelling_helper {

// What the service asks, the first byte of a request frame.
enum class Request : char {
  kSpell = 'S',
  kSuggest = 'G',
};

// What a helper says, the first byte of a reply frame: 'H' once it has
// loaded its pair, then one 'V' to each kSpell and one 'L' to each
// kSuggest, in the order asked.
enum class Reply : char {
  kHello = 'H',
  kVerdict = 'V',
  kSuggestions = 'L',
};

// The body of a 'V' reply, one byte.
enum class SpellVerdict : char {
  kMisspelled = 0,
  kAccepted = 1,
  // The word cannot be put into the dictionary's character set.
  kNotRepresentable = 2,
};

// Each returns: true when `byte` is one of the kind's values, with the value
// set. Each is a switch over every value, so that a new value is read as
// soon as it exists.
bool RequestOf(char byte, Request* request);
bool ReplyOf(char byte, Reply* reply);
bool SpellVerdictOf(char byte, SpellVerdict* verdict);

// The most spell tests the service sends a helper as one batch.
constexpr size_t kSpellBatchWords = 256;
// The most batches a helper holds at once: the one it works on and the
// next. A helper writes its answers to all it holds with one write.
constexpr size_t kSpellBatchesHeld = 2;

constexpr size_t kFrameHeaderBytes = 4;
// The longest word a request carries, in UTF-8. Hunspell rejects every word
// of 300 bytes or more and offers nothing for it; the service asks about a
// longer word in pieces, to learn whether the dictionary's character set
// can hold it.
constexpr size_t kMaxWordBytes = 65535;
constexpr size_t kMaxRequestBytes = 1 + kMaxWordBytes;
constexpr size_t kMaxSuggestions = 5;
// Hunspell's suggestions come from words under 300 bytes; a helper leaves
// out any longer than this, so that no answer can fill the memo alone.
constexpr size_t kMaxSuggestionBytes = 1024;
constexpr size_t kMaxReplyBytes =
    2 + kMaxSuggestions * (2 + kMaxSuggestionBytes);

// Appends one frame of `kind` and `body` to `out`; the kind is a raw byte
// so that tests can write any frame at all.
void AppendFrame(char kind, std::string_view body, std::string* out);
// Appends one request for `word`.
inline void AppendFrame(Request kind, std::string_view word, std::string* out) {
  AppendFrame(static_cast<char>(kind), word, out);
}
// Appends one reply of `kind` with `body`.
inline void AppendFrame(Reply kind, std::string_view body, std::string* out) {
  AppendFrame(static_cast<char>(kind), body, out);
}
// Appends the answer to a 'S' request.
inline void AppendVerdict(SpellVerdict verdict, std::string* out) {
  const char byte = static_cast<char>(verdict);
  AppendFrame(Reply::kVerdict, std::string_view(&byte, 1), out);
}

// Appends the answer to a 'G' request.
void AppendSuggestions(const std::vector<std::string>& suggestions,
                       std::string* out);

// Cuts a byte stream into frames of at most `max_bytes`.
class FrameReader {
 public:
  explicit FrameReader(size_t max_bytes) : max_bytes_(max_bytes) {}

  enum class Result { kFrame, kNeedMore, kMalformed };

  // Appends bytes read from the stream.
  void Feed(const char* data, size_t length);

  // Returns: kFrame with `frame` set to the next frame's bytes (valid until
  // the next Feed or Next), kNeedMore when the stream holds no whole frame
  // yet, kMalformed for an empty or oversized frame (for good: the stream
  // cannot be read on from there).
  Result Next(std::string_view* frame);

  // Bytes received and not yet returned as frames.
  size_t held() const { return buffer_.size() - start_; }

 private:
  size_t max_bytes_;
  std::string buffer_;
  size_t start_ = 0;
  bool malformed_ = false;
};

// One message from a helper, checked.
struct HelperReply {
  Reply kind = Reply::kHello;
  // kVerdict.
  SpellVerdict verdict = SpellVerdict::kMisspelled;
  // kSuggestions.
  std::vector<std::string> suggestions;
};

// Reads what a helper says. Nothing it says is trusted: framing, kinds,
// counts and lengths are checked, and bytes after a message's end are
// malformed too.
class HelperReplyReader {
 public:
  HelperReplyReader() : frames_(kMaxReplyBytes) {}

  using Result = FrameReader::Result;

  void Feed(const char* data, size_t length) { frames_.Feed(data, length); }

  // Returns: kFrame with `reply` filled in, kNeedMore, or kMalformed (for
  // good).
  Result Next(HelperReply* reply);

  size_t held() const { return frames_.held(); }

 private:
  FrameReader frames_;
  bool malformed_ = false;
};

// Returns: true when `frame` is a well-formed reply, with `reply` filled in.
bool ParseReply(std::string_view frame, HelperReply* reply);

}  // namespace spelling_helper

#endif  // SPELL_CHECK_PROTOCOL_HELPER_PROTOCOL_H_
