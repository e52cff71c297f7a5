// Hunspell for one dictionary pair, run in spelling helper processes: this
// is the only code of the service that knows they are processes. It starts
// a helper, feeds it words in batches, and replaces one that dies or stops
// answering, so that whatever Hunspell does with a file costs a word, never
// the application.
#ifndef SPELL_CHECK_HELPER_POOL_H_
#define SPELL_CHECK_HELPER_POOL_H_

#include <glib.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace spell_check {

// Where the helper program is and how long it may stay silent.
struct HelperLaunch {
  // Longest a helper may go without answering a word before it is ended
  // and treated as dead. A suggestion search on a long word takes a
  // fraction of a second; a helper silent this long has hung.
  static constexpr int kDefaultSilenceMs = 8000;

  // Longest a helper may take to load its pair: the largest real
  // dictionaries load in about a second.
  static constexpr int kDefaultLoadMs = 30000;

  // A helper beyond the first for a pair ends after this long without work.
  static constexpr int kDefaultExtraIdleMs = 30000;
  // Most helpers for one pair; never more than the online processors.
  static constexpr int kMaxHelpers = 4;

  // Absolute path of the helper program.
  std::string program;
  int silence_ms = kDefaultSilenceMs;
  int load_ms = kDefaultLoadMs;
  int extra_idle_ms = kDefaultExtraIdleMs;
  // 0: kMaxHelpers, or the online processors when there are fewer.
  int max_helpers = 0;

  // The helper shipped beside the running executable, in
  // <executable's directory>/libexec.
  static HelperLaunch Shipped();
};

// The two files of a dictionary pair, opened by the service, read-only.
// A file that could not be opened is -1: the helper then loads what
// Hunspell makes of a missing file, as it would from the path.
class PairFiles {
 public:
  // Opens `base_path`.aff and `base_path`.dic, each only if it is a regular
  // file; never blocks on a special file put in their place.
  static PairFiles Open(const std::string& base_path);

  PairFiles() = default;
  ~PairFiles();
  PairFiles(PairFiles&& other) noexcept;
  PairFiles& operator=(PairFiles&& other) noexcept;
  PairFiles(const PairFiles&) = delete;
  PairFiles& operator=(const PairFiles&) = delete;

  int affix_fd() const { return affix_fd_; }
  int dictionary_fd() const { return dictionary_fd_; }

 private:
  int affix_fd_ = -1;
  int dictionary_fd_ = -1;
};

class HelperProcess;

// The helpers of one dictionary pair. The first stays as long as the pool;
// when a request has more suggestion work than the helpers at work should
// do alone, more are started beside them, up to the limit, and the words
// are handed out one at a time to whichever helper is free, so that all
// finish together. A helper beyond the first ends once it has been idle for
// the launch's extra_idle_ms, through a timeout on the main context.
class HelperPool {
 public:
  // Starts a helper for `files` (kept, so that a helper that dies can be
  // replaced from the same files even once they are replaced or removed)
  // and waits until it has loaded them.
  // Returns: the pool, or null when no helper could be started or it could
  // not load the pair.
  static std::unique_ptr<HelperPool> Start(const HelperLaunch& launch,
                                           PairFiles files);
  ~HelperPool();
  HelperPool(const HelperPool&) = delete;
  HelperPool& operator=(const HelperPool&) = delete;

  enum class Outcome : uint8_t {
    kAnswered,
    // The word killed a helper twice; it is not asked again.
    kFailed,
    // No helper could be started to ask it.
    kUnanswered,
  };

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

  // Tests each of `words` (UTF-8).
  void Spell(const std::vector<std::string>& words,
             std::vector<SpellAnswer>* answers);
  // Asks for suggestions for each of `words`.
  void Suggest(const std::vector<std::string>& words,
               std::vector<SuggestAnswer>* answers);

  // The running helpers' process ids, the first helper's first, for tests.
  std::vector<pid_t> helper_pids() const;

 private:
  HelperPool(const HelperLaunch& launch, PairFiles files);

  struct Batch;
  struct Helper;
  void Run(Batch* batch);
  std::unique_ptr<HelperProcess> StartHelper();
  int MaxHelpers() const;
  bool ExtraHelperPays(size_t words_left) const;
  void ScheduleIdleEnd();
  static gboolean EndIdleExtras(gpointer pool);

  HelperLaunch launch_;
  PairFiles files_;
  // What starting a helper cost, measured on the first.
  int64_t start_cost_us_ = 0;
  // What one suggestion search costs, as last seen.
  int64_t suggest_cost_us_ = 0;
  std::vector<std::unique_ptr<Helper>> helpers_;
  // The timeout that ends idle extra helpers, or 0.
  unsigned idle_source_ = 0;
};

}  // namespace spell_check

#endif  // SPELL_CHECK_HELPER_POOL_H_
