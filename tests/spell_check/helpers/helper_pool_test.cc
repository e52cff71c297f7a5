// The pool that runs spelling helpers, against helpers that misbehave
// (fake_spelling_helper.cc) and against the real one: whatever a helper
// does, the pool answers every word, within its bounds, and leaves no
// process behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "crossed_affixes.h"
#include "fake_launch.h"
#include "proc_info.h"
#include "process.h"
#include "slow_dictionary.h"
#include "spell_check/helpers/helper_pool.h"
#include "spell_check/helpers/pool_clock.h"
#include "spell_check/helpers/pool_group.h"
#include "spell_check/spelling_helper/lockdown.h"
#include "spelling_helper_watch.h"

namespace {

using spell_check::HelperLaunch;
using spell_check::HelperPool;
using spell_check::PairFiles;
using spell_check::PoolClock;
using Outcome = HelperPool::Outcome;

constexpr char kFakeHelper[] = TESSALOOM_FAKE_SPELLING_HELPER;

// Short bounds, so that the hanging helpers cost little.
constexpr int kSilenceMs = 300;
constexpr int kLoadMs = 1000;

class HelperPoolTest : public testing::Test {
 protected:
  // The directory goes, with all that a test left in it, with the fixture.
  void SetUp() override {
    std::string error;
    temp_dir_ = harness::TempDir::Create(&error);
    ASSERT_NE(temp_dir_, nullptr) << error;
    dir_ = temp_dir_->path();
  }

  // The fake helper under the name `mode`, which decides what it does.
  HelperLaunch Fake(const std::string& mode) {
    const std::string path = dir_ + "/" + mode;
    EXPECT_EQ(symlink(kFakeHelper, path.c_str()), 0);
    made_.push_back(path);
    HelperLaunch launch;
    launch.program = path;
    launch.health.silence_ms = kSilenceMs;
    launch.health.load_ms = kLoadMs;
    return launch;
  }

  std::unique_ptr<HelperPool> Start(const HelperLaunch& launch) {
    return HelperPool::Start(launch, PairFiles());
  }

  std::unique_ptr<harness::TempDir> temp_dir_;
  std::string dir_;
  std::vector<std::string> made_;
};

// Each batch a check of its own.
void Spell(HelperPool& pool,
           const std::vector<std::string>& words,
           std::vector<HelperPool::SpellAnswer>* answers) {
  spell_check::CheckBudget check = pool.OpenCheck();
  pool.Spell(words, check, answers);
}
void Suggest(HelperPool& pool,
             const std::vector<std::string>& words,
             std::vector<HelperPool::SuggestAnswer>* answers) {
  spell_check::CheckBudget check = pool.OpenCheck();
  pool.Suggest(words, check, answers);
}

// Every process id, once the pool has gone, is reaped: not even a zombie.
void ExpectGone(const std::vector<pid_t>& pids) {
  for (pid_t pid : pids) {
    EXPECT_NE(kill(pid, 0), 0) << pid;
  }
}

// The pool's clock, ahead of the monotonic clock by what the test has added:
// the pool's deadlines come when the test says, while a real helper's output
// is still waited for in real time. Moved on only between batches, where no
// helper is charged or judged for the time that passed.
class TestClock : public PoolClock {
 public:
  int64_t NowUs() override { return PoolClock::NowUs() + ahead_us_; }
  void AdvanceMs(int64_t ms) { ahead_us_ += ms * 1000; }

 private:
  int64_t ahead_us_ = 0;
};

std::unique_ptr<HelperPool> StartOn(TestClock& clock,
                                    const HelperLaunch& launch,
                                    PairFiles files = PairFiles()) {
  return HelperPool::Start(launch, std::move(files), nullptr, nullptr, nullptr,
                           &clock);
}

// Waits until a real helper has done what nothing signals (spun, written
// unasked), looking every millisecond. Returns: false if it has not within
// half a minute, which only a helper that never does would take.
bool Eventually(const std::function<bool()>& done) {
  const int64_t until_us = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > until_us) {
      return false;
    }
    g_usleep(1000);
  }
  return true;
}

// The bytes `pid` has written, as the kernel counts them, or -1.
int64_t BytesWritten(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value) {
    if (key == "wchar:") {
      return value;
    }
  }
  return -1;
}

// No pool, and why: a helper that outran the load allowance, or that a
// signal from outside ended while it loaded, might load on another try; one
// that ended of itself, or a program that cannot run, would not.
TEST_F(HelperPoolTest, HelperThatCannotLoadIsNoPool) {
  using StartFailure = HelperPool::StartFailure;
  HelperLaunch missing;
  missing.program = dir_ + "/no-such-program";
  HelperLaunch relative;
  relative.program = "tessaloom-spelling-helper";
  // A sanitizer's runtime reports a fault before the process ends, which
  // on a busy machine can outlast the load allowance.
  HelperLaunch faults = Fake("faults-in-load");
  faults.health.load_ms = 30000;
  const struct {
    const char* name;
    HelperLaunch launch;
    StartFailure failure;
  } rows[] = {
      {"exits", Fake("exits"), StartFailure::kLasting},
      {"faults-in-load", faults, StartFailure::kLasting},
      {"killed-in-load", Fake("killed-in-load"), StartFailure::kPassing},
      {"no-hello", Fake("no-hello"), StartFailure::kPassing},
      {"missing", missing, StartFailure::kLasting},
      {"relative", relative, StartFailure::kLasting},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    StartFailure failure = row.failure == StartFailure::kPassing
                               ? StartFailure::kLasting
                               : StartFailure::kPassing;
    EXPECT_EQ(HelperPool::Start(row.launch, PairFiles(), nullptr, &failure),
              nullptr);
    EXPECT_EQ(failure, row.failure);
  }
}

