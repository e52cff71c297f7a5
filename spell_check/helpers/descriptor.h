// A file descriptor with one owner, which closes it: moved, never copied.
// Used by whichever thread owns it; closing never blocks.
#ifndef SPELL_CHECK_HELPERS_DESCRIPTOR_H_
#define SPELL_CHECK_HELPERS_DESCRIPTOR_H_

#include <unistd.h>

#include <utility>

namespace spell_check {

class Descriptor {
 public:
  Descriptor() = default;
  // Takes `fd`, which may be -1 for none.
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Reset(other.Release());
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  // -1 for none.
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Closes what it holds, and takes `fd`.
  void Reset(int fd = -1) {
    if (fd_ >= 0) {
      close(fd_);
    }
    fd_ = fd;
  }
  // Returns: what it held, no longer closed by it.
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

}  // namespace spell_check

#endif  // SPELL_CHECK_HELPERS_DESCRIPTOR_H_
