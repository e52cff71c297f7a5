// The text of a kept check, with a gap where it was last edited, and the
// comparisons that tell where a new text differs from it.
//
// Pure and single-threaded: plain bytes in memory, used by whichever thread
// owns the check that holds it (the service's worker). Nothing blocks.
#ifndef SPELL_CHECK_TEXT_GAP_TEXT_H_
#define SPELL_CHECK_TEXT_GAP_TEXT_H_

#include <cstddef>
#include <vector>

namespace spell_check {

// Returns: how many bytes `a` and `b` share from their start, of the first
// `n`. Compared with memcmp in large blocks, then in small ones inside the
// large block that differs, then byte by byte.
size_t CommonPrefix(const char* a, const char* b, size_t n);

// Returns: how many bytes the `a_size` bytes at `a` and the `b_size` bytes
// at `b` share at their ends, at most `n` (no more than either size).
size_t CommonSuffix(const char* a,
                    size_t a_size,
                    const char* b,
                    size_t b_size,
                    size_t n);

// A text held with a gap where it was last edited: typing in one place
// moves only the bytes typed, where a plain string would move all of the
// text after them on every keystroke.
class GapText {
 public:
  // The text's length, the gap left out.
  size_t size() const { return buffer_.size() - (gap_end_ - gap_start_); }
  // Bytes held, the gap included.
  size_t held() const { return buffer_.size(); }

  // Makes the text the `size` bytes at `bytes`.
  void Assign(const char* bytes, size_t size);

  // Returns: how many bytes the text and `other` share from their start, of
  // the first `n` (at most size()).
  size_t CommonPrefix(const char* other, size_t n) const;

  // Returns: how many bytes the text and the `other_size` bytes at `other`
  // share at their ends, at most `n` (at most size() and `other_size`).
  size_t CommonSuffix(const char* other, size_t other_size, size_t n) const;

  // Returns: the bytes [from, to) of the text, in one piece, valid until the
  // text next changes. May move the gap.
  const char* Bytes(size_t from, size_t to);

  // Replaces the `erase` bytes at `at` with the `count` at `bytes`.
  void Replace(size_t at, size_t erase, const char* bytes, size_t count);

  // Gives back a gap much larger than the text.
  void Trim();

 private:
  // The gap a text is given when it is assigned or trimmed.
  static constexpr size_t kMinGap = 4096;

  size_t Gap() const { return gap_end_ - gap_start_; }
  void MoveGap(size_t to);
  // A new buffer with a gap of `gap` bytes where the gap is.
  void Regap(size_t gap);

  std::vector<char> buffer_;
  size_t gap_start_ = 0;
  size_t gap_end_ = 0;
};

}  // namespace spell_check

#endif  // SPELL_CHECK_TEXT_GAP_TEXT_H_
