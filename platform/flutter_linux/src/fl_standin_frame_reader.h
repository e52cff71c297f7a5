// Splits the byte stream an engine driver sends into frames: each a 4-byte
// little-endian length, then that many bytes of body. Bytes arrive in
// whatever pieces the socket hands over; the reader keeps what is not yet a
// whole frame and gives out whole frames in order.
//
// A length above the limit is refused at once, before any of its body is
// buffered: nothing legitimate comes near it, and waiting for it would let a
// peer make the engine hold that much memory. After a refusal the reader
// gives out nothing more, since the stream has no frame boundary it can trust.
#ifndef FLUTTER_LINUX_FL_STANDIN_FRAME_READER_H_
#define FLUTTER_LINUX_FL_STANDIN_FRAME_READER_H_

#include <glib.h>

#include <cstdint>
#include <vector>

// The longest frame body either side sends or accepts.
constexpr guint32 kFlStandinMaxFrameSize = 64u * 1024u * 1024u;
constexpr gsize kFlStandinFrameHeaderSize = 4;

class FlStandinFrameReader {
 public:
  enum class Status {
    // A whole frame was taken.
    kFrame,
    // What is buffered is not a whole frame yet.
    kNeedMore,
    // The next frame announces more than the limit; the stream is dead.
    kOversized,
  };

  explicit FlStandinFrameReader(
      guint32 max_frame_size = kFlStandinMaxFrameSize);

  // Buffers `size` bytes received after everything appended so far. Ignored
  // once the reader has refused a frame.
  void Append(const guint8* data, gsize size);

  // Takes the next whole frame. On kFrame, `body` receives a new reference
  // (release with g_bytes_unref); on kOversized, `announced` receives the
  // length the frame claimed. Neither is touched otherwise.
  Status Next(GBytes** body, guint32* announced);

  // Bytes received but not yet given out as frames.
  gsize buffered() const { return buffer_.size() - start_; }

 private:
  const guint32 max_frame_size_;
  // Received bytes; those before `start_` have been given out already.
  std::vector<guint8> buffer_;
  gsize start_ = 0;
  bool refused_ = false;
  guint32 refused_size_ = 0;
};

#endif  // FLUTTER_LINUX_FL_STANDIN_FRAME_READER_H_
