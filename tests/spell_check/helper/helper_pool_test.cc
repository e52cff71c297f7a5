// The pool that runs spelling helpers, against helpers that misbehave
// (fake_spelling_helper.cc) and against the real one: whatever a helper
// does, the pool answers every word, within its bounds, and leaves no
// process behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "proc_info.h"
#include "slow_dictionary.h"
#include "spell_check/helpers/helper_pool.h"
#include "spell_check/spelling_helper/lockdown.h"
#include "spelling_helper_watch.h"

namespace {

using spell_check::HelperLaunch;
using spell_check::HelperPool;
using spell_check::PairFiles;
using Outcome = HelperPool::Outcome;

constexpr char kFakeHelper[] = TESSALOOM_FAKE_SPELLING_HELPER;

// Short bounds, so that the hanging helpers cost little.
constexpr int kSilenceMs = 300;
constexpr int kLoadMs = 1000;

class HelperPoolTest : public testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/helper-pool-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    for (const std::string& path : made_) {
      unlink(path.c_str());
    }
    rmdir(dir_.c_str());
  }

  // The fake helper under the name `mode`, which decides what it does.
  HelperLaunch Fake(const std::string& mode) {
    const std::string path = dir_ + "/" + mode;
    EXPECT_EQ(symlink(kFakeHelper, path.c_str()), 0);
    made_.push_back(path);
    HelperLaunch launch;
    launch.program = path;
    launch.silence_ms = kSilenceMs;
    launch.load_ms = kLoadMs;
    return launch;
  }

  std::unique_ptr<HelperPool> Start(const HelperLaunch& launch) {
    return HelperPool::Start(launch, PairFiles());
  }

  std::string dir_;
  std::vector<std::string> made_;
};

// Every process id, once the pool has gone, is reaped: not even a zombie.
void ExpectGone(const std::vector<pid_t>& pids) {
  for (pid_t pid : pids) {
    EXPECT_NE(kill(pid, 0), 0) << pid;
  }
}

