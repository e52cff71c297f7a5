// Hunspell for one dictionary pair, run in spelling helper processes. The
// pool joins the helpers' processes (helper_process.h), what each is asked
// and says (helper_conversation.h), how a batch is shared among them
// (hand_out.h) and whether each still behaves (helper_health.h): it feeds
// them words in batches and replaces one that dies, breaks the protocol or
// hangs, so that whatever Hunspell does with a file costs a word, never the
// application.
//
// Every time the pool keeps (its deadlines, its watch, a cool-down, what a
// start costs) is on its clock (pool_clock.h), as is every sample it takes
// of a helper.
//
// A pool belongs to one thread (the service's worker) from its start to its
// end. Start, Spell and Suggest block until the helpers have answered, or
// are given up, or the cancellation is raised; the rest never blocks.
#ifndef SPELL_CHECK_HELPERS_HELPER_POOL_H_
#define SPELL_CHECK_HELPERS_HELPER_POOL_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "spell_check/helpers/check_budget.h"
#include "spell_check/helpers/hand_out.h"
#include "spell_check/helpers/helper_conversation.h"
#include "spell_check/helpers/helper_health.h"
#include "spell_check/helpers/helper_launch.h"
#include "spell_check/helpers/helper_process.h"
#include "spell_check/protocol/helper_protocol.h"

namespace spell_check {

class Cancellation;
class PoolClock;
class PoolGroup;

// The helpers of one dictionary pair. The first stays as long as the pool;
// when a request has more suggestion work than the helpers at work should
// do alone, more are started beside them, up to the limit (at most the
// processors the process may run on), and the words are handed out in
// batches, a suggestion at a time, each helper holding the batch it works on
// and the next, so that it never waits between them and all finish
// together. A helper beyond the first ends once it has been idle for
// the launch's pool.extra_idle_ms: whoever owns the pool calls EndIdleExtras()
// once IdleExtrasDeadlineMs() has passed.
//
// The words of one check, over however many batches, share one budget
// (CheckBudget), which whoever starts the check opens (OpenCheck) and hands
// to each batch; once it is spent, the check's other words are given up,
// and the pair's calls are answered at once, unanswered, for a cool-down.
// Helpers at rest are watched on a timer: whoever owns the pool calls
// WatchIdleHelpers() once NextWatchMs() has passed; while a pool of the same
// group (pool_group.h) is at work, that pool does.
class HelperPool {
 public:
  // Why Start gave no pool.
  enum class StartFailure : uint8_t {
    // The machine was short of descriptors, processes or memory, or the
    // helper outran the load allowance, or a signal from outside it (the
    // out-of-memory killer's, say) ended it while it loaded: a later try
    // may load the pair.
    kPassing,
    // The program could not be run, or the helper ended of itself (exited,
    // faulted, broke the protocol) before it had loaded the pair: the same
    // files give the same.
    kLasting,
  };

  // Starts a helper for `files` (kept, so that a helper that dies can be
  // replaced from the same files even once they are replaced or removed)
  // and waits until it has loaded them. `cancel`, when given, must outlive
  // the pool: once it is raised, every wait on a helper ends. `group`, when
  // given, must outlive the pool too: the pool joins it. `clock`, when given,
  // must outlive the pool as well, and the pools of one group are all given
  // the same: the pool keeps its time and samples its helpers on it. Without
  // one, the pool keeps a PoolClock of its own.
  // Returns: the pool, or null when no helper could be started or it could
  // not load the pair, and then why in `*failure` if given.
  static std::unique_ptr<HelperPool> Start(const HelperLaunch& launch,
                                           PairFiles files,
                                           const Cancellation* cancel = nullptr,
                                           StartFailure* failure = nullptr,
                                           PoolGroup* group = nullptr,
                                           PoolClock* clock = nullptr);
  ~HelperPool();
  HelperPool(const HelperPool&) = delete;
  HelperPool& operator=(const HelperPool&) = delete;

  using Outcome = HandOut::Outcome;

  struct SpellAnswer {
    Outcome outcome = Outcome::kUnanswered;
    bool accepted = false;
    // False when the dictionary's character set cannot hold the word.
    bool representable = true;
  };
  struct SuggestAnswer {
    Outcome outcome = Outcome::kUnanswered;
    // At most five, as the helper gave them, each valid UTF-8.
    std::vector<std::string> suggestions;
  };

  // Returns: the budget of a check that begins, for each of its batches;
  // the check is over when it goes.
  CheckBudget OpenCheck() const { return CheckBudget(launch_.budget); }

  // Tests each of `words` (UTF-8), a batch of the check `check`.
  void Spell(const std::vector<std::string>& words,
             CheckBudget& check,
             std::vector<SpellAnswer>* answers);
  // Asks for suggestions for each of `words`, a batch of the check `check`.
  void Suggest(const std::vector<std::string>& words,
               CheckBudget& check,
               std::vector<SuggestAnswer>* answers);

