// What a hostile machine can put in front of the service: odd entries in the
// dictionary directories, broken dictionary files, and oversized or deeply
// nested calls. In every case the service must answer, neither hang nor
// crash, and go on answering afterwards.
#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fl_standin_testing.h>

#include "dictionary_sandbox.h"
#include "proc_info.h"
#include "spell_check/dictionaries/dictionary_cache.h"
#include "spell_check/helpers/helper_pool.h"
#include "spell_check_client.h"

namespace spell_check_test {
namespace {

// The genuine dictionary each case installs beside the hostile entries: it
// accepts its marker word alone.
constexpr char kGoodTag[] = "zz_OK";
constexpr char kMarker[] = "marker";

void InstallGoodPair() {
  WriteDictionary(PathIn(kBundleDir, kGoodTag), "SET UTF-8\n", {kMarker});
}

// A Unix socket bound at `path`; the descriptor is closed at once, which
// leaves the socket file behind.
void MakeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof(address.sun_path)) << path;
  path.copy(address.sun_path, path.size());
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0)
      << path << ": " << g_strerror(errno);
  close(fd);
}

void MakeFifo(const std::string& path) {
  EXPECT_EQ(mkfifo(path.c_str(), 0644), 0) << path << ": " << g_strerror(errno);
}

void MakeSymlink(const std::string& target, const std::string& path) {
  EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0)
      << path << ": " << g_strerror(errno);
}

// Root reads through any permission; while one of these lives, this process
// has neither of the capabilities that let it, so modes count as for anyone.
class WithoutDacOverride {
 public:
  WithoutDacOverride() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    if (syscall(SYS_capget, &header_, saved_) != 0)
      return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &=
        ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    restore_ = syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~WithoutDacOverride() {
    if (restore_)
      syscall(SYS_capset, &header_, saved_);
  }
  WithoutDacOverride(const WithoutDacOverride&) = delete;
  WithoutDacOverride& operator=(const WithoutDacOverride&) = delete;

 private:
  __user_cap_header_struct header_ = {};
  __user_cap_data_struct saved_[2] = {};
  bool restore_ = false;
};

struct HostileEntriesCase {
  const char* name;
  // Puts the hostile entries into the user directory, searched first. Their
  // names start with "zz_", so that resolving "zz" lists and tests them too.
  std::function<void(const std::string& user_dir)> create;
  // Tags the catalogue lists besides kGoodTag.
  std::vector<std::string> also_listed;
  // Whether to drop the capabilities that read through permissions.
  bool without_dac_override = false;
};

void PrintTo(const HostileEntriesCase& c, std::ostream* os) {
  *os << c.name;
}

class HostileEntriesTest
    : public SearchPathTest,
      public testing::WithParamInterface<HostileEntriesCase> {};

