// Starting, feeding and replacing spelling helpers.
//
// A helper is started with posix_spawn (no fork() of the GTK process), with
// an empty environment, its channel as standard input, /dev/null as
// standard output and error, the pair's files on descriptors 3 and 4, and no
// other descriptor. Words go to it as a stream of requests while its answers
// are read back, one per word, in order; so the word it is working on is
// always the first one not yet answered.

#include "spell_check/helper_pool.h"

#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <utility>

#include "spell_check/helper/protocol.h"

namespace spell_check {
namespace {

using spelling_helper::HelperReply;
using spelling_helper::HelperReplyReader;

// The helper's descriptors, as it expects them.
constexpr int kChildChannelFd = spelling_helper::kChannelFd;
constexpr int kChildAffixFd = spelling_helper::kAffixFd;
constexpr int kChildDictionaryFd = spelling_helper::kDictionaryFd;
// Copies of the descriptors handed to a helper are made at or above this,
// so that no dup2() of the spawn maps a descriptor onto itself.
constexpr int kSpawnSourceFloor = 10;

// How long a helper told to end (its channel closed) has to do so before it
// is killed.
constexpr int kExitGraceMs = 1000;

// Strikes after which a word is not asked again: the first death may have
// been the helper's own fault, the second one is the word's.
constexpr uint8_t kMaxStrikes = 2;

int64_t NowMs() {
  return g_get_monotonic_time() / 1000;
}

// Opens `path` read-only if it is a regular file, else gives -1. O_NONBLOCK
// keeps a FIFO put in the file's place from blocking the open.
int OpenRegularFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return -1;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

int DupAbove(int fd) {
  return fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, kSpawnSourceFloor);
}

void CloseIfOpen(int fd) {
  if (fd >= 0) {
    close(fd);
  }
}

}  // namespace

// One running helper: its process and its end of the channel.
class HelperProcess {
 public:
  // Returns: the started process, or null when it could not be spawned.
  static std::unique_ptr<HelperProcess> Spawn(const std::string& program,
                                              const PairFiles& files);
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  pid_t pid() const { return pid_; }
  int fd() const { return fd_; }
  HelperReplyReader& reader() { return reader_; }

  // Reads what is there into the reader. Returns: false at the end of the
  // channel or on an error.
  bool ReadAvailable();

  // Ends the process at once; the destructor reaps it.
  void Kill() { kill(pid_, SIGKILL); }

  // Waits up to `timeout_ms` for the helper's first message.
  // Returns: true when it said hello.
  bool WaitForHello(int timeout_ms);

 private:
  HelperProcess(pid_t pid, int fd) : pid_(pid), fd_(fd) {}

  pid_t pid_;
  int fd_;
  HelperReplyReader reader_;
};

std::unique_ptr<HelperProcess> HelperProcess::Spawn(const std::string& program,
                                                    const PairFiles& files) {
  int channel[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
    return nullptr;
  }
  const int child_channel = DupAbove(channel[1]);
  close(channel[1]);
  const int affix = DupAbove(files.affix_fd());
  const int dictionary = DupAbove(files.dictionary_fd());

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, child_channel, kChildChannelFd);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (affix >= 0) {
    posix_spawn_file_actions_adddup2(&actions, affix, kChildAffixFd);
  } else {
    posix_spawn_file_actions_addclose(&actions, kChildAffixFd);
  }
  if (dictionary >= 0) {
    posix_spawn_file_actions_adddup2(&actions, dictionary, kChildDictionaryFd);
  } else {
    posix_spawn_file_actions_addclose(&actions, kChildDictionaryFd);
  }
  // Nothing else of the application's reaches the helper, whether or not
  // it was opened close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, kChildDictionaryFd + 1);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string argv0 = program;
  char* argv[] = {argv0.data(), nullptr};
  char* envp[] = {nullptr};
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  CloseIfOpen(child_channel);
  CloseIfOpen(affix);
  CloseIfOpen(dictionary);
  if (spawned != 0) {
    close(channel[0]);
    return nullptr;
  }
  fcntl(channel[0], F_SETFL, fcntl(channel[0], F_GETFL) | O_NONBLOCK);
  return std::unique_ptr<HelperProcess>(new HelperProcess(pid, channel[0]));
}

