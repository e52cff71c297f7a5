// A loaded dictionary: its helpers and the memo of word verdicts.

#include "spell_check/dictionaries/dictionary.h"

#include <algorithm>
#include <utility>

#include "spell_check/dictionaries/apostrophes.h"
#include "spell_check/helpers/helper_pool.h"
#include "spell_check/protocol/helper_protocol.h"

namespace spell_check {
namespace {

// What the allocator adds to every block, roughly.
constexpr size_t kAllocationOverhead = 16;

// The characters a string keeps in the object itself, without a heap block.
const size_t kInlineChars = std::string().capacity();

// Heap held by a string of `capacity` characters beyond its own object.
size_t StringHeapBytes(size_t capacity) {
  return capacity > kInlineChars ? capacity + 1 + kAllocationOverhead : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// VerdictMemo
// ---------------------------------------------------------------------------

size_t VerdictMemo::EntryBytes(const std::string& word,
                               const WordVerdict& verdict) {
  // The node holds the pair, the link to the next node and the cached hash;
  // one bucket slot per entry at the table's load factor of 1.
  size_t bytes = sizeof(Generation::value_type) + sizeof(void*) +
                 sizeof(size_t) + kAllocationOverhead + sizeof(void*);
  // The key is a copy of `word`, made to its size.
  bytes += StringHeapBytes(word.size());
  if (verdict.suggestions.capacity() > 0) {
    bytes += verdict.suggestions.capacity() * sizeof(std::string) +
             kAllocationOverhead;
  }
  for (const std::string& suggestion : verdict.suggestions) {
    bytes += StringHeapBytes(suggestion.capacity());
  }
  return bytes;
}

const WordVerdict* VerdictMemo::Find(const std::string& word) {
  const auto newer = newer_.find(word);
  if (newer != newer_.end()) {
    return &newer->second;
  }
  const auto older = older_.find(word);
  if (older == older_.end()) {
    return nullptr;
  }
  // Still in use: move the node over to the newer generation. The node
  // itself is not copied, and its address stays the same.
  const size_t bytes = EntryBytes(older->first, older->second);
  auto node = older_.extract(older);
  older_bytes_ -= bytes;
  const WordVerdict* found = &node.mapped();
  newer_.insert(std::move(node));
  newer_bytes_ += bytes;
  return found;
}

const WordVerdict& VerdictMemo::Remember(const std::string& word,
                                         WordVerdict verdict) {
  const size_t bytes = EntryBytes(word, verdict);
  // Words found in the older generation move to the newer one, so the newer
  // can outgrow its half; the caps on the two together still hold.
  if (newer_.size() + 1 > kMaxEntries / 2 ||
      newer_bytes_ + bytes > kMaxBytes / 2 || entries() + 1 > kMaxEntries ||
      this->bytes() + bytes > kMaxBytes) {
    // The newer generation is full: it becomes the older, and the words that
    // were not used since the last turn are forgotten.
    older_ = std::move(newer_);
    older_bytes_ = newer_bytes_;
    newer_ = Generation();
    newer_bytes_ = 0;
  }
  const auto inserted = newer_.emplace(word, std::move(verdict));
  newer_bytes_ += bytes;
  return inserted.first->second;
}

// ---------------------------------------------------------------------------
// Dictionary
// ---------------------------------------------------------------------------

std::unique_ptr<Dictionary> Dictionary::Create(
    std::unique_ptr<HelperPool> helpers) {
  if (helpers == nullptr) {
    return nullptr;
  }
  return std::unique_ptr<Dictionary>(new Dictionary(std::move(helpers)));
}

Dictionary::Dictionary(std::unique_ptr<HelperPool> helpers)
    : helpers_(std::move(helpers)) {}

Dictionary::~Dictionary() = default;

Dictionary::Check Dictionary::OpenCheck() {
  return Check(helpers_->OpenCheck());
}

int64_t Dictionary::NextWatchMs() const {
  return helpers_->NextWatchMs();
}

void Dictionary::WatchIdleHelpers() {
  helpers_->WatchIdleHelpers();
}

const WordVerdict* Dictionary::Find(const Check& check, std::string_view word) {
  NormaliseApostrophes(word, &word_);
  if (word_.size() <= VerdictMemo::kMaxWordBytes) {
    if (const WordVerdict* known = memo_.Find(word_)) {
      return known;
    }
  }
  if (check.unremembered_.empty()) {
    return nullptr;
  }
  const auto found = check.unremembered_.find(word_);
  return found != check.unremembered_.end() ? &found->second : nullptr;
}

void Dictionary::Queue(Check& check, std::string_view word) {
  NormaliseApostrophes(word, &word_);
  if (queue_.empty()) {
    // A new batch: the words of the one before have all been found again.
    check.unremembered_.clear();
  }
  const auto inserted = queue_index_.emplace(word_, queue_.size());
  if (inserted.second) {
    queue_.push_back(&inserted.first->first);
  }
}

// Keeps `verdict` for `word`: in the memo, or for this check's batch only
// when the memo does not keep such a word or no helper could give the
// verdict.
void Dictionary::Store(Check& check,
                       const std::string& word,
                       bool answered,
                       WordVerdict verdict) {
  if (!answered) {
    // Neither reported nor remembered: a later request asks again.
    check.unremembered_[word] = WordVerdict{Verdict::kNotTested, {}};
    ++unanswered_;
  } else if (word.size() > VerdictMemo::kMaxWordBytes) {
    check.unremembered_[word] = std::move(verdict);
  } else {
    memo_.Remember(word, std::move(verdict));
  }
}

namespace {

// The words of one Resolve on their way through the helpers.
struct ResolveBatch {
  explicit ResolveBatch(size_t count)
      : verdicts(count), answered(count, true), in_pieces(count, false) {}

  std::vector<WordVerdict> verdicts;
  std::vector<bool> answered;
  // What goes to the spell test, and for each the word it belongs to.
  std::vector<std::string> to_spell;
  std::vector<size_t> spelled;
  std::vector<bool> in_pieces;
  // What goes to the suggestion search, and for each its word.
  std::vector<std::string> to_suggest;
  std::vector<size_t> suggested;
};

// Every word goes to the spell test, in UTF-8. A word too long for one
// request goes in pieces cut between characters: Hunspell rejects it and has
// nothing to offer for it, so all the helpers need to say is whether the
// dictionary's character set can hold every piece.
void CollectSpellWords(const std::vector<const std::string*>& queue,
                       ResolveBatch* batch) {
  for (size_t i = 0; i < queue.size(); ++i) {
    const std::string& word = *queue[i];
    if (word.size() <= spelling_helper::kMaxWordBytes) {
      batch->to_spell.push_back(word);
      batch->spelled.push_back(i);
      continue;
    }
    batch->in_pieces[i] = true;
    batch->verdicts[i].verdict = Verdict::kMisspelled;
    for (size_t start = 0; start < word.size();) {
      size_t end =
          std::min(word.size(), start + spelling_helper::kMaxWordBytes);
      while (end < word.size() && end > start + 1 &&
             (word[end] & 0xC0) == 0x80) {
        --end;
      }
      batch->to_spell.push_back(word.substr(start, end - start));
      batch->spelled.push_back(i);
      start = end;
    }
  }
}

// The spell test's verdicts; the words rejected go on to the suggestion
// search.
void TakeSpellAnswers(const std::vector<HelperPool::SpellAnswer>& answers,
                      ResolveBatch* batch) {
  for (size_t j = 0; j < batch->spelled.size(); ++j) {
    const size_t i = batch->spelled[j];
    const HelperPool::SpellAnswer& answer = answers[j];
    switch (answer.outcome) {
      case HelperPool::Outcome::kUnanswered:
        batch->answered[i] = false;
        break;
      case HelperPool::Outcome::kFailed:
        // The word kills Hunspell: dropped, and not tested again while it
        // is remembered.
        batch->verdicts[i].verdict = Verdict::kNotTested;
        break;
      case HelperPool::Outcome::kAnswered:
        if (!answer.representable) {
          batch->verdicts[i].verdict = Verdict::kNotTested;
        } else if (batch->in_pieces[i]) {
          // Misspelled, unless another piece said otherwise.
        } else if (answer.accepted) {
          batch->verdicts[i].verdict = Verdict::kAccepted;
        } else {
          batch->verdicts[i].verdict = Verdict::kMisspelled;
          batch->to_suggest.push_back(std::move(batch->to_spell[j]));
          batch->suggested.push_back(i);
        }
        break;
    }
  }
}

void TakeSuggestAnswers(std::vector<HelperPool::SuggestAnswer>* answers,
                        ResolveBatch* batch) {
  for (size_t j = 0; j < batch->suggested.size(); ++j) {
    const size_t i = batch->suggested[j];
    HelperPool::SuggestAnswer& answer = (*answers)[j];
    if (answer.outcome == HelperPool::Outcome::kUnanswered) {
      batch->answered[i] = false;
      continue;
    }
    // A word whose suggestion search kills Hunspell is reported without
    // suggestions.
    batch->verdicts[i].suggestions = std::move(answer.suggestions);
    batch->verdicts[i].suggestions.shrink_to_fit();
  }
}

}  // namespace

void Dictionary::Resolve(Check& check) {
  if (queue_.empty()) {
    return;
  }
  ResolveBatch batch(queue_.size());
  CollectSpellWords(queue_, &batch);
  std::vector<HelperPool::SpellAnswer> spell_answers;
  helpers_->Spell(batch.to_spell, check.budget_, &spell_answers);
  TakeSpellAnswers(spell_answers, &batch);
  std::vector<HelperPool::SuggestAnswer> suggest_answers;
  helpers_->Suggest(batch.to_suggest, check.budget_, &suggest_answers);
  TakeSuggestAnswers(&suggest_answers, &batch);
  for (size_t i = 0; i < queue_.size(); ++i) {
    Store(check, *queue_[i], batch.answered[i], std::move(batch.verdicts[i]));
  }
  queue_.clear();
  queue_index_.clear();
}

const WordVerdict& Dictionary::Test(std::string_view word) {
  // A check of its own, kept until the next Test so that the verdict
  // stays valid.
  test_check_ = std::make_unique<Check>(OpenCheck());
  if (const WordVerdict* known = Find(*test_check_, word)) {
    return *known;
  }
  Queue(*test_check_, word);
  Resolve(*test_check_);
  return *Find(*test_check_, word);
}

}  // namespace spell_check
