// The scan of a text for its misspelled words, and the check of a whole
// text.

#include "spell_check/text/text_check.h"

namespace spell_check {
namespace {

// A word the scan met, with the scan as it stood right after it.
struct Met {
  WordSpan word;
  WordFinder after;
  // Known when it was met, and nothing to report: a verdict does not
  // change, so the word need not be looked up again.
  bool settled;
};

void AddRecord(const WordSpan& word,
               size_t chunk_end,
               const WordVerdict& verdict,
               std::vector<FoundMisspelling>* found) {
  found->push_back({word.byte_start, word.byte_end, chunk_end,
                    Misspelling{word.utf16_start, word.utf16_end,
                                verdict.suggestions}});
}

// A batch: queues `first`, which the dictionary does not know, and scans on
// from `finder`, queueing the unknown words, until the possible
// misspellings among them could fill `room` records or the text ends.
// `batch` receives every word met, `first` included.
void CollectBatch(Dictionary& dictionary,
                  Dictionary::Check& check,
                  const WordSpan& first,
                  size_t room,
                  WordFinder* finder,
                  std::vector<Met>* batch) {
  dictionary.Queue(check, finder->Bytes(first));
  batch->clear();
  batch->push_back({first, *finder, false});
  size_t possible = 1;
  WordSpan word;
  while (possible < room && finder->Next(&word)) {
    const WordVerdict* known = dictionary.Find(check, finder->Bytes(word));
    const bool settled =
        known != nullptr && known->verdict != Verdict::kMisspelled;
    batch->push_back({word, *finder, settled});
    if (known == nullptr) {
      dictionary.Queue(check, finder->Bytes(word));
    }
    possible += settled ? 0 : 1;
  }
}

// The words of a resolved batch again, now known, in order, as a scan from
// its first word would take them: their records go to `found`, and the
// points of all but the first (noted already) to `points`. `before` is the
// scan as it stood before the first. Leaves `finder` where such a scan
// would stand: after the batch, or after the record that fills the reply.
void TakeBatch(Dictionary& dictionary,
               const Dictionary::Check& check,
               const WordFinder& before,
               const std::vector<Met>& batch,
               WordFinder* finder,
               std::vector<FoundMisspelling>* found,
               std::vector<TextPoint>* points) {
  for (size_t i = 0; i < batch.size(); ++i) {
    const Met& met = batch[i];
    if (i > 0 && points != nullptr) {
      NotePoint(points, {met.word.byte_start, met.word.utf16_start});
    }
    if (met.settled) {
      continue;
    }
    const WordVerdict* known = dictionary.Find(check, finder->Bytes(met.word));
    if (known == nullptr) {
      // Every word Resolve was given is known until the next Queue; were
      // one not, the scan would go on from just before it.
      *finder = i > 0 ? batch[i - 1].after : before;
      return;
    }
    if (known->verdict == Verdict::kMisspelled) {
      AddRecord(met.word, met.after.point().chunk_end, *known, found);
      if (found->size() == kMaxRecords) {
        *finder = met.after;
        return;
      }
    }
  }
}

}  // namespace

bool ScanText(Dictionary& dictionary,
              Dictionary::Check& check,
              WordFinder* finder,
              std::vector<FoundMisspelling>* found,
              std::vector<TextPoint>* points) {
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
        AddRecord(word, finder->point().chunk_end, *verdict, found);
      }
      continue;
    }
    CollectBatch(dictionary, check, word, kMaxRecords - found->size(), finder,
                 &batch);
    dictionary.Resolve(check);
    TakeBatch(dictionary, check, before, batch, finder, found, points);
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
