// The helpers of one pair at work on a batch: the poll loop that joins the
// processes, their conversations and the hand-out.

#include "spell_check/helpers/helper_pool.h"

#include <errno.h>
#include <poll.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "spell_check/helpers/cancellation.h"
#include "spell_check/helpers/helper_conversation.h"
#include "spell_check/helpers/helper_health.h"
#include "spell_check/helpers/pool_clock.h"
#include "spell_check/helpers/pool_group.h"
#include "spell_check/protocol/helper_protocol.h"

namespace spell_check {
namespace {

using spelling_helper::HelperReply;
using spelling_helper::Request;

using Verdict = HelperHealth::Verdict;

// Why a helper that went before its hello gave no pool: whether the same
// files would give the same.
HelperPool::StartFailure StartFailureOf(Verdict verdict) {
  using StartFailure = HelperPool::StartFailure;
  switch (verdict) {
    case Verdict::kEnded:
    case Verdict::kBrokeProtocol:
    case Verdict::kGone:
      return StartFailure::kLasting;
    case Verdict::kLoadTooLong:
    case Verdict::kKilled:
      // Given longer, or spared, it might load on another try.
      return StartFailure::kPassing;
    case Verdict::kHealthy:
    case Verdict::kSilent:
    case Verdict::kStalled:
    case Verdict::kLostInWord:
    case Verdict::kSpunWhileIdle:
    case Verdict::kSpokeWhileIdle:
      // Not judged of a helper that loads: nothing said of its files.
      return StartFailure::kPassing;
  }
  return StartFailure::kPassing;
}

// Whether the helper being retired was the only one of the pool.
enum class Company : uint8_t { kAlone, kWithOthers };

// Which word a helper's end is held against.
HandOut::Blame BlameFor(Verdict verdict, bool said_hello, Company company) {
  switch (verdict) {
    case Verdict::kEnded:
    case Verdict::kBrokeProtocol:
    case Verdict::kGone:
      // One that went before its hello never got to work; the last one of
      // a pool may have ended on the next word as soon as it was asked.
      if (!said_hello) {
        return HandOut::Blame::kNoWord;
      }
      return company == Company::kAlone ? HandOut::Blame::kItsWordOrTheNext
                                        : HandOut::Blame::kItsWord;
    case Verdict::kSilent:
    case Verdict::kStalled:
      // Judged only while it holds a word: that one.
      return HandOut::Blame::kItsWord;
    case Verdict::kLostInWord:
      // That word cost more than any word may: it is not asked again.
      return HandOut::Blame::kItsWordAlone;
    case Verdict::kLoadTooLong:
    case Verdict::kKilled:
    case Verdict::kHealthy:
    case Verdict::kSpunWhileIdle:
    case Verdict::kSpokeWhileIdle:
      // Before its hello, or at rest: it held no word.
      return HandOut::Blame::kNoWord;
  }
  return HandOut::Blame::kNoWord;
}

}  // namespace

// One helper of the pool and what the pool knows of it.
struct HelperPool::Helper {
  Helper(int id,
         std::unique_ptr<HelperProcess> process,
         const HealthLimits& limits,
         int64_t started_ms,
         int64_t pool_queued_ns)
      : id(id),
        process(std::move(process)),
        health(limits, started_ms, pool_queued_ns) {}

  bool loading() const {
    return conversation.state() == HelperConversation::State::kLoading;
  }
  int id;
  std::unique_ptr<HelperProcess> process;
  HelperConversation conversation;
  HelperHealth health;
  // The last look at it, and the pool's moment it was taken in.
  HelperHealth::Sample sample;
  std::optional<uint64_t> sample_moment;
};

// The batch at work: what is asked, of which words, and how far it is.
struct HelperPool::Batch {
  Batch(Request request,
        const std::vector<std::string>& words,
        CheckBudget& check,
        int64_t cost_us,
        std::vector<HelperReply>* replies)
      : request(request),
        words(words),
        check(check),
        plan(request == Request::kSuggest ? HandOut::Work::kSuggest
                                          : HandOut::Work::kSpell,
             Lengths(words),
             cost_us),
        replies(replies) {
    replies->assign(words.size(), HelperReply());
  }

