/*
 * Checks how the limits of the machine are read. Most tests pass text in the form of Linux control
 * group and memory files straight to the parsing functions, so the results do not depend on the
 * host. The last one changes the real CPU affinity of the process and has to put it back.
 */
#include "platform/MachineResources.h"

#include <gtest/gtest.h>

#include <sched.h>

namespace morvellan {
namespace {

// Quota divided by period, rounded up: 150000 / 100000 gives 2 and 50000 / 100000 gives 1, never
// 0. No limit, a zero and malformed text all give no value.
TEST(MachineResources, ACpuQuotaAllowsItsCpusRoundedUp)
{
    struct Case {
        std::string_view cpuMax;
        std::optional<int> cpus;
    } cases[] = {
        {"max 100000\n", std::nullopt}, {"400000 100000\n", 4}, {"150000 100000", 2},
        {"50000 100000\n", 1},          {"0 100000", std::nullopt}, {"", std::nullopt},
        {"200000\n", std::nullopt},     {"12x 100000", std::nullopt}, {"100000 0", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MachineResources::CpusOfQuota(c.cpuMax), c.cpus) << c.cpuMax;
    // Here quota and period come as two texts, and a quota of -1 means no limit.
    EXPECT_EQ(MachineResources::CpusOfQuota("-1\n", "100000\n"), std::nullopt);
    EXPECT_EQ(MachineResources::CpusOfQuota("300000\n", "100000\n"), 3);
}

TEST(MachineResources, AvailableMemoryIsReadFromItsLine)
{
    // The line is in kB and the result in bytes, 23667728384 here, which needs more than 32 bits.
    EXPECT_EQ(MachineResources::MemAvailableOf("MemTotal:       24000000 kB\nMemFree:  100 kB\n"
                                               "MemAvailable:   23113016 kB\nBuffers: 1 kB\n"),
              std::int64_t{23113016} * 1024);
    EXPECT_EQ(MachineResources::MemAvailableOf("MemTotal: 1 kB\n"), std::nullopt);
    EXPECT_EQ(MachineResources::MemAvailableOf("MemAvailable: lots kB\n"), std::nullopt);
    // Twenty nines do not fit into 64 bits; the answer is no value, not a wrapped one.
    EXPECT_EQ(MachineResources::MemAvailableOf("MemAvailable: 99999999999999999999 kB\n"), std::nullopt);
}

TEST(MachineResources, TheGroupsAreFoundWithTheirParentsInBothVersions)
{
    using Folders = std::vector<std::string>;
    // The deepest group comes first, then each parent up to the mount folder.
    EXPECT_EQ(MachineResources::GroupFolders("0::/slurm/job_7/step_0\n", "/cg", "cpu"),
              (Folders{"/cg/slurm/job_7/step_0", "/cg/slurm/job_7", "/cg/slurm", "/cg"}));
    EXPECT_EQ(MachineResources::GroupFolders("0::/\n", "/cg", "cpu"), Folders{"/cg"});
    // The controller list is tried as a folder name as a whole and then by the single name asked
    // for; the memory line is passed over.
    EXPECT_EQ(MachineResources::GroupFolders("4:memory:/box/a\n2:cpu,cpuacct:/box\n0::/\n", "/cg", "cpu"),
              (Folders{"/cg/cpu,cpuacct/box", "/cg/cpu,cpuacct", "/cg/cpu/box", "/cg/cpu", "/cg"}));
    EXPECT_EQ(MachineResources::GroupFolders("4:memory:/box/a\n", "/cg", "memory"),
              (Folders{"/cg/memory/box/a", "/cg/memory/box", "/cg/memory"}));
    // A path that would leave the hierarchy, or lines of another form, name nothing.
    EXPECT_EQ(MachineResources::GroupFolders("0::/../../etc\nrubbish\n3:cpu:relative\n", "/cg", "cpu"), Folders{});
}

// Under taskset (or a scheduler's CPU set) the workers follow the CPUs the process may use.
TEST(MachineResources, TheCpuCountFollowsTheAffinityMask)
{
    cpu_set_t before;
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    // CPU 0 may be outside the allowed set, so the first permitted one is looked up.
    int first = 0;
    while (!CPU_ISSET(first, &before))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    // The count is kept and the old mask restored before any check, so later tests run with all
    // their CPUs.
    const int cpus = MachineResources::UsableCpuCount();
    ::sched_setaffinity(0, sizeof before, &before);
    EXPECT_EQ(cpus, 1);
    EXPECT_LE(MachineResources::UsableCpuCount(), CPU_COUNT(&before));
}

} // namespace
} // namespace morvellan
