// A spelling helper that misbehaves as its file name says, for the tests of
// the pool that runs helpers. The pool starts a helper with no arguments
// and an empty environment, so the name is the only thing a test can
// choose; the tests link this binary under each name.
//
//   exits             ends at once, without a word
//   no-hello          never says hello
//   garbage           says hello, then answers every request with garbage
//   huge-length       says hello, then announces a 4 GB frame and goes silent
//   silent            says hello, then reads requests and never answers
//   dies-on-request   says hello, then ends at the first request
//   boom              answers like a dictionary that accepts the words
//                     beginning with "a" and suggests word + "s", but ends
//                     (SIGSEGV) on any word that begins with "boom"
//   suggest-six       like boom, but offers six suggestions
//   bad-utf8          like boom, but its suggestions are not UTF-8
//   extra-answer      like boom, but adds one answer more than it was asked
//                     once it has answered all it has read
//   writes-unasked    like boom, but writes an answer 50 ms after it has
//                     answered all it has read, unasked
//   spins-when-idle   like boom, but spins on the processor once it has
//                     answered all it has read
//   trickle           like boom, but sleeps 500 ms before each answer
//   burns             like boom, but spins on the processor for good on any
//                     word that begins with "burn"
//   ignores-eof       like boom, but sleeps on after the end of its channel
//   signs             like boom, but takes 10 ms for each suggestion search
//                     and offers its own process id as the one suggestion
//   waits-for-next    like boom, but answers a suggestion request only once
//                     the next request has come, or after 2 s, and offers
//                     "next" or "alone" as the one suggestion to say which
//   killed-in-load    ends by SIGKILL before its hello, as the out-of-memory
//                     killer would end it, the first time it starts (every
//                     time, without a starts file); then like boom
//   faults-in-load    the same, but ends by SIGSEGV, as a fault of its own
//
// Each of these stays just under the bounds of fake_timing.h, or of a
// "<name>.timing" file beside its program file, which gives the load,
// silence, stall and processor bounds and the margin in milliseconds (to
// measure them against the service's own bounds):
//   late-hello        says hello just before the load allowance ends, then
//                     sleeps and spins on its first word until just before
//                     the silence bound, and exits
//   sleep-spin        like boom, but before each answer sleeps just under
//                     the stall bound and spins a moment, again and again,
//                     until just before the silence bound
//   slow-die          sleeps and spins on its first word like sleep-spin,
//                     then exits
//   burns-under       like boom, but spends just under the processor bound
//                     of one word on each word
//
// And these, which spend durations of their own, not bounds: the constants
// below, each of which a "<name> <milliseconds>" entry of the timing file
// (after the five bounds, or alone) replaces:
//   burns-each        like boom, but spins on the processor for
//                     burn-each-ms (19500) before each answer
//   byte-trickle      like boom, but writes each answer a byte at a time:
//                     after each byte it spins trickle-spin-us (1500, in
//                     microseconds), then sleeps until
//                     trickle-period-ms (97) after that byte was written
//   computes-in-load  spins on the processor before its hello, for
//                     first-load-ms (14000) the first time it starts (every
//                     time, without a starts file) and later-load-ms (28000)
//                     at every later start; then ends at the first request
//
// A helper whose affix file holds "BEHAVE" behaves like boom whatever its
// name, so that a test can give a good pair beside a hostile one. One whose
// affix file holds "REAL-HELPER" runs, in its place, the spelling helper
// whose path a "<name>.real" file beside its program file holds, so that a
// real dictionary can be served beside a hostile pair (through the same
// service, as one worker serves them all). Either marker counts in the
// first 4 KiB of the file. One whose program file has a "<name>.starts" file
// beside it appends its process id to that file when it starts, so that a
// test can count the starts.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fake_timing.h"
#include "spell_check/protocol/helper_protocol.h"