TEST_F(HelperPoolTest, HelperThatMisbehavesCostsItsWordsOnly) {
  // Each word kills (or hangs) two helpers in turn and is then given up;
  // the pool itself goes on.
  for (const char* mode : {"garbage", "huge-length", "silent", "suggest-six"}) {
    SCOPED_TRACE(mode);
    std::unique_ptr<HelperPool> pool = Start(Fake(mode));
    ASSERT_NE(pool, nullptr);
    const std::vector<std::string> words = {"bad", "worse"};
    std::vector<HelperPool::SpellAnswer> spelled;
    std::vector<HelperPool::SuggestAnswer> suggested;
    if (std::string(mode) == "suggest-six") {
      Spell(*pool, words, &spelled);
      ASSERT_EQ(spelled.size(), 2u);
      EXPECT_EQ(spelled[0].outcome, Outcome::kAnswered);
      Suggest(*pool, words, &suggested);
      ASSERT_EQ(suggested.size(), 2u);
      EXPECT_EQ(suggested[0].outcome, Outcome::kFailed);
      EXPECT_EQ(suggested[1].outcome, Outcome::kFailed);
    } else {
      Spell(*pool, words, &spelled);
      ASSERT_EQ(spelled.size(), 2u);
      EXPECT_EQ(spelled[0].outcome, Outcome::kFailed);
      EXPECT_EQ(spelled[1].outcome, Outcome::kFailed);
    }
    const std::vector<pid_t> pids = pool->helper_pids();
    pool.reset();
    ExpectGone(pids);
  }
}

TEST_F(HelperPoolTest, SuggestionsThatAreNotUtf8KillTheHelper) {
  std::unique_ptr<HelperPool> pool = Start(Fake("bad-utf8"));
  ASSERT_NE(pool, nullptr);
  std::vector<HelperPool::SuggestAnswer> suggested;
  Suggest(*pool, {"teh"}, &suggested);
  ASSERT_EQ(suggested.size(), 1u);
  EXPECT_EQ(suggested[0].outcome, Outcome::kFailed);
  EXPECT_TRUE(suggested[0].suggestions.empty());
}

TEST_F(HelperPoolTest, WordThatKillsTheHelperIsGivenUpTheOthersAnswered) {
  // One helper at a time: a sanitizer build's helper takes long enough to
  // die that its spell test counts as slow, and would be shared.
  HelperLaunch launch = Fake("boom");
  launch.pool.max_helpers = 1;
  std::unique_ptr<HelperPool> pool = Start(launch);
  ASSERT_NE(pool, nullptr);
  const pid_t first = pool->helper_pids().at(0);
  std::vector<std::string> words = {"apple", "teh", "boom", "zap", "axe"};
  for (int i = 0; i < 500; ++i) {
    words.push_back((i % 2 ? "a" : "b") + std::to_string(i));
  }
  std::vector<HelperPool::SpellAnswer> spelled;
  Spell(*pool, words, &spelled);
  ASSERT_EQ(spelled.size(), words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    SCOPED_TRACE(words[i]);
    if (words[i] == "boom") {
      EXPECT_EQ(spelled[i].outcome, Outcome::kFailed);
      continue;
    }
    EXPECT_EQ(spelled[i].outcome, Outcome::kAnswered);
    EXPECT_EQ(spelled[i].accepted, words[i][0] == 'a');
  }
  // The helper that died was replaced and reaped.
  ASSERT_EQ(pool->helper_pids().size(), 1u);
  EXPECT_NE(pool->helper_pids()[0], first);
  ExpectGone({first});

  std::vector<HelperPool::SuggestAnswer> suggested;
  Suggest(*pool, {"teh", "boomy", "zap"}, &suggested);
  ASSERT_EQ(suggested.size(), 3u);
  EXPECT_EQ(suggested[0].suggestions, std::vector<std::string>{"tehs"});
  EXPECT_EQ(suggested[1].outcome, Outcome::kFailed);
  EXPECT_EQ(suggested[2].suggestions, std::vector<std::string>{"zaps"});
}

