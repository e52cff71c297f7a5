// The dictionaries a service has loaded, and what each language tag
// resolved to. Used on the service's worker thread only; a lookup of a new
// tag lists directories and, for a new pair, waits for its load.
#ifndef SPELL_CHECK_DICTIONARIES_DICTIONARY_CACHE_H_
#define SPELL_CHECK_DICTIONARIES_DICTIONARY_CACHE_H_

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "spell_check/dictionaries/dictionary.h"

namespace spell_check {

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

// Loads the dictionary pair at a base path. Returns: the dictionary, or
// null when its files could not be loaded at all.
using DictionaryLoader =
    std::function<std::unique_ptr<Dictionary>(const std::string& base_path)>;

class DictionaryCache {
 public:
  // Returns: the dictionary for `tag`, valid until the cache goes, or null
  // when no pair exists for it or its files could not be loaded at all. The
  // first request for a tag decides for good, found or not; a pair that
  // other tags loaded from the same unchanged files is shared, and new
  // pairs are loaded with `load`.
  Dictionary* Get(const std::string& tag, const DictionaryLoader& load);

  // When the first of the dictionaries' extra helpers are to end, on the
  // monotonic clock in milliseconds, or INT64_MAX.
  int64_t IdleHelpersDeadlineMs() const;
  // Ends the extra helpers whose time has come.
  void EndIdleHelpers();

  // How many pairs have been loaded (or tried), and how many tags are
  // known, for tests.
  size_t loaded_pairs() const { return loaded_.size(); }
  size_t tags() const { return tags_.size(); }

 private:
  Dictionary* LoadShared(const std::string& base_path,
                         const DictionaryLoader& load);

  // Keyed by the language tag exactly as received; borrows from `loaded_`.
  // A null pointer is a negative entry: nothing could be loaded for that
  // tag, and it is not retried.
  std::map<std::string, Dictionary*> tags_;

  // Every dictionary loaded, once per pair of files: tags that resolve to
  // the same files share it. `dictionary` is null for a pair that Hunspell
  // could not load at all. `identity` is empty when the files could not be
  // told apart from others (they vanished right after the pair test); such
  // an entry is never shared.
  struct Loaded {
    std::optional<PairIdentity> identity;
    std::unique_ptr<Dictionary> dictionary;
  };
  std::vector<Loaded> loaded_;
};

}  // namespace spell_check

#endif  // SPELL_CHECK_DICTIONARIES_DICTIONARY_CACHE_H_