namespace {

using namespace spelling_helper;

void WriteAll(const std::string& bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(0, bytes.data() + written, bytes.size() - written);
    if (n <= 0) {
      _exit(0);
    }
    written += static_cast<size_t>(n);
  }
}

void Hello() {
  std::string hello;
  AppendFrame(Reply::kHello, "", &hello);
  WriteAll(hello);
}

void SleepForever() {
  for (;;) {
    pause();
  }
}

void SpinForever() {
  volatile unsigned long spins = 0;
  for (;;) {
    spins = spins + 1;
  }
}

// Whether a request is waiting to be read.
bool InputWaiting() {
  pollfd input{0, POLLIN, 0};
  return poll(&input, 1, 0) > 0;
}

// The bounds to stay under, and the durations that the modes which do not
// follow a bound spend.
struct Timing {
  int64_t load_ms = fake_timing::kLoadMs;
  int64_t silence_ms = fake_timing::kSilenceMs;
  int64_t stall_ms = fake_timing::kStallMs;
  int64_t word_cpu_ms = fake_timing::kWordCpuMs;
  int64_t under_ms = fake_timing::kUnderMs;
  // Under the service's shipped bound on one word's processor time, and
  // under the time a word may take free of a check's charge.
  int64_t burn_each_ms = 19500;
  // A byte every tenth of a second, each with a moment of work, so that
  // the helper is running whenever its answer is looked at.
  int64_t trickle_spin_us = 1500;
  int64_t trickle_period_ms = 97;
  // A first load under the shipped load allowance, and later loads under
  // twice the first and under that allowance.
  int64_t first_load_ms = 14000;
  int64_t later_load_ms = 28000;
};
Timing timing;

// Reads the timing file: the five bounds, or none, then any number of
// "<name> <value>" entries for the durations.
void ReadTiming(const char* program) {
  const std::string path = std::string(program) + ".timing";
  FILE* file = fopen(path.c_str(), "r");
  if (file == nullptr) {
    return;
  }
  long long values[5];
  if (fscanf(file, "%lld %lld %lld %lld %lld", &values[0], &values[1],
             &values[2], &values[3], &values[4]) == 5) {
    timing.load_ms = values[0];
    timing.silence_ms = values[1];
    timing.stall_ms = values[2];
    timing.word_cpu_ms = values[3];
    timing.under_ms = values[4];
  } else {
    rewind(file);
  }
  const struct {
    const char* name;
    int64_t* value;
  } entries[] = {
      {"burn-each-ms", &timing.burn_each_ms},
      {"trickle-spin-us", &timing.trickle_spin_us},
      {"trickle-period-ms", &timing.trickle_period_ms},
      {"first-load-ms", &timing.first_load_ms},
      {"later-load-ms", &timing.later_load_ms},
  };
  char name[64];
  long long value = 0;
  while (fscanf(file, "%63s %lld", name, &value) == 2) {
    for (const auto& entry : entries) {
      if (strcmp(name, entry.name) == 0) {
        *entry.value = value;
      }
    }
  }
  fclose(file);
}

