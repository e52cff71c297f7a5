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
constexpr int kChildChannelFd = 0;
constexpr int kChildAffixFd = 3;
constexpr int kChildDictionaryFd = 4;
// Copies of the descriptors handed to a helper are made at or above this,
// so that no dup2() of the spawn maps a descriptor onto itself.
constexpr int kSpawnSourceFloor = 10;

// How long a helper told to end (its channel closed) has to do so before it
// is killed.
constexpr int kExitGraceMs = 1000;
// Requests written ahead of the answers, at most.
constexpr size_t kOutputChunkBytes = 64 * 1024;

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
  // Returns: true with `encoding` set when it said hello.
  bool WaitForHello(int timeout_ms, std::string* encoding);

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

bool HelperProcess::WaitForHello(int timeout_ms, std::string* encoding) {
  const int64_t deadline = NowMs() + timeout_ms;
  for (;;) {
    HelperReply reply;
    const HelperReplyReader::Result result = reader_.Next(&reply);
    if (result == HelperReplyReader::Result::kFrame) {
      if (reply.kind != spelling_helper::kHelloReply) {
        return false;
      }
      *encoding = std::move(reply.encoding);
      return true;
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

HelperPool::HelperPool(const HelperLaunch& launch, PairFiles files)
    : launch_(launch), files_(std::move(files)) {}

HelperPool::~HelperPool() = default;

std::unique_ptr<HelperPool> HelperPool::Start(const HelperLaunch& launch,
                                              PairFiles files,
                                              std::string* encoding) {
  if (launch.program.empty() || launch.program[0] != '/') {
    return nullptr;
  }
  std::unique_ptr<HelperPool> pool(new HelperPool(launch, std::move(files)));
  std::unique_ptr<HelperProcess> helper =
      HelperProcess::Spawn(launch.program, pool->files_);
  if (helper == nullptr ||
      !helper->WaitForHello(launch.load_ms, &pool->encoding_)) {
    return nullptr;
  }
  pool->utf8_ = g_ascii_strcasecmp(pool->encoding_.c_str(), "UTF-8") == 0 ||
                g_ascii_strcasecmp(pool->encoding_.c_str(), "UTF8") == 0;
  pool->helper_ = std::move(helper);
  *encoding = pool->encoding_;
  return pool;
}

std::unique_ptr<HelperProcess> HelperPool::StartHelper() {
  std::unique_ptr<HelperProcess> helper =
      HelperProcess::Spawn(launch_.program, files_);
  std::string encoding;
  // A replacement loads the same files, so it must say the same.
  if (helper == nullptr || !helper->WaitForHello(launch_.load_ms, &encoding) ||
      encoding != encoding_) {
    return nullptr;
  }
  return helper;
}

std::vector<pid_t> HelperPool::helper_pids() const {
  if (helper_ == nullptr) {
    return {};
  }
  return {helper_->pid()};
}

void HelperPool::Spell(const std::vector<std::string>& words,
                       std::vector<SpellAnswer>* answers) {
  Batch batch{spelling_helper::kSpellRequest, &words, {}, {}};
  Run(&batch);
  answers->assign(words.size(), SpellAnswer());
  for (size_t i = 0; i < words.size(); ++i) {
    (*answers)[i].outcome = batch.outcomes[i];
    (*answers)[i].accepted = batch.replies[i].accepted;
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
  const char expected = batch->kind == spelling_helper::kSpellRequest
                            ? spelling_helper::kVerdictReply
                            : spelling_helper::kSuggestionsReply;
  batch->outcomes.assign(words.size(), Outcome::kUnanswered);
  batch->replies.assign(words.size(), HelperReply());
  std::vector<uint8_t> strikes(words.size(), 0);
  std::deque<size_t> to_send;
  for (size_t i = 0; i < words.size(); ++i) {
    to_send.push_back(i);
  }
  std::deque<size_t> in_flight;
  std::string output;
  size_t output_sent = 0;
  int64_t last_progress = NowMs();

  // The helper is gone, or is given up: the word it was working on takes a
  // strike, and every word not answered is asked again of a new one.
  auto helper_died = [&]() {
    helper_->Kill();
    helper_.reset();
    output.clear();
    output_sent = 0;
    std::deque<size_t>& queue = in_flight.empty() ? to_send : in_flight;
    if (!queue.empty() && ++strikes[queue.front()] >= kMaxStrikes) {
      batch->outcomes[queue.front()] = Outcome::kFailed;
      queue.pop_front();
    }
    to_send.insert(to_send.begin(), in_flight.begin(), in_flight.end());
    in_flight.clear();
  };

  while (!to_send.empty() || !in_flight.empty()) {
    if (helper_ == nullptr) {
      helper_ = StartHelper();
      if (helper_ == nullptr) {
        // No helper: what is left stays unanswered.
        return;
      }
      last_progress = NowMs();
    }
    while (output.size() - output_sent < kOutputChunkBytes &&
           !to_send.empty()) {
      const size_t i = to_send.front();
      to_send.pop_front();
      spelling_helper::AppendFrame(batch->kind, words[i], &output);
      in_flight.push_back(i);
    }

    const int64_t left = last_progress + launch_.silence_ms - NowMs();
    if (left <= 0) {
      helper_died();
      continue;
    }
    pollfd watched{helper_->fd(), POLLIN, 0};
    if (output_sent < output.size()) {
      watched.events |= POLLOUT;
    }
    const int ready = poll(&watched, 1, static_cast<int>(left));
    if (ready < 0) {
      if (errno != EINTR) {
        helper_died();
      }
      continue;
    }
    if (ready == 0) {
      continue;  // The deadline is checked above.
    }
    if (watched.revents & POLLOUT) {
      const ssize_t sent =
          send(helper_->fd(), output.data() + output_sent,
               output.size() - output_sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK &&
          errno != EINTR) {
        helper_died();
        continue;
      }
      if (sent > 0) {
        output_sent += static_cast<size_t>(sent);
        if (output_sent == output.size()) {
          output.clear();
          output_sent = 0;
        }
      }
    }
    if (!(watched.revents & (POLLIN | POLLHUP | POLLERR))) {
      continue;
    }
    // Answers that came before the end of the channel still count.
    const bool open = helper_->ReadAvailable();
    bool alive = true;
    HelperReply reply;
    HelperReplyReader::Result result = HelperReplyReader::Result::kNeedMore;
    while (alive && (result = helper_->reader().Next(&reply)) ==
                        HelperReplyReader::Result::kFrame) {
      if (in_flight.empty() || reply.kind != expected) {
        alive = false;
        break;
      }
      if (utf8_) {
        for (const std::string& suggestion : reply.suggestions) {
          if (!g_utf8_validate(suggestion.data(),
                               static_cast<gssize>(suggestion.size()),
                               nullptr)) {
            alive = false;
          }
        }
        if (!alive) {
          break;
        }
      }
      const size_t i = in_flight.front();
      in_flight.pop_front();
      batch->outcomes[i] = Outcome::kAnswered;
      batch->replies[i] = std::move(reply);
      reply = HelperReply();
      last_progress = NowMs();
    }
    if (!open || result == HelperReplyReader::Result::kMalformed) {
      alive = false;
    }
    if (!alive) {
      helper_died();
    }
  }
}

}  // namespace spell_check
