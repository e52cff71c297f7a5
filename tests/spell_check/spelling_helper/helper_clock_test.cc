// The spelling helper's own clock() is the one Hunspell reads: its time
// limits count the work Hunspell does, so a word that reaches them gets the
// same answer however busy the machine is, and a helper whose clock jumps
// at every read (spelling_helper_hurried) is cut at the first checkpoint.
// Against the machine's real Debian dictionaries.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "spell_check/helpers/helper_pool.h"

namespace {

using spell_check::HelperLaunch;
using spell_check::HelperPool;
using spell_check::PairFiles;
using Outcome = HelperPool::Outcome;

constexpr char kGerman[] = "/usr/share/hunspell/de_DE";
constexpr char kFrench[] = "/usr/share/hunspell/fr_FR";

std::unique_ptr<HelperPool> StartPool(const char* program,
                                      const std::string& base_path) {
  if (!g_file_test((base_path + ".dic").c_str(), G_FILE_TEST_IS_REGULAR)) {
    ADD_FAILURE() << base_path << ".dic missing; scripts/test installs it";
    return nullptr;
  }
  HelperLaunch launch;
  launch.program = program;
  launch.pool.max_helpers = 1;
  return HelperPool::Start(launch, PairFiles::Open(base_path));
}

std::vector<std::vector<std::string>> Lists(
    HelperPool& pool,
    const std::vector<std::string>& words) {
  std::vector<HelperPool::SuggestAnswer> answers;
  spell_check::CheckBudget check = pool.OpenCheck();
  pool.Suggest(words, check, &answers);
  std::vector<std::vector<std::string>> lists;
  for (const HelperPool::SuggestAnswer& answer : answers) {
    EXPECT_EQ(answer.outcome, Outcome::kAnswered);
    lists.push_back(answer.suggestions);
  }
  return lists;
}

bool Accepted(HelperPool& pool, const std::string& word) {
  std::vector<HelperPool::SpellAnswer> answers;
  spell_check::CheckBudget check = pool.OpenCheck();
  pool.Spell({word}, check, &answers);
  EXPECT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers.at(0).outcome, Outcome::kAnswered);
  return answers.at(0).accepted;
}

// A long compound, accepted once its compound check has read the clock a
// few times; and a word whose search runs into Hunspell's overall limit.
constexpr char kCompound[] = "Anmeldedatenzwischenspeicherfehler";
constexpr char kLongSearch[] = "Verzweigungswert";

TEST(HelperClockTest, HelperWhoseClockJumpsIsCutAtTheFirstCheckpoint) {
  std::unique_ptr<HelperPool> helper =
      StartPool(TESSALOOM_SPELLING_HELPER, kGerman);
  std::unique_ptr<HelperPool> hurried =
      StartPool(TESSALOOM_SPELLING_HELPER_HURRIED, kGerman);
  ASSERT_NE(helper, nullptr);
  ASSERT_NE(hurried, nullptr);

  EXPECT_TRUE(Accepted(*helper, kCompound));
  EXPECT_FALSE(Accepted(*hurried, kCompound));
  EXPECT_TRUE(Accepted(*hurried, "Speicher"));

  const std::vector<std::vector<std::string>> expected = {
      {"Verzweiflungstat", "Steigerungswert", "Zweiundvierzigste",
       "Zwangsversteigert"}};
  EXPECT_EQ(Lists(*helper, {kLongSearch}), expected);
  EXPECT_EQ(Lists(*hurried, {kLongSearch}),
            std::vector<std::vector<std::string>>{{}});
}

// The dearest French searches (capitals in a word, a missing letter of a
// long one): each gets the list that Hunspell with the C library's clock
// gives on a quiet core, where the letter classes of fr_FR's MAP table make
// millions of candidates and only the limits end the search.
TEST(HelperClockTest, DearestFrenchWordsGetAQuietCoresLists) {
  std::unique_ptr<HelperPool> helper =
      StartPool(TESSALOOM_SPELLING_HELPER, kFrench);
  ASSERT_NE(helper, nullptr);
  const std::vector<std::vector<std::string>> expected = {
      {"Utilisateurs", "Utilisateur", "Utilisateur s"},
      {"T\u00E9l\u00E9chargent", "T\u00E9l\u00E9chargement"},
      {"Tableaux", "Tableau", "Table aux", "Table-aux", "Tableau x"},
      {"l\u2019express Ion", "l\u2019ex Pression", "l\u2019 Expression",
       "l\u2019expression", "L\u2019expression"},
      {"Configuration", "Confiscation", "Confirmation", "Continuation",
       "Confrontation"}};
  EXPECT_EQ(Lists(*helper, {"UTILISateurs", "T\u00E9l\u00E9chargment",
                            "TABLEAUx", "l'EXPRESSION", "Configuation"}),
            expected);
}

