// The dictionaries a service holds, and what each language tag resolved
// to. Used on the service's worker thread only; a lookup of a new tag lists
// directories and, for a new pair, waits for its load.
#ifndef SPELL_CHECK_DICTIONARIES_DICTIONARY_CACHE_H_
#define SPELL_CHECK_DICTIONARIES_DICTIONARY_CACHE_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "spell_check/dictionaries/dictionary.h"

namespace spell_check {

class Cancellation;
class PoolClock;
class PoolGroup;
struct HelperLaunch;

// Which files a dictionary was loaded from, as they were then: device,
// inode, size and modification time of each of the two.
struct PairIdentity {
  struct File {
    dev_t device;
    ino_t inode;
    off_t size;
    int64_t modified_ns;
    bool operator==(const File& other) const;
  };
  File aff;
  File dic;
  bool operator==(const PairIdentity& other) const {
    return aff == other.aff && dic == other.dic;
  }
};

// Loads the dictionary pair at a base path (DictionaryLoader).
struct LoadResult {
  LoadResult() = default;
  // A load that failed for good when `loaded` is null.
  LoadResult(std::unique_ptr<Dictionary> loaded)  // NOLINT: implicit
      : dictionary(std::move(loaded)) {}

  // Null when the files could not be loaded.
  std::unique_ptr<Dictionary> dictionary;
  // With no dictionary: the load failed for a passing reason (short of
  // descriptors, processes or memory, or out of time), so the next request
  // tries again rather than taking it as the files' answer.
  bool failed_for_now = false;
};
using DictionaryLoader =
    std::function<LoadResult(const std::string& base_path)>;

// Loads the pair at `base_path` (its ".aff" and ".dic") in helpers started
// as `launch` says, whose waits end when `cancel` (if given) is raised,
// which share `group` (if given) with the other pairs and keep their time
// on `clock` (if given; it must outlive them); blocks until they have
// loaded it or failed to. The loader that every DictionaryLoader of the
// service's wraps.
LoadResult LoadPair(const HelperLaunch& launch,
                    const std::string& base_path,
                    const Cancellation* cancel = nullptr,
                    PoolGroup* group = nullptr,
                    PoolClock* clock = nullptr);

// Bounded, so that tags from outside cannot make it hold helpers,
// descriptors or memory without end: at most kMaxPairs pairs, and of each
// kind of entry (misses, and tags on a pair) at most kMaxEntries, holding
// at most kMaxEntryBytes together. Past a bound the least recently used
// goes: a pair with every tag on it, or a single tag; and a pair goes as
// soon as no remembered tag is on it. A tag forgotten resolves again on its
// next request, and meets the files as they are then.
class DictionaryCache {
 public:
  static constexpr size_t kMaxPairs = 16;
  static constexpr size_t kMaxEntries = 256;
  static constexpr size_t kMaxEntryBytes = 1024 * 1024;

  // Told of each dictionary just before it goes, so that whatever kept its
  // address lets go of it: one loaded later may be given the same address.
  using ReleaseHook = std::function<void(const Dictionary* dictionary)>;
  explicit DictionaryCache(ReleaseHook on_release = nullptr);
  ~DictionaryCache();
  DictionaryCache(const DictionaryCache&) = delete;
  DictionaryCache& operator=(const DictionaryCache&) = delete;

  // Returns: the dictionary for `tag`, valid until the next call of Get,
  // or null when no pair exists for it or its files could not be loaded. A
  // pair that other tags loaded from the same unchanged files is shared,
  // and new pairs are loaded with `load`. What the request found is
  // remembered for the tag within the bounds, except a load that failed
  // for now and a tag that can name no file (CanNameAFile).
  Dictionary* Get(const std::string& tag, const DictionaryLoader& load);

  // When the first of the dictionaries' helpers at rest are next to be
  // looked at (Dictionary::NextWatchMs), on their pools' clock in
  // milliseconds, or INT64_MAX.
  int64_t NextWatchMs() const;
  // Looks over the helpers at rest whose time has come.
  void WatchIdleHelpers();

  // What the entries of one kind hold: their number, and their bytes
  // (tags and the map's nodes).
  struct Tally {
    size_t entries = 0;
    size_t bytes = 0;
  };

  // For tests: the pairs held (loaded, or tried), the tags known, and what
  // the misses and the tags on a pair hold.
  size_t loaded_pairs() const { return loaded_.size(); }
  size_t tags() const { return tags_.size(); }
  bool knows(const std::string& tag) const { return tags_.count(tag) != 0; }
  // The bytes of every tag known, counted afresh.
  size_t tag_bytes() const;
  const Tally& misses() const { return misses_; }
  const Tally& on_pairs() const { return on_pairs_; }

 private:
  // Every pair held, loaded once per pair of files: tags that resolve to
  // the same files share it. `dictionary` is null for a pair that Hunspell
  // could not load at all. `identity` is empty when the files could not be
  // told apart from others (they vanished right after the pair test); such
  // an entry is never shared.
  struct Loaded {
    std::optional<PairIdentity> identity;
    std::unique_ptr<Dictionary> dictionary;
    // Entries on it.
    size_t tags = 0;
    // The request that last used it.
    uint64_t last_used = 0;
  };
  struct Entry {
    // The pair the tag resolved to; null for a miss: no pair exists for it.
    Loaded* pair = nullptr;
    uint64_t last_used = 0;
  };
  using Tags = std::map<std::string, Entry>;

  Loaded* LoadShared(const std::string& base_path,
                     const DictionaryLoader& load);
  void Remember(const std::string& tag, Loaded* pair);
  void DropEntry(Tags::iterator entry);
  void ReleasePair(std::list<Loaded>::iterator pair);
  void ReleaseUnused();
  Tally& TallyOf(const Entry& entry) {
    return entry.pair != nullptr ? on_pairs_ : misses_;
  }

  ReleaseHook on_release_;
  // Keyed by the language tag exactly as received.
  Tags tags_;
  // A list, so that a pair stays where it is while others come and go.
  std::list<Loaded> loaded_;
  Tally misses_;
  Tally on_pairs_;
  // Counts requests.
  uint64_t requests_ = 0;
};

}  // namespace spell_check

#endif  // SPELL_CHECK_DICTIONARIES_DICTIONARY_CACHE_H_