// Whatever the user directory holds, the catalogue lists what is really a
// pair, and "zz" resolves past the hostile entries to the genuine pair (the
// variant scan tests every "zz_*" entry on its way). Special files are never
// opened: a FIFO would block the open until a writer comes.
TEST_P(HostileEntriesTest, CatalogueAndResolutionSeeOnlyRealPairs) {
  const HostileEntriesCase& c = GetParam();
  const std::string user_dir = SearchDirs()[kUserDir];
  c.create(user_dir);
  InstallGoodPair();

  std::vector<std::string> expected = c.also_listed;
  expected.push_back(kGoodTag);
  std::sort(expected.begin(), expected.end());

  SpellCheckClient client;
  {
    std::unique_ptr<WithoutDacOverride> lowered;
    if (c.without_dac_override) {
      lowered = std::make_unique<WithoutDacOverride>();
      // The check that the capabilities are gone: the directory is really
      // unreadable to this process now.
      EXPECT_EQ(g_dir_open(user_dir.c_str(), 0, nullptr), nullptr);
    }
    EXPECT_EQ(client.AvailableLanguages(), expected);
    const CheckResult result =
        client.SpellCheck("zz", std::string(kMarker) + " wrong");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(RangesOf(*result), (std::vector<Range>{{7, 12}}));
  }
  // The directory, readable again, would now be listed.
  chmod(user_dir.c_str(), 0700);
  if (!c.without_dac_override) {
    EXPECT_EQ(client.AvailableLanguages(), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    HostileEntriesTest,
    testing::Values(
        HostileEntriesCase{"FifoPair",
                           [](const std::string& dir) {
                             MakeFifo(dir + "/zz_AA.aff");
                             MakeFifo(dir + "/zz_AA.dic");
                             MakeFifo(dir + "/zz.aff");
                             MakeFifo(dir + "/zz.dic");
                           },
                           {}},
        HostileEntriesCase{"FifoBesideARegularFile",
                           [](const std::string& dir) {
                             MakeFifo(dir + "/zz_AA.aff");
                             WriteFile(dir + "/zz_AA.dic", "1\nword\n");
                             WriteFile(dir + "/zz_AB.aff", "SET UTF-8\n");
                             MakeFifo(dir + "/zz_AB.dic");
                           },
                           {}},
        HostileEntriesCase{"SocketPair",
                           [](const std::string& dir) {
                             MakeSocket(dir + "/zz_AA.aff");
                             MakeSocket(dir + "/zz_AA.dic");
                           },
                           {}},
        HostileEntriesCase{"SymbolicLinkLoops",
                           [](const std::string& dir) {
                             MakeSymlink("zz_AA.dic", dir + "/zz_AA.aff");
                             MakeSymlink("zz_AA.aff", dir + "/zz_AA.dic");
                             MakeSymlink("zz_AB.dic", dir + "/zz_AB.dic");
                             MakeSymlink("zz_AB.dic", dir + "/zz_AB.aff");
                             // A directory that contains itself.
                             MakeSymlink(".", dir + "/zz_AC.dic");
                           },
                           {}},
        HostileEntriesCase{"UnreadableDirectoryHoldingAPair",
                           [](const std::string& dir) {
                             WriteDictionary(dir + "/zz_AA", "SET UTF-8\n",
                                             {"other"});
                             chmod(dir.c_str(), 0);
                           },
                           {},
                           true},
        HostileEntriesCase{"TwentyThousandEntries",
                           [](const std::string& dir) {
                             // Names sort before and after the pair, and
                             // every tenth one is a lone .dic the variant
                             // scan has to test.
                             for (int i = 0; i < 20000; ++i) {
                               const std::string name =
                                   "zz_N" + std::to_string(i) +
                                   (i % 10 == 0 ? ".dic" : ".txt");
                               WriteFile(dir + "/" + name, "");
                             }
                             WriteDictionary(dir + "/many", "SET UTF-8\n",
                                             {"many"});
                           },
                           {"many"}},
        HostileEntriesCase{
            "NamesThatAreNotUtf8",
            [](const std::string& dir) {
              // Not listed: tags travel as UTF-8 strings. A
              // lone surrogate and an overlong "/" are not
              // UTF-8 either. The variant scan may still
              // load one of them for "zz", so they accept
              // the marker too.
              for (const char* base :
                   {"zz_\xFF", "\xC0\xAF", "zz_\xED\xA0\x80", "\xFE\xFE"}) {
                WriteDictionary(dir + "/" + base, "SET UTF-8\n", {kMarker});
              }
            },
            {}}),
    testing::PrintToStringParamName());

// --- Broken dictionary files ----------------------------------------------

struct BadDictionaryCase {
  const char* name;
  std::string aff;
  std::string dic;
};

void PrintTo(const BadDictionaryCase& c, std::ostream* os) {
  *os << c.name;
}

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes)
    byte = static_cast<char>(random() & 0xff);
  return bytes;
}

class BadDictionaryTest
    : public SearchPathTest,
      public testing::WithParamInterface<BadDictionaryCase> {};

