// How many processors the process may use: the cgroup quota's file as the
// kernel writes it, the way up a cgroup's ancestors in a directory of the
// test's own that stands for the machine's root, and the smaller of the two
// limits.
#include "spell_check/helpers/usable_processors.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <string>

namespace {

using spell_check::CgroupQuotaProcessors;
using spell_check::CpuMaxProcessors;
using spell_check::ProcessorLimits;
using spell_check::UsableProcessors;

TEST(UsableProcessorsTest, CpuMaxIsTheQuotaOverThePeriodRoundedUp) {
  struct Case {
    const char* cpu_max;
    int processors;
  };
  const Case cases[] = {
      {"max 100000\n", 0},      {"100000 100000\n", 1},
      {"150000 100000\n", 2},   {"300000 100000\n", 3},
      {"50000 100000\n", 1},    {"1000 1000000", 1},
      {"800000 100000\n", 8},   {"", 0},
      {"garbage", 0},           {"100000\n", 0},
      {"-5 100000\n", 0},       {"100000 0\n", 0},
      {"100000 100000 7\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cpu_max);
    EXPECT_EQ(CpuMaxProcessors(c.cpu_max), c.processors);
  }
}

TEST(UsableProcessorsTest, TheSmallerLimitWinsWithinTheCap) {
  struct Case {
    int affinity;
    int quota;
    int processors;
  };
  const Case cases[] = {
      {1, 0, 1}, {0, 1, 1},  {3, 0, 3}, {0, 3, 3},   {8, 2, 2},
      {2, 8, 2}, {64, 0, 8}, {0, 0, 8}, {64, 16, 8}, {5, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "affinity " << c.affinity << ", quota " << c.quota);
    EXPECT_EQ(UsableProcessors(ProcessorLimits{c.affinity, c.quota}, 8),
              c.processors);
  }
}

// A directory standing for the machine's root: proc/self/cgroup and the
// cgroup hierarchy under sys/fs/cgroup.
class CgroupQuotaTest : public testing::Test {
 protected:
  void SetUp() override {
    g_autofree gchar* dir = g_dir_make_tmp("usable-processors-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    root_ = dir;
  }
  void TearDown() override {
    const std::string command = "rm -rf '" + root_ + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }

  void Write(const std::string& path, const std::string& contents) {
    const std::string full = root_ + "/" + path;
    g_autofree gchar* dir = g_path_get_dirname(full.c_str());
    ASSERT_EQ(g_mkdir_with_parents(dir, 0755), 0);
    ASSERT_TRUE(
        g_file_set_contents(full.c_str(), contents.c_str(), -1, nullptr));
  }

  std::string root_;
};

TEST_F(CgroupQuotaTest, TheSmallestQuotaOnTheWayUpCounts) {
  struct Case {
    const char* name;
    // cpu.max of the process's cgroup, its parent's, its grandparent's and
    // the hierarchy's root; null: no file.
    const char* own;
    const char* parent;
    const char* grandparent;
    const char* top;
    int processors;
  };
  const Case cases[] = {
      {"no quota anywhere", "max 100000\n", "max 100000\n", nullptr, nullptr,
       0},
      {"one processor on its own cgroup", "100000 100000\n", "max 100000\n",
       nullptr, nullptr, 1},
      {"a slice's quota bounds its children", "max 100000\n", "250000 100000\n",
       "max 100000\n", nullptr, 3},
      {"the smaller of two", "400000 100000\n", "200000 100000\n",
       "100000 100000\n", nullptr, 1},
      {"no controller: no files", nullptr, nullptr, nullptr, nullptr, 0},
      {"a container's own root", nullptr, nullptr, nullptr, "200000 100000\n",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Write("proc/self/cgroup", "0::/user.slice/app.slice/tessaloom.scope\n");
    const std::string base = "sys/fs/cgroup";
    if (c.top != nullptr) {
      Write(base + "/cpu.max", c.top);
    }
    if (c.grandparent != nullptr) {
      Write(base + "/user.slice/cpu.max", c.grandparent);
    }
    if (c.parent != nullptr) {
      Write(base + "/user.slice/app.slice/cpu.max", c.parent);
    }
    if (c.own != nullptr) {
      Write(base + "/user.slice/app.slice/tessaloom.scope/cpu.max", c.own);
    }
    EXPECT_EQ(CgroupQuotaProcessors(root_), c.processors);
  }
}

TEST_F(CgroupQuotaTest, OnlyTheUnifiedHierarchyCounts) {
  // A cgroup v1 machine lists controllers by number and has no cpu.max.
  Write("proc/self/cgroup", "4:cpu,cpuacct:/user.slice\n1:name=systemd:/\n");
  Write("sys/fs/cgroup/user.slice/cpu.max", "100000 100000\n");
  EXPECT_EQ(CgroupQuotaProcessors(root_), 0);
  // No proc at all.
  EXPECT_EQ(CgroupQuotaProcessors(root_ + "/nothing"), 0);
  // Both hierarchies listed: the unified one's path is read.
  Write("proc/self/cgroup", "4:cpu:/elsewhere\n0::/user.slice\n");
  EXPECT_EQ(CgroupQuotaProcessors(root_), 1);
}

TEST(UsableProcessorsTest, AffinityIsTheCallingThreadsMask) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
  EXPECT_EQ(spell_check::AffinityProcessors(), CPU_COUNT(&saved));
  int first = 0;
  while (!CPU_ISSET(first, &saved)) {
    ++first;
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  EXPECT_EQ(spell_check::AffinityProcessors(), 1);
  EXPECT_EQ(spell_check::ProcessLimits().affinity, 1);
  ASSERT_EQ(sched_setaffinity(0, sizeof(saved), &saved), 0);
}

}  // namespace