// A long French token (an elision and one word repeated) once took 22 s of
// search, past what a word may take, and broke French for every check after
// it. Counted in Hunspell's work, its search ends on Hunspell's own limits:
// with the shipped bounds it is answered, as is every word beside it.
TEST(HelperClockTest, LongFrenchTokenIsAnsweredWithinTheShippedBounds) {
  std::unique_ptr<HelperPool> helper =
      StartPool(TESSALOOM_SPELLING_HELPER, kFrench);
  ASSERT_NE(helper, nullptr);
  std::string token = "L'";
  while (token.size() < 150) {
    token += "Anticonstitutionnellement";
  }
  token.resize(150);
  const std::vector<std::string> words = {"mondee", token, "voiturre"};
  std::vector<HelperPool::SpellAnswer> spelled;
  spell_check::CheckBudget check = helper->OpenCheck();
  helper->Spell(words, check, &spelled);
  for (const HelperPool::SpellAnswer& answer : spelled) {
    EXPECT_EQ(answer.outcome, Outcome::kAnswered);
    EXPECT_FALSE(answer.accepted);
  }
  std::vector<HelperPool::SuggestAnswer> suggested;
  helper->Suggest(words, check, &suggested);
  ASSERT_EQ(suggested.size(), words.size());
  for (const HelperPool::SuggestAnswer& answer : suggested) {
    EXPECT_EQ(answer.outcome, Outcome::kAnswered);
  }
  EXPECT_FALSE(check.spent());
  EXPECT_FALSE(suggested[0].suggestions.empty());
  EXPECT_FALSE(suggested[2].suggestions.empty());
}

// A child that keeps `cpu` busy rewriting 64 MiB, so that whatever shares
// the core also loses its caches; ended and reaped when it goes.
class BusyProcess {
 public:
  explicit BusyProcess(int cpu) {
    const size_t size = size_t{64} << 20;
    char* memory = static_cast<char*>(malloc(size));
    pid_ = fork();
    if (pid_ == 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(cpu, &set);
      sched_setaffinity(0, sizeof(set), &set);
      for (unsigned char value = 0;; ++value) {
        memset(memory, value, size);
      }
    }
    free(memory);
    EXPECT_GT(pid_, 0);
  }
  ~BusyProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

// One processor this process may run on.
int SomeAllowedCpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) {
      return cpu;
    }
  }
  return 0;
}

// French words whose searches reach Hunspell's limits: on a busy machine
// the C library's clock() gave the first no suggestion and the second one.
// A quiet core gives the second its two; on the first it varies itself, and
// what stays is that a helper gives it the same list however busy its core.
TEST(HelperClockTest, WordsAtTheLimitGetTheSameListsUnderLoad) {
  const std::vector<std::string> words = {"Licensees",
                                          "n\u00E9\u00E9cessaires"};
  const std::vector<std::string> quiet_cores_list = {"n\u00E9cessaires",
                                                     "n\u00E9cessaire"};

  std::unique_ptr<HelperPool> quiet =
      StartPool(TESSALOOM_SPELLING_HELPER, kFrench);
  ASSERT_NE(quiet, nullptr);
  const std::vector<std::vector<std::string>> quiet_lists =
      Lists(*quiet, words);
  ASSERT_EQ(quiet_lists.size(), 2u);
  EXPECT_EQ(quiet_lists[1], quiet_cores_list);
  quiet.reset();

  std::unique_ptr<HelperPool> loaded =
      StartPool(TESSALOOM_SPELLING_HELPER, kFrench);
  ASSERT_NE(loaded, nullptr);
  const int cpu = SomeAllowedCpu();
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  ASSERT_EQ(loaded->helper_pids().size(), 1u);
  ASSERT_EQ(sched_setaffinity(loaded->helper_pids()[0], sizeof(set), &set), 0);
  BusyProcess busy(cpu);
  EXPECT_EQ(Lists(*loaded, words), quiet_lists);
}

}  // namespace
