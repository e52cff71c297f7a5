// The spell-check method channel as both of its ends see it: its name, its
// methods, the keys of a misspelling record, the error a malformed
// "spellCheck" call gets, and how much one reply carries. The service
// answers by these values, and everything that plays the other end (the
// tools, the tests, the benchmarks and the fuzz targets) calls by them.
//
// Constants only: any thread may read them, and including this header pulls
// in nothing of the service.
#ifndef SPELL_CHECK_SPELL_CHECK_CHANNEL_H_
#define SPELL_CHECK_SPELL_CHECK_CHANNEL_H_

#include <cstddef>

namespace spell_check::channel {

// The channel's name on the engine's binary messenger.
inline constexpr char kName[] = "tessaloom/spell_check";

// No arguments. Answers the language catalogue: a list of tags.
inline constexpr char kAvailableLanguages[] = "availableLanguages";
// Arguments [languageTag, text]. Answers null when no dictionary exists for
// the tag, else a list of misspelling records in text order.
inline constexpr char kSpellCheck[] = "spellCheck";

// A misspelling record is a map of exactly these keys, in this order: the
// misspelled word's range in UTF-16 code units of the text (end exclusive),
// and its suggestions, a list of strings.
inline constexpr char kStartIndex[] = "startIndex";
inline constexpr char kEndIndex[] = "endIndex";
inline constexpr char kSuggestions[] = "suggestions";

// The error a "spellCheck" call gets when its arguments are not a list that
// starts with two strings.
inline constexpr char kInvalidArgsCode[] = "INVALID_ARGS";
inline constexpr char kInvalidArgsMessage[] = "Expected [languageTag, text]";

// One reply carries at most this many records; no word after the last of
// them is tested.
inline constexpr size_t kMaxRecords = 512;
// A record carries at most this many suggestions.
inline constexpr size_t kMaxSuggestions = 5;

}  // namespace spell_check::channel

#endif  // SPELL_CHECK_SPELL_CHECK_CHANNEL_H_
