#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvellan {

// What this process may use of the machine, as a scheduler or container gave it: not the
// CPUs and memory the machine has (std::thread::hardware_concurrency and the total memory),
// which overstate them under taskset, in a cluster allocation or in a container.
class MachineResources {
public:
    // The CPUs of the affinity mask, lowered to a CPU quota of the process's control group
    // (cgroup v2 cpu.max, or v1 cpu.cfs_quota_us over cpu.cfs_period_us; the quota rounded up,
    // the smallest of the group and its parents). At least 1.
    static int UsableCpuCount();

    // The memory that can still be had: the system's MemAvailable, lowered to what is left
    // under a memory limit of the process's control group (v2 memory.max, v1
    // memory.limit_in_bytes). Nothing when neither can be read.
    static std::optional<std::int64_t> AvailableMemoryBytes();

    // The parts, for tests. CPUs that a quota text allows ("max 100000": none; "150000
    // 100000": 2); nothing when it sets no quota or cannot be read.
    static std::optional<int> CpusOfQuota(std::string_view cpuMax);
    // The same from the two v1 files' texts (a quota of -1: none).
    static std::optional<int> CpusOfQuota(std::string_view quota, std::string_view period);
    // MemAvailable of a /proc/meminfo text, in bytes.
    static std::optional<std::int64_t> MemAvailableOf(std::string_view meminfo);
    // The folders of the process's control groups that hold a controller's files, from a
    // /proc/self/cgroup text: the v2 group (line "0::PATH") under root, or the v1 group of
    // the controller under root/v1Folder; the group first, then its parents up to the root.
    static std::vector<std::string> GroupFolders(std::string_view procCgroup, const std::string& root,
                                                 std::string_view controller);
};

} // namespace morvellan