int64_t NowMs(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// How long ago the process was made, as the pool counts a load: from the
// fork, not from main, which a sanitizer's runtime reaches only some 50 ms
// later. To the kernel's clock tick.
int64_t MsSinceStart() {
  char text[1024];
  const int fd = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  const ssize_t n = fd >= 0 ? read(fd, text, sizeof(text) - 1) : -1;
  if (fd >= 0) {
    close(fd);
  }
  if (n <= 0) {
    return 0;
  }
  text[n] = '\0';
  // The fields after the command's closing parenthesis; the start time is
  // the 22nd field of the line, the 20th after it.
  const char* field = strrchr(text, ')');
  for (int i = 0; field != nullptr && i < 20; ++i) {
    field = strchr(field + 1, ' ');
  }
  if (field == nullptr) {
    return 0;
  }
  const long long ticks = strtoll(field + 1, nullptr, 10);
  const int64_t started_ms = ticks * 1000 / sysconf(_SC_CLK_TCK);
  return std::max<int64_t>(0, NowMs(CLOCK_BOOTTIME) - started_ms);
}

int64_t NowUs(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Spends `us` of processor time.
void BurnUs(int64_t us) {
  const int64_t until = NowUs(CLOCK_PROCESS_CPUTIME_ID) + us;
  volatile unsigned long spins = 0;
  while (NowUs(CLOCK_PROCESS_CPUTIME_ID) < until) {
    spins = spins + 1;
  }
}

// Spends `ms` of processor time.
void Burn(int64_t ms) {
  BurnUs(ms * 1000);
}

// Writes `bytes` one at a time, each followed by a moment of work and a
// sleep until the trickle's period has passed since it was written.
void Trickle(const std::string& bytes) {
  for (const char byte : bytes) {
    WriteAll(std::string(1, byte));
    const int64_t written_us = NowUs(CLOCK_MONOTONIC);
    BurnUs(timing.trickle_spin_us);
    const int64_t left_us =
        written_us + timing.trickle_period_ms * 1000 - NowUs(CLOCK_MONOTONIC);
    if (left_us > 0) {
      usleep(static_cast<useconds_t>(left_us));
    }
  }
}

// Sleeps just under the stall bound and runs a moment, over and over, for
// `ms` in all.
void SleepAndSpin(int64_t ms) {
  const int64_t until = NowMs(CLOCK_MONOTONIC) + ms;
  for (int64_t now = NowMs(CLOCK_MONOTONIC); now < until;
       now = NowMs(CLOCK_MONOTONIC)) {
    const int64_t nap =
        std::min<int64_t>(until - now, timing.stall_ms - timing.under_ms);
    usleep(static_cast<useconds_t>(nap * 1000));
    Burn(5);
  }
}

bool AffixFileHolds(const char* marker) {
  char text[4096];
  const ssize_t n = pread(kAffixFd, text, sizeof(text) - 1, 0);
  if (n <= 0) {
    return false;
  }
  text[n] = '\0';
  return strstr(text, marker) != nullptr;
}

void NoteStart(const char* program) {
  const std::string log = std::string(program) + ".starts";
  const int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd >= 0) {
    const std::string line = std::to_string(getpid()) + "\n";
    [[maybe_unused]] const ssize_t n = write(fd, line.data(), line.size());
    close(fd);
  }
}

// Whether this is the first start the starts file beside `program` notes,
// or there is no such file.
bool FirstStart(const char* program) {
  const std::string log = std::string(program) + ".starts";
  FILE* file = fopen(log.c_str(), "r");
  if (file == nullptr) {
    return true;
  }
  int lines = 0;
  for (int c = fgetc(file); c != EOF; c = fgetc(file)) {
    lines += c == '\n' ? 1 : 0;
  }
  fclose(file);
  return lines <= 1;
}

// Runs, in this process's place and with its descriptors, the spelling
// helper that the "<name>.real" file beside `program` names.
void RunRealHelper(const char* program) {
  const std::string named_by = std::string(program) + ".real";
  FILE* file = fopen(named_by.c_str(), "r");
  if (file == nullptr) {
    _exit(127);
  }
  char path[4096];
  const bool read = fgets(path, sizeof(path), file) != nullptr;
  fclose(file);
  if (!read) {
    _exit(127);
  }
  path[strcspn(path, "\n")] = '\0';
  char* args[] = {path, nullptr};
  char* no_environment[] = {nullptr};
  execve(path, args, no_environment);
  _exit(127);
}

std::string Verdict(bool accepted) {
  std::string out;
  AppendVerdict(accepted ? SpellVerdict::kAccepted : SpellVerdict::kMisspelled,
                &out);
  return out;
}

}  // namespace

