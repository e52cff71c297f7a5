// The gap buffer of a kept text, and the block-wise byte comparisons.

#include "spell_check/text/gap_text.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace spell_check {
namespace {

// The block sizes of the comparisons, largest first.
constexpr size_t kCompareBlocks[] = {16384, 256};

}  // namespace

// The `n - at` test cannot wrap, because `at` never passes `n`. For example, with n = 20000 and
// the first difference at byte 17000: one 16384 block matches; the 256 blocks then match up to
// 16896, and the block after that differs. The byte loop then stops at 17000.
size_t CommonPrefix(const char* a, const char* b, size_t n) {
  size_t at = 0;
  for (const size_t block : kCompareBlocks) {
    while (n - at >= block && std::memcmp(a + at, b + at, block) == 0) {
      at += block;
    }
  }
  while (at < n && a[at] == b[at]) {
    ++at;
  }
  return at;
}

// This works backwards from both ends, so `n` must not exceed `a_size` or `b_size`. Otherwise the
// pointers would step before `a` or `b`.
size_t CommonSuffix(const char* a,
                    size_t a_size,
                    const char* b,
                    size_t b_size,
                    size_t n) {
  const char* a_end = a + a_size;
  const char* b_end = b + b_size;
  size_t shared = 0;
  for (const size_t block : kCompareBlocks) {
    while (n - shared >= block &&
           std::memcmp(a_end - shared - block, b_end - shared - block, block) ==
               0) {
      shared += block;
    }
  }
  while (shared < n && *(a_end - shared - 1) == *(b_end - shared - 1)) {
    ++shared;
  }
  return shared;
}

// The text is placed at the front, with a gap of kMinGap zeroed bytes after it.
void GapText::Assign(const char* bytes, size_t size) {
  buffer_.reserve(size + kMinGap);
  buffer_.assign(bytes, bytes + size);
  buffer_.resize(size + kMinGap);
  gap_start_ = size;
  gap_end_ = size + kMinGap;
}

// Only when every byte before the gap matched, and `n` reaches past it, does the comparison go on
// from `gap_end_`. For example, with gap_start_ = 10 and n = 15, ten bytes are compared first and
// then five after the gap.
size_t GapText::CommonPrefix(const char* other, size_t n) const {
  const size_t before_gap = std::min(n, gap_start_);
  const size_t shared =
      spell_check::CommonPrefix(buffer_.data(), other, before_gap);
  if (shared < before_gap || before_gap == n) {
    return shared;
  }
  return before_gap + spell_check::CommonPrefix(buffer_.data() + gap_end_,
                                                other + before_gap,
                                                n - before_gap);
}

size_t GapText::CommonSuffix(const char* other,
                             size_t other_size,
                             size_t n) const {
  const size_t after_size = buffer_.size() - gap_end_;
  const size_t after_gap = std::min(n, after_size);
  const size_t shared = spell_check::CommonSuffix(
      buffer_.data() + gap_end_, after_size, other, other_size, after_gap);
  if (shared < after_gap || after_gap == n) {
    return shared;
  }
  // `other_size - after_gap` makes the second comparison end where the first one began.
  return after_gap + spell_check::CommonSuffix(buffer_.data(), gap_start_,
                                               other, other_size - after_gap,
                                               n - after_gap);
}

const char* GapText::Bytes(size_t from, size_t to) {
  // The gap is moved only when it splits [from, to). After the move, the range lies wholly after
  // the gap.
  if (gap_start_ > from && gap_start_ < to) {
    MoveGap(from);
  }
  return buffer_.data() + (to <= gap_start_ ? from : from + Gap());
}

void GapText::Replace(size_t at,
                      size_t erase,
                      const char* bytes,
                      size_t count) {
  MoveGap(at);
  // The `erase` bytes now sit right after the gap, so widening the gap drops them.
  gap_end_ += erase;
  if (count > Gap()) {
    // The new gap is `count` plus slack. For example, with size() = 80000 after the erase, the gap
    // becomes count + 10000.
    Regap(count + std::max(kMinGap, size() / 8));
  }
  std::memcpy(buffer_.data() + gap_start_, bytes, count);
  gap_start_ += count;
}

void GapText::Trim() {
  // For example, with size() = 1000, the gap is trimmed once it exceeds 6096 bytes.
  if (Gap() > 2 * size() + kMinGap) {
    Regap(kMinGap);
  }
}

void GapText::MoveGap(size_t to) {
  char* data = buffer_.data();
  if (to < gap_start_) {
    const size_t moved = gap_start_ - to;
    // Only the `moved` bytes are copied. memmove is needed because the source and destination
    // overlap when `moved` exceeds the gap.
    std::memmove(data + gap_end_ - moved, data + to, moved);
    gap_start_ -= moved;
    gap_end_ -= moved;
  } else if (to > gap_start_) {
    const size_t moved = to - gap_start_;
    std::memmove(data + gap_start_, data + gap_end_, moved);
    gap_start_ += moved;
    gap_end_ += moved;
  }
}

void GapText::Regap(size_t gap) {
  std::vector<char> buffer(size() + gap);
  std::memcpy(buffer.data(), buffer_.data(), gap_start_);
  const size_t after = buffer_.size() - gap_end_;
  std::memcpy(buffer.data() + gap_start_ + gap, buffer_.data() + gap_end_,
              after);
  buffer_ = std::move(buffer);
  // `gap_start_` stays where it was; this call can grow or shrink the gap.
  gap_end_ = gap_start_ + gap;
}

}  // namespace spell_check