// A helper that says anything unasked, more answers than it was asked for
// or a word while idle, or that uses the processor while it has nothing to
// do, is ended before it is given work again; its answers to what it was
// asked still count.
TEST_F(HelperPoolTest, HelperThatActsUnaskedIsReplacedBeforeItsNextWork) {
  const std::vector<std::string> words = {"apple", "bee", "axe"};
  // What a helper that behaves writes for a batch of these, its hello
  // included: the helpers below write more only unasked.
  int64_t asked_bytes = -1;
  {
    std::unique_ptr<HelperPool> pool = Start(Fake("boom"));
    ASSERT_NE(pool, nullptr);
    std::vector<HelperPool::SpellAnswer> spelled;
    Spell(*pool, words, &spelled);
    asked_bytes = BytesWritten(pool->helper_pids().at(0));
    ASSERT_GT(asked_bytes, 0);
  }
  // Twice what a helper at rest may use, which no lag in the scheduler's
  // count of the time it has run can make up.
  const int64_t spun_ns =
      2 * spell_check::HealthLimits().idle_cpu_ms * 1000 * 1000;
  const struct {
    const char* mode;
    bool spins;
  } cases[] = {
      {"extra-answer", false},
      {"writes-unasked", false},
      {"spins-when-idle", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    std::unique_ptr<HelperPool> pool = Start(Fake(c.mode));
    ASSERT_NE(pool, nullptr);
    const pid_t first = pool->helper_pids().at(0);
    for (int batch = 0; batch < 2; ++batch) {
      SCOPED_TRACE(batch);
      std::vector<HelperPool::SpellAnswer> spelled;
      Spell(*pool, words, &spelled);
      ASSERT_EQ(spelled.size(), 3u);
      for (const HelperPool::SpellAnswer& answer : spelled) {
        EXPECT_EQ(answer.outcome, Outcome::kAnswered);
      }
      EXPECT_TRUE(spelled[0].accepted);
      EXPECT_FALSE(spelled[1].accepted);
      EXPECT_TRUE(spelled[2].accepted);
      // What it does once it has answered, it does in its own time, and the
      // pool is not asked meanwhile: the processor time it has used at rest
      // is at least what its main thread has run since the batch ended.
      for (pid_t helper : pool->helper_pids()) {
        const int64_t rested_ns = harness::RunTimeNs(helper);
        EXPECT_TRUE(Eventually([&] {
          return c.spins ? harness::RunTimeNs(helper) - rested_ns > spun_ns
                         : BytesWritten(helper) > asked_bytes;
        })) << helper;
      }
    }
    // The first one is gone, and so is any that broke the rules at the end
    // of its batch; the next batch starts another.
    for (pid_t pid : pool->helper_pids()) {
      EXPECT_NE(pid, first);
    }
    ExpectGone({first});
  }
}

// A helper that stops using the processor while it has work (it sleeps,
// or is stopped) is ended as hung, and its word is asked once more; one
// that spends more processor time on a word than any word may is ended too,
// and that word is given up as soon as a helper that held it alone has
// ended on it. The words around it are answered.
TEST_F(HelperPoolTest, HelperThatHangsOnAWordIsEndedAndTheWordAskedOnceMore) {
  struct Case {
    const char* mode;
    std::vector<std::string> words;
    std::vector<Outcome> outcomes;
    // Helpers started after the first.
    size_t replacements;
  };
  const Case cases[] = {
      {"burns",
       {"apple", "burnt", "bee"},
       {Outcome::kAnswered, Outcome::kFailed, Outcome::kAnswered},
       2},
      {"trickle", {"apple", "bee"}, {Outcome::kFailed, Outcome::kFailed}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    HelperLaunch launch = Fake(c.mode);
    const std::string starts = fake_timing::StartsFile(launch.program);
    ASSERT_TRUE(g_file_set_contents(starts.c_str(), "", 0, nullptr));
    made_.push_back(starts);
    // Only the processor bounds can end these helpers, and only a
    // replacement starts after one.
    launch.pool.max_helpers = 1;
    launch.health.silence_ms = 60000;
    launch.health.stall_ms = 200;
    launch.health.word_cpu_ms = 200;
    std::unique_ptr<HelperPool> pool = Start(launch);
    ASSERT_NE(pool, nullptr);
    std::vector<HelperPool::SpellAnswer> spelled;
    Spell(*pool, c.words, &spelled);
    ASSERT_EQ(spelled.size(), c.words.size());
    for (size_t i = 0; i < c.words.size(); ++i) {
      SCOPED_TRACE(c.words[i]);
      EXPECT_EQ(spelled[i].outcome, c.outcomes[i]);
    }
    EXPECT_EQ(fake_timing::Starts(launch.program), 1 + c.replacements);
    const std::vector<pid_t> pids = pool->helper_pids();
    pool.reset();
    ExpectGone(pids);
  }
}

// The pool's end kills and reaps its helpers, also one that would sleep on
// after the end of its channel.
TEST_F(HelperPoolTest, HelperThatIgnoresTheEndOfItsChannelIsEndedWithThePool) {
  std::unique_ptr<HelperPool> pool = Start(Fake("ignores-eof"));
  ASSERT_NE(pool, nullptr);
  std::vector<HelperPool::SpellAnswer> spelled;
  Spell(*pool, {"apple"}, &spelled);
  ASSERT_EQ(spelled.at(0).outcome, Outcome::kAnswered);
  const std::vector<pid_t> pids = pool->helper_pids();
  pool.reset();
  ExpectGone(pids);
}

// ---------------------------------------------------------------------------
// One budget per check.
// ---------------------------------------------------------------------------

// The fake helpers of fake_timing.h under the bounds they stay just under,
// with a budget of 2 s for a check of eight words on one helper.
class BudgetedPoolTest : public HelperPoolTest {
 protected:
  static constexpr int kBudgetMs = 2000;

  HelperLaunch Hostile(const std::string& mode) {
    HelperLaunch launch =
        fake_timing::BoundedLaunch(Fake(mode).program, kBudgetMs);
    program_ = launch.program;
    const std::string starts = fake_timing::StartsFile(program_);
    EXPECT_TRUE(g_file_set_contents(starts.c_str(), "", 0, nullptr));
    made_.push_back(starts);
    return launch;
  }

  size_t Starts() const { return fake_timing::Starts(program_); }

  static std::vector<std::string> EightWords() {
    return {"bat", "bee", "bog", "bun", "cab", "cod", "cue", "cut"};
  }

  std::string program_;
};

// Whatever the helpers do just under each bound, the check is cut once it
// has cost its budget: the words left are given up together, unanswered,
// after a few helpers at most, where each word used to cost up to two
// helpers and all their bounds. The pair is then left alone: its next call
// is answered at once, asking no helper.
TEST_F(BudgetedPoolTest, MisbehavingHelpersCostTheCheckItsBudgetAtMost) {
  struct Case {
    const char* mode;
    bool suggest;
    // Most words answered, and most helpers started for the check.
    size_t answered;
    size_t starts;
    // Whether the budget is spent, or the check gave up on losing helpers.
    bool spent;
  };
  // With some room for a loaded machine, where the charges err on the
  // helpers' side; without the budget, every word is answered or costs two
  // helpers (sixteen starts).
  const Case cases[] = {
      // Each helper costs ~1.7 s: one replacement, perhaps two.
      {"late-hello", false, 0, 2, true},
      // ~0.75 s blocked per word.
      {"sleep-spin", false, 4, 0, true},
      {"slow-die", false, 0, 4, true},
      // 0.65 s of processor time per word, all of it charged.
      {"burns-under", true, 3, 0, true},
      // Two helpers per word, at once: the losses end the check.
      {"dies-on-request", false, 0, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    std::unique_ptr<HelperPool> pool = Start(Hostile(c.mode));
    ASSERT_NE(pool, nullptr);
    const size_t started = Starts();
    const std::vector<std::string> words = EightWords();
    std::vector<Outcome> outcomes;
    const int64_t begun_us = g_get_monotonic_time();
    if (c.suggest) {
      std::vector<HelperPool::SuggestAnswer> answers;
      Suggest(*pool, words, &answers);
      for (const auto& answer : answers) {
        outcomes.push_back(answer.outcome);
      }
    } else {
      std::vector<HelperPool::SpellAnswer> answers;
      Spell(*pool, words, &answers);
      for (const auto& answer : answers) {
        outcomes.push_back(answer.outcome);
      }
    }
    const int64_t took_ms = (g_get_monotonic_time() - begun_us) / 1000;
    ASSERT_EQ(outcomes.size(), words.size());
    EXPECT_LE(std::count(outcomes.begin(), outcomes.end(), Outcome::kAnswered),
              static_cast<std::ptrdiff_t>(c.answered));
    // The last word was never reached: given up with the rest.
    EXPECT_EQ(outcomes.back(), Outcome::kUnanswered);
    EXPECT_LE(Starts() - started, c.starts);
    // Only a hang would take this long.
    EXPECT_LT(took_ms, 10 * (kBudgetMs + fake_timing::kLoadMs));

    // The next call of a spent pair asks no helper.
    std::vector<HelperPool::SpellAnswer> again;
    Spell(*pool, words, &again);
    if (c.spent) {
      EXPECT_TRUE(pool->helper_pids().empty());
      for (const auto& answer : again) {
        EXPECT_EQ(answer.outcome, Outcome::kUnanswered);
      }
      EXPECT_LE(Starts() - started, c.starts);
    }
  }
}

// Spell tests that turn out slow, as a hostile dictionary's can be, are
// shared among helpers as suggestion searches are: of twenty that take a
// third of a second each, the first helper holds only the first batches,
// and extras answer the rest.
TEST_F(BudgetedPoolTest, SlowSpellTestsAreSharedAmongHelpers) {
  HelperLaunch launch = Hostile("burns-under");
  // 300 ms of processor time on each word.
  const std::string timing = program_ + ".timing";
  ASSERT_TRUE(g_file_set_contents(timing.c_str(), "1000 800 200 350 50", -1,
                                  nullptr));
  made_.push_back(timing);
  launch.budget.floor_ms = 60000;
  launch.pool.max_helpers = 4;
  launch.pool.processors = spell_check::PoolLimits::Processors::kIgnored;
  std::unique_ptr<HelperPool> pool = Start(launch);
  ASSERT_NE(pool, nullptr);
  std::vector<std::string> words;
  for (char c = 'a'; c < 'a' + 20; ++c) {
    words.push_back(std::string("b") + c);
  }
  std::vector<HelperPool::SpellAnswer> answers;
  Spell(*pool, words, &answers);
  for (const HelperPool::SpellAnswer& answer : answers) {
    EXPECT_EQ(answer.outcome, Outcome::kAnswered);
  }
  size_t worked = 0;
  for (pid_t helper : pool->helper_pids()) {
    worked += harness::RunTimeNs(helper) >= 250 * 1000 * 1000 ? 1 : 0;
  }
  EXPECT_GE(worked, 3u);
}

// After the cool-down, a call asks the helpers again.
TEST_F(BudgetedPoolTest, APairIsTriedAgainAfterItsCoolDown) {
  HelperLaunch launch = Hostile("sleep-spin");
  // A minute, which passes on the pool's clock.
  launch.budget.cool_down_ms = 60 * 1000;
  TestClock clock;
  std::unique_ptr<HelperPool> pool = StartOn(clock, launch);
  ASSERT_NE(pool, nullptr);
  std::vector<HelperPool::SpellAnswer> answers;
  Spell(*pool, EightWords(), &answers);
  ASSERT_EQ(answers.back().outcome, Outcome::kUnanswered);
  const size_t starts = Starts();
  clock.AdvanceMs(launch.budget.cool_down_ms);
  Spell(*pool, {"apple"}, &answers);
  EXPECT_EQ(answers.at(0).outcome, Outcome::kAnswered);
  EXPECT_TRUE(answers.at(0).accepted);
  EXPECT_EQ(Starts(), starts + 1);
}

// A helper at rest that spins is ended by the watch, though no work comes.
TEST_F(HelperPoolTest, HelperThatSpinsAtRestIsEndedWithoutFurtherWork) {
  HelperLaunch launch = Fake("spins-when-idle");
  // Once a minute, so that only the pool's clock brings the watch.
  launch.pool.idle_watch_ms = 60 * 1000;
  TestClock clock;
  std::unique_ptr<HelperPool> pool = StartOn(clock, launch);
  ASSERT_NE(pool, nullptr);
  const pid_t helper = pool->helper_pids().at(0);
  std::vector<HelperPool::SpellAnswer> spelled;
  Spell(*pool, {"apple"}, &spelled);
  ASSERT_EQ(spelled.at(0).outcome, Outcome::kAnswered);
  // It spins in its own time: twice what a helper at rest may, by the time
  // its main thread alone has run since the batch ended, so that no lag in
  // the scheduler's count can make it up.
  const int64_t rested_ns = harness::RunTimeNs(helper);
  ASSERT_TRUE(Eventually([&] {
    return harness::RunTimeNs(helper) - rested_ns >
           2 * launch.health.idle_cpu_ms * 1000 * 1000;
  }));
  // As the worker does: a wait until the next watch, then the watch.
  const int64_t wait_ms = pool->NextWatchMs() - clock.NowMs();
  ASSERT_LE(wait_ms, launch.pool.idle_watch_ms);
  clock.AdvanceMs(std::max<int64_t>(0, wait_ms));
  pool->WatchIdleHelpers();
  EXPECT_TRUE(pool->helper_pids().empty());
  ExpectGone({helper});
  // Nothing is watched any more.
  EXPECT_EQ(pool->NextWatchMs(), INT64_MAX);
}

TEST_F(HelperPoolTest, NoReplacementLeavesTheWordsUnanswered) {
  std::unique_ptr<HelperPool> pool = Start(Fake("dies-on-request"));
  ASSERT_NE(pool, nullptr);
  // The program is gone, so no helper can replace the one that dies.
  unlink(made_.back().c_str());
  std::vector<HelperPool::SpellAnswer> spelled;
  Spell(*pool, {"one", "two"}, &spelled);
  ASSERT_EQ(spelled.size(), 2u);
  EXPECT_EQ(spelled[0].outcome, Outcome::kUnanswered);
  EXPECT_EQ(spelled[1].outcome, Outcome::kUnanswered);
  EXPECT_TRUE(pool->helper_pids().empty());
}

// ---------------------------------------------------------------------------
// Several real helpers for one pair.
// ---------------------------------------------------------------------------

// This process's children that run the real helper.
std::vector<pid_t> RealHelpers() {
  return harness::ChildrenRunning(getpid(), "tessaloom-spelling-helper");
}

using harness::RunTimeNs;
using spell_check::PoolGroup;

class SharedWorkTest : public HelperPoolTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(HelperPoolTest::SetUp());
    // A few hundred misspellings of this dictionary are work worth sharing.
    Write("zz.aff", test_fixtures::kSlowDictionaryAff);
    Write("zz.dic", test_fixtures::SlowDictionaryDic());
    misspelled_ = test_fixtures::SlowDictionaryMisspellings(300);
  }

  void Write(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    ASSERT_TRUE(g_file_set_contents(path.c_str(), content.data(),
                                    static_cast<gssize>(content.size()),
                                    nullptr));
    made_.push_back(path);
  }

  // The real helper for the fixture, with up to `max_helpers`.
  static HelperLaunch RealLaunch(int max_helpers) {
    HelperLaunch launch;
    launch.program = TESSALOOM_SPELLING_HELPER;
    launch.pool.max_helpers = max_helpers;
    launch.pool.processors = spell_check::PoolLimits::Processors::kIgnored;
    launch.pool.extra_idle_ms = 200;
    return launch;
  }
  std::unique_ptr<HelperPool> StartReal(int max_helpers,
                                        PoolGroup* group = nullptr) {
    return HelperPool::Start(RealLaunch(max_helpers),
                             PairFiles::Open(dir_ + "/zz"), nullptr, nullptr,
                             group);
  }

  // The answers of one helper alone; `cpu_ns`, if given, is set to the
  // processor time it spent on the misspellings' spell tests and searches.
  std::vector<HelperPool::SuggestAnswer> Reference(int64_t* cpu_ns = nullptr) {
    std::unique_ptr<HelperPool> alone = StartReal(1);
    EXPECT_NE(alone, nullptr);
    const pid_t helper = alone->helper_pids().at(0);
    const int64_t loaded_ns = RunTimeNs(helper);
    std::vector<HelperPool::SpellAnswer> spelled;
    Spell(*alone, misspelled_, &spelled);
    std::vector<HelperPool::SuggestAnswer> answers;
    Suggest(*alone, misspelled_, &answers);
    EXPECT_EQ(alone->helper_pids(), std::vector<pid_t>{helper});
    if (cpu_ns != nullptr) {
      *cpu_ns = RunTimeNs(helper) - loaded_ns;
    }
    return answers;
  }

  static void ExpectSameAnswers(
      const std::vector<HelperPool::SuggestAnswer>& shared,
      const std::vector<HelperPool::SuggestAnswer>& alone) {
    ASSERT_EQ(shared.size(), alone.size());
    for (size_t i = 0; i < shared.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(shared[i].outcome, Outcome::kAnswered);
      EXPECT_EQ(shared[i].suggestions, alone[i].suggestions);
    }
  }

  std::vector<std::string> misspelled_;
};

TEST_F(SharedWorkTest, BigBatchIsSharedAnsweredAlikeAndTheExtraGoesWhenIdle) {
  const std::vector<HelperPool::SuggestAnswer> alone = Reference();
  HelperLaunch launch = RealLaunch(2);
  launch.pool.extra_idle_ms = 60 * 1000;
  TestClock clock;
  std::unique_ptr<HelperPool> pool =
      StartOn(clock, launch, PairFiles::Open(dir_ + "/zz"));
  ASSERT_NE(pool, nullptr);
  const pid_t first = pool->helper_pids().at(0);
  const int64_t first_before = RunTimeNs(first);
  std::vector<HelperPool::SuggestAnswer> shared;
  Suggest(*pool, misspelled_, &shared);
  ExpectSameAnswers(shared, alone);

  // An extra one was started, and the first worked too.
  const std::vector<pid_t> pids = pool->helper_pids();
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_EQ(pids[0], first);
  EXPECT_GT(RunTimeNs(first), first_before);

  // Idle for its time, and not before, the extra one ends; the first stays.
  pool->EndIdleExtras();
  EXPECT_EQ(pool->helper_pids(), pids);
  clock.AdvanceMs(launch.pool.extra_idle_ms);
  pool->EndIdleExtras();
  EXPECT_EQ(pool->helper_pids(), std::vector<pid_t>{first});
  ExpectGone({pids[1]});
}

// Which helper answered each word shows in its suggestion: the extra helper
// takes words of the batch that started it, and so does the first.
TEST_F(HelperPoolTest, ExtraHelperTakesWordsOfTheBatchThatStartedIt) {
  HelperLaunch launch = Fake("signs");
  launch.pool.max_helpers = 2;
  launch.pool.processors = spell_check::PoolLimits::Processors::kIgnored;
  std::unique_ptr<HelperPool> pool = Start(launch);
  ASSERT_NE(pool, nullptr);
  std::vector<std::string> words;
  for (int i = 0; i < 200; ++i) {
    words.push_back("word" + std::to_string(i));
  }
  std::vector<HelperPool::SuggestAnswer> answers;
  Suggest(*pool, words, &answers);
  std::set<std::string> answered_by;
  for (const HelperPool::SuggestAnswer& answer : answers) {
    ASSERT_EQ(answer.outcome, Outcome::kAnswered);
    ASSERT_EQ(answer.suggestions.size(), 1u);
    answered_by.insert(answer.suggestions[0]);
  }
  std::set<std::string> helpers;
  for (pid_t pid : pool->helper_pids()) {
    helpers.insert(std::to_string(pid));
  }
  EXPECT_EQ(helpers.size(), 2u);
  EXPECT_EQ(answered_by, helpers);
}

// A helper is sent the next word before its answer to the last is read:
// every word but the last finds the next one waiting when it is done.
TEST_F(HelperPoolTest, TheNextWordIsQueuedBeforeTheLastIsAnswered) {
  HelperLaunch launch = Fake("waits-for-next");
  launch.health.silence_ms = spell_check::HealthLimits().silence_ms;
  launch.pool.max_helpers = 1;
  std::unique_ptr<HelperPool> pool = Start(launch);
  ASSERT_NE(pool, nullptr);
  // Of one length, so that they are asked in this order.
  const std::vector<std::string> words = {"wrod", "teeh", "mspl",
                                          "recv", "occr", "lstt"};
  std::vector<HelperPool::SuggestAnswer> answers;
  Suggest(*pool, words, &answers);
  ASSERT_EQ(answers.size(), words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(answers[i].outcome, Outcome::kAnswered);
    EXPECT_EQ(
        answers[i].suggestions,
        std::vector<std::string>{i + 1 < words.size() ? "next" : "alone"});
  }
}

// Left to size itself, the pool starts no more helpers than the processors
// the process may run on, as taskset or a cgroup's quota (here in files of
// the test's own) sets them, however much work waits.
TEST_F(HelperPoolTest, NoMoreHelpersThanTheProcessorsAllowed) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
  // The test's thread gets its whole mask back however the test ends.
  struct Restore {
    const cpu_set_t& saved;
    ~Restore() { sched_setaffinity(0, sizeof(saved), &saved); }
  } restore{saved};
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &saved)) {
      allowed.push_back(cpu);
    }
  }
  // A machine's root whose cgroup has the quota of the row.
  const std::string root = dir_ + "/root";
  const std::string cgroup = root + "/sys/fs/cgroup/app.slice";
  ASSERT_EQ(g_mkdir_with_parents((root + "/proc/self").c_str(), 0755), 0);
  ASSERT_EQ(g_mkdir_with_parents(cgroup.c_str(), 0755), 0);
  ASSERT_TRUE(g_file_set_contents((root + "/proc/self/cgroup").c_str(),
                                  "0::/app.slice\n", -1, nullptr));

  // 150 words of 10 ms each: worth several helpers on any machine.
  std::vector<std::string> words;
  for (int i = 0; i < 150; ++i) {
    words.push_back("word" + std::to_string(i));
  }
  struct Case {
    const char* name;
    size_t processors;  // in the affinity mask; 0: all
    const char* cpu_max;
    size_t most;
  };
  const Case cases[] = {
      {"taskset -c 0", 1, "max 100000\n", 1},
      {"three processors", 3, "max 100000\n", 3},
      {"a quota of one processor", 0, "100000 100000\n", 1},
      {"a quota of 2.5 processors", 0, "250000 100000\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t processors = c.processors == 0 ? allowed.size() : c.processors;
    if (allowed.size() < std::max(processors, c.most)) {
      continue;  // The machine has too few to show it.
    }
    cpu_set_t some;
    CPU_ZERO(&some);
    for (size_t i = 0; i < processors; ++i) {
      CPU_SET(allowed[i], &some);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof(some), &some), 0);
    ASSERT_TRUE(g_file_set_contents((cgroup + "/cpu.max").c_str(), c.cpu_max,
                                    -1, nullptr));
    HelperLaunch launch = Fake("signs");
    launch.system_root = root;
    std::unique_ptr<HelperPool> pool = Start(launch);
    ASSERT_NE(pool, nullptr);
    std::vector<HelperPool::SuggestAnswer> answers;
    Suggest(*pool, words, &answers);
    std::set<std::string> answered_by;
    for (const HelperPool::SuggestAnswer& answer : answers) {
      ASSERT_EQ(answer.outcome, Outcome::kAnswered);
      answered_by.insert(answer.suggestions.at(0));
    }
    EXPECT_LE(answered_by.size(), c.most);
    EXPECT_LE(pool->helper_pids().size(), c.most);
    if (c.most > 1) {
      EXPECT_GT(answered_by.size(), 1u);  // It did grow.
    }
    pool.reset();
    unlink(made_.back().c_str());
    made_.pop_back();
  }
  const std::string remove = "rm -rf '" + root + "'";
  ASSERT_EQ(system(remove.c_str()), 0);
}