HelperProcess::~HelperProcess() {
  // An idle helper ends at the end of its channel; one that does not is
  // killed. Either way it is reaped, so none is left as a zombie.
  close(fd_);
  const int64_t deadline = NowMs() + kExitGraceMs;
  for (;;) {
    const pid_t reaped = waitpid(pid_, nullptr, WNOHANG);
    if (reaped == pid_ || (reaped < 0 && errno != EINTR)) {
      return;
    }
    if (NowMs() >= deadline) {
      break;
    }
    g_usleep(1000);
  }
  kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

bool HelperProcess::ReadAvailable() {
  char buffer[65536];
  for (;;) {
    const ssize_t n = recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n > 0) {
      reader_.Feed(buffer, static_cast<size_t>(n));
      if (static_cast<size_t>(n) < sizeof(buffer)) {
        return true;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

bool HelperProcess::WaitForHello(int timeout_ms) {
  const int64_t deadline = NowMs() + timeout_ms;
  for (;;) {
    HelperReply reply;
    const HelperReplyReader::Result result = reader_.Next(&reply);
    if (result == HelperReplyReader::Result::kFrame) {
      return reply.kind == spelling_helper::kHelloReply;
    }
    if (result == HelperReplyReader::Result::kMalformed) {
      return false;
    }
    const int64_t left = deadline - NowMs();
    if (left <= 0) {
      return false;
    }
    pollfd watched{fd_, POLLIN, 0};
    const int ready = poll(&watched, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) {
      return false;
    }
    if (ready > 0 && !ReadAvailable()) {
      return false;
    }
  }
}

// ---------------------------------------------------------------------------
// PairFiles
// ---------------------------------------------------------------------------

PairFiles PairFiles::Open(const std::string& base_path) {
  PairFiles files;
  files.affix_fd_ = OpenRegularFile(base_path + ".aff");
  files.dictionary_fd_ = OpenRegularFile(base_path + ".dic");
  return files;
}

PairFiles::~PairFiles() {
  CloseIfOpen(affix_fd_);
  CloseIfOpen(dictionary_fd_);
}

PairFiles::PairFiles(PairFiles&& other) noexcept
    : affix_fd_(std::exchange(other.affix_fd_, -1)),
      dictionary_fd_(std::exchange(other.dictionary_fd_, -1)) {}

PairFiles& PairFiles::operator=(PairFiles&& other) noexcept {
  if (this != &other) {
    CloseIfOpen(affix_fd_);
    CloseIfOpen(dictionary_fd_);
    affix_fd_ = std::exchange(other.affix_fd_, -1);
    dictionary_fd_ = std::exchange(other.dictionary_fd_, -1);
  }
  return *this;
}

// ---------------------------------------------------------------------------
// HelperLaunch
// ---------------------------------------------------------------------------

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

// ---------------------------------------------------------------------------
// HelperPool
// ---------------------------------------------------------------------------

// The words of one request to the helpers and what came back for them.
struct HelperPool::Batch {
  char kind;
  const std::vector<std::string>* words;
  std::vector<Outcome> outcomes;
  std::vector<HelperReply> replies;
};

// One helper of the pool and what it has been given of the current batch.
struct HelperPool::Helper {
  std::unique_ptr<HelperProcess> process;
  // Still loading: no hello yet, so no word for it.
  bool loading = false;
  int64_t started_ms = 0;
  // Words sent and not yet answered, in order: the first is the one it is
  // working on.
  std::deque<size_t> in_flight;
  std::string output;
  size_t output_sent = 0;
  int64_t last_progress_ms = 0;
  // When the word at the front of in_flight began, as far as the pool can
  // tell.
  int64_t front_since_us = 0;
};

namespace {

// Words handed to one helper ahead of its answers. A spell test costs
// microseconds, so a helper gets many at once; a suggestion search costs
// a millisecond to a second and varies tenfold from word to word, so a
// helper has one at a time and takes the next as soon as it is free, and
// all finish together.
constexpr size_t kSpellWordsAhead = 512;
constexpr size_t kSuggestWordsAhead = 1;

// An extra helper is started when the suggestion work left, shared among the
// helpers with it, is worth this many times what starting one costs (the
// first helper's start, measured): below that, it would be ready about when
// the others are done.
constexpr int64_t kExtraHelperPaysFactor = 2;
// Until then, how often the suggestion work left is weighed again while the
// helpers are busy: the first word of a first check tells its cost only
// as it goes on.
constexpr int64_t kReweighMs = 5;

}  // namespace

HelperPool::HelperPool(const HelperLaunch& launch, PairFiles files)
    : launch_(launch), files_(std::move(files)) {}

HelperPool::~HelperPool() {
  if (idle_source_ != 0) {
    g_source_remove(idle_source_);
  }
}

std::unique_ptr<HelperPool> HelperPool::Start(const HelperLaunch& launch,
                                              PairFiles files) {
  if (launch.program.empty() || launch.program[0] != '/') {
    return nullptr;
  }
  std::unique_ptr<HelperPool> pool(new HelperPool(launch, std::move(files)));
  const int64_t started_us = g_get_monotonic_time();
  std::unique_ptr<HelperProcess> process =
      HelperProcess::Spawn(launch.program, pool->files_);
  if (process == nullptr || !process->WaitForHello(launch.load_ms)) {
    return nullptr;
  }
  pool->start_cost_us_ = g_get_monotonic_time() - started_us;
  auto helper = std::make_unique<Helper>();
  helper->process = std::move(process);
  pool->helpers_.push_back(std::move(helper));
  return pool;
}

std::unique_ptr<HelperProcess> HelperPool::StartHelper() {
  std::unique_ptr<HelperProcess> helper =
      HelperProcess::Spawn(launch_.program, files_);
  if (helper == nullptr || !helper->WaitForHello(launch_.load_ms)) {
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

bool HelperPool::ExtraHelperPays(size_t words_left) const {
  if (words_left == 0 || static_cast<int>(helpers_.size()) >= MaxHelpers()) {
    return false;
  }
  // What a word costs: as last seen, or at least as long as a word at work
  // has taken so far.
  int64_t cost_us = suggest_cost_us_;
  const int64_t now_us = g_get_monotonic_time();
  for (const std::unique_ptr<Helper>& helper : helpers_) {
    if (helper->loading) {
      return false;  // One start at a time.
    }
    if (!helper->in_flight.empty()) {
      cost_us = std::max(cost_us, now_us - helper->front_since_us);
    }
  }
  const int64_t work_us = static_cast<int64_t>(words_left) * cost_us;
  return work_us / static_cast<int64_t>(helpers_.size() + 1) >
         kExtraHelperPaysFactor * start_cost_us_;
}

gboolean HelperPool::EndIdleExtras(gpointer data) {
  auto* pool = static_cast<HelperPool*>(data);
  pool->idle_source_ = 0;
  if (pool->helpers_.size() > 1) {
    pool->helpers_.erase(pool->helpers_.begin() + 1, pool->helpers_.end());
  }
  return G_SOURCE_REMOVE;
}

void HelperPool::ScheduleIdleEnd() {
  if (idle_source_ != 0) {
    g_source_remove(idle_source_);
    idle_source_ = 0;
  }
  if (helpers_.size() > 1) {
    idle_source_ = g_timeout_add(static_cast<guint>(launch_.extra_idle_ms),
                                 EndIdleExtras, this);
  }
}

std::vector<pid_t> HelperPool::helper_pids() const {
  std::vector<pid_t> pids;
  for (const std::unique_ptr<Helper>& helper : helpers_) {
    pids.push_back(helper->process->pid());
  }
  return pids;
}

void HelperPool::Spell(const std::vector<std::string>& words,
                       std::vector<SpellAnswer>* answers) {
  Batch batch{spelling_helper::kSpellRequest, &words, {}, {}};
  Run(&batch);
  answers->assign(words.size(), SpellAnswer());
  for (size_t i = 0; i < words.size(); ++i) {
    (*answers)[i].outcome = batch.outcomes[i];
    (*answers)[i].accepted =
        batch.replies[i].verdict == spelling_helper::kAccepted;
    (*answers)[i].representable =
        batch.replies[i].verdict != spelling_helper::kNotRepresentable;
  }
}

void HelperPool::Suggest(const std::vector<std::string>& words,
                         std::vector<SuggestAnswer>* answers) {
  Batch batch{spelling_helper::kSuggestRequest, &words, {}, {}};
  Run(&batch);
  answers->assign(words.size(), SuggestAnswer());
  for (size_t i = 0; i < words.size(); ++i) {
    (*answers)[i].outcome = batch.outcomes[i];
    (*answers)[i].suggestions = std::move(batch.replies[i].suggestions);
  }
}

void HelperPool::Run(Batch* batch) {
  const std::vector<std::string>& words = *batch->words;
  const bool suggesting = batch->kind == spelling_helper::kSuggestRequest;
  const char expected = suggesting ? spelling_helper::kSuggestionsReply
                                   : spelling_helper::kVerdictReply;
  batch->outcomes.assign(words.size(), Outcome::kUnanswered);
  batch->replies.assign(words.size(), HelperReply());
  std::vector<uint8_t> strikes(words.size(), 0);
  std::deque<size_t> to_send;
  for (size_t i = 0; i < words.size(); ++i) {
    to_send.push_back(i);
  }
  if (suggesting) {
    // Longer words first: a suggestion search costs more the longer the
    // word, and helpers that end on short words end together.
    std::stable_sort(to_send.begin(), to_send.end(),
                     [&words](size_t a, size_t b) {
                       return words[a].size() > words[b].size();
                     });
  }
  size_t unanswered = words.size();

  // Helper `h` is gone, or is given up: the word it was working on takes a
  // strike, and its other words go back to be handed out again.
  auto helper_died = [&](size_t h) {
    Helper& helper = *helpers_[h];
    helper.process->Kill();
    std::deque<size_t>& queue = !helper.in_flight.empty() || helpers_.size() > 1
                                    ? helper.in_flight
                                    : to_send;
    if (!helper.loading && !queue.empty() &&
        ++strikes[queue.front()] >= kMaxStrikes) {
      batch->outcomes[queue.front()] = Outcome::kFailed;
      queue.pop_front();
      --unanswered;
    }
    to_send.insert(to_send.begin(), helper.in_flight.begin(),
                   helper.in_flight.end());
    helpers_.erase(helpers_.begin() + static_cast<std::ptrdiff_t>(h));
  };

  for (const std::unique_ptr<Helper>& helper : helpers_) {
    helper->last_progress_ms = NowMs();
  }
  std::vector<pollfd> watched;
  bool extra_failed = false;
  while (unanswered > 0) {
    bool any_ready = false;
    for (const std::unique_ptr<Helper>& helper : helpers_) {
      any_ready = any_ready || !helper->loading;
    }
    if (!any_ready) {
      // Every helper that worked is gone: one more, if it can be had,
      // before anything else.
      std::unique_ptr<HelperProcess> process = StartHelper();
      if (process == nullptr) {
        break;  // What is left stays unanswered.
      }
      auto helper = std::make_unique<Helper>();
      helper->process = std::move(process);
      helper->last_progress_ms = NowMs();
      helpers_.insert(helpers_.begin(), std::move(helper));
    }
    // Words to whichever helpers have room for them.
    const size_t ahead = suggesting ? kSuggestWordsAhead : kSpellWordsAhead;
    const int64_t now_us = g_get_monotonic_time();
    for (const std::unique_ptr<Helper>& helper : helpers_) {
      if (helper->loading) {
        continue;
      }
      if (helper->in_flight.empty()) {
        helper->front_since_us = now_us;
      }
      while (helper->in_flight.size() < ahead && !to_send.empty()) {
        const size_t i = to_send.front();
        to_send.pop_front();
        spelling_helper::AppendFrame(batch->kind, words[i], &helper->output);
        helper->in_flight.push_back(i);
      }
    }

    // Another helper beside them, started without waiting for it, when
    // what is left to hand out is worth it; it takes words once it has
    // loaded. One that cannot even be spawned is not tried again now.
    const bool may_grow = suggesting && !extra_failed;
    if (may_grow && ExtraHelperPays(to_send.size())) {
      std::unique_ptr<HelperProcess> process =
          HelperProcess::Spawn(launch_.program, files_);
      extra_failed = process == nullptr;
      if (process != nullptr) {
        auto helper = std::make_unique<Helper>();
        helper->process = std::move(process);
        helper->loading = true;
        helper->started_ms = NowMs();
        helpers_.push_back(std::move(helper));
      }
    }

    // Wait for the first helper with something to say, or the first
    // deadline.
    const int64_t now = NowMs();
    int64_t first_deadline = INT64_MAX;
    watched.clear();
    for (const std::unique_ptr<Helper>& helper : helpers_) {
      pollfd fd{helper->process->fd(), POLLIN, 0};
      if (helper->output_sent < helper->output.size()) {
        fd.events |= POLLOUT;
      }
      watched.push_back(fd);
      if (helper->loading) {
        first_deadline =
            std::min(first_deadline, helper->started_ms + launch_.load_ms);
      } else if (!helper->in_flight.empty()) {
        first_deadline = std::min(
            first_deadline, helper->last_progress_ms + launch_.silence_ms);
      }
    }
    int64_t wait = first_deadline == INT64_MAX
                       ? launch_.silence_ms
                       : std::max<int64_t>(0, first_deadline - now);
    if (may_grow && !to_send.empty() &&
        static_cast<int>(helpers_.size()) < MaxHelpers()) {
      wait = std::min(wait, kReweighMs);
    }
    const int ready =
        poll(watched.data(), watched.size(), static_cast<int>(wait));
    if (ready < 0 && errno != EINTR) {
      break;
    }

    // Backwards, so that a helper removed does not move those still to be
    // looked at.
    for (size_t h = helpers_.size(); h-- > 0;) {
      Helper& helper = *helpers_[h];
      const short events = ready > 0 ? watched[h].revents : 0;
      bool alive = true;
      if ((events & POLLOUT) && helper.output_sent < helper.output.size()) {
        const ssize_t sent = send(helper.process->fd(),
                                  helper.output.data() + helper.output_sent,
                                  helper.output.size() - helper.output_sent,
                                  MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK &&
            errno != EINTR) {
          alive = false;
        } else if (sent > 0) {
          helper.output_sent += static_cast<size_t>(sent);
          if (helper.output_sent == helper.output.size()) {
            helper.output.clear();
            helper.output_sent = 0;
          }
        }
      }
      if (alive && (events & (POLLIN | POLLHUP | POLLERR))) {
        // Answers that came before the end of the channel still count.
        const bool open = helper.process->ReadAvailable();
        HelperReply reply;
        HelperReplyReader::Result result = HelperReplyReader::Result::kNeedMore;
        while (alive && (result = helper.process->reader().Next(&reply)) ==
                            HelperReplyReader::Result::kFrame) {
          if (helper.loading) {
            // A helper started beside the others: its hello, and nothing
            // else, makes it one of them.
            alive = reply.kind == spelling_helper::kHelloReply;
            helper.loading = false;
            helper.last_progress_ms = NowMs();
            continue;
          }
          if (helper.in_flight.empty() || reply.kind != expected) {
            alive = false;
            break;
          }
          const size_t i = helper.in_flight.front();
          helper.in_flight.pop_front();
          batch->outcomes[i] = Outcome::kAnswered;
          batch->replies[i] = std::move(reply);
          reply = HelperReply();
          --unanswered;
          const int64_t answered_us = g_get_monotonic_time();
          if (suggesting) {
            const int64_t cost = answered_us - helper.front_since_us;
            suggest_cost_us_ = suggest_cost_us_ == 0
                                   ? cost
                                   : (3 * suggest_cost_us_ + cost) / 4;
          }
          helper.front_since_us = answered_us;
          helper.last_progress_ms = answered_us / 1000;
        }
        if (!open || result == HelperReplyReader::Result::kMalformed) {
          alive = false;
        }
      }
      const int64_t deadline =
          helper.loading ? helper.started_ms + launch_.load_ms
          : helper.in_flight.empty()
              ? INT64_MAX
              : helper.last_progress_ms + launch_.silence_ms;
      if (alive && NowMs() >= deadline) {
        alive = false;
      }
      if (!alive) {
        extra_failed = extra_failed || helper.loading;
        helper_died(h);
      }
    }
  }
  ScheduleIdleEnd();
}

}  // namespace spell_check
