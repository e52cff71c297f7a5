// The pool's decisions for one batch.

#include "spell_check/helpers/hand_out.h"

#include <algorithm>

namespace spell_check {

HandOut::HandOut(Work work, const std::vector<size_t>& lengths, int64_t cost_us)
    : work_(work),
      outcomes_(lengths.size(), Outcome::kUnanswered),
      strikes_(lengths.size(), 0),
      left_(lengths.size()),
      cost_us_(cost_us) {
  for (size_t i = 0; i < lengths.size(); ++i) {
    to_send_.push_back(i);
  }
  if (work_ == Work::kSuggest) {
    std::stable_sort(
        to_send_.begin(), to_send_.end(),
        [&lengths](size_t a, size_t b) { return lengths[a] > lengths[b]; });
  }
}

std::vector<size_t> HandOut::Give(int helper, int64_t now_us) {
  Held& held = held_[helper];
  if (held.words.empty()) {
    held.front_since_us = now_us;
  }
  // A helper buffers the answers to quick spell tests, so one that ends
  // while it holds several may have answered those before the word it
  // ended on: slow ones, and those of such a helper, go one at a time, each
  // answered before the next is sent, so that an end tells which word it
  // was.
  const bool singly =
      work_ == Work::kSpell && (slow_spell_tests_ || suspects_ > 0);
  const size_t batches_held = singly ? 1 : kBatchesHeld;
  std::vector<size_t> given;
  while (held.batches.size() < batches_held && !to_send_.empty()) {
    if (!held.batches.empty() && to_send_.size() < helpers_at_work()) {
      break;  // The last words, for whichever helper is free first.
    }
    size_t batch = kSuggestBatchWords;
    if (singly) {
      batch = 1;
      suspects_ -= suspects_ > 0 ? 1 : 0;
    } else if (work_ == Work::kSpell) {
      batch = spell_batches_++ < kBatchesHeld ? kFirstSpellBatchWords
                                              : kSpellBatchWords;
    }
    const size_t words = std::min(batch, to_send_.size());
    for (size_t i = 0; i < words; ++i) {
      given.push_back(to_send_.front());
      held.words.push_back(to_send_.front());
      to_send_.pop_front();
    }
    held.batches.push_back(words);
  }
  return given;
}

size_t HandOut::Answered(int helper, int64_t now_us) {
  Held& held = held_[helper];
  const size_t word = held.words.front();
  held.words.pop_front();
  if (--held.batches.front() == 0) {
    held.batches.pop_front();
  }
  outcomes_[word] = Outcome::kAnswered;
  --left_;
  if (work_ == Work::kSuggest) {
    const int64_t cost = now_us - held.front_since_us;
    cost_us_ = cost_us_ == 0 ? cost : (3 * cost_us_ + cost) / 4;
  }
  held.front_since_us = now_us;
  return word;
}

void HandOut::Gone(int helper, Blame blame) {
  std::deque<size_t> words = std::move(held_[helper].words);
  held_.erase(helper);
  std::deque<size_t>& blamed =
      words.empty() && blame == Blame::kItsWordOrTheNext ? to_send_ : words;
  // A helper that held several spell tests may have ended on any of them
  // (Give): the first takes a strike as usual, and they go one at a time.
  const bool uncertain =
      work_ == Work::kSpell && blame != Blame::kNoWord && words.size() > 1;
  if (blame == Blame::kItsWordAlone && !uncertain && !blamed.empty()) {
    strikes_[blamed.front()] = kMaxStrikes - 1;
  }
  if (blame != Blame::kNoWord && !blamed.empty() &&
      ++strikes_[blamed.front()] >= kMaxStrikes) {
    outcomes_[blamed.front()] = Outcome::kFailed;
    blamed.pop_front();
    --left_;
  }
  if (uncertain) {
    suspects_ += words.size();
  }
  to_send_.insert(to_send_.begin(), words.begin(), words.end());
}

bool HandOut::ExtraHelperPays(size_t helpers,
                              int64_t start_cost_us,
                              int64_t now_us) const {
  if (to_send_.empty() || !Shareable()) {
    return false;
  }
  int64_t cost_us = cost_us_;
  // The words not yet at work: those waiting, and those queued in a helper
  // behind the one it works on.
  size_t words = to_send_.size();
  for (const auto& [helper, held] : held_) {
    if (!held.words.empty()) {
      cost_us = std::max(cost_us, now_us - held.front_since_us);
      words += held.words.size() - 1;
    }
  }
  const int64_t work_us = static_cast<int64_t>(words) * cost_us;
  return work_us / static_cast<int64_t>(helpers + 1) >
         kExtraHelperPaysFactor * start_cost_us;
}

size_t HandOut::held(int helper) const {
  const auto found = held_.find(helper);
  return found == held_.end() ? 0 : found->second.words.size();
}

size_t HandOut::batches(int helper) const {
  const auto found = held_.find(helper);
  return found == held_.end() ? 0 : found->second.batches.size();
}

size_t HandOut::helpers_at_work() const {
  size_t at_work = 0;
  for (const auto& [helper, held] : held_) {
    at_work += held.words.empty() ? 0 : 1;
  }
  return at_work;
}

}  // namespace spell_check
