// Child processes for end-to-end tests and tools: spawn a program with an
// environment of the caller's choosing, capture what it prints, and wait for
// it with a deadline so that a hung program fails instead of hanging.
//
// Every child runs in a process group of its own; when it ends, or when its
// Process object goes, whatever is left of the group is killed and the child
// reaped, so no test leaves processes behind.
#ifndef TOOLS_HARNESS_PROCESS_H_
#define TOOLS_HARNESS_PROCESS_H_

#include <stdint.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace harness {

// Milliseconds on the monotonic clock, for deadlines.
int64_t NowMs();
void SleepMs(int ms);

// A private temporary directory, removed with everything in it when the
// object goes.
class TempDir {
 public:
  // Returns: the directory, or nullptr with `error` set.
  static std::unique_ptr<TempDir> Create(std::string* error);
  ~TempDir();

  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Mode 0700, as mkdtemp makes it.
  const std::string& path() const { return path_; }

  // Writes `contents` to `relative_path` inside the directory, creating the
  // directories on the way.
  // Returns: the file's full path, or an empty string with `error` set.
  std::string WriteFile(const std::string& relative_path,
                        const std::string& contents,
                        std::string* error) const;

 private:
  explicit TempDir(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// Environment variables for a child.
class Environment {
 public:
  // A copy of this process's environment.
  static Environment Inherit();
  // No variables at all.
  static Environment Empty();

  Environment& Set(const std::string& name, const std::string& value);
  Environment& Unset(const std::string& name);
  std::optional<std::string> Get(const std::string& name) const;

  // "NAME=value" strings, as execve takes them.
  std::vector<std::string> ToStrings() const;

 private:
  std::map<std::string, std::string> variables_;
};

struct ExitStatus {
  enum class Kind {
    kExited,    // `code` holds the exit status.
    kSignaled,  // `signal` holds the signal that ended it.
    kTimedOut,  // Still running at the deadline, so it was killed.
  };
  Kind kind = Kind::kExited;
  int code = 0;
  int signal = 0;

  bool ExitedWith(int expected_code) const {
    return kind == Kind::kExited && code == expected_code;
  }
  // For test messages: "exited with status 0", "killed by signal 9", ...
  std::string ToString() const;
};

enum class Stream { kStdout, kStderr };

class Process {
 public:
  struct Options {
    // argv[0] is looked up in PATH.
    std::vector<std::string> argv;
    Environment environment = Environment::Inherit();
    // Empty: this process's working directory.
    std::string working_directory;
    // The file standard input reads; empty: /dev/null.
    std::string stdin_path;
    // Descriptors to hand on: {descriptor here, number in the child}. All
    // others stay behind if they are close-on-exec.
    std::vector<std::pair<int, int>> inherited_fds;
  };

  // Starts the program with stdin from `stdin_path` (/dev/null by default)
  // and stdout and stderr written to files of its own.
  // Returns: the running child, or nullptr with `error` set.
  static std::unique_ptr<Process> Spawn(const Options& options,
                                        std::string* error);
  // Kills and reaps the child if it still runs.
  ~Process();

  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }

  // True until the child has ended (it is reaped as soon as that is seen).
  bool IsRunning();

  // Sends `signal` to the child alone (not its group).
  void Kill(int signal);

  // Waits up to `timeout_ms` for the child to end; kills it (SIGKILL) at the
  // deadline. Once ended, further calls return the same status at once.
  ExitStatus Wait(int timeout_ms);

  // SIGTERM, then Wait(timeout_ms).
  ExitStatus Terminate(int timeout_ms);

  // What the child has printed so far.
  std::string ReadOutput(Stream stream) const;
  std::string Stdout() const { return ReadOutput(Stream::kStdout); }
  std::string Stderr() const { return ReadOutput(Stream::kStderr); }
  const std::string& OutputPath(Stream stream) const {
    return stream == Stream::kStdout ? stdout_path_ : stderr_path_;
  }

  // Waits until `text` appears in the stream or the child ends or the
  // deadline passes. Returns: whether it appeared.
  bool WaitForOutput(Stream stream, const std::string& text, int timeout_ms);

 private:
  Process(pid_t pid, std::unique_ptr<TempDir> output_dir);
  // Reaps the child if it has ended; with `block`, waits for it to end.
  bool Reap(bool block);

  pid_t pid_;
  std::unique_ptr<TempDir> output_dir_;
  std::string stdout_path_;
  std::string stderr_path_;
  std::optional<ExitStatus> status_;
};

}  // namespace harness

#endif  // TOOLS_HARNESS_PROCESS_H_
