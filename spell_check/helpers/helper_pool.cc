// The helpers of one pair at work on a batch: the poll loop that joins the
// processes, their conversations and the hand-out.

#include "spell_check/helpers/helper_pool.h"

#include <errno.h>
#include <glib.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "spell_check/helpers/helper_conversation.h"
#include "spell_check/protocol/helper_protocol.h"

namespace spell_check {
namespace {

using spelling_helper::HelperReply;

// While the helpers are busy, how often the work left is weighed again to
// see whether another helper pays: the first word of a first check tells
// its cost only as it goes on.
constexpr int64_t kReweighMs = 5;
// While a helper has work, how often its processor clock is read to tell
// whether it hangs.
constexpr int64_t kHangCheckMs = 100;
// Processor time a helper may use between two batches: a helper at rest
// sits in read(); one that uses more spins, and is ended before it is next
// given work.
constexpr int64_t kIdleCpuSlackNs = 50 * 1000 * 1000;

int64_t NowMs() {
  return g_get_monotonic_time() / 1000;
}

}  // namespace

HelperLaunch HelperLaunch::Shipped() {
  HelperLaunch launch;
  char exe_path[4096];
  const ssize_t length =
      readlink("/proc/self/exe", exe_path, sizeof(exe_path) - 1);
  if (length > 0) {
    exe_path[length] = '\0';
    g_autofree gchar* dir = g_path_get_dirname(exe_path);
    launch.program = std::string(dir) + "/libexec/tessaloom-spelling-helper";
  }
  return launch;
}

// One helper of the pool and what the pool knows of it.
struct HelperPool::Helper {
  int id = 0;
  std::unique_ptr<HelperProcess> process;
  HelperConversation conversation;
  int64_t started_ms = 0;
  // When it last answered, or got work while it had none.
  int64_t last_answer_ms = 0;
  // Its processor time as last read, and when that last grew.
  int64_t cpu_ns = 0;
  int64_t cpu_grew_ms = 0;
  // Its processor time when the word it works on began.
  int64_t word_cpu_ns = 0;
  // Its processor time when the last batch ended.
  int64_t idle_cpu_ns = 0;

