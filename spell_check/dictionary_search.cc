// The dictionary search path, the language catalogue, and resolving a
// language tag to a loaded dictionary. Directory listings and file tests run
// on the caller's thread, synchronously; nothing is written.

#include "spell_check/dictionary_search.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <utility>

namespace spell_check {
namespace {

constexpr std::string_view kDicSuffix = ".dic";

bool EndsWithDic(std::string_view name) {
  return name.size() > kDicSuffix.size() &&
         name.compare(name.size() - kDicSuffix.size(), kDicSuffix.size(),
                      kDicSuffix) == 0;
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

  char exe_path[4096];
  const ssize_t length =
      readlink("/proc/self/exe", exe_path, sizeof(exe_path) - 1);
  std::string exe_dir;
  if (length > 0) {
    exe_path[length] = '\0';
    g_autofree gchar* dir = g_path_get_dirname(exe_path);
    exe_dir = dir;
  }
  dirs.push_back(exe_dir + "/data/dictionaries");
  return dirs;
}

bool DictPairExists(const std::string& base_path) {
  return g_file_test((base_path + ".aff").c_str(), G_FILE_TEST_IS_REGULAR) &&
         g_file_test((base_path + ".dic").c_str(), G_FILE_TEST_IS_REGULAR);
}

std::vector<std::string> ListLanguages() {
  std::vector<std::string> tags;
  for (const std::string& dir : SystemDictDirs()) {
    GDir* listing = g_dir_open(dir.c_str(), 0, nullptr);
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
    g_dir_close(listing);
  }
  // std::string orders its bytes as unsigned values, shorter prefix first.
  std::sort(tags.begin(), tags.end());
  return tags;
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
// not reach files outside the search path ("../../tmp/x").
std::optional<std::string> ResolveBasePath(const std::string& tag) {
  if (tag.find('/') != std::string::npos) {
    return std::nullopt;
  }
  std::string normalised = tag;
  std::replace(normalised.begin(), normalised.end(), '-', '_');
  const std::string language = normalised.substr(0, normalised.find('_'));

  for (const std::string_view name :
       {std::string_view(normalised), std::string_view(language)}) {
    for (const std::string& dir : SystemDictDirs()) {
      std::string base_path = dir;
      base_path += '/';
      base_path += name;
      if (DictPairExists(base_path)) {
        return base_path;
      }
    }
  }

  const std::string variant_prefix = language + "_";
  for (const std::string& dir : SystemDictDirs()) {
    GDir* listing = g_dir_open(dir.c_str(), 0, nullptr);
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
    g_dir_close(listing);
    if (found) {
      return found;
    }
  }
  return std::nullopt;
}

bool PairIdentity::File::operator==(const File& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         modified_ns == other.modified_ns;
}

namespace {

std::optional<PairIdentity::File> IdentifyFile(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    return std::nullopt;
  }
  return PairIdentity::File{
      info.st_dev, info.st_ino, info.st_size,
      static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 +
          info.st_mtim.tv_nsec};
}

std::optional<PairIdentity> IdentifyPair(const std::string& base_path) {
  std::optional<PairIdentity::File> aff = IdentifyFile(base_path + ".aff");
  std::optional<PairIdentity::File> dic = IdentifyFile(base_path + ".dic");
  if (!aff || !dic) {
    return std::nullopt;
  }
  return PairIdentity{*aff, *dic};
}

// Returns: the dictionary loaded from the pair at `base_path`: the one
// already loaded from the same files, unchanged since, or a new load; null
// when the files could not be loaded at all.
Dictionary* LoadShared(SpellState* state,
                       const std::string& base_path,
                       const DictionaryLoader& load) {
  std::optional<PairIdentity> identity = IdentifyPair(base_path);
  if (identity) {
    for (const SpellState::Loaded& loaded : state->loaded) {
      if (loaded.identity == identity) {
        return loaded.dictionary.get();
      }
    }
  }
  // A pair that could not be loaded is kept too, empty, so that other tags
  // on the same unchanged files do not try again.
  state->loaded.push_back({identity, load(base_path)});
  return state->loaded.back().dictionary.get();
}

}  // namespace

Dictionary* GetDict(SpellState* state,
                    const std::string& tag,
                    const DictionaryLoader& load) {
  const auto cached = state->cache.find(tag);
  if (cached != state->cache.end()) {
    return cached->second;
  }
  Dictionary* dictionary = nullptr;
  if (std::optional<std::string> base_path = ResolveBasePath(tag)) {
    dictionary = LoadShared(state, *base_path, load);
  }
  state->cache.emplace(tag, dictionary);
  return dictionary;
}

}  // namespace spell_check
