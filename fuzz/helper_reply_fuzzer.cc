// Fuzz target for the service's reader of what a spelling helper says: one
// input is a byte stream cut into pieces, as the helper's socket might hand
// it over. A helper runs Hunspell on files from anywhere, so it may say
// anything.
//
// Layout of an input: the low four bits of byte 0 say how many piece
// lengths follow; those bytes are the lengths of the pieces, used in turn
// until the stream runs out (a 0 appends nothing); the rest is the stream.
//
// Whatever the cuts, the reader must give the same replies, and stop at the
// same point, as when it is fed the whole stream at once; every reply it
// gives keeps the protocol's limits, and it never holds more than one frame
// and one piece.

#include <glib.h>
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "fuzz_check.h"
#include "spell_check/protocol/helper_protocol.h"

namespace {

using spelling_helper::HelperReply;
using spelling_helper::HelperReplyReader;

struct Reading {
  std::vector<HelperReply> replies;
  bool malformed = false;
};

void Drain(HelperReplyReader* reader, Reading* reading) {
  for (;;) {
    HelperReply reply;
    const HelperReplyReader::Result result = reader->Next(&reply);
    if (result == HelperReplyReader::Result::kNeedMore) {
      return;
    }
    if (result == HelperReplyReader::Result::kMalformed) {
      reading->malformed = true;
      return;
    }
    FUZZ_CHECK(reply.kind == spelling_helper::Reply::kHello ||
               reply.kind == spelling_helper::Reply::kVerdict ||
               reply.kind == spelling_helper::Reply::kSuggestions);
    FUZZ_CHECK(reply.suggestions.size() <= spelling_helper::kMaxSuggestions);
    for (const std::string& suggestion : reply.suggestions) {
      FUZZ_CHECK(suggestion.size() <= spelling_helper::kMaxSuggestionBytes);
      FUZZ_CHECK(g_utf8_validate(
          suggestion.data(), static_cast<gssize>(suggestion.size()), nullptr));
    }
    FUZZ_CHECK(reply.verdict == spelling_helper::SpellVerdict::kMisspelled ||
               reply.verdict == spelling_helper::SpellVerdict::kAccepted ||
               reply.verdict ==
                   spelling_helper::SpellVerdict::kNotRepresentable);
    reading->replies.push_back(std::move(reply));
  }
}

bool SameReply(const HelperReply& a, const HelperReply& b) {
  return a.kind == b.kind && a.verdict == b.verdict &&
         a.suggestions == b.suggestions;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) {
    return 0;
  }
  const size_t piece_count = data[0] & 0x0F;
  if (size < 1 + piece_count) {
    return 0;
  }
  const uint8_t* pieces = data + 1;
  const char* stream = reinterpret_cast<const char*>(data + 1 + piece_count);
  const size_t stream_size = size - 1 - piece_count;

  Reading whole;
  {
    HelperReplyReader reader;
    reader.Feed(stream, stream_size);
    Drain(&reader, &whole);
  }

  Reading cut;
  HelperReplyReader reader;
  size_t at = 0;
  for (size_t turn = 0; at < stream_size && !cut.malformed; ++turn) {
    size_t length = piece_count > 0 ? pieces[turn % piece_count] : stream_size;
    if (length > stream_size - at) {
      length = stream_size - at;
    }
    reader.Feed(stream + at, length);
    at += length;
    Drain(&reader, &cut);
    FUZZ_CHECK(reader.held() <= spelling_helper::kFrameHeaderBytes +
                                    spelling_helper::kMaxReplyBytes + 255);
    if (piece_count > 0 && turn > stream_size + piece_count) {
      break;  // Only zero-length pieces: nothing more arrives.
    }
  }
  if (at == stream_size) {
    FUZZ_CHECK(cut.malformed == whole.malformed);
  }
  const size_t common = cut.replies.size() < whole.replies.size()
                            ? cut.replies.size()
                            : whole.replies.size();
  for (size_t i = 0; i < common; ++i) {
    FUZZ_CHECK(SameReply(cut.replies[i], whole.replies[i]));
  }
  if (at == stream_size) {
    FUZZ_CHECK(cut.replies.size() == whole.replies.size());
  }
  return 0;
}
