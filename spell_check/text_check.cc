// The scan of a text for its misspelled words.

#include "spell_check/text_check.h"

#include "spell_check/word_finder.h"

namespace spell_check {

std::vector<Misspelling> CheckText(Dictionary& dictionary, const char* text) {
  std::vector<Misspelling> records;
  WordFinder finder(text);
  WordSpan word;
  // Once the reply is full the rest of the text is not examined.
  while (records.size() < kMaxRecords) {
    const WordFinder batch_start = finder;
    if (!finder.Next(&word)) {
      break;
    }
    const WordVerdict* verdict = dictionary.Find(finder.Bytes(word));
    if (verdict != nullptr) {
      if (verdict->verdict == Verdict::kMisspelled) {
        records.push_back(Misspelling{word.utf16_start, word.utf16_end,
                                      verdict->suggestions});
      }
      continue;
    }
    // A batch: this word and those after it, up to as many possible
    // misspellings as the reply has room for.
    dictionary.Queue();
    size_t possible = 1;
    while (possible < kMaxRecords - records.size() && finder.Next(&word)) {
      const WordVerdict* known = dictionary.Find(finder.Bytes(word));
      if (known == nullptr) {
        dictionary.Queue();
        ++possible;
      } else if (known->verdict == Verdict::kMisspelled) {
        ++possible;
      }
    }
    dictionary.Resolve();
    finder = batch_start;
  }
  dictionary.EndRequest();
  return records;
}

}  // namespace spell_check