// A pair that is a pair only by its names still loads as something: the
// service answers a list (words it cannot know are misspelled), answers
// again, and the catalogue still answers.
TEST_P(BadDictionaryTest, LoadsAndAnswers) {
  const BadDictionaryCase& c = GetParam();
  WriteFile(PathIn(kUserDir, "zz.aff"), c.aff);
  WriteFile(PathIn(kUserDir, "zz.dic"), c.dic);

  SpellCheckClient client;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const CheckResult result =
        client.SpellCheck("zz", "hello wrold caf\xC3\xA9");
    ASSERT_TRUE(result.has_value());
    EXPECT_LE(result->size(), 3u);
  }
  EXPECT_EQ(client.AvailableLanguages(), std::vector<std::string>{"zz"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    BadDictionaryTest,
    testing::Values(
        BadDictionaryCase{"EmptyPair", "", ""},
        BadDictionaryCase{"Truncated",
                          "SET UTF-8\nTRY abc\nSFX A Y 3\nSFX A 0 s",
                          "3\nhello/A\nwor"},
        BadDictionaryCase{"RandomBytes", RandomBytes(64 * 1024, 1),
                          RandomBytes(64 * 1024, 2)},
        BadDictionaryCase{"RandomBytesAfterAValidHeader",
                          "SET UTF-8\n" + RandomBytes(16 * 1024, 3),
                          "2\nhello\n" + RandomBytes(16 * 1024, 4)},
        // Hunspell sizes its word table from the first line.
        BadDictionaryCase{"HugeWordCount", "SET UTF-8\n",
                          "2000000000\nhello\nworld\n"},
        BadDictionaryCase{"NegativeWordCount", "SET UTF-8\n", "-5\nhello\n"},
        BadDictionaryCase{"WordListOnOneLineOf5MB", "SET UTF-8\n",
                          "1\n" + std::string(5 * 1024 * 1024, 'a')},
        BadDictionaryCase{"EncodingHunspellDoesNotKnow",
                          "SET X-NO-SUCH-CHARSET\n", "1\nhello\n"}),
    testing::PrintToStringParamName());

// Hunspell 1.7.1 reads out of bounds in suggest() when a UTF-8 dictionary's
// TRY line (or KEY line) holds the byte 0xFF. The smallest such dictionary is
// the 15-byte .aff "SET UTF-8\nTRY \xFF" with any .dic, even an empty one:
// a program that only loads it and asks for suggestions for any word dies
// of SIGSEGV. The helper checks those lines when it loads a UTF-8
// dictionary (after the byte-order mark Hunspell skips, if there is one)
// and, when they are not UTF-8, answers every request for suggestions with
// none, without asking Hunspell: the misspelled words are reported without
// suggestions, and no helper dies of them.
class HunspellFaultTest : public SearchPathTest {};

TEST_F(HunspellFaultTest, TryLineThatIsNotUtf8GetsNoSuggestionsAsked) {
  for (const char* aff : {"SET UTF-8\nTRY \xFF", "SET UTF-8\nKEY \xFF\n",
                          "\xEF\xBB\xBFTRY \xFF\nSET UTF-8\n",
                          "\xEF\xBB\xBFSET UTF-8\nKEY \xFF\n"}) {
    SCOPED_TRACE(aff);
    ResetSearchDirs();
    WriteFile(PathIn(kUserDir, "zz.aff"), aff);
    WriteFile(PathIn(kUserDir, "zz.dic"), "1\nhello\n");
    SpellCheckClient client;
    const CheckResult result = client.SpellCheck("zz", "hello wrold");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, (std::vector<Misspelling>{{6, 11, {}}}));
    // The helper that answered is the one that answers the next words.
    const std::vector<pid_t> helpers =
        harness::ChildrenRunning(getpid(), "tessaloom-spelling-helper");
    ASSERT_EQ(helpers.size(), 1u);
    EXPECT_EQ(client.SpellCheck("zz", "wrolds hello"),
              (std::vector<Misspelling>{{0, 6, {}}}));
    EXPECT_EQ(harness::ChildrenRunning(getpid(), "tessaloom-spelling-helper"),
              helpers);
  }
}

