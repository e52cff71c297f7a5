// tessaloom-spelling-helper: Hunspell for one dictionary pair, in a process
// of its own, so that whatever Hunspell does with a file from anywhere costs
// a word and not the application.
//
// The service starts it with its channel (a socket) as standard input,
// standard output and error on /dev/null, the pair's affix and dictionary
// files open on descriptors kAffixFd and kDictionaryFd
// (helper_descriptors.h), and an empty environment. It makes Hunspell's
// clock count work (hunspell_clock.h), ends with the service, and confines
// itself before it reads a byte of either file (lockdown.h), the affix file
// becoming a sealed copy; it loads the pair by those descriptors, screens
// the copy's suggestion keys, locks itself down further and says hello.
// Then it answers each request on the channel in turn (helper_protocol.h),
// converting words and suggestions between UTF-8 and the dictionary's
// character set (dictionary_charset.h); answers to spell tests are written
// together, those to the batches it holds with one write or every kFlushUs,
// and a list of suggestions at once. It ends at the end of its channel, when
// the service ends, or on any request that breaks the protocol. It logs
// nothing.
//
// Built with TESSALOOM_HELPER_LOAD_PROBE, it is a test's probe instead: it
// does what its file name says where Hunspell would begin to load
// (TryWhileLoading), to show what the confinement allows, with or without
// Landlock (ProbeLandlock).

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

#include "spell_check/protocol/helper_protocol.h"
#include "spell_check/spelling_helper/dictionary_charset.h"
#include "spell_check/spelling_helper/hunspell_clock.h"
#include "spell_check/spelling_helper/lockdown.h"

#if defined(TESSALOOM_HELPER_LOAD_PROBE)
#include "load_probe.h"
#endif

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

int64_t NowUs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Answers go out together, so that the batches of quick words a helper
// holds cost one write, not one each: when the helper has read every
// request it was sent, after the answers to as many words as it can hold
// (kSpellBatchesHeld batches), or once the oldest waiting answer is
// kFlushUs old, so that a batch of slow words still shows its progress. A
// suggestion search's answer goes out as soon as it is found: the service
// keeps the next word queued behind it and hands out another only once it
// has the answer, and a search costs far more than the write.
constexpr size_t kFlushAnswers = kSpellBatchesHeld * kSpellBatchWords;
constexpr int64_t kFlushUs = 20000;

// Whether Hunspell may be asked for suggestions: not for a UTF-8
// dictionary whose affix file would make suggest() read out of bounds. Its
// misspelled words get no suggestions.
enum class Suggestions { kAsk, kNever };

int Serve(Hunspell& hunspell,
          const DictionaryCharset& charset,
          Suggestions suggestions) {
  FrameReader requests(kMaxRequestBytes);
  std::string out;
  size_t waiting = 0;
  int64_t oldest = 0;
  // Reused from word to word.
  std::string word;
  std::string converted;
  // What it holds of the requests beyond those parsed stays within one
  // frame, however much the service sends.
  char buffer[kFrameHeaderBytes + kMaxRequestBytes];
  for (;;) {
    if (!out.empty()) {
      if (!WriteAll(out)) {
        return kExitDone;
      }
      out.clear();
      waiting = 0;
    }
    const ssize_t n =
        read(kChannelFd, buffer, sizeof(buffer) - requests.held());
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
      if (waiting == 0) {
        oldest = NowUs();
      }
      Request request;
      if (!RequestOf(frame[0], &request)) {
        return kExitProtocol;
      }
      const bool representable = charset.FromUtf8(frame.substr(1), &word);
      switch (request) {
        case Request::kSpell:
          AppendVerdict(!representable         ? SpellVerdict::kNotRepresentable
                        : hunspell.spell(word) ? SpellVerdict::kAccepted
                                               : SpellVerdict::kMisspelled,
                        &out);
          break;
        case Request::kSuggest: {
          std::vector<std::string> kept;
          if (representable && suggestions == Suggestions::kAsk) {
            std::vector<std::string> offered = hunspell.suggest(word);
            for (size_t i = 0; i < offered.size() && i < kMaxSuggestions;
                 ++i) {
              // The channel carries UTF-8 only, and a word list need not be
              // what its affix file claims: one that does not convert is
              // left out, and a later one does not take its place.
              if (charset.ToUtf8(offered[i], &converted) &&
                  converted.size() <= kMaxSuggestionBytes) {
                kept.push_back(converted);
              }
            }
          }
          AppendSuggestions(kept, &out);
          break;
        }
      }
      if (++waiting >= kFlushAnswers || request == Request::kSuggest ||
          NowUs() - oldest >= kFlushUs) {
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

int Run([[maybe_unused]] const char* program) {
  // Before the first filter, which refuses mprotect.
  CountHunspellsWork();
  if (!DieWithParent()) {
    return kExitDone;
  }
#if defined(TESSALOOM_HELPER_LOAD_PROBE)
  const Landlock landlock = ProbeLandlock(program);
#else
  const Landlock landlock = Landlock::kWhereTheKernelHasIt;
#endif
  if (!PrepareProcess() || !ConfineLoad(landlock)) {
    return kExitLockdownFailed;
  }
#if defined(TESSALOOM_HELPER_LOAD_PROBE)
  TryWhileLoading(program);
#endif
  std::unique_ptr<Hunspell> hunspell;
  try {
    // Hunspell opens the files by these very strings (see lockdown.h).
    hunspell = std::make_unique<Hunspell>(kAffixPath, kDictionaryPath);
  } catch (const std::exception&) {
    // An affix file can make Hunspell ask for more memory than the limit
    // allows ("SFX A Y 2000000000"): no dictionary.
    return kExitNoDictionary;
  }
  const char* set_name = hunspell->get_dic_encoding();
  const DictionaryCharset charset =
      DictionaryCharset::ForSetName(set_name != nullptr ? set_name : "");
  // kAffixFd holds the sealed copy that Hunspell has just parsed
  // (PrepareProcess), so these are the very bytes it loaded.
  const Suggestions suggestions =
      charset.utf8() && !SuggestionKeysAreUtf8(kAffixFd) ? Suggestions::kNever
                                                         : Suggestions::kAsk;
  if (!LockDown()) {
    return kExitLockdownFailed;
  }
  std::string hello;
  AppendFrame(Reply::kHello, "", &hello);
  if (!WriteAll(hello)) {
    return kExitDone;
  }
  return Serve(*hunspell, charset, suggestions);
}

}  // namespace
}  // namespace spelling_helper

int main(int, char** argv) {
  try {
    return spelling_helper::Run(argv[0] != nullptr ? argv[0] : "");
  } catch (...) {
    // Hunspell may throw while it answers (std::bad_alloc at the limit):
    // the service sees the helper end and treats the word accordingly.
    return 1;
  }
}
