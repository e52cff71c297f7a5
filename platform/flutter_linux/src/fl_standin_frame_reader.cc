#include "fl_standin_frame_reader.h"

FlStandinFrameReader::FlStandinFrameReader(guint32 max_frame_size)
    : max_frame_size_(max_frame_size) {}

void FlStandinFrameReader::Append(const guint8* data, gsize size) {
  if (refused_ || size == 0)
    return;
  // Drops the bytes already given out before growing, so that a stream of
  // small frames never makes the buffer longer than one read and one frame.
  if (start_ > 0) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + start_);
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), data, data + size);
}

FlStandinFrameReader::Status FlStandinFrameReader::Next(GBytes** body,
                                                        guint32* announced) {
  if (refused_) {
    *announced = refused_size_;
    return Status::kOversized;
  }
  if (buffered() < kFlStandinFrameHeaderSize)
    return Status::kNeedMore;
  const guint8* header = buffer_.data() + start_;
  const guint32 size = static_cast<guint32>(header[0]) |
                       static_cast<guint32>(header[1]) << 8 |
                       static_cast<guint32>(header[2]) << 16 |
                       static_cast<guint32>(header[3]) << 24;
  if (size > max_frame_size_) {
    refused_ = true;
    refused_size_ = size;
    // Nothing more is read from this stream; let its memory go.
    std::vector<guint8>().swap(buffer_);
    start_ = 0;
    *announced = size;
    return Status::kOversized;
  }
  if (buffered() - kFlStandinFrameHeaderSize < size)
    return Status::kNeedMore;
  *body = g_bytes_new(header + kFlStandinFrameHeaderSize, size);
  start_ += kFlStandinFrameHeaderSize + size;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  return Status::kFrame;
}
