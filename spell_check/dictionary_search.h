// Where dictionaries are found: the dictionary search path, the language
// catalogue, and the resolution of a language tag to a loaded dictionary,
// with the cache that remembers each tag's outcome.
//
// Called on the service's worker thread, which owns the state; no other
// thread touches it. Every call blocks on the file system, and GetDict also
// while a dictionary new to the state loads.
#ifndef SPELL_CHECK_DICTIONARY_SEARCH_H_
#define SPELL_CHECK_DICTIONARY_SEARCH_H_

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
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

// The service's state: one per registration, owned by the service's worker.
struct SpellState {
  // Keyed by the language tag exactly as received; borrows from `loaded`. A
  // null pointer is a negative entry: nothing could be loaded for that tag,
  // and it is not retried.
  std::map<std::string, Dictionary*> cache;

  // Every dictionary loaded, once per pair of files: tags that resolve to
  // the same files share it. `dictionary` is null for a pair that Hunspell
  // could not load at all. `identity` is empty when the files could not be
  // told apart from others (they vanished right after the pair test); such
  // an entry is never shared.
  struct Loaded {
    std::optional<PairIdentity> identity;
    std::unique_ptr<Dictionary> dictionary;
  };
  std::vector<Loaded> loaded;

  // The last check of the most recent tags, which the next text for the
  // same tag is checked from.
  TextChecks text_checks;
};

// Loads the dictionary pair at a base path. Returns: the dictionary, or
// null when its files could not be loaded at all.
using DictionaryLoader =
    std::function<std::unique_ptr<Dictionary>(const std::string& base_path)>;

// Returns: the dictionary for `tag`, borrowed from the state and valid until
// the state is freed, or null when no pair exists for it or its files could
// not be loaded at all. The first request for a tag decides for good, found
// or not. New pairs are loaded with `load`.
Dictionary* GetDict(SpellState* state,
                    const std::string& tag,
                    const DictionaryLoader& load);

}  // namespace spell_check

#endif  // SPELL_CHECK_DICTIONARY_SEARCH_H_
