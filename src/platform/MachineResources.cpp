/*
 * Works out how many CPUs and how much memory this process may use. UsableCpuCount and
 * AvailableMemoryBytes each start from one figure, the affinity mask or /proc/meminfo, and lower
 * it to the smallest value that SmallestOverGroups finds in the folders GroupFolders lists. The
 * parsers work on text alone; a file that cannot be opened reads as empty text, which parses to no
 * value and so sets no limit. Nothing is cached, so each call reads the files again.
 */
#include "platform/MachineResources.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

namespace morvellan {

namespace {

const char* const CgroupRoot = "/sys/fs/cgroup";

// Reads to the end of the stream instead of asking for a size, since files under /proc report a
// size of 0.
std::string FileText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    return text;
}

// The whole trimmed text must be one decimal integer: "max", "12x", an empty text or a number
// beyond 64 bits gives nothing. A minus sign is accepted, so the callers check the range
// themselves.
std::optional<std::int64_t> Number(std::string_view text)
{
    text = Trimmed(text);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit without reporting an error; only
    // the end pointer shows that something was left over.
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// 0 means unknown. The call fails, for example, when the kernel's mask is larger than the fixed
// cpu_set_t.
int AffinityCpuCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    return CPU_COUNT(&set);
}

// The v2 and v1 groups of the process, the groups first: each folder of the list that holds
// the file gives a value; the smallest stands.
template <typename Read>
std::optional<std::int64_t> SmallestOverGroups(std::string_view controller, const Read& read)
{
    const std::string procCgroup = FileText("/proc/self/cgroup");
    // A limit on a parent group binds the groups below it too, so the tightest value of the whole
    // chain counts, not the one nearest the process.
    std::optional<std::int64_t> smallest;
    for (const std::string& folder : MachineResources::GroupFolders(procCgroup, CgroupRoot, controller))
        if (const std::optional<std::int64_t> value = read(folder); value && (!smallest || *value < *smallest))
            smallest = value;
    return smallest;
}

} // namespace

std::optional<int> MachineResources::CpusOfQuota(std::string_view cpuMax)
{
    cpuMax = Trimmed(cpuMax);
    const std::size_t blank = cpuMax.find(' ');
    if (blank == std::string_view::npos)
        return std::nullopt;
    return CpusOfQuota(cpuMax.substr(0, blank), cpuMax.substr(blank + 1));
}

std::optional<int> MachineResources::CpusOfQuota(std::string_view quotaText, std::string_view periodText)
{
    const std::optional<std::int64_t> quota = Number(quotaText);
    const std::optional<std::int64_t> period = Number(periodText);
    if (!quota || !period || *quota <= 0 || *period <= 0)
        return std::nullopt; // "max", -1 or a text we cannot read: no quota
    // Rounds up, so a part of a CPU counts as one: 50000 over 100000 gives 149999 / 100000 = 1,
    // and 250000 over 100000 gives 3. The clamp keeps a large quota over a tiny period within int.
    const std::int64_t cpus = (*quota + *period - 1) / *period;
    return static_cast<int>(std::clamp<std::int64_t>(cpus, 1, std::numeric_limits<int>::max()));
}

std::optional<std::int64_t> MachineResources::MemAvailableOf(std::string_view meminfo)
{
    constexpr std::string_view Key = "MemAvailable:";
    for (std::size_t at = 0; at < meminfo.size();) {
        std::size_t end = meminfo.find('\n', at);
        // A last line without a line feed is still read; the next start then lies past the end and
        // the loop stops.
        if (end == std::string_view::npos)
            end = meminfo.size();
        std::string_view line = meminfo.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with(Key))
            continue;
        line.remove_prefix(Key.size());
        line = Trimmed(line);
        if (!line.ends_with(" kB"))
            return std::nullopt;
        const std::optional<std::int64_t> kilobytes = Number(line.substr(0, line.size() - 3));
        // The bound is checked before the multiplication, so the result in bytes cannot overflow:
        // "2048 kB" gives 2097152.
        if (!kilobytes || *kilobytes < 0 || *kilobytes > std::numeric_limits<std::int64_t>::max() / 1024)
            return std::nullopt;
        return *kilobytes * 1024;
    }
    return std::nullopt;
}

