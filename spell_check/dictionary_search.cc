// The dictionary search path, the language catalogue, and resolving a
// language tag to a loaded dictionary. Directory listings and file tests run
// on the caller's thread, synchronously; nothing is written.

#include "spell_check/dictionary_search.h"

#include <glib.h>
#include <limits.h>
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

// What an entry for `tag` holds: the tag, and the map's node around it.
size_t EntryBytes(const std::string& tag) {
  constexpr size_t kNodeBytes =
      sizeof(std::map<std::string, SpellState::Entry>::value_type) +
      4 * sizeof(void*) + 16;
  return kNodeBytes + tag.size() + 1;
}

SpellState::Tally& TallyOf(SpellState* state, const SpellState::Entry& entry) {
  return entry.pair != nullptr ? state->on_pairs : state->misses;
}

bool OverBounds(const SpellState::Tally& tally) {
  return tally.entries > SpellState::kMaxEntries ||
         tally.bytes > SpellState::kMaxEntryBytes;
}

// Lets `pair` go with every tag on it. The last checks made with its
// dictionary go first: one loaded later may be given the same address.
void ReleasePair(SpellState* state,
                 std::list<SpellState::Loaded>::iterator pair) {
  for (auto entry = state->cache.begin(); entry != state->cache.end();) {
    if (entry->second.pair == &*pair) {
      SpellState::Tally& tally = TallyOf(state, entry->second);
      --tally.entries;
      tally.bytes -= EntryBytes(entry->first);
      entry = state->cache.erase(entry);
    } else {
      ++entry;
    }
  }
  if (pair->dictionary != nullptr) {
    state->text_checks.ForgetDictionary(pair->dictionary.get());
  }
  state->loaded.erase(pair);
}

// Forgets the entry at `entry`, and its pair if no other tag is on it.
void DropEntry(SpellState* state,
               std::map<std::string, SpellState::Entry>::iterator entry) {
  SpellState::Tally& tally = TallyOf(state, entry->second);
  --tally.entries;
  tally.bytes -= EntryBytes(entry->first);
  SpellState::Loaded* pair = entry->second.pair;
  state->cache.erase(entry);
  if (pair != nullptr && --pair->tags == 0) {
    ReleasePair(state, std::find_if(state->loaded.begin(), state->loaded.end(),
                                    [pair](const SpellState::Loaded& loaded) {
                                      return &loaded == pair;
                                    }));
  }
}

// Lets go the pairs that no tag is on: those of tags too long to remember,
// kept only for the request that resolved them.
void ReleaseUnused(SpellState* state) {
  for (auto pair = state->loaded.begin(); pair != state->loaded.end();) {
    if (pair->tags == 0) {
      auto unused = pair++;
      ReleasePair(state, unused);
    } else {
      ++pair;
    }
  }
}

// Remembers that `tag` resolved to `pair` (null: to nothing), then forgets
// the least recently used entries of the same kind while the kind is over
// its bounds. A tag that alone would be is not remembered.
void Remember(SpellState* state,
              const std::string& tag,
              SpellState::Loaded* pair) {
  const SpellState::Entry entry{pair, state->requests};
  SpellState::Tally& tally = TallyOf(state, entry);
  const size_t bytes = EntryBytes(tag);
  if (bytes > SpellState::kMaxEntryBytes) {
    return;
  }
  state->cache.emplace(tag, entry);
  ++tally.entries;
  tally.bytes += bytes;
  if (pair != nullptr) {
    ++pair->tags;
  }
  while (OverBounds(tally)) {
    auto oldest = state->cache.end();
    for (auto it = state->cache.begin(); it != state->cache.end(); ++it) {
      if ((it->second.pair != nullptr) == (pair != nullptr) &&
          it->first != tag &&
          (oldest == state->cache.end() ||
           it->second.last_used < oldest->second.last_used)) {
        oldest = it;
      }
    }
    if (oldest == state->cache.end()) {
      break;
    }
    DropEntry(state, oldest);
  }
}

// Returns: the pair at `base_path`: the one already held for the same
// files, unchanged since, or a new load, for which the least recently used
// pair makes room if there are kMaxPairs; null when the load failed for now
// (the pair is then not held).
SpellState::Loaded* LoadShared(SpellState* state,
                               const std::string& base_path,
                               const DictionaryLoader& load) {
  std::optional<PairIdentity> identity = IdentifyPair(base_path);
  if (identity) {
    for (SpellState::Loaded& loaded : state->loaded) {
      if (loaded.identity == identity) {
        loaded.last_used = state->requests;
        return &loaded;
      }
    }
  }
  // Before the load, so that it has the descriptors and processes that the
  // pair let go held.
  while (state->loaded.size() >= SpellState::kMaxPairs) {
    ReleasePair(state,
                std::min_element(state->loaded.begin(), state->loaded.end(),
                                 [](const SpellState::Loaded& a,
                                    const SpellState::Loaded& b) {
                                   return a.last_used < b.last_used;
                                 }));
  }
  LoadResult result = load(base_path);
  if (result.dictionary == nullptr && result.failed_for_now) {
    return nullptr;
  }
  // A pair that could not be loaded is held too, empty, so that other tags
  // on the same unchanged files do not try again.
  state->loaded.push_back(
      {identity, std::move(result.dictionary), 0, state->requests});
  return &state->loaded.back();
}

}  // namespace

Dictionary* GetDict(SpellState* state,
                    const std::string& tag,
                    const DictionaryLoader& load) {
  ++state->requests;
  ReleaseUnused(state);
  const auto cached = state->cache.find(tag);
  if (cached != state->cache.end()) {
    SpellState::Entry& entry = cached->second;
    entry.last_used = state->requests;
    if (entry.pair == nullptr) {
      return nullptr;
    }
    entry.pair->last_used = state->requests;
    return entry.pair->dictionary.get();
  }
  const TagNames names = NamesOf(tag);
  if (!names.whole && !names.language) {
    return nullptr;  // Nothing to remember: no file will ever match it.
  }
  SpellState::Loaded* pair = nullptr;
  if (std::optional<std::string> base_path = ResolveBasePath(tag)) {
    pair = LoadShared(state, *base_path, load);
    if (pair == nullptr) {
      return nullptr;  // Failed for now: the next request tries again.
    }
  }
  Remember(state, tag, pair);
  return pair != nullptr ? pair->dictionary.get() : nullptr;
}

}  // namespace spell_check
