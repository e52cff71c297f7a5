// The scan of a text for its misspelled words, and the check of a whole
// text.

#include "spell_check/text/text_check.h"

namespace spell_check {

bool ScanText(Dictionary& dictionary,
              Dictionary::Check& check,
              WordFinder* finder,
              std::vector<FoundMisspelling>* found,
              std::vector<TextPoint>* points) {
  WordSpan word;
  // Once the reply is full the rest of the text is not examined.
  while (found->size() < kMaxRecords) {
    const WordFinder batch_start = *finder;
    if (!finder->Next(&word)) {
      return true;
    }
    if (points != nullptr) {
      NotePoint(points, {word.byte_start, word.utf16_start});
    }
    const WordVerdict* verdict = dictionary.Find(check, finder->Bytes(word));
    if (verdict != nullptr) {
      if (verdict->verdict == Verdict::kMisspelled) {
        found->push_back({word.byte_start, word.byte_end,
                          finder->point().chunk_end,
                          Misspelling{word.utf16_start, word.utf16_end,
                                      verdict->suggestions}});
      }
      continue;
    }
    // A batch: this word and those after it, up to as many possible
    // misspellings as the reply has room for.
    dictionary.Queue(check, finder->Bytes(word));
    size_t possible = 1;
    while (possible < kMaxRecords - found->size() && finder->Next(&word)) {
      const WordVerdict* known = dictionary.Find(check, finder->Bytes(word));
      if (known == nullptr) {
        dictionary.Queue(check, finder->Bytes(word));
        ++possible;
      } else if (known->verdict == Verdict::kMisspelled) {
        ++possible;
      }
    }
    dictionary.Resolve(check);
    // Back to the batch's first word, now known (its point is noted once).
    *finder = batch_start;
  }
  return false;
}

std::vector<FoundMisspelling> CheckText(Dictionary& dictionary,
                                        Dictionary::Check& check,
                                        std::string_view text,
                                        std::vector<TextPoint>* points) {
  std::vector<FoundMisspelling> found;
  WordFinder finder(text.data(), text.size(), ScanPoint{});
  ScanText(dictionary, check, &finder, &found, points);
  return found;
}

}  // namespace spell_check
