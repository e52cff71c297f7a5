// A pair whose every helper misbehaves, just under each of the helpers'
// bounds (helper/fake_timing.h), seen through the channel: its check costs
// its budget at most, a call for another dictionary queued behind it is
// answered within that, and the pair is then left alone for a while. And a
// pair whose helper goes while it loads: whether that is the files' lasting
// answer.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dictionary_sandbox.h"
#include "helpers/fake_launch.h"
#include "proc_info.h"
#include "spell_check_client.h"

namespace spell_check_test {
namespace {

constexpr char kFakeHelper[] = TESSALOOM_FAKE_SPELLING_HELPER;
constexpr char kHostileTag[] = "xx_XX";
// Its affix file tells the fake helper to behave.
constexpr char kGoodTag[] = "zz_OK";
constexpr int kBudgetMs = 2000;

class HostilePairTest : public SearchPathTest {
 protected:
  // The service with the fake helper under the name `mode` for every pair.
  spell_check::HelperLaunch Fake(const std::string& mode) {
    program_ = ScratchDir() + "/" + mode;
    EXPECT_EQ(symlink(kFakeHelper, program_.c_str()), 0);
    WriteFile(fake_timing::StartsFile(program_), "");
    return fake_timing::BoundedLaunch(program_, kBudgetMs);
  }

  size_t Starts() const { return fake_timing::Starts(program_); }

  std::string program_;
};

CheckResult DecodeReply(GBytes* reply) {
  if (reply == nullptr) {
    ADD_FAILURE() << "no reply";
    return std::nullopt;
  }
  g_autoptr(FlMethodCodec) codec =
      FL_METHOD_CODEC(fl_standard_method_codec_new());
  g_autoptr(GError) error = nullptr;
  g_autoptr(FlMethodResponse) response =
      fl_method_codec_decode_response(codec, reply, &error);
  if (response == nullptr || !FL_IS_METHOD_SUCCESS_RESPONSE(response)) {
    ADD_FAILURE() << "no success reply";
    return std::nullopt;
  }
  return DecodeCheckResult(fl_method_success_response_get_result(
      FL_METHOD_SUCCESS_RESPONSE(response)));
}

TEST_F(HostilePairTest, ItsCheckCostsItsBudgetAndTheCallBehindItWaitsNoLonger) {
  // The fake helper accepts the words that begin with "a" and offers the
  // word and an "s".
  const std::vector<Misspelling> good_reply = {{6, 9, {"bees"}}};
  const struct {
    const char* mode;
    // Its own durations, where it has them.
    const char* timing;
  } rows[] = {
      {"late-hello", ""},
      {"sleep-spin", ""},
      {"slow-die", ""},
      {"burns-under", ""},
      // Past the processor line on every word.
      {"burns-each", ""},
      {"byte-trickle", ""},
      // Its replacements compute through their loads, each well under the
      // load allowance (a sanitizer's runtime adds its own start), and
      // enough that the budget is spent before the losses end the check.
      {"computes-in-load", "first-load-ms 100\nlater-load-ms 600\n"},
  };
  for (const auto& row : rows) {
    const char* mode = row.mode;
    SCOPED_TRACE(mode);
    ResetSearchDirs();
    WriteDictionary(PathIn(kBundleDir, kHostileTag), "SET UTF-8\n", {"word"});
    WriteDictionary(PathIn(kBundleDir, kGoodTag), "SET UTF-8\n# BEHAVE\n",
                    {"word"});
    spell_check::HelperLaunch launch = Fake(mode);
    if (*row.timing != '\0') {
      WriteFile(program_ + ".timing", row.timing);
    }
    SpellCheckClient client(launch);

    const int64_t begun_us = g_get_monotonic_time();
    g_autoptr(FlValue) hostile =
        NewStringList({kHostileTag, "bat bee bog bun cab cod cue cut"});
    g_autoptr(FlValue) good = NewStringList({kGoodTag, "apple bee"});
    client.Post("spellCheck", hostile);
    client.Post("spellCheck", good);
    std::vector<GBytes*> replies = client.WaitForPosted();
    const int64_t took_ms = (g_get_monotonic_time() - begun_us) / 1000;
    ASSERT_EQ(replies.size(), 2u);
    const CheckResult hostile_result = DecodeReply(replies[0]);
    const CheckResult good_result = DecodeReply(replies[1]);
    for (GBytes* reply : replies) {
      g_clear_pointer(&reply, g_bytes_unref);
    }

    // The hostile check gave most of its words up: they are not reported.
    ASSERT_TRUE(hostile_result.has_value());
    EXPECT_LT(hostile_result->size(), 4u);
    // The call behind it was answered in full.
    ASSERT_TRUE(good_result.has_value());
    EXPECT_EQ(*good_result, good_reply);
    // Two loads and the budget; only a hang would take this long.
    EXPECT_LT(took_ms, 10 * (kBudgetMs + 2 * fake_timing::kLoadMs));

    // Broken for the cool-down: answered at once, without a helper started.
    const size_t starts = Starts();
    const CheckResult again = client.SpellCheck(kHostileTag, "bat");
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->empty());
    EXPECT_EQ(Starts(), starts);
    EXPECT_EQ(client.SpellCheck(kGoodTag, "apple bee"), good_reply);
  }
}

// The worker watches helpers at rest on a timer: one that spins once it has
// answered is ended though no call comes.
TEST_F(HostilePairTest, HelperThatSpinsAtRestIsEndedWithoutAnotherCall) {
  WriteDictionary(PathIn(kBundleDir, kHostileTag), "SET UTF-8\n", {"word"});
  spell_check::HelperLaunch launch = Fake("spins-when-idle");
  SpellCheckClient client(launch);
  ASSERT_TRUE(client.SpellCheck(kHostileTag, "apple").has_value());
  ASSERT_EQ(Starts(), 1u);
  std::vector<pid_t> helpers;
  for (int i = 0; i < 200; ++i) {
    helpers = harness::ChildrenRunning(getpid(), "fake_spelling_helper");
    if (helpers.empty()) {
      break;
    }
    g_usleep(50 * 1000);
  }
  EXPECT_TRUE(helpers.empty());
  // The next call starts another.
  EXPECT_EQ(client.SpellCheck(kHostileTag, "axe"), std::vector<Misspelling>{});
  EXPECT_EQ(Starts(), 2u);
}

// A helper that a signal from outside it ends while it loads (as the
// out-of-memory killer would) says nothing of its pair: the call gets null
// and the next call loads the pair again. One that faults while it loads
// gives the files' answer, which is kept.
TEST_F(HostilePairTest, PairWhoseHelperIsKilledWhileItLoadsIsTriedAgain) {
  const std::vector<Misspelling> loaded_reply = {{6, 9, {"bees"}}};
  const struct {
    const char* mode;
    CheckResult second;
    size_t starts;
  } rows[] = {
      {"killed-in-load", loaded_reply, 2},
      {"faults-in-load", std::nullopt, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mode);
    ResetSearchDirs();
    WriteDictionary(PathIn(kBundleDir, kHostileTag), "SET UTF-8\n", {"word"});
    SpellCheckClient client(Fake(row.mode));
    EXPECT_EQ(client.SpellCheck(kHostileTag, "apple bee"), std::nullopt);
    EXPECT_EQ(Starts(), 1u);
    EXPECT_EQ(client.SpellCheck(kHostileTag, "apple bee"), row.second);
    EXPECT_EQ(Starts(), row.starts);
  }
}

}  // namespace
}  // namespace spell_check_test