  bool loading() const {
    return conversation.state() == HelperConversation::State::kLoading;
  }
};

HelperPool::HelperPool(const HelperLaunch& launch, PairFiles files)
    : launch_(launch), files_(std::move(files)) {}

HelperPool::~HelperPool() = default;

std::unique_ptr<HelperPool::Helper> HelperPool::NewHelper(
    std::unique_ptr<HelperProcess> process) {
  auto helper = std::make_unique<Helper>();
  helper->id = next_helper_id_++;
  helper->process = std::move(process);
  helper->started_ms = NowMs();
  return helper;
}

bool HelperPool::WaitForHello(Helper& helper, StartFailure* failure) {
  const int64_t deadline = helper.started_ms + launch_.load_ms;
  char buffer[HelperConversation::kMaxFrameBytes];
  std::vector<HelperConversation::Answer> none;
  StartFailure unused;
  if (failure == nullptr) {
    failure = &unused;
  }
  // Out of time, short of memory for the poll, or cancelled: the helper
  // might have loaded had it been let.
  *failure = StartFailure::kPassing;
  while (helper.loading()) {
    const int64_t left = deadline - NowMs();
    if (left <= 0) {
      return false;
    }
    pollfd watched[2] = {{helper.process->fd(), POLLIN, 0},
                         {launch_.cancel_fd, POLLIN, 0}};
    const int ready =
        poll(watched, launch_.cancel_fd >= 0 ? 2 : 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) {
      return false;
    }
    if (ready <= 0) {
      continue;
    }
    if (watched[1].revents != 0) {
      return false;
    }
    const ssize_t n =
        helper.process->Receive(buffer, helper.conversation.ReadRoom());
    if (n < 0 ||
        !helper.conversation.Feed(buffer, static_cast<size_t>(n), &none)) {
      // One that broke the protocol right after its hello has loaded: it is
      // ended as broken when it is given work.
      *failure = StartFailure::kLasting;
      return helper.conversation.said_hello();
    }
  }
  return true;
}

std::unique_ptr<HelperPool> HelperPool::Start(const HelperLaunch& launch,
                                              PairFiles files,
                                              StartFailure* failure) {
  StartFailure unused;
  if (failure == nullptr) {
    failure = &unused;
  }
  *failure = StartFailure::kLasting;
  if (launch.program.empty() || launch.program[0] != '/') {
    return nullptr;
  }
  std::unique_ptr<HelperPool> pool(new HelperPool(launch, std::move(files)));
  const int64_t started_us = g_get_monotonic_time();
  int spawn_error = 0;
  std::unique_ptr<HelperProcess> process =
      HelperProcess::Spawn(launch.program, pool->files_, &spawn_error);
  if (process == nullptr) {
    if (IsPassingError(spawn_error)) {
      *failure = StartFailure::kPassing;
    }
    return nullptr;
  }
  std::unique_ptr<Helper> helper = pool->NewHelper(std::move(process));
  if (!pool->WaitForHello(*helper, failure)) {
    return nullptr;
  }
  pool->start_cost_us_ = g_get_monotonic_time() - started_us;
  helper->idle_cpu_ns = helper->process->CpuTimeNs();
  pool->helpers_.push_back(std::move(helper));
  return pool;
}

std::unique_ptr<HelperPool::Helper> HelperPool::StartReadyHelper() {
  std::unique_ptr<HelperProcess> process =
      HelperProcess::Spawn(launch_.program, files_);
  if (process == nullptr) {
    return nullptr;
  }
  std::unique_ptr<Helper> helper = NewHelper(std::move(process));
  if (!WaitForHello(*helper)) {
    return nullptr;
  }
  return helper;
}

int HelperPool::MaxHelpers() const {
  int limit =
      launch_.max_helpers > 0 ? launch_.max_helpers : HelperLaunch::kMaxHelpers;
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (launch_.max_helpers <= 0 && online > 0 && online < limit) {
    limit = static_cast<int>(online);
  }
  return limit;
}

int64_t HelperPool::IdleExtrasDeadlineMs() const {
  return helpers_.size() > 1 ? idle_since_ms_ + launch_.extra_idle_ms
                             : INT64_MAX;
}

void HelperPool::EndIdleExtras() {
  if (helpers_.size() > 1 && NowMs() >= IdleExtrasDeadlineMs()) {
    helpers_.erase(helpers_.begin() + 1, helpers_.end());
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
  // nothing to compute: one that wrote, or whose channel ended, or that
  // used the processor, is broken.
  for (size_t h = helpers_.size(); h-- > 0;) {
    Helper& helper = *helpers_[h];
    if (helper.loading()) {
      continue;
    }
    pollfd watched{helper.process->fd(), POLLIN, 0};
    const bool said_something =
        poll(&watched, 1, 0) != 0 || helper.conversation.holds_bytes() ||
        helper.conversation.state() == HelperConversation::State::kBroken;
    const int64_t cpu_ns = helper.process->CpuTimeNs();
    const bool spun =
        cpu_ns < 0 || cpu_ns - helper.idle_cpu_ns > kIdleCpuSlackNs;
    if (said_something || spun) {
      helpers_.erase(helpers_.begin() + static_cast<std::ptrdiff_t>(h));
    }
  }
}

void HelperPool::Spell(const std::vector<std::string>& words,
                       std::vector<SpellAnswer>* answers) {
  std::vector<Outcome> outcomes;
  std::vector<HelperReply> replies;
  Run(spelling_helper::kSpellRequest, words, &outcomes, &replies);
  answers->assign(words.size(), SpellAnswer());
  for (size_t i = 0; i < words.size(); ++i) {
    (*answers)[i].outcome = outcomes[i];
    (*answers)[i].accepted = replies[i].verdict == spelling_helper::kAccepted;
    (*answers)[i].representable =
        replies[i].verdict != spelling_helper::kNotRepresentable;
  }
}

void HelperPool::Suggest(const std::vector<std::string>& words,
                         std::vector<SuggestAnswer>* answers) {
  std::vector<Outcome> outcomes;
  std::vector<HelperReply> replies;
  Run(spelling_helper::kSuggestRequest, words, &outcomes, &replies);
  answers->assign(words.size(), SuggestAnswer());
  for (size_t i = 0; i < words.size(); ++i) {
    (*answers)[i].outcome = outcomes[i];
    (*answers)[i].suggestions = std::move(replies[i].suggestions);
  }
}

void HelperPool::Run(char request,
                     const std::vector<std::string>& words,
                     std::vector<Outcome>* outcomes,
                     std::vector<HelperReply>* replies) {
  outcomes->clear();
  replies->clear();
  if (words.empty()) {
    return;  // Nothing to ask: a batch with no misspelling to suggest for.
  }
  EndMisbehavingIdleHelpers();
  const bool suggesting = request == spelling_helper::kSuggestRequest;
  std::vector<size_t> lengths;
  for (const std::string& word : words) {
    lengths.push_back(word.size());
  }
  HandOut plan(suggesting ? HandOut::Work::kSuggest : HandOut::Work::kSpell,
               lengths, suggest_cost_us_);
  replies->assign(words.size(), HelperReply());

  std::vector<pollfd> watched;
  std::vector<HelperConversation::Answer> answers;
  char buffer[HelperConversation::kMaxFrameBytes];
  bool extra_failed = false;
  while (!plan.done()) {
    const bool any_ready = std::any_of(
        helpers_.begin(), helpers_.end(),
        [](const std::unique_ptr<Helper>& h) { return !h->loading(); });
    if (!any_ready) {
      // Every helper that worked is gone: one more, if it can be had,
      // before anything else.
      std::unique_ptr<Helper> helper = StartReadyHelper();
      if (helper == nullptr) {
        break;  // What is left stays unanswered.
      }
      helpers_.insert(helpers_.begin(), std::move(helper));
    }

    // Words to whichever helpers have room for them.
    int64_t now_us = g_get_monotonic_time();
    for (const std::unique_ptr<Helper>& helper : helpers_) {
      if (helper->loading()) {
        continue;
      }
      const bool had_none = plan.held(helper->id) == 0;
      const std::vector<size_t> given = plan.Give(helper->id, now_us);
      if (given.empty()) {
        continue;
      }
      std::string out;
      for (size_t word : given) {
        spelling_helper::AppendFrame(request, words[word], &out);
        helper->conversation.Asked(request);
      }
      helper->process->Queue(out);
      if (had_none) {
        // From here its bounds count.
        helper->last_answer_ms = now_us / 1000;
        helper->cpu_ns = helper->process->CpuTimeNs();
        helper->cpu_grew_ms = now_us / 1000;
        helper->word_cpu_ns = helper->cpu_ns;
      }
    }

    // Another helper beside them, started without waiting for it, when
    // what is left to hand out is worth it; it takes words once it has
    // loaded. One start at a time; one that cannot even be spawned is not
    // tried again now.
    const bool may_grow = suggesting && !extra_failed &&
                          static_cast<int>(helpers_.size()) < MaxHelpers();
    const bool one_loading = std::any_of(
        helpers_.begin(), helpers_.end(),
        [](const std::unique_ptr<Helper>& h) { return h->loading(); });
    if (may_grow && !one_loading &&
        plan.ExtraHelperPays(helpers_.size(), start_cost_us_, now_us)) {
      std::unique_ptr<HelperProcess> process =
          HelperProcess::Spawn(launch_.program, files_);
      extra_failed = process == nullptr;
      if (process != nullptr) {
        helpers_.push_back(NewHelper(std::move(process)));
      }
    }

    // Wait for the first helper with something to say, or the first
    // deadline.
    const int64_t now = NowMs();
    int64_t wait = launch_.silence_ms;
    watched.clear();
    for (const std::unique_ptr<Helper>& helper : helpers_) {
      pollfd fd{helper->process->fd(), POLLIN, 0};
      if (helper->process->has_output()) {
        fd.events |= POLLOUT;
      }
      watched.push_back(fd);
      if (helper->loading()) {
        wait = std::min(wait, helper->started_ms + launch_.load_ms - now);
      } else if (plan.held(helper->id) > 0) {
        wait =
            std::min({wait, helper->last_answer_ms + launch_.silence_ms - now,
                      kHangCheckMs});
      }
    }
    if (may_grow && plan.waiting() > 0) {
      wait = std::min(wait, kReweighMs);
    }
    if (launch_.cancel_fd >= 0) {
      watched.push_back(pollfd{launch_.cancel_fd, POLLIN, 0});
    }
    const int ready = poll(watched.data(), watched.size(),
                           static_cast<int>(std::max<int64_t>(0, wait)));
    if (ready < 0 && errno != EINTR) {
      break;
    }
    if (ready > 0 && launch_.cancel_fd >= 0 && watched.back().revents != 0) {
      break;  // The service is going away: what is left stays unanswered.
    }

    // Backwards, so that a helper removed does not move those still to be
    // looked at.
    for (size_t h = helpers_.size(); h-- > 0;) {
      Helper& helper = *helpers_[h];
      const short events = ready > 0 ? watched[h].revents : 0;
      const bool was_loading = helper.loading();
      bool alive =
          helper.conversation.state() != HelperConversation::State::kBroken;
      if (events & POLLOUT) {
        alive = helper.process->Send();
      }
      if (alive && (events & (POLLIN | POLLHUP | POLLERR))) {
        // Answers that came before the end of the channel, or before a
        // fault, still count.
        const ssize_t n =
            helper.process->Receive(buffer, helper.conversation.ReadRoom());
        answers.clear();
        alive = n >= 0 && helper.conversation.Feed(
                              buffer, static_cast<size_t>(n), &answers);
        now_us = g_get_monotonic_time();
        for (HelperConversation::Answer& answer : answers) {
          (*replies)[plan.Answered(helper.id, now_us)] =
              std::move(answer.reply);
        }
        if (!answers.empty()) {
          helper.last_answer_ms = now_us / 1000;
          helper.word_cpu_ns = helper.process->CpuTimeNs();
        }
        if (alive && was_loading && !helper.loading()) {
          // A helper started beside the others: its hello made it one of
          // them.
          helper.last_answer_ms = now_us / 1000;
        }
      }
      const int64_t at = NowMs();
      if (alive && helper.loading()) {
        alive = at < helper.started_ms + launch_.load_ms;
      } else if (alive && plan.held(helper.id) > 0) {
        // Silent too long, stopped, or lost in one word.
        const int64_t cpu_ns = helper.process->CpuTimeNs();
        if (cpu_ns > helper.cpu_ns) {
          helper.cpu_ns = cpu_ns;
          helper.cpu_grew_ms = at;
        }
        alive = at < helper.last_answer_ms + launch_.silence_ms &&
                at < helper.cpu_grew_ms + launch_.hang_ms && cpu_ns >= 0 &&
                cpu_ns - helper.word_cpu_ns <
                    int64_t{launch_.word_cpu_ms} * 1000 * 1000;
      }
      if (!alive) {
        extra_failed = extra_failed || was_loading;
        plan.Gone(helper.id, !helper.loading() || !was_loading,
                  helpers_.size() == 1);
        helpers_.erase(helpers_.begin() + static_cast<std::ptrdiff_t>(h));
      }
    }
  }

  outcomes->clear();
  for (size_t i = 0; i < words.size(); ++i) {
    outcomes->push_back(plan.outcome(i));
  }
  suggest_cost_us_ = plan.cost_us();
  idle_since_ms_ = NowMs();
  for (const std::unique_ptr<Helper>& helper : helpers_) {
    helper->idle_cpu_ns = helper->process->CpuTimeNs();
  }
}

}  // namespace spell_check