  // Returns: when, on the pool's clock in milliseconds, the helpers beyond
  // the first are to end, or INT64_MAX when there are none.
  int64_t IdleExtrasDeadlineMs() const;
  // Ends the helpers beyond the first if their deadline has passed.
  void EndIdleExtras();
  // Ends the helpers beyond the first now; between batches only.
  void EndExtras();

  // Returns: when, on the pool's clock in milliseconds, the helpers at rest
  // are next to be looked at (for idle extras to end, and for one that spins
  // or speaks unasked), or INT64_MAX when there is none.
  int64_t NextWatchMs() const;
  // Ends the idle extras past their deadline and, when it is time, the
  // helpers at rest that misbehave.
  void WatchIdleHelpers();

  // The helpers beside the first.
  size_t extra_helpers() const {
    return helpers_.empty() ? 0 : helpers_.size() - 1;
  }

  // The running helpers' process ids, the first helper's first, for tests.
  std::vector<pid_t> helper_pids() const;

 private:
  HelperPool(const HelperLaunch& launch,
             PairFiles files,
             const Cancellation* cancel,
             PoolGroup* group,
             PoolClock* clock);

  struct Helper;
  struct Batch;
  // How a wait on helpers ended: something happened or the time came, or
  // the cancellation was raised (or polling failed) and the work is over.
  enum class Wait : uint8_t { kWoken, kStop };

  // The steps of a batch, and of a start.
  bool MakeSureOneIsReady(CheckBudget& check);
  void HandOutWords(Batch& batch);
  void PerhapsStartAnother(Batch& batch);
  int64_t NextWakeUpMs(const Batch& batch) const;
  Wait PollHelpers(const std::vector<Helper*>& helpers,
                   int64_t wake_up_ms,
                   std::vector<short>* events);
  using Verdict = HelperHealth::Verdict;
  // Returns: how the helper does once what `events` say is served.
  // `check` is null while the pair's first helper loads, before any check.
  Verdict ServeHelper(Helper& helper,
                      short events,
                      Batch* batch,
                      CheckBudget* check);
  // Reads what the helper said; `answered` says whether answers came.
  Verdict ReadAnswers(Helper& helper, Batch* batch, bool* answered);
  Verdict HowItEnded(Helper& helper);
  void RetireHelper(size_t index,
                    Verdict verdict,
                    bool was_loading,
                    Batch& batch);
  int64_t NowMs() const;
  // The helper as the kernel accounts for it at this moment: one look
  // serves every judgement until the pool next waits or hands control back
  // (NewMoment), since each is of the same moment.
  HelperHealth::Sample SampleOf(Helper& helper);
  // Time may have passed since the last look at any helper.
  void NewMoment() { ++moment_; }
  static bool OverBudget(const CheckBudget& check);
  void Finish(Batch& batch, std::vector<HandOut::Outcome>* outcomes);
  void GiveUpTheRest(Batch& batch);

  // `error`, if given, is set to why the process could not be spawned.
  std::unique_ptr<Helper> SpawnHelper(int* error = nullptr);
  std::unique_ptr<Helper> StartReadyHelper(CheckBudget& check);
  bool WaitForHello(Helper& helper,
                    CheckBudget* check,
                    StartFailure* failure = nullptr);
  void EndMisbehavingIdleHelpers();
  void Run(spelling_helper::Request request,
           const std::vector<std::string>& words,
           CheckBudget& check,
           std::vector<HandOut::Outcome>* outcomes,
           std::vector<spelling_helper::HelperReply>* replies);
  int MaxHelpers() const;

  HelperLaunch launch_;
  PairFiles files_;
  const Cancellation* cancel_;
  PoolGroup* group_;
  // The pool's own clock, when it was given none.
  std::unique_ptr<PoolClock> own_clock_;
  // The clock it keeps its time on: the one given, or its own.
  PoolClock* clock_;
  // Most helpers at once.
  int max_helpers_;
  // What starting a helper cost, measured on the first.
  int64_t start_cost_us_ = 0;
  // What one suggestion search costs, as last seen.
  int64_t suggest_cost_us_ = 0;
  std::vector<std::unique_ptr<Helper>> helpers_;
  int next_helper_id_ = 0;
  // Counts the pool's waits and returns of control (NewMoment): a helper's
  // last look serves while it is of the current one.
  uint64_t moment_ = 0;
  // Reused from read to read.
  std::vector<HelperConversation::Answer> answers_;
  // When the last batch ended.
  int64_t idle_since_ms_ = 0;
  // When the helpers at rest were last looked at.
  int64_t last_watch_ms_ = 0;
  // Until when, in milliseconds, the pair is left alone after a check spent
  // its budget.
  int64_t broken_until_ms_ = INT64_MIN;
};

}  // namespace spell_check

#endif  // SPELL_CHECK_HELPERS_HELPER_POOL_H_
