// Checking one text with one dictionary: the misspelled words, where they
// lie in UTF-16 code units of the text as sent, and what to offer for each.
//
// Plain data in and out, no channel values: the check runs on the thread
// that owns the dictionary (the service's worker), and the channel turns its
// records into a reply. A check blocks while the dictionary's helpers test
// and suggest words.
#ifndef SPELL_CHECK_TEXT_TEXT_CHECK_H_
#define SPELL_CHECK_TEXT_TEXT_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "spell_check/dictionaries/dictionary.h"
#include "spell_check/spell_check_channel.h"
#include "spell_check/text/misspelling.h"
#include "spell_check/text/word_finder.h"

namespace spell_check {

// One reply carries at most this many misspelling records.
constexpr size_t kMaxRecords = channel::kMaxRecords;

// A misspelling as a scan found it: where its word lies in bytes and where
// the chunk holding it ends, so that a later check can keep it, or resume
// the scan right after it.
struct FoundMisspelling {
  size_t byte_start = 0;
  size_t byte_end = 0;
  size_t chunk_end = 0;
  Misspelling misspelling;
};

// A character boundary of a text: its byte position and UTF-16 position.
struct TextPoint {
  size_t byte = 0;
  int64_t utf16 = 0;
};

// Points known lie at least this many bytes apart: a scan notes the start of
// a word about every this many bytes.
constexpr size_t kTextPointSpacing = 8192;

// Appends `point`, which lies after the last of `points`, unless it lies
// closer to that one than kTextPointSpacing.
inline void NotePoint(std::vector<TextPoint>* points, TextPoint point) {
  if (points->empty() ||
      point.byte >= points->back().byte + kTextPointSpacing) {
    points->push_back(point);
  }
}

// Scans on from `finder`, appending the misspellings it meets to `found`
// until that holds kMaxRecords records or the text ends, with the batches
// that CheckText describes, each a batch of `check`
// (Dictionary::OpenCheck); and, if `points` is given, notes the start of
// every word there (NotePoint).
// Returns: true when the text ended with room left in `found`.
bool ScanText(Dictionary& dictionary,
              Dictionary::Check& check,
              WordFinder* finder,
              std::vector<FoundMisspelling>* found,
              std::vector<TextPoint>* points);

// CheckText: the check of a whole text, which every reply equals. Checks
// `text` (its bytes, none of them NUL; taken as UTF-8 but not trusted to be)
// with `dictionary`, from its start.
//
// Words whose verdict the dictionary remembers are answered at once. The
// others go to Hunspell in batches: from the first unknown word on, words
// are collected until the misspellings among them could fill the reply,
// counting every unknown word as one; the batch is tested, and the scan goes
// back to its first word, now known. So no word beyond the last record is
// ever tested, nor suggested. The batches are those of `check`, which its
// caller opened (Dictionary::OpenCheck) and ends. If `points` is
// given, the start of every word is noted there (NotePoint).
// Returns: the misspellings in text order, at most kMaxRecords.
std::vector<FoundMisspelling> CheckText(Dictionary& dictionary,
                                        Dictionary::Check& check,
                                        std::string_view text,
                                        std::vector<TextPoint>* points);

}  // namespace spell_check

#endif  // SPELL_CHECK_TEXT_TEXT_CHECK_H_
