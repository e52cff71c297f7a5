// Fuzz target for the service's checks of edited texts: one input is a text
// and a sequence of edits to it, and after every edit the reply for the tag
// that follows the edits must be, byte for byte, the reply for a tag that
// resolves to the same dictionary and checks the whole text.
//
// Layout: byte 0 picks the fixture dictionary (UTF-8, ISO8859-1, ISO8859-7,
// or none); bytes 1 and 2 give the first text's length (little-endian, cut
// to what is there), and the text follows. Then each edit: two bytes of
// position (little-endian, taken modulo the text's length plus one), one
// byte of how many bytes to erase there, one byte of how many to insert,
// and the bytes to insert. At most 32 edits. The texts may hold any bytes,
// NULs too. The registration lives for the whole run, so each input's first
// text is itself an edit of the last input's last text.
#include <stdint.h>

#include <algorithm>
#include <string>

#include "fuzz_check.h"
#include "spell_check/text/incremental_check.h"
#include "spell_check_harness.h"

namespace {

constexpr size_t kMaxEdits = 32;

// The reference tags are used in turn, so that each has dropped out of
// what the service keeps long before it comes again.
constexpr size_t kReferenceTags = 16;
static_assert(kReferenceTags > spell_check::RecentChecks::kMaxTags + 1,
              "a reference tag must check the whole text");

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t Left() const { return size_ - at_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  size_t Short() {
    const size_t low = Byte();
    return low | static_cast<size_t>(Byte()) << 8;
  }
  std::string Bytes(size_t count) {
    count = std::min(count, Left());
    std::string bytes(reinterpret_cast<const char*>(data_ + at_), count);
    at_ += count;
    return bytes;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

void CheckBoth(const char* tag, bool has_dictionary, const std::string& text) {
  static size_t turn = 0;
  const std::string reference =
      std::string(tag) + "_R" + std::to_string(turn++ % kReferenceTags);
  g_autoptr(GBytes) edited = fuzz::SpellCheckReply(tag, text);
  g_autoptr(GBytes) whole = fuzz::SpellCheckReply(reference.c_str(), text);
  g_autoptr(FlValue) result = fuzz::DecodeSuccess(edited);
  fuzz::CheckResult(result, text.c_str(), has_dictionary);
  FUZZ_CHECK(g_bytes_equal(edited, whole));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  Input input(data, size);
  bool has_dictionary = false;
  const char* tag = fuzz::PickTag(input.Byte(), &has_dictionary);
  std::string text = input.Bytes(input.Short());
  CheckBoth(tag, has_dictionary, text);
  for (size_t edit = 0; edit < kMaxEdits && input.Left() >= 4; ++edit) {
    const size_t at = input.Short() % (text.size() + 1);
    const size_t erase = input.Byte();
    const size_t insert = input.Byte();
    text.replace(at, erase, input.Bytes(insert));
    CheckBoth(tag, has_dictionary, text);
  }
  return 0;
}