// A dictionary that keeps to the file format and makes every unknown word's
// spell test cost Hunspell thousands of millions of stem lookups, where it
// reads no clock: 30,000 empty prefixes and as many suffixes, all of them
// combinable. Each such word is given up once it has taken more processor
// time than any word may, its helper replaced; the known words around it
// are answered, and the pair is not broken: its next check is answered.
TEST_F(HelperPoolTest, DictionaryWhoseSpellTestsNeverEndCostsEachWordItsLine) {
  const std::string aff = test_fixtures::CrossedAffixesAff();
  const std::string base = dir_ + "/crossed";
  ASSERT_TRUE(g_file_set_contents((base + ".aff").c_str(), aff.data(),
                                  static_cast<gssize>(aff.size()), nullptr));
  ASSERT_TRUE(g_file_set_contents((base + ".dic").c_str(),
                                  test_fixtures::kCrossedAffixesDic, -1,
                                  nullptr));
  made_.push_back(base + ".aff");
  made_.push_back(base + ".dic");
  HelperLaunch launch;
  launch.program = TESSALOOM_SPELLING_HELPER;
  launch.pool.max_helpers = 1;
  launch.health.word_cpu_ms = 300;
  std::unique_ptr<HelperPool> pool =
      HelperPool::Start(launch, PairFiles::Open(base));
  ASSERT_NE(pool, nullptr);
  const pid_t first = pool->helper_pids().at(0);

  std::vector<HelperPool::SpellAnswer> spelled;
  Spell(*pool, {"word", "wordx", "word"}, &spelled);
  ASSERT_EQ(spelled.size(), 3u);
  EXPECT_EQ(spelled[0].outcome, Outcome::kAnswered);
  EXPECT_TRUE(spelled[0].accepted);
  EXPECT_EQ(spelled[1].outcome, Outcome::kFailed);
  EXPECT_EQ(spelled[2].outcome, Outcome::kAnswered);
  ASSERT_EQ(pool->helper_pids().size(), 1u);
  EXPECT_NE(pool->helper_pids()[0], first);

  Spell(*pool, {"word"}, &spelled);
  EXPECT_EQ(spelled.at(0).outcome, Outcome::kAnswered);
  EXPECT_TRUE(spelled.at(0).accepted);
}

