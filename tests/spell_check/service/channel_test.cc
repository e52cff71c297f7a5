// The channel itself: its contract's values as the Dart side spells them,
// dispatch by exact method name, the "spellCheck" argument checks, the one
// warning for a reply that cannot be sent, and the lifetime of the registration
// and its state.
#include <fl_standin_testing.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include "dictionary_sandbox.h"
#include "proc_info.h"
#include "slow_dictionary.h"
#include "spell_check_client.h"
#include "spelling_helper_watch.h"

namespace spell_check_test {
namespace {

// The one place the contract's values are written out: the Dart side has
// them as these literals, and every other test goes by the header.
TEST(ChannelContractTest, ValuesAreTheDartSidesLiterals) {
  EXPECT_STREQ(channel::kName, "tessaloom/spell_check");
  EXPECT_STREQ(channel::kAvailableLanguages, "availableLanguages");
  EXPECT_STREQ(channel::kSpellCheck, "spellCheck");
  EXPECT_STREQ(channel::kStartIndex, "startIndex");
  EXPECT_STREQ(channel::kEndIndex, "endIndex");
  EXPECT_STREQ(channel::kSuggestions, "suggestions");
  EXPECT_STREQ(channel::kInvalidArgsCode, "INVALID_ARGS");
  EXPECT_STREQ(channel::kInvalidArgsMessage, "Expected [languageTag, text]");
  EXPECT_EQ(channel::kMaxRecords, 512u);
  EXPECT_EQ(channel::kMaxSuggestions, 5u);
}

// Collects what is logged in the default domain, the one the service's own
// warning uses, for as long as it lives.
class DefaultDomainLog {
 public:
  struct Message {
    GLogLevelFlags level;
    std::string text;
  };

  DefaultDomainLog()
      : handler_id_(g_log_set_handler(
            nullptr,
            static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL |
                                        G_LOG_FLAG_RECURSION),
            &DefaultDomainLog::Handle,
            this)) {}
  ~DefaultDomainLog() { g_log_remove_handler(nullptr, handler_id_); }

  const std::vector<Message>& messages() const { return messages_; }

 private:
  static void Handle(const gchar* /*domain*/,
                     GLogLevelFlags level,
                     const gchar* message,
                     gpointer user_data) {
    static_cast<DefaultDomainLog*>(user_data)->messages_.push_back(
        {static_cast<GLogLevelFlags>(level & G_LOG_LEVEL_MASK), message});
  }