// No pool, and why: a helper that outran the load allowance might load on
// another try; one that ended, or a program that cannot run, would not.
TEST_F(HelperPoolTest, HelperThatCannotLoadIsNoPool) {
  using StartFailure = HelperPool::StartFailure;
  HelperLaunch missing;
  missing.program = dir_ + "/no-such-program";
  HelperLaunch relative;
  relative.program = "tessaloom-spelling-helper";
  const struct {
    const char* name;
    HelperLaunch launch;
    StartFailure failure;
  } rows[] = {
      {"exits", Fake("exits"), StartFailure::kLasting},
      {"no-hello", Fake("no-hello"), StartFailure::kPassing},
      {"missing", missing, StartFailure::kLasting},
      {"relative", relative, StartFailure::kLasting},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    StartFailure failure = row.failure == StartFailure::kPassing
                               ? StartFailure::kLasting
                               : StartFailure::kPassing;
    EXPECT_EQ(HelperPool::Start(row.launch, PairFiles(), &failure), nullptr);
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
      pool->Spell(words, &spelled);
      ASSERT_EQ(spelled.size(), 2u);
      EXPECT_EQ(spelled[0].outcome, Outcome::kAnswered);
      pool->Suggest(words, &suggested);
      ASSERT_EQ(suggested.size(), 2u);
      EXPECT_EQ(suggested[0].outcome, Outcome::kFailed);
      EXPECT_EQ(suggested[1].outcome, Outcome::kFailed);
    } else {
      pool->Spell(words, &spelled);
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
  pool->Suggest({"teh"}, &suggested);
  ASSERT_EQ(suggested.size(), 1u);
  EXPECT_EQ(suggested[0].outcome, Outcome::kFailed);
  EXPECT_TRUE(suggested[0].suggestions.empty());
}

TEST_F(HelperPoolTest, WordThatKillsTheHelperIsGivenUpTheOthersAnswered) {
  std::unique_ptr<HelperPool> pool = Start(Fake("boom"));
  ASSERT_NE(pool, nullptr);
  const pid_t first = pool->helper_pids().at(0);
  std::vector<std::string> words = {"apple", "teh", "boom", "zap", "axe"};
  for (int i = 0; i < 500; ++i) {
    words.push_back((i % 2 ? "a" : "b") + std::to_string(i));
  }
  std::vector<HelperPool::SpellAnswer> spelled;
  pool->Spell(words, &spelled);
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
  pool->Suggest({"teh", "boomy", "zap"}, &suggested);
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
  for (const char* mode :
       {"extra-answer", "writes-unasked", "spins-when-idle"}) {
    SCOPED_TRACE(mode);
    std::unique_ptr<HelperPool> pool = Start(Fake(mode));
    ASSERT_NE(pool, nullptr);
    const pid_t first = pool->helper_pids().at(0);
    for (int batch = 0; batch < 2; ++batch) {
      SCOPED_TRACE(batch);
      std::vector<HelperPool::SpellAnswer> spelled;
      pool->Spell({"apple", "bee", "axe"}, &spelled);
      ASSERT_EQ(spelled.size(), 3u);
      for (const HelperPool::SpellAnswer& answer : spelled) {
        EXPECT_EQ(answer.outcome, Outcome::kAnswered);
      }
      EXPECT_TRUE(spelled[0].accepted);
      EXPECT_FALSE(spelled[1].accepted);
      EXPECT_TRUE(spelled[2].accepted);
      // Time for what it does once it has answered.
      g_usleep(150 * 1000);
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
// or is stopped) or spends too long on one word is ended as hung, and its
// word is asked once more; the words around it are answered.
TEST_F(HelperPoolTest, HelperThatHangsOnAWordIsEndedAndTheWordAskedOnceMore) {
  struct Case {
    const char* mode;
    std::vector<std::string> words;
    std::vector<Outcome> outcomes;
  };
  const Case cases[] = {
      {"burns",
       {"apple", "burnt", "bee"},
       {Outcome::kAnswered, Outcome::kFailed, Outcome::kAnswered}},
      {"trickle", {"apple"}, {Outcome::kFailed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    HelperLaunch launch = Fake(c.mode);
    // Only the processor bounds can end these helpers.
    launch.silence_ms = 60000;
    launch.hang_ms = 200;
    launch.word_cpu_ms = 200;
    std::unique_ptr<HelperPool> pool = Start(launch);
    ASSERT_NE(pool, nullptr);
    std::vector<HelperPool::SpellAnswer> spelled;
    pool->Spell(c.words, &spelled);
    ASSERT_EQ(spelled.size(), c.words.size());
    for (size_t i = 0; i < c.words.size(); ++i) {
      SCOPED_TRACE(c.words[i]);
      EXPECT_EQ(spelled[i].outcome, c.outcomes[i]);
    }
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
  pool->Spell({"apple"}, &spelled);
  ASSERT_EQ(spelled.at(0).outcome, Outcome::kAnswered);
  const std::vector<pid_t> pids = pool->helper_pids();
  pool.reset();
  ExpectGone(pids);
}

TEST_F(HelperPoolTest, NoReplacementLeavesTheWordsUnanswered) {
  std::unique_ptr<HelperPool> pool = Start(Fake("dies-on-request"));
  ASSERT_NE(pool, nullptr);
  // The program is gone, so no helper can replace the one that dies.
  unlink(made_.back().c_str());
  std::vector<HelperPool::SpellAnswer> spelled;
  pool->Spell({"one", "two"}, &spelled);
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
  std::unique_ptr<HelperPool> StartReal(int max_helpers) {
    HelperLaunch launch;
    launch.program = TESSALOOM_SPELLING_HELPER;
    launch.max_helpers = max_helpers;
    launch.extra_idle_ms = 200;
    return HelperPool::Start(launch, PairFiles::Open(dir_ + "/zz"));
  }

  std::vector<HelperPool::SuggestAnswer> Reference() {
    std::unique_ptr<HelperPool> alone = StartReal(1);
    EXPECT_NE(alone, nullptr);
    std::vector<HelperPool::SuggestAnswer> answers;
    alone->Suggest(misspelled_, &answers);
    EXPECT_EQ(alone->helper_pids().size(), 1u);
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
  std::unique_ptr<HelperPool> pool = StartReal(2);
  ASSERT_NE(pool, nullptr);
  const pid_t first = pool->helper_pids().at(0);
  const int64_t first_before = RunTimeNs(first);
  std::vector<HelperPool::SuggestAnswer> shared;
  pool->Suggest(misspelled_, &shared);
  ExpectSameAnswers(shared, alone);

  // An extra one was started, and the first worked too.
  const std::vector<pid_t> pids = pool->helper_pids();
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_EQ(pids[0], first);
  EXPECT_GT(RunTimeNs(first), first_before);

  // Idle, the extra one ends; the first stays.
  for (int i = 0; i < 1000 && pool->helper_pids().size() > 1; ++i) {
    g_usleep(5000);
    pool->EndIdleExtras();
  }
  EXPECT_EQ(pool->helper_pids(), std::vector<pid_t>{first});
  ExpectGone({pids[1]});
}

// Which helper answered each word shows in its suggestion: the extra helper
// takes words of the batch that started it, and so does the first.
TEST_F(HelperPoolTest, ExtraHelperTakesWordsOfTheBatchThatStartedIt) {
  HelperLaunch launch = Fake("signs");
  launch.max_helpers = 2;
  std::unique_ptr<HelperPool> pool = Start(launch);
  ASSERT_NE(pool, nullptr);
  std::vector<std::string> words;
  for (int i = 0; i < 200; ++i) {
    words.push_back("word" + std::to_string(i));
  }
  std::vector<HelperPool::SuggestAnswer> answers;
  pool->Suggest(words, &answers);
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

TEST_F(SharedWorkTest, SmallSuggestionWorkStartsNoExtraHelper) {
  std::unique_ptr<HelperPool> pool = StartReal(4);
  ASSERT_NE(pool, nullptr);
  std::vector<HelperPool::SuggestAnswer> answers;
  pool->Suggest({misspelled_[0], misspelled_[1]}, &answers);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].outcome, Outcome::kAnswered);
  EXPECT_EQ(pool->helper_pids().size(), 1u);
  // A batch of spell tests, however long, is no suggestion work.
  std::vector<HelperPool::SpellAnswer> spelled;
  pool->Spell(misspelled_, &spelled);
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
      g_usleep(1000);
    }
  });
  std::vector<HelperPool::SuggestAnswer> shared;
  pool->Suggest(misspelled_, &shared);
  done = true;
  killer.join();
  ASSERT_NE(killed, 0) << "the batch ended before a helper could be killed";
  ExpectSameAnswers(shared, alone);
}

}  // namespace