// The pools of one group share the bound on extras: another pair's big
// batch has the one extra allowed, which the first pair's idle extra
// leaves to it; the first pair's next batch has it back.
TEST_F(SharedWorkTest, ExtrasOfAllThePairsTogetherAreBounded) {
  PoolGroup group(RealLaunch(1));
  HelperLaunch lingering = RealLaunch(2);
  lingering.pool.extra_idle_ms = 600 * 1000;
  std::unique_ptr<HelperPool> first = HelperPool::Start(
      lingering, PairFiles::Open(dir_ + "/zz"), nullptr, nullptr, &group);
  std::unique_ptr<HelperPool> second = StartReal(2, &group);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  std::vector<HelperPool::SuggestAnswer> answers;
  Suggest(*first, misspelled_, &answers);
  ASSERT_EQ(first->extra_helpers(), 1u);
  Suggest(*second, misspelled_, &answers);
  EXPECT_EQ(second->extra_helpers(), 1u);
  EXPECT_EQ(first->extra_helpers(), 0u);
  Suggest(*first, misspelled_, &answers);
  EXPECT_EQ(first->extra_helpers(), 1u);
  EXPECT_EQ(second->extra_helpers(), 0u);
}

// While one pair's long batch runs, the helpers at rest of the other pairs
// of its group are watched all the same: one that spins is ended before the
// batch is over, though nothing else looks at its pool.
TEST_F(SharedWorkTest, HelpersAtRestAreWatchedWhileAnotherPairWorks) {
  PoolGroup group(RealLaunch(1));
  HelperLaunch spinning = Fake("spins-when-idle");
  spinning.pool.idle_watch_ms = 20;
  std::unique_ptr<HelperPool> idle =
      HelperPool::Start(spinning, PairFiles(), nullptr, nullptr, &group);
  ASSERT_NE(idle, nullptr);
  std::vector<HelperPool::SpellAnswer> spelled;
  Spell(*idle, {"apple"}, &spelled);
  ASSERT_EQ(spelled.at(0).outcome, Outcome::kAnswered);
  const std::vector<pid_t> spinner = idle->helper_pids();

  std::unique_ptr<HelperPool> busy = StartReal(1, &group);
  ASSERT_NE(busy, nullptr);
  std::vector<HelperPool::SuggestAnswer> answers;
  Suggest(*busy, misspelled_, &answers);
  EXPECT_TRUE(idle->helper_pids().empty());
  ExpectGone(spinner);
}