// An affix class that announces 2,000,000,000 rules makes Hunspell 1.7.1
// allocate about 16 GB while it loads the .aff, whatever follows. The
// smallest such dictionary is the 19-byte .aff "SFX A Y 2000000000\n" (PFX
// alike) with any .dic. Where the allocation succeeds (overcommitted on a
// machine with that much memory) nothing happens; where it cannot, Hunspell's
// constructor throws std::bad_alloc. The service catches it and treats the
// tag as having no dictionary: a null reply, and the process goes on. Here
// the address space is capped at 4 GiB, as a smaller machine would refuse
// the allocation; under AddressSanitizer and ThreadSanitizer, whose
// allocators neither honour the cap nor fail the same way, the test is
// skipped.
TEST_F(HunspellFaultTest, AffixCountTooLargeToAllocateIsNoDictionary) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "needs the C library's allocator under an address-space cap";
#endif
  WriteFile(PathIn(kUserDir, "zz.aff"), "SFX A Y 2000000000\n");
  WriteFile(PathIn(kUserDir, "zz.dic"), "1\nhello/A\n");
  // Restores the limit however the calls end.
  struct AddressSpaceCap {
    rlimit saved = {};
    AddressSpaceCap() {
      getrlimit(RLIMIT_AS, &saved);
      rlimit capped = saved;
      capped.rlim_cur = 4ull << 30;
      EXPECT_EQ(setrlimit(RLIMIT_AS, &capped), 0);
    }
    ~AddressSpaceCap() { setrlimit(RLIMIT_AS, &saved); }
  };
  SpellCheckClient client;
  g_autoptr(FlValue) args = NewStringList({"zz", "hello wrold"});
  g_autoptr(FlMethodResponse) first = nullptr;
  g_autoptr(FlMethodResponse) again = nullptr;
  {
    AddressSpaceCap cap;
    first = client.Call(channel::kSpellCheck, args);
    again = client.Call(channel::kSpellCheck, args);
  }
  ASSERT_TRUE(FL_IS_METHOD_SUCCESS_RESPONSE(first));
  ASSERT_TRUE(FL_IS_METHOD_SUCCESS_RESPONSE(again));
  for (FlMethodResponse* response : {first, again}) {
    EXPECT_EQ(
        fl_value_get_type(fl_method_response_get_result(response, nullptr)),
        FL_VALUE_TYPE_NULL);
  }
  EXPECT_EQ(client.AvailableLanguages(), std::vector<std::string>{"zz"});
}

// --- Oversized and deeply nested calls ------------------------------------

class OversizedCallTest : public SearchPathTest {
 protected:
  void SetUp() override {
    SearchPathTest::SetUp();
    if (IsSkipped())
      return;
    WriteDictionary(PathIn(kUserDir, "zz"), "SET UTF-8\nTRY abc\n",
                    {"hello", "world"});
  }
  SpellCheckClient client_;
};

// Twenty megabytes of separators (each a three-byte character, one UTF-16
// unit) with one misspelling at the very end: the whole text is read, and
// the offset counts in UTF-16 units from the start.
TEST_F(OversizedCallTest, TwentyMegabyteText) {
  const std::string dash = "\xE2\x80\x94";
  constexpr size_t kDashes = 20 * 1024 * 1024 / 3;
  std::string text;
  text.reserve(kDashes * dash.size() + 16);
  for (size_t i = 0; i < kDashes; ++i)
    text += dash;
  text += " hello wrold";
  const CheckResult result = client_.SpellCheck("zz", text);
  ASSERT_TRUE(result.has_value());
  const int64_t start = static_cast<int64_t>(kDashes) + 7;
  EXPECT_EQ(RangesOf(*result), (std::vector<Range>{{start, start + 5}}));
}

// One word of a megabyte, in ASCII and in two-byte characters.
TEST_F(OversizedCallTest, OneMegabyteWord) {
  const std::string ascii(1024 * 1024, 'q');
  std::string accented;
  for (size_t i = 0; i < 512 * 1024; ++i)
    accented += "\xC3\xA9";
  for (const std::string* word :
       std::vector<const std::string*>{&ascii, &accented}) {
    const CheckResult result = client_.SpellCheck("zz", "hello " + *word);
    ASSERT_TRUE(result.has_value());
    for (const Misspelling& misspelling : *result) {
      EXPECT_EQ(misspelling.start, 6);
      EXPECT_LE(misspelling.suggestions.size(), 5u);
    }
  }
  EXPECT_EQ(RangesOf(*client_.SpellCheck("zz", "hello wrold")),
            (std::vector<Range>{{6, 11}}));
}

FlValue* NestedLists(int depth) {
  FlValue* value = fl_value_new_string("bottom");
  for (int i = 0; i < depth; ++i) {
    FlValue* list = fl_value_new_list();
    fl_value_append_take(list, value);
    value = list;
  }
  return value;
}

