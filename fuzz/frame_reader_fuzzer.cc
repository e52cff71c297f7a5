// Fuzz target for the engine driver's frame reader: one input is a byte
// stream cut into pieces, as a socket might hand it over.
//
// Layout of an input: byte 0 picks the frame limit (high bit set: a small
// limit of the low seven bits, so that refusals are reached with short
// inputs; clear: the real limit); the low four bits of byte 1 say how many
// piece lengths follow; those bytes are the lengths of the pieces, used in
// turn until the stream runs out (a 0 appends nothing); the rest is the
// stream.
//
// Whatever the cuts, the reader must give out exactly the frames, and stop at
// exactly the refusal, that a plain reading of the whole stream finds, and
// account for every byte it holds. The pieces are appended straight from the
// fuzzer's buffer, so AddressSanitizer sees any read past the stream.

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "fl_standin_frame_reader.h"
#include "fuzz_check.h"

namespace {

struct Reading {
  std::vector<std::string> frames;
  bool refused = false;
  guint32 refused_size = 0;
  // Bytes after the last whole frame, when not refused.
  size_t left = 0;
};

guint32 LittleEndian32(const uint8_t* p) {
  return static_cast<guint32>(p[0]) | static_cast<guint32>(p[1]) << 8 |
         static_cast<guint32>(p[2]) << 16 | static_cast<guint32>(p[3]) << 24;
}

// The whole stream read at once, without the reader.
Reading ReadWhole(const uint8_t* data, size_t size, guint32 limit) {
  Reading reading;
  size_t at = 0;
  while (size - at >= 4) {
    const guint32 length = LittleEndian32(data + at);
    if (length > limit) {
      reading.refused = true;
      reading.refused_size = length;
      return reading;
    }
    if (size - at - 4 < length)
      break;
    reading.frames.emplace_back(reinterpret_cast<const char*>(data + at + 4),
                                length);
    at += 4 + length;
  }
  reading.left = size - at;
  return reading;
}

// Takes every whole frame the reader has, into `reading`.
void Drain(FlStandinFrameReader* reader, Reading* reading) {
  for (;;) {
    GBytes* body = nullptr;
    guint32 announced = 0;
    switch (reader->Next(&body, &announced)) {
      case FlStandinFrameReader::Status::kFrame: {
        FUZZ_CHECK(body != nullptr);
        FUZZ_CHECK(!reading->refused);
        gsize length = 0;
        const char* bytes =
            static_cast<const char*>(g_bytes_get_data(body, &length));
        reading->frames.emplace_back(bytes != nullptr ? bytes : "", length);
        g_bytes_unref(body);
        break;
      }
      case FlStandinFrameReader::Status::kNeedMore:
        FUZZ_CHECK(body == nullptr && !reading->refused);
        return;
      case FlStandinFrameReader::Status::kOversized:
        FUZZ_CHECK(body == nullptr);
        FUZZ_CHECK(!reading->refused || announced == reading->refused_size);
        reading->refused = true;
        reading->refused_size = announced;
        FUZZ_CHECK(reader->buffered() == 0);
        return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2)
    return 0;
  const guint32 limit =
      (data[0] & 0x80) != 0 ? (data[0] & 0x7fu) : kFlStandinMaxFrameSize;
  const size_t piece_count = data[1] & 0x0fu;
  if (size < 2 + piece_count)
    return 0;
  const uint8_t* pieces = data + 2;
  const uint8_t* stream = pieces + piece_count;
  const size_t stream_size = size - 2 - piece_count;

  const Reading whole = ReadWhole(stream, stream_size, limit);

  // Pieces of length 0 alone would never reach the end of the stream.
  bool any_length = false;
  for (size_t i = 0; i < piece_count; i++)
    any_length = any_length || pieces[i] != 0;

  FlStandinFrameReader reader(limit);
  Reading cut;
  size_t at = 0;
  for (size_t piece = 0; at < stream_size; piece++) {
    size_t length = any_length ? pieces[piece % piece_count] : stream_size;
    if (length > stream_size - at)
      length = stream_size - at;
    reader.Append(stream + at, length);
    at += length;
    Drain(&reader, &cut);
    if (!cut.refused) {
      size_t framed = 0;
      for (const std::string& frame : cut.frames)
        framed += kFlStandinFrameHeaderSize + frame.size();
      FUZZ_CHECK(reader.buffered() == at - framed);
    }
  }
  Drain(&reader, &cut);

  FUZZ_CHECK(cut.frames == whole.frames);
  FUZZ_CHECK(cut.refused == whole.refused);
  if (whole.refused) {
    FUZZ_CHECK(cut.refused_size == whole.refused_size);
  } else {
    FUZZ_CHECK(reader.buffered() == whole.left);
  }
  return 0;
}
