/*
 * Reads a compiled gettext catalogue whole into memory, uses its leading number to choose the byte
 * order, then walks the original and translation tables side by side, one entry of each per
 * message. The entry with an empty original is the header: its charset sets how every later
 * translation is converted to UTF-8. CatalogueProse calls ReadCatalogue for each domain and
 * CountWords for each message, keeping markup-free messages until each catalogue's word budget is
 * met. One set of seen messages spans all the catalogues, so a message shared by two of them is
 * used once.
 */
#include "catalogue_text.h"

#include <glib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "spell_check/text/word_finder.h"

namespace bench {
namespace {

// A compiled catalogue begins with this number, in the byte order of the
// machine that wrote it.
constexpr uint32_t kMagic = 0x950412de;
// The same number as read on a machine of the other byte order; finding it means every later word
// must be swapped.
constexpr uint32_t kSwappedMagic = 0xde120495;

// Copies through memcpy because `at` need not be aligned; the caller must make sure at + 4 bytes
// lie inside `data`.
uint32_t ReadWord(const std::string& data, size_t at, bool swapped) {
  uint32_t value;
  std::memcpy(&value, data.data() + at, sizeof(value));
  return swapped ? GUINT32_SWAP_LE_BE(value) : value;
}

// Returns: the string of table entry `index` (length, offset) in the table
// at `table`, up to its first NUL, or false when it lies outside the file.
bool TableString(const std::string& data,
                 uint32_t table,
                 uint32_t index,
                 bool swapped,
                 std::string* out) {
  // Widened to 64 bits so table + index * 8 cannot wrap; table 28 and index 3 give entry 52, which
  // needs a file of at least 60 bytes.
  const uint64_t entry = table + static_cast<uint64_t>(index) * 8;
  if (entry + 8 > data.size()) {
    return false;
  }
  const uint32_t length = ReadWord(data, entry, swapped);
  const uint32_t offset = ReadWord(data, entry + 4, swapped);
  // Summed in 64 bits as well, so an offset near 2^32 plus a length cannot wrap back under the
  // file's size and pass.
  if (static_cast<uint64_t>(offset) + length > data.size()) {
    return false;
  }
  out->assign(data.data() + offset, length);
  // With no NUL inside the range, the terminator after the assigned bytes bounds strlen at
  // `length`.
  out->resize(std::strlen(out->c_str()));  // the first plural form only
  return true;
}

// The character set a catalogue's header names ("charset=UTF-8").
std::string HeaderCharset(const std::string& header) {
  // A header with no "charset=" at all is taken as UTF-8.
  const size_t at = header.find("charset=");
  if (at == std::string::npos) {
    return "UTF-8";
  }
  const size_t from = at + std::strlen("charset=");
  size_t to = from;
  // The value runs to whitespace, ';' or the end: "text/plain; charset=ISO-8859-1\n" gives
  // "ISO-8859-1", and an empty value falls back to UTF-8.
  while (to < header.size() && !g_ascii_isspace(header[to]) &&
         header[to] != ';') {
    ++to;
  }
  return to > from ? header.substr(from, to - from) : "UTF-8";
}

}  // namespace

bool ReadCatalogue(const std::string& path, std::vector<std::string>* out) {
  // A false return after the loop has begun leaves the translations pushed so far in `out`.
  out->clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  std::stringstream contents;
  contents << in.rdbuf();
  const std::string data = contents.str();
  // 20 bytes hold the magic, the revision and the count and two table offsets, so the reads at 8,
  // 12 and 16 stay inside.
  if (data.size() < 20) {
    return false;
  }
  uint32_t magic;
  std::memcpy(&magic, data.data(), sizeof(magic));
  if (magic != kMagic && magic != kSwappedMagic) {
    return false;
  }
  const bool swapped = magic == kSwappedMagic;
  const uint32_t count = ReadWord(data, 8, swapped);
  const uint32_t originals = ReadWord(data, 12, swapped);
  const uint32_t translations = ReadWord(data, 16, swapped);

  // Entries read before the header entry are treated as UTF-8.
  std::string charset = "UTF-8";
  std::string original;
  std::string translation;
  for (uint32_t i = 0; i < count; ++i) {
    if (!TableString(data, originals, i, swapped, &original) ||
        !TableString(data, translations, i, swapped, &translation)) {
      return false;
    }
    // The header's translation holds metadata lines, not a message, so it is never added to `out`.
    if (original.empty()) {
      charset = HeaderCharset(translation);
      continue;
    }
    if (translation.empty()) {
      continue;
    }
    // The comparison ignores case, so a header naming "utf-8" skips conversion too.
    if (g_ascii_strcasecmp(charset.c_str(), "UTF-8") != 0) {
      g_autofree gchar* converted =
          g_convert(translation.data(), static_cast<gssize>(translation.size()),
                    "UTF-8", charset.c_str(), nullptr, nullptr, nullptr);
      // A failed conversion rejects the whole catalogue, whereas invalid UTF-8 below only drops
      // that one message.
      if (converted == nullptr) {
        return false;
      }
      translation = converted;
    }
    if (!g_utf8_validate(translation.data(),
                         static_cast<gssize>(translation.size()), nullptr)) {
      continue;
    }
    out->push_back(translation);
  }
  return true;
}

// Passes c_str, so counting stops at any embedded NUL.
size_t CountWords(const std::string& text) {
  spell_check::WordFinder finder(text.c_str());
  spell_check::WordSpan word;
  size_t words = 0;
  while (finder.Next(&word)) {
    ++words;
  }
  return words;
}

std::string CatalogueProse(const std::string& locale_dir,
                           const std::vector<std::string>& domains,
                           size_t words_per_catalogue,
                           size_t min_words,
                           size_t* words,
                           std::vector<std::string>* used) {
  std::string text;
  // Shared across every domain, so a message found in two catalogues is added only from the first.
  std::set<std::string> seen;
  *words = 0;
  used->clear();
  for (const std::string& domain : domains) {
    std::vector<std::string> messages;
    if (!ReadCatalogue(locale_dir + "/" + domain + ".mo", &messages)) {
      continue;
    }
    used->push_back(domain);
    // The budget is checked before each message, so a catalogue can overshoot by one message: with
    // 100 allowed, 95 taken and a 12-word message, it stops at 107.
    size_t taken = 0;
    for (const std::string& message : messages) {
      if (taken >= words_per_catalogue) {
        break;
      }
      // Markup is tested first, so only messages without '<' enter `seen`. Duplicates are recorded
      // before the word count, so a short message is marked as seen too.
      if (message.find('<') != std::string::npos ||
          !seen.insert(message).second) {
        continue;
      }
      const size_t count = CountWords(message);
      if (count < min_words) {
        continue;
      }
      text += message;
      text += "\n\n";
      taken += count;
    }
    *words += taken;
  }
  return text;
}

}  // namespace bench
