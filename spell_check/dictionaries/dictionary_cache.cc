// Resolving a language tag to a loaded dictionary, shared between tags
// whose pair is the same unchanged files.

#include "spell_check/dictionaries/dictionary_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "spell_check/dictionaries/dictionary_search.h"

namespace spell_check {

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

}  // namespace

// Returns: the dictionary loaded from the pair at `base_path`: the one
// already loaded from the same files, unchanged since, or a new load; null
// when the files could not be loaded at all.
Dictionary* DictionaryCache::LoadShared(const std::string& base_path,
                                        const DictionaryLoader& load) {
  std::optional<PairIdentity> identity = IdentifyPair(base_path);
  if (identity) {
    for (const Loaded& loaded : loaded_) {
      if (loaded.identity == identity) {
        return loaded.dictionary.get();
      }
    }
  }
  // A pair that could not be loaded is kept too, empty, so that other tags
  // on the same unchanged files do not try again.
  loaded_.push_back({identity, load(base_path)});
  return loaded_.back().dictionary.get();
}

Dictionary* DictionaryCache::Get(const std::string& tag,
                                 const DictionaryLoader& load) {
  const auto cached = tags_.find(tag);
  if (cached != tags_.end()) {
    return cached->second;
  }
  Dictionary* dictionary = nullptr;
  if (std::optional<std::string> base_path = ResolveBasePath(tag)) {
    dictionary = LoadShared(*base_path, load);
  }
  tags_.emplace(tag, dictionary);
  return dictionary;
}

int64_t DictionaryCache::IdleHelpersDeadlineMs() const {
  int64_t deadline = INT64_MAX;
  for (const Loaded& loaded : loaded_) {
    if (loaded.dictionary != nullptr) {
      deadline = std::min(deadline, loaded.dictionary->IdleHelpersDeadlineMs());
    }
  }
  return deadline;
}

void DictionaryCache::EndIdleHelpers() {
  for (Loaded& loaded : loaded_) {
    if (loaded.dictionary != nullptr) {
      loaded.dictionary->EndIdleHelpers();
    }
  }
}

}  // namespace spell_check