std::vector<std::string> MachineResources::GroupFolders(std::string_view procCgroup, const std::string& root,
                                                        std::string_view controller)
{
    std::vector<std::string> folders;
    // Cuts one path part per turn: with top "/r", the folder "/r/a/b" adds "/r/a/b", "/r/a" and
    // "/r". An empty path makes folder equal to top, which is then added once.
    const auto addWithParents = [&folders](std::string folder, const std::string& top) {
        for (;;) {
            folders.push_back(folder);
            if (folder.size() <= top.size())
                return;
            folder.erase(folder.rfind('/'));
            if (folder.size() < top.size())
                folder = top;
        }
    };
    std::istringstream lines{std::string(procCgroup)};
    for (std::string line; std::getline(lines, line);) {
        // "hierarchy-id:controllers:path"; v2 is "0::path".
        const std::size_t first = line.find(':');
        // Only the first two colons split the line, so a path may hold colons of its own. A
        // missing first colon is passed on as npos, and one test covers both cases.
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        // A group outside the process's cgroup namespace is shown with "/..", and appending that
        // would lead out of root.
        if (path.empty() || path.front() != '/' || path.find("/..") != std::string::npos)
            continue;
        // Without this the root group would be listed twice, once with a trailing slash and once
        // without.
        if (path == "/")
            path.clear();
        // The v2 line names no controllers, so its folders are listed for whichever one is asked;
        // a folder without the wanted file gives no value when read.
        if (line.starts_with("0::")) {
            addWithParents(root + path, root);
            continue;
        }
        std::istringstream names(controllers);
        for (std::string name; std::getline(names, name, ',');)
            if (name == controller) {
                // v1 mounts a controller alone or with its companions ("cpu,cpuacct").
                std::string top = root + "/" + controllers;
                // For "cpu", the line "4:cpu,cpuacct:/job" lists /cpu,cpuacct/job and
                // /cpu,cpuacct, then /cpu/job and /cpu, all under root.
                addWithParents(top + path, top);
                if (controllers != name)
                    addWithParents(root + "/" + name + path, root + "/" + name);
            }
    }
    return folders;
}

int MachineResources::UsableCpuCount()
{
    int cpus = AffinityCpuCount();
    if (cpus <= 0)
        cpus = 1;
    const std::optional<std::int64_t> quota = SmallestOverGroups("cpu", [](const std::string& folder) {
        // "max" and a missing cpu.max both give nothing here, and the v1 files are tried next.
        std::optional<int> allowed = CpusOfQuota(FileText(folder + "/cpu.max"));
        if (!allowed)
            allowed = CpusOfQuota(FileText(folder + "/cpu.cfs_quota_us"), FileText(folder + "/cpu.cfs_period_us"));
        return allowed ? std::optional<std::int64_t>(*allowed) : std::nullopt;
    });
    if (quota)
        cpus = std::min<std::int64_t>(cpus, *quota);
    return std::max(cpus, 1);
}

std::optional<std::int64_t> MachineResources::AvailableMemoryBytes()
{
    std::optional<std::int64_t> available = MemAvailableOf(FileText("/proc/meminfo"));
    // Compares what is left, not the limits: a parent with 1 GB left of 8 is tighter than a child
    // with 3 GB left of 4.
    const std::optional<std::int64_t> left = SmallestOverGroups("memory", [](const std::string& folder) {
        std::optional<std::int64_t> limit = Number(FileText(folder + "/memory.max")); // "max": none
        std::optional<std::int64_t> used = Number(FileText(folder + "/memory.current"));
        // Both numbers are replaced together, so that a v1 limit is not set against a v2 usage.
        if (!limit) {
            limit = Number(FileText(folder + "/memory.limit_in_bytes"));
            used = Number(FileText(folder + "/memory.usage_in_bytes"));
        }
        if (!limit || *limit <= 0)
            return std::optional<std::int64_t>{};
        // Usage may stand above the limit for a while, which counts as 0 left. Usage that cannot
        // be read counts as 0 used.
        return std::optional<std::int64_t>(std::max<std::int64_t>(*limit - used.value_or(0), 0));
    });
    // When /proc/meminfo gave nothing, the group's remainder alone is the answer.
    if (left && (!available || *left < *available))
        available = left;
    return available;
}

} // namespace morvellan
