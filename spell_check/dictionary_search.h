// Where dictionaries are found: the dictionary search path, the language
// catalogue, and the resolution of a language tag to a loaded dictionary,
// with the cache that remembers each tag's outcome.
#ifndef SPELL_CHECK_DICTIONARY_SEARCH_H_
#define SPELL_CHECK_DICTIONARY_SEARCH_H_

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
#include <vector>

#include "spell_check/dictionary.h"
#include "spell_check/incremental_check.h"

namespace spell_check {

// Returns: the directories searched for dictionaries, in order: the user's,
// four system directories, and the application bundle's own. Built afresh on
// every call; the directories need not exist.
std::vector<std::string> SystemDictDirs();

// Returns: true when `base_path` + ".aff" and `base_path` + ".dic" are both
// regular files (or symbolic links to regular files).
bool DictPairExists(const std::string& base_path);

// Returns: the language catalogue: every tag for which some directory of the
// search path holds a dictionary pair, once, sorted byte-wise.
std::vector<std::string> ListLanguages();

// Returns: the base path of the dictionary pair for `tag` (without
// ".aff"/".dic"), or nothing. The resolution order is laid out in the source.
std::optional<std::string> ResolveBasePath(const std::string& tag);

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

// The service's state: one per registration, owned by the service's worker.
//
// Bounded, so that tags from outside cannot make it hold helpers,
// descriptors or memory without end: at most kMaxPairs pairs, and of each
// kind of cache entry (misses, and tags on a pair) at most kMaxEntries,
// holding at most kMaxEntryBytes together. Past a bound the least recently
// used goes: a pair with every tag on it, or a single tag; and a pair goes
// as soon as no remembered tag is on it. A tag forgotten resolves again on
// its next request, and meets the files as they are then.
struct SpellState {
  static constexpr size_t kMaxPairs = 16;
  static constexpr size_t kMaxEntries = 256;
  static constexpr size_t kMaxEntryBytes = 1024 * 1024;

  // Every pair held, loaded once per pair of files: tags that resolve to
  // the same files share it. `dictionary` is null for a pair that Hunspell
  // could not load at all. `identity` is empty when the files could not be
  // told apart from others (they vanished right after the pair test); such
  // an entry is never shared.
  struct Loaded {
    std::optional<PairIdentity> identity;
    std::unique_ptr<Dictionary> dictionary;
    // Cache entries on it.
    size_t tags = 0;
    // The request that last used it.
    uint64_t last_used = 0;
  };
  // A list, so that a pair stays where it is while others come and go.
  std::list<Loaded> loaded;

  struct Entry {
    // The pair the tag resolved to; null for a miss: no pair exists for it.
    Loaded* pair = nullptr;
    uint64_t last_used = 0;
  };
  // Keyed by the language tag exactly as received.
  std::map<std::string, Entry> cache;

  // What the entries of one kind hold: their number, and their bytes
  // (tags and the map's nodes).
  struct Tally {
    size_t entries = 0;
    size_t bytes = 0;
  };
  Tally misses;
  Tally on_pairs;

  // Counts requests.
  uint64_t requests = 0;

  // The last check of the most recent tags, which the next text for the
  // same tag is checked from.
  TextChecks text_checks;
};

// Returns: the dictionary for `tag`, borrowed from the state and valid until
// the next call for the state, or null when no pair exists for it or its
// files could not be loaded. What a request finds is remembered for the tag
// within the state's bounds, except a load that failed for now and a tag
// that can name no file. New pairs are loaded with `load`.
Dictionary* GetDict(SpellState* state,
                    const std::string& tag,
                    const DictionaryLoader& load);

}  // namespace spell_check

#endif  // SPELL_CHECK_DICTIONARY_SEARCH_H_