  guint handler_id_;
  std::vector<Message> messages_;
};

struct ArgsCase {
  const char* name;
  FlValue* (*make)();  // a new value, or NULL for a call without arguments
};

void PrintTo(const ArgsCase& c, std::ostream* os) {
  *os << c.name;
}

class SpellCheckArgumentsTest : public SearchPathTest,
                                public ::testing::WithParamInterface<ArgsCase> {
};

TEST_P(SpellCheckArgumentsTest, RejectedAsInvalid) {
  WriteDictionary(PathIn(kUsrShareHunspell, "zz"), "SET UTF-8\n", {"the"});
  SpellCheckClient client;
  g_autoptr(FlValue) args = GetParam().make();
  g_autoptr(FlMethodResponse) response =
      client.Call(channel::kSpellCheck, args);
  ASSERT_NE(response, nullptr);
  ASSERT_TRUE(FL_IS_METHOD_ERROR_RESPONSE(response));
  FlMethodErrorResponse* error = FL_METHOD_ERROR_RESPONSE(response);
  EXPECT_STREQ(fl_method_error_response_get_code(error),
               channel::kInvalidArgsCode);
  EXPECT_STREQ(fl_method_error_response_get_message(error),
               channel::kInvalidArgsMessage);
  FlValue* details = fl_method_error_response_get_details(error);
  EXPECT_TRUE(details == nullptr ||
              fl_value_get_type(details) == FL_VALUE_TYPE_NULL);
}

FlValue* ListOf(std::initializer_list<FlValue*> items) {
  FlValue* list = fl_value_new_list();
  for (FlValue* item : items) {
    fl_value_append_take(list, item);
  }
  return list;
}

const ArgsCase kInvalidArgs[] = {
    {"Absent", []() -> FlValue* { return nullptr; }},
    {"Null", []() { return fl_value_new_null(); }},
    {"String", []() { return fl_value_new_string("zz"); }},
    {"Map",
     []() {
       FlValue* map = fl_value_new_map();
       fl_value_set_string_take(map, "languageTag", fl_value_new_string("zz"));
       fl_value_set_string_take(map, "text", fl_value_new_string("teh"));
       return map;
     }},
    {"EmptyList", []() { return fl_value_new_list(); }},
    {"OneElement", []() { return ListOf({fl_value_new_string("zz")}); }},
    {"TagNotAString",
     []() {
       return ListOf({fl_value_new_int(1), fl_value_new_string("teh")});
     }},
    {"TagNull",
     []() {
       return ListOf({fl_value_new_null(), fl_value_new_string("teh")});
     }},
    {"TextNotAString",
     []() {
       return ListOf({fl_value_new_string("zz"), fl_value_new_int(1)});
     }},
    {"TextNull",
     []() {
       return ListOf({fl_value_new_string("zz"), fl_value_new_null()});
     }},
    {"TextAList",
     []() {
       return ListOf({fl_value_new_string("zz"), NewStringList({"teh"})});
     }},
};

INSTANTIATE_TEST_SUITE_P(Rows,
                         SpellCheckArgumentsTest,
                         ::testing::ValuesIn(kInvalidArgs),
                         [](const ::testing::TestParamInfo<ArgsCase>& info) {
                           return std::string(info.param.name);
                         });

using ChannelTest = SearchPathTest;

TEST_F(ChannelTest, InvalidArgumentsLeaveTheCacheAlone) {
  SpellCheckClient client;
  g_autoptr(FlValue) args =
      ListOf({fl_value_new_string("zz"), fl_value_new_int(5)});
  g_autoptr(FlMethodResponse) rejected =
      client.Call(channel::kSpellCheck, args);
  ASSERT_TRUE(FL_IS_METHOD_ERROR_RESPONSE(rejected));

  // Had the rejected call looked "zz" up, it would now be a negative entry.
  WriteDictionary(PathIn(kUsrShareHunspell, "zz"), "SET UTF-8\n", {"the"});
  EXPECT_EQ(client.SpellCheck("zz", "the"), std::vector<Misspelling>{});
}

TEST_F(ChannelTest, OtherMethodNamesAreNotImplemented) {
  WriteDictionary(PathIn(kUsrShareHunspell, "zz"), "SET UTF-8\n", {"the"});
  SpellCheckClient client;
  g_autoptr(FlValue) args = NewStringList({"zz", "teh"});
  for (const char* method :
       {"AvailableLanguages", "spellcheck", "SpellCheck", "availableLanguages ",
        "spellCheck2", "availableLanguage", ""}) {
    SCOPED_TRACE(std::string("method \"") + method + "\"");
    g_autoptr(FlMethodResponse) response = client.Call(method, args);
    ASSERT_NE(response, nullptr);
    EXPECT_TRUE(FL_IS_METHOD_NOT_IMPLEMENTED_RESPONSE(response));
  }
}

TEST_F(ChannelTest, UnknownTagGivesNullEvenForEmptyText) {
  SpellCheckClient client;
  for (const char* text : {"teh wrold", ""}) {
    SCOPED_TRACE(std::string("text \"") + text + "\"");
    EXPECT_EQ(client.SpellCheck("qq_QQ", text), std::nullopt);
  }
}

TEST_F(ChannelTest, FailedSendLogsOneWarningPerCall) {
  WriteDictionary(PathIn(kUsrShareHunspell, "zz"), "SET UTF-8\n", {"the"});
  SpellCheckClient client;
  DefaultDomainLog log;

  // Answers that go out log nothing.
  EXPECT_EQ(client.AvailableLanguages(), std::vector<std::string>{"zz"});
  EXPECT_TRUE(log.messages().empty());

  fl_standin_messenger_set_send_failure(client.messenger(), "pipe is gone");
  g_autoptr(FlValue) check_args = NewStringList({"zz", "teh"});
  g_autoptr(FlValue) bad_args = fl_value_new_int(3);
  struct Call {
    const char* method;
    FlValue* args;
  };
  for (const Call& call :
       {Call{channel::kAvailableLanguages, nullptr},
        Call{channel::kSpellCheck, check_args},
        Call{channel::kSpellCheck, bad_args}, Call{"noSuchMethod", nullptr}}) {
    SCOPED_TRACE(call.method);
    const size_t before = log.messages().size();
    FlMethodResponse* response = client.Call(call.method, call.args);
    g_clear_object(&response);
    ASSERT_EQ(log.messages().size(), before + 1);
    EXPECT_EQ(log.messages().back().level, G_LOG_LEVEL_WARNING);
    EXPECT_EQ(log.messages().back().text,
              "Failed to respond to spell check call: pipe is gone");
  }

  // Nothing was retried, and the service goes on as before.
  fl_standin_messenger_set_send_failure(client.messenger(), nullptr);
  const size_t before = log.messages().size();
  EXPECT_EQ(client.SpellCheck("zz", "the teh"),
            (std::vector<Misspelling>{{4, 7, {"the"}}}));
  EXPECT_EQ(log.messages().size(), before);
}

TEST_F(ChannelTest, RegistrarHoldsTheChannel) {
  SpellCheckClient client(SpellCheckClient::Registrar::kKeep);
  gpointer channel =
      g_object_get_data(G_OBJECT(client.registrar()), channel::kName);
  EXPECT_TRUE(FL_IS_METHOD_CHANNEL(channel));
  EXPECT_EQ(client.AvailableLanguages(), std::vector<std::string>{});
}

TEST_F(ChannelTest, ShutdownFreesLoadedDictionaries) {
  WriteDictionary(PathIn(kUsrShareHunspell, "zz"), "SET UTF-8\n", {"the"});
  WriteDictionary(PathIn(kUserDir, "qq_QQ"), "", {"the"});
  SpellCheckClient client;
  ASSERT_NE(client.SpellCheck("zz", "teh"), std::nullopt);
  ASSERT_NE(client.SpellCheck("qq-QQ", "teh"), std::nullopt);
  ASSERT_NE(client.SpellCheck("qq_QQ", "teh"), std::nullopt);
  ASSERT_EQ(client.SpellCheck("xx", "teh"), std::nullopt);

  // The leak checker of the sanitizer build sees whether the state, its
  // dictionaries and their Hunspell instances were freed, and the address
  // checker whether that happened once.
  client.Shutdown();
  g_autoptr(FlMethodResponse) response =
      client.Call(channel::kAvailableLanguages, nullptr);
  EXPECT_EQ(response, nullptr) << "the handler outlived the shutdown";
}

TEST_F(ChannelTest, EachRegistrationHasItsOwnCache) {
  SpellCheckClient first;
  EXPECT_EQ(first.SpellCheck("zz", "teh"), std::nullopt);

  WriteDictionary(PathIn(kUsrShareHunspell, "zz"), "SET UTF-8\n", {"the"});
  SpellCheckClient second;
  EXPECT_EQ(second.SpellCheck("zz", "the"), std::vector<Misspelling>{});
  EXPECT_EQ(first.SpellCheck("zz", "the"), std::nullopt);
}

// The calls of a burst, each of every kind, sent before any is answered.
struct BurstCall {
  const char* method;
  FlValue* (*args)();
};

FlValue* LongCheckArgs() {
  return NewStringList({"zz", test_fixtures::SlowDictionaryText(40)});
}

const BurstCall kBurst[] = {
    {channel::kSpellCheck, LongCheckArgs},
    {channel::kAvailableLanguages, []() -> FlValue* { return nullptr; }},
    {channel::kSpellCheck, []() { return fl_value_new_int(3); }},
    {"noSuchMethod", []() -> FlValue* { return nullptr; }},
    {channel::kSpellCheck,
     []() {
       return NewStringList({"qq_QQ", "teh"});
     }},
    {channel::kSpellCheck,
     []() {
       return NewStringList({"zz", "loremb lormeb"});
     }},
    // Typing on: the same text again, a word longer.
    {channel::kSpellCheck,
     []() {
       return NewStringList(
           {"zz", test_fixtures::SlowDictionaryText(40) + "lormec"});
     }},
    {channel::kAvailableLanguages, []() -> FlValue* { return nullptr; }},
};

// Every call is answered once, in the order the calls came, with exactly the
// reply it gets when each call waits for the one before.
TEST_F(ChannelTest, BurstOfCallsIsAnsweredOnceEachInOrderAsOneByOne) {
  WriteDictionary(PathIn(kUserDir, "zz"), test_fixtures::kSlowDictionaryAff,
                  {});
  WriteFile(PathIn(kUserDir, "zz.dic"), test_fixtures::SlowDictionaryDic());

  std::vector<GBytes*> one_by_one;
  {
    SpellCheckClient client;
    for (const BurstCall& call : kBurst) {
      g_autoptr(FlValue) args = call.args();
      client.Post(call.method, args);
      std::vector<GBytes*> replies = client.WaitForPosted();
      one_by_one.push_back(replies.back());
      for (size_t i = 0; i + 1 < replies.size(); ++i) {
        EXPECT_EQ(replies[i], nullptr);
      }
    }
  }

  SpellCheckClient client;
  for (const BurstCall& call : kBurst) {
    g_autoptr(FlValue) args = call.args();
    client.Post(call.method, args);
  }
  // Nothing waits for the work: at most the calls answered without it have
  // replies yet, and none of them before the first call's.
  EXPECT_EQ(client.posted_replies(), 0u);
  std::vector<GBytes*> burst = client.WaitForPosted();

  ASSERT_EQ(burst.size(), one_by_one.size());
  for (size_t i = 0; i < burst.size(); ++i) {
    SCOPED_TRACE(testing::Message()
                 << "call " << i << ", " << kBurst[i].method);
    ASSERT_NE(burst[i], nullptr);
    ASSERT_NE(one_by_one[i], nullptr);
    EXPECT_TRUE(g_bytes_equal(burst[i], one_by_one[i]));
    g_bytes_unref(burst[i]);
    g_bytes_unref(one_by_one[i]);
  }
}

// The engine going away in the middle of a long check: the handler's state
// goes at once, no call is answered any more, nothing is logged, and no
// helper is left running or unreaped.
TEST_F(ChannelTest, ShutdownMidCheckAnswersNothingMoreAndEndsEveryHelper) {
  WriteDictionary(PathIn(kUserDir, "zz"), test_fixtures::kSlowDictionaryAff,
                  {});
  WriteFile(PathIn(kUserDir, "zz.dic"), test_fixtures::SlowDictionaryDic());
  DefaultDomainLog log;
  SpellCheckClient client;
  g_autoptr(FlValue) args =
      NewStringList({"zz", test_fixtures::SlowDictionaryText(500)});
  client.Post(channel::kSpellCheck, args);
  client.Post(channel::kAvailableLanguages, nullptr);

  // Until a helper is at work on the words.
  std::vector<pid_t> helpers;
  for (int i = 0; i < 2000; ++i) {
    g_main_context_iteration(nullptr, FALSE);
    helpers = harness::ChildrenRunning(getpid(), "tessaloom-spelling-helper");
    if (!helpers.empty() && harness::HelperHasLoaded(helpers[0])) {
      break;
    }
    g_usleep(5000);
  }
  ASSERT_FALSE(helpers.empty());

  client.Shutdown();
  for (pid_t helper : helpers) {
    EXPECT_NE(kill(helper, 0), 0) << "helper " << helper << " not reaped";
  }
  EXPECT_TRUE(
      harness::ChildrenRunning(getpid(), "tessaloom-spelling-helper").empty());
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(client.posted_replies(), 0u);
  EXPECT_TRUE(log.messages().empty());
}

}  // namespace
}  // namespace spell_check_test