TEST_F(SharedWorkTest, SmallSuggestionWorkStartsNoExtraHelper) {
  std::unique_ptr<HelperPool> pool = StartReal(4);
  ASSERT_NE(pool, nullptr);
  std::vector<HelperPool::SuggestAnswer> answers;
  Suggest(*pool, {misspelled_[0], misspelled_[1]}, &answers);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].outcome, Outcome::kAnswered);
  EXPECT_EQ(pool->helper_pids().size(), 1u);
  // A batch of spell tests, however long, is no suggestion work.
  std::vector<HelperPool::SpellAnswer> spelled;
  Spell(*pool, misspelled_, &spelled);
  EXPECT_EQ(pool->helper_pids().size(), 1u);
}

TEST_F(SharedWorkTest, OneOfSeveralHelpersKilledMidwayCostsOnlyTime) {
  const std::vector<HelperPool::SuggestAnswer> alone = Reference();
  std::unique_ptr<HelperPool> pool = StartReal(2);
  ASSERT_NE(pool, nullptr);
  const pid_t first = pool->helper_pids().at(0);
  std::atomic<bool> done{false};
  std::atomic<pid_t> killed{0};
  std::thread killer([&]() {
    while (!done) {
      for (pid_t helper : RealHelpers()) {
        // The extra helper, once it has loaded and done some of the work.
        if (helper != first && harness::HelperHasLoaded(helper) &&
            RunTimeNs(helper) > 40 * 1000 * 1000) {
          kill(helper, SIGKILL);
          killed = helper;
          return;
        }
      }
      // Nothing signals that a real helper has loaded and worked a while:
      // this looks again every millisecond.
      g_usleep(1000);
    }
  });
  std::vector<HelperPool::SuggestAnswer> shared;
  Suggest(*pool, misspelled_, &shared);
  done = true;
  killer.join();
  ASSERT_NE(killed, 0) << "the batch ended before a helper could be killed";
  ExpectSameAnswers(shared, alone);
}