// Arguments past the two the service reads may be anything, however deep or
// many; a tag of a megabyte names no dictionary.
TEST_F(OversizedCallTest, OversizedAndNestedArguments) {
  struct Case {
    const char* name;
    FlValue* args;
    bool has_dictionary;
  };
  FlValue* deep = NestedLists(500);
  FlValue* many = fl_value_new_list();
  fl_value_append_take(many, fl_value_new_string("zz"));
  fl_value_append_take(many, fl_value_new_string("wrold"));
  for (int i = 0; i < 100000; ++i)
    fl_value_append_take(many, fl_value_new_int(i));
  FlValue* long_tag = fl_value_new_list();
  fl_value_append_take(long_tag,
                       fl_value_new_string(std::string(1 << 20, 'z').c_str()));
  fl_value_append_take(long_tag, fl_value_new_string("wrold"));
  FlValue* with_deep = fl_value_new_list();
  fl_value_append_take(with_deep, fl_value_new_string("zz"));
  fl_value_append_take(with_deep, fl_value_new_string("wrold"));
  fl_value_append_take(with_deep, deep);
  const Case cases[] = {
      {"third argument nested 500 deep", with_deep, true},
      {"100000 arguments", many, true},
      {"tag of a megabyte", long_tag, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_autoptr(FlValue) args = c.args;
    g_autoptr(FlMethodResponse) response =
        client_.Call(channel::kSpellCheck, args);
    ASSERT_TRUE(FL_IS_METHOD_SUCCESS_RESPONSE(response));
    FlValue* result = fl_method_success_response_get_result(
        FL_METHOD_SUCCESS_RESPONSE(response));
    if (c.has_dictionary) {
      ASSERT_EQ(fl_value_get_type(result), FL_VALUE_TYPE_LIST);
      EXPECT_EQ(fl_value_get_length(result), 1u);
    } else {
      EXPECT_EQ(fl_value_get_type(result), FL_VALUE_TYPE_NULL);
    }
  }
}

// A call nested deeper than the codec reads does not reach the service; the
// channel answers it empty, and the next call is answered as usual.
TEST_F(OversizedCallTest, CallNestedTooDeepForTheCodec) {
  g_autoptr(FlValue) args = fl_value_new_list();
  fl_value_append_take(args, fl_value_new_string("zz"));
  fl_value_append_take(args, fl_value_new_string("wrold"));
  fl_value_append_take(args, NestedLists(600));
  g_autoptr(GBytes) message = client_.Encode(channel::kSpellCheck, args);
  ASSERT_NE(message, nullptr);
  g_autoptr(GBytes) reply = client_.Deliver(message);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(g_bytes_get_size(reply), 0u);
  EXPECT_EQ(RangesOf(*client_.SpellCheck("zz", "hello wrold")),
            (std::vector<Range>{{6, 11}}));
}

// --- What the service holds, however many tags ----------------------------

// Descriptors this process holds open.
size_t OpenDescriptors() {
  size_t count = 0;
  GDir* listing = g_dir_open("/proc/self/fd", 0, nullptr);
  if (listing == nullptr) {
    ADD_FAILURE() << "cannot list /proc/self/fd";
    return 0;
  }
  while (g_dir_read_name(listing) != nullptr) {
    ++count;
  }
  g_dir_close(listing);
  return count - 1;  // the listing's own
}

size_t RunningHelpers() {
  return harness::ChildrenRunning(getpid(), "tessaloom-spelling-helper").size();
}

class ServiceBoundsTest : public SearchPathTest {};

// A new tag after every change of a pair's modification time loads the pair
// again: past the bound on pairs held, the oldest goes, helper and
// descriptors with it, and the service goes on answering.
TEST_F(ServiceBoundsTest, TagsAfterEachChangeOfAPairStayWithinTheBound) {
  InstallGoodPair();
  const std::string dic = PathIn(kUserDir, "zz.dic");
  WriteDictionary(PathIn(kUserDir, "zz"), "SET UTF-8\n", {"hello"});
  SpellCheckClient client;
  ASSERT_EQ(client.SpellCheck(kGoodTag, kMarker), std::vector<Misspelling>{});
  const size_t descriptors = OpenDescriptors();
  // Each pair: its two files, and a channel for each helper.
  const size_t most_helpers = spell_check::DictionaryCache::kMaxPairs *
                              spell_check::PoolLimits().max_helpers;
  const size_t most_descriptors =
      descriptors + 2 * spell_check::DictionaryCache::kMaxPairs + most_helpers;
  size_t peak_helpers = 0;
  size_t peak_descriptors = 0;
  for (int i = 0; i < 300; ++i) {
    const timespec times[2] = {{1000 + i, 0}, {1000 + i, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dic.c_str(), times, 0), 0);
    const CheckResult result =
        client.SpellCheck("zz_" + std::to_string(i), "hello wrold");
    ASSERT_TRUE(result.has_value()) << i;
    ASSERT_EQ(RangesOf(*result), (std::vector<Range>{{6, 11}})) << i;
    peak_helpers = std::max(peak_helpers, RunningHelpers());
    peak_descriptors = std::max(peak_descriptors, OpenDescriptors());
  }
  EXPECT_LE(peak_helpers, most_helpers);
  EXPECT_LE(peak_descriptors, most_descriptors);
  EXPECT_EQ(client.SpellCheck(kGoodTag, "marker wrold"),
            (std::vector<Misspelling>{{7, 12, {}}}));
}

// Lowers the limit on descriptors so that only `spare` more can be opened,
// while it lives.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(int spare) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    // The lowest descriptor free: open() gives EMFILE once that is at the
    // limit.
    const int lowest = dup(0);
    close(lowest);
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(lowest + spare);
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0) << g_strerror(errno);
  }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  rlimit saved_ = {};
};

