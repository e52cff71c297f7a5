// tessaloom-spelling-helper: Hunspell for one dictionary pair, in a process
// of its own, so that whatever Hunspell does with a file from anywhere costs
// a word and not the application.
//
// The service starts it with its channel as standard input, standard output
// and error on /dev/null, the pair's affix and dictionary files open on
// descriptors 3 and 4, and an empty environment. It loads the pair from
// those descriptors, locks itself down, says which character set the
// dictionary uses, and then answers each request on the channel in turn
// (protocol.h). It ends at the end of its channel, when the service ends,
// or on any request that breaks the protocol. It logs nothing.

#include <errno.h>
#include <time.h>
#include <unistd.h>
#include <hunspell.hxx>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glib.h>

#include "spell_check/helper/lockdown.h"
#include "spell_check/helper/protocol.h"

namespace spelling_helper {
namespace {

// Exit statuses, for whoever reads them; the service only sees that the
// helper ended.
constexpr int kExitDone = 0;
constexpr int kExitNoDictionary = 2;
constexpr int kExitLockdownFailed = 3;
constexpr int kExitProtocol = 4;

bool WriteAll(const std::string& bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n =
        write(kChannelFd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    written += static_cast<size_t>(n);
  }
  return true;
}

std::string FdPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

bool IsUtf8Name(const std::string& encoding) {
  return g_ascii_strcasecmp(encoding.c_str(), "UTF-8") == 0 ||
         g_ascii_strcasecmp(encoding.c_str(), "UTF8") == 0;
}

int64_t NowUs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Answers go out together, so that a batch of quick words costs a few
// writes, not one each: when the helper has read every request it was sent,
// after kFlushAnswers answers, or once the oldest waiting answer is
// kFlushUs old, so that a batch of slow words still shows its progress.
constexpr size_t kFlushAnswers = 64;
constexpr int64_t kFlushUs = 20000;

int Serve(Hunspell& hunspell, bool utf8) {
  FrameReader requests(kMaxRequestBytes);
  std::string out;
  size_t waiting = 0;
  int64_t oldest = 0;
  char buffer[65536];
  for (;;) {
    if (!out.empty()) {
      if (!WriteAll(out)) {
        return kExitDone;
      }
      out.clear();
      waiting = 0;
    }
    const ssize_t n = read(kChannelFd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return kExitDone;
    }
    requests.Feed(buffer, static_cast<size_t>(n));
    std::string_view frame;
    FrameReader::Result result;
    while ((result = requests.Next(&frame)) == FrameReader::Result::kFrame) {
      const std::string word(frame.substr(1));
      if (waiting == 0) {
        oldest = NowUs();
      }
      if (frame[0] == kSpellRequest) {
        const char accepted = hunspell.spell(word) ? 1 : 0;
        AppendFrame(kVerdictReply, std::string_view(&accepted, 1), &out);
      } else if (frame[0] == kSuggestRequest) {
        std::vector<std::string> offered = hunspell.suggest(word);
        std::vector<std::string> kept;
        for (size_t i = 0; i < offered.size() && i < kMaxSuggestions; ++i) {
          // The channel carries UTF-8 only, and a word list need not be
          // what its affix file claims.
          if (offered[i].size() > kMaxSuggestionBytes ||
              (utf8 && !g_utf8_validate(offered[i].data(),
                                        static_cast<gssize>(offered[i].size()),
                                        nullptr))) {
            continue;
          }
          kept.push_back(std::move(offered[i]));
        }
        AppendSuggestions(kept, &out);
      } else {
        return kExitProtocol;
      }
      if (++waiting >= kFlushAnswers || NowUs() - oldest >= kFlushUs) {
        if (!WriteAll(out)) {
          return kExitDone;
        }
        out.clear();
        waiting = 0;
      }
    }
    if (result == FrameReader::Result::kMalformed) {
      return kExitProtocol;
    }
  }
}

int Run() {
  DieWithParent();
  if (kFullLockdown && !LimitAddressSpace()) {
    return kExitLockdownFailed;
  }
  std::unique_ptr<Hunspell> hunspell;
  try {
    hunspell = std::make_unique<Hunspell>(FdPath(kAffixFd).c_str(),
                                          FdPath(kDictionaryFd).c_str());
  } catch (const std::exception&) {
    // An affix file can make Hunspell ask for more memory than the limit
    // allows ("SFX A Y 2000000000"): no dictionary.
    return kExitNoDictionary;
  }
  const char* name = hunspell->get_dic_encoding();
  std::string encoding = name != nullptr && *name != '\0' ? name : "UTF-8";
  if (encoding.size() > kMaxEncodingBytes) {
    return kExitNoDictionary;
  }
  if (!LockDown()) {
    return kExitLockdownFailed;
  }
  std::string hello;
  AppendFrame(kHelloReply, encoding, &hello);
  if (!WriteAll(hello)) {
    return kExitDone;
  }
  return Serve(*hunspell, IsUtf8Name(encoding));
}

}  // namespace
}  // namespace spelling_helper

int main() {
  try {
    return spelling_helper::Run();
  } catch (...) {
    // Hunspell may throw while it answers (std::bad_alloc at the limit):
    // the service sees the helper end and treats the word accordingly.
    return 1;
  }
}
