// Spawning and reaping of test children, with posix_spawn so that the test
// process (which may already run GTK) never forks a copy of itself.
#include "process.h"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace harness {

namespace {

constexpr int kPollIntervalMs = 10;

// Errors are ignored and 0 keeps the walk going, so removal is best effort.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

// Makes each prefix that ends at a slash, then the whole path: a/b/c gives a, a/b, a/b/c. Starting
// at 1 skips the empty prefix of an absolute path, and an existing directory is no failure.
bool MakeDirectories(const std::string& path) {
  for (size_t i = 1; i <= path.size(); i++) {
    if (i == path.size() || path[i] == '/') {
      std::string prefix = path.substr(0, i);
      if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    }
  }
  return true;
}

ExitStatus StatusFromWait(int wait_status) {
  ExitStatus status;
  // Anything that did not exit is read as a signal death; waitpid here is called without
  // WUNTRACED, so stopped states do not arrive.
  if (WIFEXITED(wait_status)) {
    status.kind = ExitStatus::Kind::kExited;
    status.code = WEXITSTATUS(wait_status);
  } else {
    status.kind = ExitStatus::Kind::kSignaled;
    status.signal = WTERMSIG(wait_status);
  }
  return status;
}

// RAII for posix_spawn's two attribute objects.
struct SpawnSetup {
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

}  // namespace

int64_t NowMs() {
  struct timespec ts;
  // The monotonic clock keeps deadlines unmoved by changes to the wall clock.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SleepMs(int ms) {
  // 1500 ms becomes 1 s and 500000000 ns.
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

std::unique_ptr<TempDir> TempDir::Create(std::string* error) {
  const char* base = getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp.
  std::string templ =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
      "/tessaloom-test-XXXXXX";
  // mkdtemp replaces the XXXXXX in place and creates the directory with mode 0700.
  if (mkdtemp(templ.data()) == nullptr) {
    *error = std::string("mkdtemp: ") + strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<TempDir>(new TempDir(templ));
}

TempDir::~TempDir() {
  // FTW_DEPTH removes contents before their directory and FTW_PHYS does not follow symbolic links
  // out of the tree; 16 caps the descriptors nftw holds open.
  nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::WriteFile(const std::string& relative_path,
                               const std::string& contents,
                               std::string* error) const {
  std::string path = path_ + "/" + relative_path;
  // path always holds a slash because path_ and relative_path are joined with one, so the parent
  // directories of a nested relative path are made first.
  size_t slash = path.rfind('/');
  if (!MakeDirectories(path.substr(0, slash))) {
    *error =
        "cannot create the directories of " + path + ": " + strerror(errno);
    return "";
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << contents;
  file.close();
  // Checked after close so that a failed final flush is caught too.
  if (!file) {
    *error = "cannot write " + path;
    return "";
  }
  return path;
}

Environment Environment::Inherit() {
  Environment environment;
  // Entries without '=' are skipped; a name seen twice keeps its last value.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; entry++) {
    const char* equals = strchr(*entry, '=');
    if (equals == nullptr)
      continue;
    environment.variables_[std::string(*entry, equals - *entry)] = equals + 1;
  }
  return environment;
}

Environment Environment::Empty() {
  return Environment();
}

Environment& Environment::Set(const std::string& name,
                              const std::string& value) {
  variables_[name] = value;
  return *this;
}

Environment& Environment::Unset(const std::string& name) {
  variables_.erase(name);
  return *this;
}

std::optional<std::string> Environment::Get(const std::string& name) const {
  auto it = variables_.find(name);
  if (it == variables_.end())
    return std::nullopt;
  return it->second;
}

std::vector<std::string> Environment::ToStrings() const {
  std::vector<std::string> strings;
  for (const auto& [name, value] : variables_)
    strings.push_back(name + "=" + value);
  return strings;
}

std::string ExitStatus::ToString() const {
  switch (kind) {
    case Kind::kExited:
      return "exited with status " + std::to_string(code);
    case Kind::kSignaled:
      return std::string("killed by signal ") + std::to_string(signal) + " (" +
             strsignal(signal) + ")";
    case Kind::kTimedOut:
      return "still running at the deadline, killed";
  }
  return "unknown";
}

Process::Process(pid_t pid, std::unique_ptr<TempDir> output_dir)
    : pid_(pid),
      output_dir_(std::move(output_dir)),
      stdout_path_(output_dir_->path() + "/stdout"),
      stderr_path_(output_dir_->path() + "/stderr") {}

std::unique_ptr<Process> Process::Spawn(const Options& options,
                                        std::string* error) {
  if (options.argv.empty()) {
    *error = "no program to start";
    return nullptr;
  }
  // Each child gets a directory of its own for its stdout and stderr files.
  std::unique_ptr<TempDir> output_dir = TempDir::Create(error);
  if (output_dir == nullptr)
    return nullptr;
  std::string stdout_path = output_dir->path() + "/stdout";
  std::string stderr_path = output_dir->path() + "/stderr";

  SpawnSetup setup;
  // These file actions run in the child before exec; stdin defaults to /dev/null so the child
  // never reads the test's own input.
  posix_spawn_file_actions_addopen(
      &setup.actions, STDIN_FILENO,
      options.stdin_path.empty() ? "/dev/null" : options.stdin_path.c_str(),
      O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO,
                                   stdout_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO,
                                   stderr_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Added after the opens, so they run after them; descriptor here of the parent appears as there
  // in the child.
  for (const auto& [here, there] : options.inherited_fds)
    posix_spawn_file_actions_adddup2(&setup.actions, here, there);
  if (!options.working_directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&setup.actions,
                                         options.working_directory.c_str());
  }
  // A group of its own, so that whatever it starts goes with it.
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  // The test runner may block or ignore signals; the child starts clean.
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t all_signals;
  sigfillset(&all_signals);
  posix_spawnattr_setsigmask(&setup.attributes, &no_signals);
  posix_spawnattr_setsigdefault(&setup.attributes, &all_signals);
  // The attributes set above take effect only with these flags.
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP |
                                                  POSIX_SPAWN_SETSIGMASK |
                                                  POSIX_SPAWN_SETSIGDEF);

  // posix_spawnp takes non-const pointers but does not change the strings; options and env_strings
  // outlive the call.
  std::vector<char*> argv;
  for (const std::string& arg : options.argv)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_strings = options.environment.ToStrings();
  std::vector<char*> envp;
  for (std::string& entry : env_strings)
    envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  int result = posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes,
                            argv.data(), envp.data());
  // posix_spawnp reports failure as its return value, not through errno.
  if (result != 0) {
    *error = "cannot start " + options.argv[0] + ": " + strerror(result);
    return nullptr;
  }
  return std::unique_ptr<Process>(new Process(pid, std::move(output_dir)));
}

Process::~Process() {
  if (!status_) {
    // The negative id names the group made at spawn, so the child's own children are killed as
    // well.
    kill(-pid_, SIGKILL);
    Reap(/*block=*/true);
  }
}

bool Process::Reap(bool block) {
  if (status_)
    return true;
  // Seen ended but not yet reaped, the child's id still names its group, so
  // the group's stragglers can be killed without hitting anyone else.
  siginfo_t info = {};
  // WNOWAIT leaves the ended child unreaped, which keeps its id, and so its group id, from being
  // reused while the group is killed.
  int flags = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
  while (waitid(P_PID, pid_, &info, flags) != 0) {
    if (errno != EINTR)
      return false;
  }
  // With WNOHANG and no child ended, waitid succeeds and leaves the zeroed si_pid at 0, which this
  // catches.
  if (info.si_pid != pid_)
    return false;
  kill(-pid_, SIGKILL);
  int wait_status = 0;
  while (waitpid(pid_, &wait_status, 0) < 0) {
    if (errno != EINTR)
      return false;
  }
  status_ = StatusFromWait(wait_status);
  return true;
}

bool Process::IsRunning() {
  return !Reap(/*block=*/false);
}

void Process::Kill(int signal) {
  // Only the child, not its group, and only before it is reaped, when its id may name another
  // process.
  if (!status_)
    kill(pid_, signal);
}

ExitStatus Process::Wait(int timeout_ms) {
  const int64_t deadline = NowMs() + timeout_ms;
  // With a 100 ms timeout this polls about every 10 ms, about ten times, before the group is
  // killed.
  while (!Reap(/*block=*/false)) {
    if (NowMs() >= deadline) {
      kill(-pid_, SIGKILL);
      Reap(/*block=*/true);
      ExitStatus timed_out;
      timed_out.kind = ExitStatus::Kind::kTimedOut;
      // Overwrites the status from the forced reap, so the caller sees kTimedOut rather than the
      // SIGKILL.
      status_ = timed_out;
      break;
    }
    SleepMs(kPollIntervalMs);
  }
  return *status_;
}

ExitStatus Process::Terminate(int timeout_ms) {
  Kill(SIGTERM);
  return Wait(timeout_ms);
}

std::string Process::ReadOutput(Stream stream) const {
  // Reads the whole file on each call; a file that cannot be opened gives an empty string.
  std::ifstream file(OutputPath(stream), std::ios::binary);
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

bool Process::WaitForOutput(Stream stream,
                            const std::string& text,
                            int timeout_ms) {
  const int64_t deadline = NowMs() + timeout_ms;
  for (;;) {
    if (ReadOutput(stream).find(text) != std::string::npos)
      return true;
    // One last look after the end, for output written just before it.
    if (!IsRunning() || NowMs() >= deadline)
      return ReadOutput(stream).find(text) != std::string::npos;
    SleepMs(kPollIntervalMs);
  }
}

}  // namespace harness
