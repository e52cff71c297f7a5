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
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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
  AppendFrame(kHelloReply, "", &hello);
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

std::string Verdict(bool accepted) {
  const char byte = accepted ? kAccepted : kMisspelled;
  std::string out;
  AppendFrame(kVerdictReply, std::string_view(&byte, 1), &out);
  return out;
}

}  // namespace

int main(int, char** argv) {
  const char* slash = strrchr(argv[0], '/');
  const std::string mode = slash != nullptr ? slash + 1 : argv[0];
  if (mode == "exits") {
    return 0;
  }
  if (mode == "no-hello") {
    SleepForever();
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
      if (mode == "garbage") {
        out = "\x03\x00\x00\x00Zzz";
      } else if (mode == "silent") {
        continue;
      } else if (mode == "dies-on-request") {
        return 0;
      } else if (word.rfind("boom", 0) == 0) {
        raise(SIGSEGV);
      } else if (mode == "burns" && word.rfind("burn", 0) == 0) {
        SpinForever();
      } else if (frame[0] == kSpellRequest) {
        out = Verdict(word[0] == 'a');
      } else if (mode == "suggest-six") {
        // AppendSuggestions writes the count as given.
        AppendSuggestions({"a", "b", "c", "d", "e", "f"}, &out);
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
