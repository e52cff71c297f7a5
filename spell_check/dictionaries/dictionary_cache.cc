// Resolving a language tag to a loaded dictionary, shared between tags
// whose pair is the same unchanged files.

#include "spell_check/dictionaries/dictionary_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "spell_check/dictionaries/dictionary_search.h"
#include "spell_check/helpers/helper_pool.h"
#include "spell_check/helpers/helper_process.h"

namespace spell_check {

LoadResult LoadPair(const HelperLaunch& launch,
                    const std::string& base_path,
                    const Cancellation* cancel,
                    PoolGroup* group,
                    PoolClock* clock) {
  LoadResult result;
  PairFiles files = PairFiles::Open(base_path);
  if (files.failed_for_now()) {
    result.failed_for_now = true;
    return result;
  }
  HelperPool::StartFailure failure = HelperPool::StartFailure::kLasting;
  result.dictionary = Dictionary::Create(
      HelperPool::Start(launch, std::move(files), cancel, &failure, group,
                        clock));
  result.failed_for_now = result.dictionary == nullptr &&
                          failure == HelperPool::StartFailure::kPassing;
  return result;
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
      sizeof(std::string) + 2 * sizeof(uint64_t) + 4 * sizeof(void*) + 16;
  return kNodeBytes + tag.size() + 1;
}

bool OverBounds(const DictionaryCache::Tally& tally) {
  return tally.entries > DictionaryCache::kMaxEntries ||
         tally.bytes > DictionaryCache::kMaxEntryBytes;
}

}  // namespace

DictionaryCache::DictionaryCache(ReleaseHook on_release)
    : on_release_(std::move(on_release)) {}

DictionaryCache::~DictionaryCache() = default;

size_t DictionaryCache::tag_bytes() const {
  size_t bytes = 0;
  for (const auto& [tag, entry] : tags_) {
    bytes += tag.size();
  }
  return bytes;
}

// Lets `pair` go with every tag on it; whoever kept its dictionary's
// address hears of it first.
void DictionaryCache::ReleasePair(std::list<Loaded>::iterator pair) {
  for (auto entry = tags_.begin(); entry != tags_.end();) {
    if (entry->second.pair == &*pair) {
      Tally& tally = TallyOf(entry->second);
      --tally.entries;
      tally.bytes -= EntryBytes(entry->first);
      entry = tags_.erase(entry);
    } else {
      ++entry;
    }
  }
  if (pair->dictionary != nullptr && on_release_) {
    on_release_(pair->dictionary.get());
  }
  loaded_.erase(pair);
}

// Forgets `entry`, and its pair if no other tag is on it.
void DictionaryCache::DropEntry(Tags::iterator entry) {
  Tally& tally = TallyOf(entry->second);
  --tally.entries;
  tally.bytes -= EntryBytes(entry->first);
  Loaded* pair = entry->second.pair;
  tags_.erase(entry);
  if (pair != nullptr && --pair->tags == 0) {
    ReleasePair(
        std::find_if(loaded_.begin(), loaded_.end(),
                     [pair](const Loaded& loaded) { return &loaded == pair; }));
  }
}

// Lets go the pairs that no tag is on: those of tags too long to remember,
// held only for the request that resolved them.
void DictionaryCache::ReleaseUnused() {
  for (auto pair = loaded_.begin(); pair != loaded_.end();) {
    if (pair->tags == 0) {
      ReleasePair(pair++);
    } else {
      ++pair;
    }
  }
}

// Remembers that `tag` resolved to `pair` (null: to nothing), then forgets
// the least recently used entries of the same kind while the kind is over
// its bounds. A tag that alone would be is not remembered.
void DictionaryCache::Remember(const std::string& tag, Loaded* pair) {
  const Entry entry{pair, requests_};
  const size_t bytes = EntryBytes(tag);
  if (bytes > kMaxEntryBytes) {
    return;
  }
  Tally& tally = TallyOf(entry);
  tags_.emplace(tag, entry);
  ++tally.entries;
  tally.bytes += bytes;
  if (pair != nullptr) {
    ++pair->tags;
  }
  while (OverBounds(tally)) {
    auto oldest = tags_.end();
    for (auto it = tags_.begin(); it != tags_.end(); ++it) {
      if ((it->second.pair != nullptr) == (pair != nullptr) &&
          it->first != tag &&
          (oldest == tags_.end() ||
           it->second.last_used < oldest->second.last_used)) {
        oldest = it;
      }
    }
    if (oldest == tags_.end()) {
      break;
    }
    DropEntry(oldest);
  }
}

// Returns: the pair at `base_path`: the one already held for the same
// files, unchanged since, or a new load, for which the least recently used
// pair makes room if there are kMaxPairs; null when the load failed for now
// (the pair is then not held).
DictionaryCache::Loaded* DictionaryCache::LoadShared(
    const std::string& base_path,
    const DictionaryLoader& load) {
  std::optional<PairIdentity> identity = IdentifyPair(base_path);
  if (identity) {
    for (Loaded& loaded : loaded_) {
      if (loaded.identity == identity) {
        loaded.last_used = requests_;
        return &loaded;
      }
    }
  }
  // Before the load, so that it has the descriptors and processes that the
  // pair let go held.
  while (loaded_.size() >= kMaxPairs) {
    ReleasePair(std::min_element(loaded_.begin(), loaded_.end(),
                                 [](const Loaded& a, const Loaded& b) {
                                   return a.last_used < b.last_used;
                                 }));
  }
  LoadResult result = load(base_path);
  if (result.dictionary == nullptr && result.failed_for_now) {
    return nullptr;
  }
  // A pair that could not be loaded is held too, empty, so that other tags
  // on the same unchanged files do not try again.
  loaded_.push_back({identity, std::move(result.dictionary), 0, requests_});
  return &loaded_.back();
}

Dictionary* DictionaryCache::Get(const std::string& tag,
                                 const DictionaryLoader& load) {
  ++requests_;
  ReleaseUnused();
  const auto cached = tags_.find(tag);
  if (cached != tags_.end()) {
    Entry& entry = cached->second;
    entry.last_used = requests_;
    if (entry.pair == nullptr) {
      return nullptr;
    }
    entry.pair->last_used = requests_;
    return entry.pair->dictionary.get();
  }
  if (!CanNameAFile(tag)) {
    return nullptr;  // Nothing to remember: no file will ever match it.
  }
  Loaded* pair = nullptr;
  if (std::optional<std::string> base_path = ResolveBasePath(tag)) {
    pair = LoadShared(*base_path, load);
    if (pair == nullptr) {
      return nullptr;  // Failed for now: the next request tries again.
    }
  }
  Remember(tag, pair);
  return pair != nullptr ? pair->dictionary.get() : nullptr;
}

int64_t DictionaryCache::NextWatchMs() const {
  int64_t deadline = INT64_MAX;
  for (const Loaded& loaded : loaded_) {
    if (loaded.dictionary != nullptr) {
      deadline = std::min(deadline, loaded.dictionary->NextWatchMs());
    }
  }
  return deadline;
}

void DictionaryCache::WatchIdleHelpers() {
  for (Loaded& loaded : loaded_) {
    if (loaded.dictionary != nullptr) {
      loaded.dictionary->WatchIdleHelpers();
    }
  }
}

}  // namespace spell_check
