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
  const size_t ahead =
      work_ == Work::kSuggest ? kSuggestWordsAhead : kSpellWordsAhead;
  std::vector<size_t> given;
  while (held.words.size() < ahead && !to_send_.empty()) {
    given.push_back(to_send_.front());
    held.words.push_back(to_send_.front());
    to_send_.pop_front();
  }
  return given;
}

size_t HandOut::Answered(int helper, int64_t now_us) {
  Held& held = held_[helper];
  const size_t word = held.words.front();
  held.words.pop_front();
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
  if (blame != Blame::kNoWord && !blamed.empty() &&
      ++strikes_[blamed.front()] >= kMaxStrikes) {
    outcomes_[blamed.front()] = Outcome::kFailed;
    blamed.pop_front();
    --left_;
  }
  to_send_.insert(to_send_.begin(), words.begin(), words.end());
}

bool HandOut::ExtraHelperPays(size_t helpers,
                              int64_t start_cost_us,
                              int64_t now_us) const {
  if (work_ != Work::kSuggest || to_send_.empty()) {
    return false;
  }
  int64_t cost_us = cost_us_;
  for (const auto& [helper, held] : held_) {
    if (!held.words.empty()) {
      cost_us = std::max(cost_us, now_us - held.front_since_us);
    }
  }
  const int64_t work_us = static_cast<int64_t>(to_send_.size()) * cost_us;
  return work_us / static_cast<int64_t>(helpers + 1) >
         kExtraHelperPaysFactor * start_cost_us;
}

size_t HandOut::held(int helper) const {
  const auto found = held_.find(helper);
  return found == held_.end() ? 0 : found->second.words.size();
}

}  // namespace spell_check
