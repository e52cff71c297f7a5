// The dictionary search path, the language catalogue, and resolving a
// language tag to a dictionary pair.

#include "spell_check/dictionaries/dictionary_search.h"

#include <glib.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "spell_check/bundle_layout.h"

namespace spell_check {
namespace {

constexpr std::string_view kDicSuffix = ".dic";

bool EndsWithDic(std::string_view name) {
  return name.size() > kDicSuffix.size() &&
         name.compare(name.size() - kDicSuffix.size(), kDicSuffix.size(),
                      kDicSuffix) == 0;
}

// Whether `name` + ".aff" and `name` + ".dic" can be file names.
bool CanNameFiles(std::string_view name) {
  return name.find('\0') == std::string_view::npos &&
         name.size() + kDicSuffix.size() <= NAME_MAX;
}

// Which of a tag's names can name files: the whole tag, normalised (the
// first stage), and its language part (the other two).
struct TagNames {
  bool whole = false;
  bool language = false;
};

TagNames NamesOf(std::string_view tag) {
  if (tag.find('/') != std::string_view::npos) {
    return {};
  }
  // Normalising turns "-" into "_": neither length nor NULs change.
  const size_t separator = tag.find_first_of("-_");
  return {CanNameFiles(tag), CanNameFiles(tag.substr(0, separator))};
}

}  // namespace

std::vector<std::string> SystemDictDirs() {
  std::vector<std::string> dirs;
  const gchar* home = g_get_home_dir();
  if (home != nullptr) {
    dirs.push_back(std::string(home) + "/.local/share/hunspell");
  }
  dirs.push_back("/usr/local/share/hunspell");
  dirs.push_back("/usr/share/hunspell");
  dirs.push_back("/usr/share/myspell/dicts");
  dirs.push_back("/usr/share/myspell");

  dirs.push_back(BundleDir() + "/" + kBundleDictionaries);
  return dirs;
}

bool DictPairExists(const std::string& base_path) {
  return g_file_test((base_path + ".aff").c_str(), G_FILE_TEST_IS_REGULAR) &&
         g_file_test((base_path + ".dic").c_str(), G_FILE_TEST_IS_REGULAR);
}

std::vector<std::string> ListLanguages() {
  std::vector<std::string> tags;
  for (const std::string& dir : SystemDictDirs()) {
    g_autoptr(GDir) listing = g_dir_open(dir.c_str(), 0, nullptr);
    if (listing == nullptr) {
      continue;
    }
    while (const gchar* name = g_dir_read_name(listing)) {
      const std::string_view entry(name);
      if (!EndsWithDic(entry)) {
        continue;
      }
      const std::string_view tag =
          entry.substr(0, entry.size() - kDicSuffix.size());
      // Tags travel as channel strings, which are UTF-8.
      if (!g_utf8_validate(tag.data(), static_cast<gssize>(tag.size()),
                           nullptr)) {
        continue;
      }
      std::string base_path = dir;
      base_path += '/';
      base_path += tag;
      if (!DictPairExists(base_path)) {
        continue;
      }
      if (std::find(tags.begin(), tags.end(), tag) == tags.end()) {
        tags.emplace_back(tag);
      }
    }
  }
  // std::string orders its bytes as unsigned values, shorter prefix first.
  std::sort(tags.begin(), tags.end());
  return tags;
}

bool CanNameAFile(const std::string& tag) {
  const TagNames names = NamesOf(tag);
  return names.whole || names.language;
}

// Finds the dictionary pair for a language tag.
//
// "-" and "_" are read alike: the tag is normalised by turning every "-" into
// "_", and its language part is what comes before the first "_". Three stages,
// each over the whole search path in order, and the first pair found wins:
//   1. a pair named after the normalised tag ("en-US" finds en_US);
//   2. a pair named after the language part ("en_AU" finds en);
//   3. the first regional variant of the language part: the first directory
//      that holds a complete pair whose name begins with the language part
//      and "_", and in it the first such pair in listing order ("en" finds
//      en_GB or en_US, whichever the listing gives first).
// So a whole-tag pair anywhere beats a language pair in an earlier directory,
// and a language pair anywhere beats every variant. Names are compared byte
// for byte, without case folding.
//
// A tag holding "/" resolves to nothing: a tag comes from outside and must
// not reach files outside the search path ("../../tmp/x"). A stage whose
// name holds NUL, or is too long for a file name, is skipped: no file has
// that name.
std::optional<std::string> ResolveBasePath(const std::string& tag) {
  const TagNames names = NamesOf(tag);
  if (!names.whole && !names.language) {
    return std::nullopt;
  }
  std::string normalised = tag;
  std::replace(normalised.begin(), normalised.end(), '-', '_');
  const std::string language = normalised.substr(0, normalised.find('_'));

  const std::pair<std::string_view, bool> stages[] = {
      {normalised, names.whole}, {language, names.language}};
  for (const auto& [name, usable] : stages) {
    if (!usable) {
      continue;
    }
    for (const std::string& dir : SystemDictDirs()) {
      std::string base_path = dir;
      base_path += '/';
      base_path += name;
      if (DictPairExists(base_path)) {
        return base_path;
      }
    }
  }

  if (!names.language) {
    return std::nullopt;
  }
  const std::string variant_prefix = language + "_";
  for (const std::string& dir : SystemDictDirs()) {
    g_autoptr(GDir) listing = g_dir_open(dir.c_str(), 0, nullptr);
    if (listing == nullptr) {
      continue;
    }
    std::optional<std::string> found;
    while (const gchar* name = g_dir_read_name(listing)) {
      const std::string_view entry(name);
      if (!EndsWithDic(entry) ||
          entry.compare(0, variant_prefix.size(), variant_prefix) != 0) {
        continue;
      }
      std::string base_path = dir;
      base_path += '/';
      base_path += entry.substr(0, entry.size() - kDicSuffix.size());
      if (DictPairExists(base_path)) {
        found = std::move(base_path);
        break;
      }
    }
    if (found) {
      return found;
    }
  }
  return std::nullopt;
}

}  // namespace spell_check
