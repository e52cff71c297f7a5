// Where dictionaries are found: the dictionary search path, the language
// catalogue, and the resolution of a language tag to a dictionary pair.
// Every function lists directories and tests files on the caller's thread,
// synchronously; nothing is written.
#ifndef SPELL_CHECK_DICTIONARIES_DICTIONARY_SEARCH_H_
#define SPELL_CHECK_DICTIONARIES_DICTIONARY_SEARCH_H_

#include <optional>
#include <string>
#include <vector>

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

// Returns: whether some stage of the resolution can name a file for `tag`:
// one that holds "/", or whose whole and language part each hold NUL or are
// too long for a file name, resolves to nothing whatever the directories
// hold.
bool CanNameAFile(const std::string& tag);

// Returns: the base path of the dictionary pair for `tag` (without
// ".aff"/".dic"), or nothing. The resolution order is laid out in the source.
std::optional<std::string> ResolveBasePath(const std::string& tag);

}  // namespace spell_check

#endif  // SPELL_CHECK_DICTIONARIES_DICTIONARY_SEARCH_H_
