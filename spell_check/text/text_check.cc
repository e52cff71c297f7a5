// The scan of a text for its misspelled words, and the check of a whole
// text.

#include "spell_check/text/text_check.h"

namespace spell_check {

bool ScanText(Dictionary& dictionary,
              Dictionary::Check& check,
              WordFinder* finder,
              std::vector<FoundMisspelling>* found,
              std::vector<TextPoint>* points) {
  // The words of a batch, each with the scan as it stood after it, so that
  // once the batch is known they are taken again without finding them anew.
  struct Met {
    WordSpan word;
    WordFinder after;
  };
  std::vector<Met> batch;
  WordSpan word;
  // Once the reply is full the rest of the text is not examined.
  while (found->size() < kMaxRecords) {
    const WordFinder before = *finder;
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
    batch.clear();
    batch.push_back({word, *finder});
    size_t possible = 1;
    while (possible < kMaxRecords - found->size() && finder->Next(&word)) {
      batch.push_back({word, *finder});
      const WordVerdict* known = dictionary.Find(check, finder->Bytes(word));
      if (known == nullptr) {
        dictionary.Queue(check, finder->Bytes(word));
        ++possible;
      } else if (known->verdict == Verdict::kMisspelled) {
        ++possible;
      }
    }
    dictionary.Resolve(check);
    // The batch's words again, now known, in order, as a scan from its
    // first word would take them (the first one's point is noted once).
    for (size_t i = 0; i < batch.size(); ++i) {
      const Met& met = batch[i];
      if (i > 0 && points != nullptr) {
        NotePoint(points, {met.word.byte_start, met.word.utf16_start});
      }
      const WordVerdict* known =
          dictionary.Find(check, finder->Bytes(met.word));
      if (known == nullptr) {
        // Every word Resolve was given is known until the next Queue; were
        // one not, the scan would go on from just before it.
        *finder = i > 0 ? batch[i - 1].after : before;
        break;
      }
      if (known->verdict == Verdict::kMisspelled) {
        found->push_back({met.word.byte_start, met.word.byte_end,
                          met.after.point().chunk_end,
                          Misspelling{met.word.utf16_start, met.word.utf16_end,
                                      known->suggestions}});
        if (found->size() == kMaxRecords) {
          // The scan stands right after the last record.
          *finder = met.after;
          return false;
        }
      }
    }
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