// A load that fails for want of descriptors (opening the pair, the
// helper's channel, or the copies handed to it) gets null, and is not
// remembered: once descriptors are free again the next call loads.
TEST_F(ServiceBoundsTest, LoadThatFailsForWantOfDescriptorsIsTriedAgain) {
  WriteDictionary(PathIn(kUserDir, "zz"), "SET UTF-8\n", {"hello"});
  struct Row {
    const char* name;
    int spare;
  };
  const Row rows[] = {
      {"PairFilesCannotBeOpened", 0},
      {"NoRoomForTheChannel", 2},
      {"NoRoomForTheCopiesHandedOver", 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SpellCheckClient client;
    // The worker runs, so that the call itself needs no new descriptor.
    ASSERT_EQ(client.SpellCheck("qq", "hello"), std::nullopt);
    {
      DescriptorLimit limit(row.spare);
      EXPECT_EQ(client.SpellCheck("zz", "hello wrold"), std::nullopt);
    }
    const CheckResult loaded = client.SpellCheck("zz", "hello wrold");
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(RangesOf(*loaded), (std::vector<Range>{{6, 11}}));
    EXPECT_EQ(RunningHelpers(), 1u);
  }
}

// A service registered while no descriptor was to be had hears its worker
// on a timer instead: once descriptors are free again its calls are
// answered, and the timer stops with the last of them. Skipped under
// AddressSanitizer: its runtime checks memory through a pipe of its own,
// and with no descriptor to make one it reports every object it meets as
// broken.
TEST_F(ServiceBoundsTest, RegistrationWithoutDescriptorsStillAnswers) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's runtime needs descriptors of its own";
#endif
  WriteDictionary(PathIn(kUserDir, "zz"), "SET UTF-8\n", {"hello"});
  std::unique_ptr<SpellCheckClient> client;
  {
    DescriptorLimit limit(0);
    client = std::make_unique<SpellCheckClient>();
  }
  const CheckResult checked = client->SpellCheck("zz", "hello wrold");
  ASSERT_TRUE(checked.has_value());
  EXPECT_EQ(RangesOf(*checked), (std::vector<Range>{{6, 11}}));
  EXPECT_EQ(client->SpellCheck("qq", "hello"), std::nullopt);
  // Idle, nothing more is looked for: the main context waits on no timer.
  GMainContext* context = g_main_context_default();
  ASSERT_TRUE(g_main_context_acquire(context));
  gint priority = 0;
  g_main_context_prepare(context, &priority);
  gint timeout_ms = 0;
  GPollFD fds[64];
  g_main_context_query(context, priority, &timeout_ms, fds, 64);
  g_main_context_release(context);
  EXPECT_EQ(timeout_ms, -1);
}

}  // namespace
}  // namespace spell_check_test