int main(int, char** argv) {
  const char* slash = strrchr(argv[0], '/');
  NoteStart(argv[0]);
  ReadTiming(argv[0]);
  if (AffixFileHolds("REAL-HELPER")) {
    RunRealHelper(argv[0]);
  }
  const std::string mode = AffixFileHolds("BEHAVE") ? "boom"
                           : slash != nullptr       ? slash + 1
                                                    : argv[0];
  const int64_t under_silence_ms = timing.silence_ms - timing.under_ms;
  if (mode == "late-hello") {
    const int64_t until_hello_ms =
        timing.load_ms - timing.under_ms - MsSinceStart();
    usleep(static_cast<useconds_t>(std::max<int64_t>(0, until_hello_ms) * 1000));
  }
  if (mode == "exits") {
    return 0;
  }
  if ((mode == "killed-in-load" || mode == "faults-in-load") &&
      FirstStart(argv[0])) {
    raise(mode == "killed-in-load" ? SIGKILL : SIGSEGV);
  }
  if (mode == "no-hello") {
    SleepForever();
  }
  if (mode == "computes-in-load") {
    Burn(FirstStart(argv[0]) ? timing.first_load_ms : timing.later_load_ms);
  }
  Hello();
  if (mode == "huge-length") {
    WriteAll(std::string("\xF0\xFF\xFF\xFF", 4));
    SleepForever();
  }
  FrameReader requests(kMaxRequestBytes);
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(0, buffer, sizeof(buffer));
    if (n <= 0) {
      if (mode == "ignores-eof") {
        SleepForever();
      }
      return 0;
    }
    requests.Feed(buffer, static_cast<size_t>(n));
    std::string_view frame;
    while (requests.Next(&frame) == FrameReader::Result::kFrame) {
      const std::string word(frame.substr(1));
      std::string out;
      if (mode == "sleep-spin") {
        SleepAndSpin(under_silence_ms);
      } else if (mode == "burns-under") {
        Burn(timing.word_cpu_ms - timing.under_ms);
      } else if (mode == "burns-each") {
        Burn(timing.burn_each_ms);
      }
      if (mode == "garbage") {
        out = "\x03\x00\x00\x00Zzz";
      } else if (mode == "silent") {
        continue;
      } else if (mode == "dies-on-request" || mode == "computes-in-load") {
        return 0;
      } else if (mode == "late-hello" || mode == "slow-die") {
        SleepAndSpin(under_silence_ms);
        return 0;
      } else if (word.rfind("boom", 0) == 0) {
        raise(SIGSEGV);
      } else if (mode == "burns" && word.rfind("burn", 0) == 0) {
        SpinForever();
      } else if (frame[0] == static_cast<char>(Request::kSpell)) {
        out = Verdict(word[0] == 'a');
      } else if (mode == "suggest-six") {
        // AppendSuggestions writes the count as given.
        AppendSuggestions({"a", "b", "c", "d", "e", "f"}, &out);
      } else if (mode == "waits-for-next") {
        pollfd input{0, POLLIN, 0};
        const bool next = requests.held() > 0 || poll(&input, 1, 2000) > 0;
        AppendSuggestions({next ? "next" : "alone"}, &out);
      } else if (mode == "signs") {
        usleep(10 * 1000);
        AppendSuggestions({std::to_string(getpid())}, &out);
      } else if (mode == "bad-utf8") {
        AppendSuggestions({word + "\xFF"}, &out);
      } else {
        AppendSuggestions({word + "s"}, &out);
      }
      if (mode == "trickle") {
        usleep(500 * 1000);
      }
      if (mode == "byte-trickle") {
        Trickle(out);
        continue;
      }
      WriteAll(out);
    }
    if (InputWaiting()) {
      continue;
    }
    // All it has read is answered.
    if (mode == "extra-answer") {
      WriteAll(Verdict(true));
    } else if (mode == "writes-unasked") {
      usleep(50 * 1000);
      WriteAll(Verdict(true));
    } else if (mode == "spins-when-idle") {
      SpinForever();
    }
  }
}