// Busy processes pinned to one processor, for as long as this lives.
class PinnedLoad {
 public:
  PinnedLoad(int cpu, int count) {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        sched_setaffinity(0, sizeof(set), &set);
        volatile unsigned long spins = 0;
        for (;;) {
          spins = spins + 1;
        }
      }
      if (pid > 0) {
        pids_.push_back(pid);
      }
    }
  }
  ~PinnedLoad() {
    for (pid_t pid : pids_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  PinnedLoad(const PinnedLoad&) = delete;
  PinnedLoad& operator=(const PinnedLoad&) = delete;

 private:
  std::vector<pid_t> pids_;
};

// A helper slowed by load alone, which shares its processor with several
// busy processes from its start, spends most of its time waiting for the
// processor: none of that is charged to it. Its long first check, on a
// budget of twice its processor time, far below the time it takes, is
// answered in full, exactly as on an idle machine.
TEST_F(SharedWorkTest, LoadAloneNeverCutsALongFirstCheck) {
  int64_t cpu_ns = 0;
  const std::vector<HelperPool::SuggestAnswer> alone = Reference(&cpu_ns);
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
  int cpu = CPU_SETSIZE - 1;
  while (cpu > 0 && !CPU_ISSET(cpu, &allowed)) {
    --cpu;
  }
  PinnedLoad load(cpu, 6);

  HelperLaunch launch;
  launch.program = TESSALOOM_SPELLING_HELPER;
  launch.pool.max_helpers = 1;
  launch.budget.floor_ms = 2 * cpu_ns / (1000 * 1000) + 100;
  launch.budget.per_word_ms = 0;
  launch.budget.per_search_ms = 0;
  // The helper inherits this thread's processor while it starts.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  const int64_t begun_us = g_get_monotonic_time();
  std::unique_ptr<HelperPool> pool =
      HelperPool::Start(launch, PairFiles::Open(dir_ + "/zz"));
  ASSERT_EQ(sched_setaffinity(0, sizeof(allowed), &allowed), 0);
  ASSERT_NE(pool, nullptr);
  const pid_t helper = pool->helper_pids().at(0);

  std::vector<HelperPool::SpellAnswer> spelled;
  Spell(*pool, misspelled_, &spelled);
  for (const HelperPool::SpellAnswer& answer : spelled) {
    EXPECT_EQ(answer.outcome, Outcome::kAnswered);
    EXPECT_FALSE(answer.accepted);
  }
  std::vector<HelperPool::SuggestAnswer> shared;
  Suggest(*pool, misspelled_, &shared);
  const int64_t took_ms = (g_get_monotonic_time() - begun_us) / 1000;
  ExpectSameAnswers(shared, alone);
  EXPECT_EQ(pool->helper_pids(), std::vector<pid_t>{helper});
  RecordProperty("took_ms", static_cast<int>(took_ms));
}

}  // namespace