  static std::vector<size_t> Lengths(const std::vector<std::string>& words) {
    std::vector<size_t> lengths;
    lengths.reserve(words.size());
    for (const std::string& word : words) {
      lengths.push_back(word.size());
    }
    return lengths;
  }

  const Request request;
  const std::vector<std::string>& words;
  // The check it belongs to.
  CheckBudget& check;
  HandOut plan;
  std::vector<HelperReply>* const replies;
  // Whether another helper may be started beside those at work, as last
  // weighed.
  bool may_grow = false;
  // A helper started beside the others could not be spawned, or ended
  // while it loaded: no other is started in this batch.
  bool extra_failed = false;
};

HelperPool::HelperPool(const HelperLaunch& launch,
                       PairFiles files,
                       const Cancellation* cancel,
                       PoolGroup* group,
                       PoolClock* clock)
    : launch_(launch),
      files_(std::move(files)),
      cancel_(cancel),
      group_(group),
      own_clock_(clock == nullptr ? std::make_unique<PoolClock>() : nullptr),
      clock_(clock == nullptr ? own_clock_.get() : clock),
      max_helpers_(PoolGroup::HelpersAllowed(launch)) {}

HelperPool::~HelperPool() {
  if (group_ != nullptr) {
    group_->Leave(this);
  }
}

std::unique_ptr<HelperPool::Helper> HelperPool::SpawnHelper(int* error) {
  std::unique_ptr<HelperProcess> process =
      HelperProcess::Spawn(launch_.program, files_, error);
  if (process == nullptr) {
    return nullptr;
  }
  const int64_t pool_queued_ns = clock_->ThreadQueuedNs();
  return std::make_unique<Helper>(next_helper_id_++, std::move(process),
                                  launch_.health, NowMs(), pool_queued_ns);
}

bool HelperPool::WaitForHello(Helper& helper,
                              CheckBudget* check,
                              StartFailure* failure) {
  StartFailure unused;
  if (failure == nullptr) {
    failure = &unused;
  }
  // Out of the check's budget, short of memory for the poll, or cancelled:
  // the helper might have loaded had it been let.
  *failure = StartFailure::kPassing;
  std::vector<short> events;
  while (helper.loading()) {
    if (check != nullptr && check->spent()) {
      return false;  // A replacement that costs the check too much.
    }
    const int64_t wake_up_ms = helper.health.NextLookMs(NowMs(), true, false);
    if (PollHelpers({&helper}, wake_up_ms, &events) == Wait::kStop) {
      return false;
    }
    const Verdict verdict = ServeHelper(helper, events[0], nullptr, check);
    if (verdict == Verdict::kHealthy) {
      continue;
    }
    // One that broke the protocol right after its hello has loaded: it is
    // ended as broken when it is given work.
    if (helper.conversation.said_hello()) {
      return true;
    }
    *failure = StartFailureOf(verdict);
    return false;
  }
  return true;
}

std::unique_ptr<HelperPool> HelperPool::Start(const HelperLaunch& launch,
                                              PairFiles files,
                                              const Cancellation* cancel,
                                              StartFailure* failure,
                                              PoolGroup* group,
                                              PoolClock* clock) {
  StartFailure unused;
  if (failure == nullptr) {
    failure = &unused;
  }
  *failure = StartFailure::kLasting;
  if (launch.program.empty() || launch.program[0] != '/') {
    return nullptr;
  }
  // It keeps the group's watch while its first helper loads, and joins the
  // group once that has loaded.
  std::unique_ptr<HelperPool> pool(
      new HelperPool(launch, std::move(files), cancel, group, clock));
  const int64_t started_us = pool->clock_->NowUs();
  int spawn_error = 0;
  std::unique_ptr<Helper> helper = pool->SpawnHelper(&spawn_error);
  if (helper == nullptr) {
    if (IsPassingError(spawn_error)) {
      *failure = StartFailure::kPassing;
    }
    return nullptr;
  }
  if (!pool->WaitForHello(*helper, nullptr, failure)) {
    return nullptr;
  }
  pool->start_cost_us_ = pool->clock_->NowUs() - started_us;
  helper->health.Rested(pool->SampleOf(*helper));
  pool->idle_since_ms_ = pool->last_watch_ms_ = pool->NowMs();
  pool->helpers_.push_back(std::move(helper));
  if (group != nullptr) {
    group->Join(pool.get());
  }
  return pool;
}

std::unique_ptr<HelperPool::Helper> HelperPool::StartReadyHelper(
    CheckBudget& check) {
  std::unique_ptr<Helper> helper = SpawnHelper();
  if (helper == nullptr || !WaitForHello(*helper, &check)) {
    return nullptr;
  }
  return helper;
}

int HelperPool::MaxHelpers() const {
  return max_helpers_;
}


int64_t HelperPool::IdleExtrasDeadlineMs() const {
  return helpers_.size() > 1 ? idle_since_ms_ + launch_.pool.extra_idle_ms
                             : INT64_MAX;
}

void HelperPool::EndIdleExtras() {
  if (NowMs() >= IdleExtrasDeadlineMs()) {
    EndExtras();
  }
}

void HelperPool::EndExtras() {
  if (helpers_.size() > 1) {
    helpers_.erase(helpers_.begin() + 1, helpers_.end());
  }
}

int64_t HelperPool::NextWatchMs() const {
  const bool any_ready = std::any_of(
      helpers_.begin(), helpers_.end(),
      [](const std::unique_ptr<Helper>& h) { return !h->loading(); });
  return std::min(
      IdleExtrasDeadlineMs(),
      any_ready ? last_watch_ms_ + launch_.pool.idle_watch_ms : INT64_MAX);
}

void HelperPool::WatchIdleHelpers() {
  NewMoment();
  EndIdleExtras();
  const int64_t now = NowMs();
  if (now >= last_watch_ms_ + launch_.pool.idle_watch_ms) {
    EndMisbehavingIdleHelpers();
    last_watch_ms_ = now;
  }
}

std::vector<pid_t> HelperPool::helper_pids() const {
  std::vector<pid_t> pids;
  for (const std::unique_ptr<Helper>& helper : helpers_) {
    pids.push_back(helper->process->pid());
  }
  return pids;
}

void HelperPool::EndMisbehavingIdleHelpers() {
  // Between batches nothing was asked, so a helper has nothing to say and
  // nothing to compute.
  for (size_t h = helpers_.size(); h-- > 0;) {
    Helper& helper = *helpers_[h];
    if (helper.loading()) {
      continue;
    }
    pollfd watched{helper.process->fd(), POLLIN, 0};
    const bool said_something =
        poll(&watched, 1, 0) != 0 || helper.conversation.holds_bytes() ||
        helper.conversation.state() == HelperConversation::State::kBroken;
    if (helper.health.WhileResting(SampleOf(helper), said_something) !=
        Verdict::kHealthy) {
      helpers_.erase(helpers_.begin() + static_cast<std::ptrdiff_t>(h));
    }
  }
}

void HelperPool::Spell(const std::vector<std::string>& words,
                       CheckBudget& check,
                       std::vector<SpellAnswer>* answers) {
  std::vector<Outcome> outcomes;
  std::vector<HelperReply> replies;
  Run(Request::kSpell, words, check, &outcomes, &replies);
  answers->assign(words.size(), SpellAnswer());
  for (size_t i = 0; i < words.size(); ++i) {
    (*answers)[i].outcome = outcomes[i];
    using spelling_helper::SpellVerdict;
    (*answers)[i].accepted = replies[i].verdict == SpellVerdict::kAccepted;
    (*answers)[i].representable =
        replies[i].verdict != SpellVerdict::kNotRepresentable;
  }
}

void HelperPool::Suggest(const std::vector<std::string>& words,
                         CheckBudget& check,
                         std::vector<SuggestAnswer>* answers) {
  std::vector<Outcome> outcomes;
  std::vector<HelperReply> replies;
  Run(Request::kSuggest, words, check, &outcomes, &replies);
  answers->assign(words.size(), SuggestAnswer());
  for (size_t i = 0; i < words.size(); ++i) {
    (*answers)[i].outcome = outcomes[i];
    (*answers)[i].suggestions = std::move(replies[i].suggestions);
  }
}

void HelperPool::Run(Request request,
                     const std::vector<std::string>& words,
                     CheckBudget& check,
                     std::vector<Outcome>* outcomes,
                     std::vector<HelperReply>* replies) {
  outcomes->clear();
  replies->clear();
  if (words.empty()) {
    return;  // Nothing to ask: a batch with no misspelling to suggest for.
  }
  NewMoment();
  Batch batch(request, words, check, suggest_cost_us_, replies);
  if (request == Request::kSpell && check.spell_tests_quick()) {
    batch.plan.SpellTestsAreQuick();
  }
  if (NowMs() < broken_until_ms_) {
    // Its budget spent, the pair is left alone for now: nothing is answered.
    Finish(batch, outcomes);
    return;
  }
  EndMisbehavingIdleHelpers();
  check.AddWork(request == Request::kSpell ? words.size() : 0,
                request == Request::kSuggest ? words.size() : 0);
  std::vector<Helper*> all;
  std::vector<short> events;
  while (!batch.plan.done() && !OverBudget(check)) {
    if (!MakeSureOneIsReady(check)) {
      break;  // What is left stays unanswered.
    }
    HandOutWords(batch);
    PerhapsStartAnother(batch);
    all.clear();
    for (const std::unique_ptr<Helper>& helper : helpers_) {
      all.push_back(helper.get());
    }
    if (PollHelpers(all, NextWakeUpMs(batch), &events) == Wait::kStop) {
      break;  // The service is going away: what is left stays unanswered.
    }
    // Backwards, so that a helper removed does not move those still to be
    // looked at.
    for (size_t h = helpers_.size(); h-- > 0;) {
      const bool was_loading = helpers_[h]->loading();
      const Verdict verdict =
          ServeHelper(*helpers_[h], events[h], &batch, &check);
      if (verdict != Verdict::kHealthy) {
        RetireHelper(h, verdict, was_loading, batch);
      }
    }
  }
  if (OverBudget(check)) {
    GiveUpTheRest(batch);
  }
  Finish(batch, outcomes);
}

void HelperPool::Finish(Batch& batch, std::vector<Outcome>* outcomes) {
  bool all_answered = true;
  for (size_t i = 0; i < batch.words.size(); ++i) {
    outcomes->push_back(batch.plan.outcome(i));
    all_answered = all_answered && outcomes->back() == Outcome::kAnswered;
  }
  if (batch.request == Request::kSpell) {
    batch.check.SpellTestsWere(all_answered && !batch.plan.spell_tests_slow());
  }
  suggest_cost_us_ = batch.plan.cost_us();
  idle_since_ms_ = last_watch_ms_ = NowMs();
  for (const std::unique_ptr<Helper>& helper : helpers_) {
    helper->health.Rested(SampleOf(*helper));
  }
  NewMoment();
}

bool HelperPool::OverBudget(const CheckBudget& check) {
  return check.spent() || check.too_many_losses();
}

void HelperPool::GiveUpTheRest(Batch& batch) {
  // A helper at work goes with the words it holds, which it would otherwise
  // answer into the next batch; when the budget is spent, every helper goes
  // and the pair is left alone for the cool-down.
  const bool spent = batch.check.spent();
  for (size_t h = helpers_.size(); h-- > 0;) {
    const Helper& helper = *helpers_[h];
    if (spent || helper.loading() || batch.plan.held(helper.id) > 0) {
      helpers_.erase(helpers_.begin() + static_cast<std::ptrdiff_t>(h));
    }
  }
  batch.plan.GiveUpTheRest();
  if (spent) {
    broken_until_ms_ = NowMs() + launch_.budget.cool_down_ms;
  }
}

int64_t HelperPool::NowMs() const {
  return clock_->NowMs();
}

HelperHealth::Sample HelperPool::SampleOf(Helper& helper) {
  if (helper.sample_moment != moment_) {
    helper.sample = clock_->SampleOf(*helper.process);
    helper.sample_moment = moment_;
  }
  return helper.sample;
}

bool HelperPool::MakeSureOneIsReady(CheckBudget& check) {
  const bool any_ready = std::any_of(
      helpers_.begin(), helpers_.end(),
      [](const std::unique_ptr<Helper>& h) { return !h->loading(); });
  if (any_ready) {
    return true;
  }
  // Every helper that worked is gone: one more, if it can be had, before
  // anything else.
  std::unique_ptr<Helper> helper = StartReadyHelper(check);
  if (helper == nullptr) {
    return false;
  }
  helpers_.insert(helpers_.begin(), std::move(helper));
  return true;
}

void HelperPool::HandOutWords(Batch& batch) {
  // Words to whichever helpers have room for them: one that holds less than
  // two batches gets the next now, so that what it does after the batch at
  // work is on its way before the answers to that batch are read.
  const int64_t now_us = clock_->NowUs();
  for (const std::unique_ptr<Helper>& helper : helpers_) {
    if (helper->loading()) {
      continue;
    }
    const bool had_none = batch.plan.held(helper->id) == 0;
    const std::vector<size_t> given = batch.plan.Give(helper->id, now_us);
    if (given.empty()) {
      continue;
    }
    std::string out;
    for (size_t word : given) {
      spelling_helper::AppendFrame(batch.request, batch.words[word], &out);
      helper->conversation.Asked(batch.request);
    }
    helper->process->Queue(out);
    if (had_none) {
      helper->health.GotWork(SampleOf(*helper));
    }
  }
}

void HelperPool::PerhapsStartAnother(Batch& batch) {
  // Another helper beside them, started without waiting for it, when what
  // is left to hand out is worth it (suggestion searches, or spell tests
  // that turned out slow); it takes words once it has loaded. Those still
  // loading count among the helpers the work is shared by, so that several
  // may load at once, as many as pay, instead of one after another. One
  // that cannot even be spawned, or ends while it loads, is not followed by
  // another in this batch.
  const int64_t now_us = clock_->NowUs();
  batch.may_grow = !batch.extra_failed &&
                   static_cast<int>(helpers_.size()) < MaxHelpers() &&
                   batch.plan.Shareable();
  if (batch.may_grow &&
      batch.plan.ExtraHelperPays(helpers_.size(), start_cost_us_, now_us) &&
      (group_ == nullptr || group_->ExtraAllowed(this))) {
    std::unique_ptr<Helper> helper = SpawnHelper();
    batch.extra_failed = helper == nullptr;
    if (helper != nullptr) {
      helpers_.push_back(std::move(helper));
    }
  }
}

int64_t HelperPool::NextWakeUpMs(const Batch& batch) const {
  // The first deadline of a helper, or the next weighing of another start.
  const int64_t now = NowMs();
  int64_t wake_up = now + launch_.health.silence_ms;
  for (const std::unique_ptr<Helper>& helper : helpers_) {
    wake_up = std::min(
        wake_up, helper->health.NextLookMs(now, helper->loading(),
                                           batch.plan.held(helper->id) > 0));
  }
  if (batch.may_grow && batch.plan.waiting() > 0) {
    wake_up = std::min(wake_up, now + launch_.pool.reweigh_ms);
  }
  return wake_up;
}

HelperPool::Wait HelperPool::PollHelpers(const std::vector<Helper*>& helpers,
                                         int64_t wake_up_ms,
                                         std::vector<short>* events) {
  std::vector<pollfd> watched;
  watched.reserve(helpers.size() + 1);
  for (const Helper* helper : helpers) {
    pollfd fd{helper->process->fd(), POLLIN, 0};
    if (helper->process->has_output()) {
      fd.events |= POLLOUT;
    }
    watched.push_back(fd);
  }
  if (cancel_ != nullptr) {
    watched.push_back(pollfd{cancel_->fd(), POLLIN, 0});
  }
  // The other pairs' helpers at rest keep their watch while these work.
  const int64_t watch_ms =
      group_ != nullptr ? group_->NextWatchMs(this) : INT64_MAX;
  const int64_t timeout =
      std::max<int64_t>(0, std::min(wake_up_ms, watch_ms) - NowMs());
  NewMoment();
  const int ready =
      poll(watched.data(), watched.size(), static_cast<int>(timeout));
  if (watch_ms != INT64_MAX && NowMs() >= watch_ms) {
    group_->WatchIdleHelpers(this);
  }
  if (ready < 0 && errno != EINTR) {
    return Wait::kStop;
  }
  if (cancel_ != nullptr &&
      ((ready > 0 && watched.back().revents != 0) || cancel_->raised())) {
    return Wait::kStop;
  }
  events->assign(helpers.size(), 0);
  if (ready > 0) {
    for (size_t h = 0; h < helpers.size(); ++h) {
      (*events)[h] = watched[h].revents;
    }
  }
  return Wait::kWoken;
}

HelperPool::Verdict HelperPool::ServeHelper(Helper& helper,
                                            short events,
                                            Batch* batch,
                                            CheckBudget* check) {
  const bool was_loading = helper.loading();
  // The helper is looked at (SampleOf) only once what it said has been
  // read, and that look serves every judgement below.
  Verdict verdict =
      helper.conversation.state() == HelperConversation::State::kBroken
          ? Verdict::kBrokeProtocol
          : Verdict::kHealthy;
  if (verdict == Verdict::kHealthy && (events & POLLOUT) &&
      !helper.process->Send()) {
    verdict = Verdict::kEnded;
  }
  if (verdict == Verdict::kHealthy && (events & (POLLIN | POLLHUP | POLLERR))) {
    bool answered = false;
    verdict = ReadAnswers(helper, batch, &answered);
    if (answered) {
      helper.health.Answered(SampleOf(helper), check);
    }
    if (verdict == Verdict::kHealthy && was_loading && !helper.loading()) {
      // Its hello made it one of those at work.
      helper.health.Loaded(SampleOf(helper), check);
    }
  }
  if (verdict == Verdict::kEnded && helper.loading()) {
    verdict = HowItEnded(helper);
  }
  if (verdict != Verdict::kHealthy) {
    return verdict;
  }
  if (helper.loading()) {
    return helper.health.WhileLoading(SampleOf(helper), check);
  }
  if (batch != nullptr && batch->plan.held(helper.id) > 0) {
    verdict = helper.health.WhileWorking(SampleOf(helper), check);
  }
  if (batch != nullptr && batch->request == Request::kSpell &&
      helper.health.quiet_ms() >= HandOut::kSlowSpellTestMs) {
    batch->plan.SpellTestsAreSlow();
  }
  return verdict;
}

HelperPool::Verdict HelperPool::ReadAnswers(Helper& helper,
                                            Batch* batch,
                                            bool* answered) {
  // Answers that came before the end of the channel, or before a fault,
  // still count.
  char buffer[HelperConversation::kMaxFrameBytes];
  const ssize_t n =
      helper.process->Receive(buffer, helper.conversation.ReadRoom());
  if (n < 0) {
    return Verdict::kEnded;
  }
  answers_.clear();
  const bool kept_to_protocol =
      helper.conversation.Feed(buffer, static_cast<size_t>(n), &answers_);
  const int64_t now_us = clock_->NowUs();
  if (batch != nullptr) {
    for (HelperConversation::Answer& answer : answers_) {
      (*batch->replies)[batch->plan.Answered(helper.id, now_us)] =
          std::move(answer.reply);
    }
  }
  *answered = !answers_.empty();
  return kept_to_protocol ? Verdict::kHealthy : Verdict::kBrokeProtocol;
}

HelperPool::Verdict HelperPool::HowItEnded(Helper& helper) {
  // Only a helper that loads is waited for: one that ends at work has
  // ended on a word, whatever ended it.
  const HelperProcess::Ending ending =
      helper.process->AwaitEnd(launch_.pool.end_grace_ms);
  NewMoment();
  switch (ending) {
    case HelperProcess::Ending::kKilled:
      return Verdict::kKilled;
    case HelperProcess::Ending::kRunning:
    case HelperProcess::Ending::kExited:
    case HelperProcess::Ending::kFaulted:
      return Verdict::kEnded;
  }
  return Verdict::kEnded;
}

void HelperPool::RetireHelper(size_t index,
                              Verdict verdict,
                              bool was_loading,
                              Batch& batch) {
  Helper& helper = *helpers_[index];
  const bool working = batch.plan.held(helper.id) > 0;
  if (working || helper.loading()) {
    helper.health.Ended(SampleOf(helper), &batch.check);
  }
  batch.check.HelperLost();
  batch.extra_failed = batch.extra_failed || was_loading;
  batch.plan.Gone(
      helper.id,
      BlameFor(verdict, helper.conversation.said_hello(),
               helpers_.size() == 1 ? Company::kAlone : Company::kWithOthers));
  helpers_.erase(helpers_.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace spell_check
