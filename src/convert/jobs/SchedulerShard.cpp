/*
 * Works out which part K of N a run takes from the variables a scheduler sets, or returns a text
 * saying why it cannot. ShardFromScheduler checks the request first, then the Slurm variables,
 * then the Kubernetes index; where both schedulers answer, they must agree. Variables are read
 * through the lookup passed in, and ProcessEnvironment is such a lookup for the real environment.
 * Errors travel as the string alternative of a variant, and the first one found ends the search.
 */
#include "convert/jobs/SchedulerShard.h"

#include <cstdlib>

namespace morvellan {

namespace {

// The most parts a tree is split into (as with "--shard K/N").
constexpr long long MaxShards = 100000;

using Number = std::variant<std::optional<long long>, std::string>;

// A variable as a whole number (digits only): nothing when unset, else the number or an error.
Number ReadNumber(const EnvironmentLookup& lookup, const char* name)
{
    const auto text = lookup(name);
    if (!text)
        return std::optional<long long>{};
    // At most twelve digits keep std::stoll below from overflowing. A variable that is set but
    // empty is an error, not the same as unset.
    bool digits = !text->empty() && text->size() <= 12;
    for (char c : *text)
        digits = digits && c >= '0' && c <= '9';
    if (!digits)
        return std::string(name) + " is '" + *text + "', not a whole number";
    return std::optional<long long>{std::stoll(*text)};
}

std::string Text(long long number)
{
    return std::to_string(number);
}

// The Slurm array task's part; nothing when SLURM_ARRAY_TASK_ID is not set.
std::variant<std::optional<SchedulerShard>, std::string> SlurmShard(const EnvironmentLookup& lookup)
{
    std::optional<long long> values[5];
    const char* const names[5] = {"SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_MIN", "SLURM_ARRAY_TASK_MAX",
                                  "SLURM_ARRAY_TASK_COUNT", "SLURM_ARRAY_TASK_STEP"};
    // All five are read before the id is looked at, so a malformed SLURM_ARRAY_TASK_MAX is an
    // error even when no task id is set.
    for (int i = 0; i < 5; ++i) {
        Number number = ReadNumber(lookup, names[i]);
        if (const auto* error = std::get_if<std::string>(&number))
            return *error;
        values[i] = std::get<0>(number);
    }
    const auto& [id, min, max, count, step] = values;
    if (!id)
        return std::optional<SchedulerShard>{};
    // The count alone cannot say where the task ids start (0, 1 or anywhere).
    if (!min)
        return std::string("SLURM_ARRAY_TASK_ID is set but SLURM_ARRAY_TASK_MIN is not");
    if (!max && !count)
        return std::string("SLURM_ARRAY_TASK_ID is set but neither SLURM_ARRAY_TASK_MAX nor SLURM_ARRAY_TASK_COUNT");
    const long long stride = step.value_or(1);
    if (stride < 1)
        return std::string("SLURM_ARRAY_TASK_STEP is 0");
    // With ids from 1 in steps of 3 the array holds 1, 4, 7; id 5 is refused because (5 - 1) % 3
    // is 1.
    if (*id < *min || (*id - *min) % stride != 0)
        return "SLURM_ARRAY_TASK_ID " + Text(*id) + " is not one of the array's ids from " + Text(*min) +
               " in steps of " + Text(stride);
    long long parts = count.value_or(0);
    if (max) {
        if (*max < *min || *id > *max)
            return "SLURM_ARRAY_TASK_ID " + Text(*id) + " is not within SLURM_ARRAY_TASK_MIN " + Text(*min) +
                   " and SLURM_ARRAY_TASK_MAX " + Text(*max);
        // The division rounds down, so a maximum that no step lands on still counts right: 1 to 9
        // in steps of 3 gives 8 / 3 + 1 = 3 parts.
        parts = (*max - *min) / stride + 1;
        // A list of ids ("--array=1,4,9") has gaps: the task's place in it is unknown.
        if (count && *count != parts)
            return "SLURM_ARRAY_TASK_COUNT " + Text(*count) + " does not match the ids from " + Text(*min) +
                   " to " + Text(*max) + " (" + Text(parts) +
                   "): the array's ids are not one range; give each task --shard K/N";
    }
    const long long part = (*id - *min) / stride + 1;
    // Without a maximum the id has not yet been held against an upper end; part > parts does that
    // here. The limit also keeps the casts to int below lossless.
    if (parts < 1 || parts > MaxShards || part > parts)
        return "SLURM_ARRAY_TASK_ID " + Text(*id) + " gives part " + Text(part) + " of " + Text(parts) +
               ", which is not a part from 1 to " + Text(MaxShards);
    return std::optional<SchedulerShard>{SchedulerShard{static_cast<int>(part), static_cast<int>(parts),
                                                        "SLURM_ARRAY_TASK_ID=" + Text(*id) + " of " + Text(*min) +
                                                            " to " + Text(*min + (parts - 1) * stride)}};
}

} // namespace

bool IsSchedulerShardRequest(const std::string& text)
{
    return text == "auto" || text.starts_with("auto/");
}

std::variant<SchedulerShard, std::string> ShardFromScheduler(const std::string& request,
                                                            const EnvironmentLookup& lookup)
{
    std::optional<long long> given; // N of "auto/N"
    if (request != "auto") {
        const std::string digits = request.starts_with("auto/") ? request.substr(5) : std::string();
        // Six digits are enough for MaxShards and keep std::stoll in range; the || below stops
        // before converting text that failed.
        bool valid = !digits.empty() && digits.size() <= 6;
        for (char c : digits)
            valid = valid && c >= '0' && c <= '9';
        if (!valid || std::stoll(digits) < 1 || std::stoll(digits) > MaxShards)
            return "'" + request + "' is not auto/N with N from 1 to " + Text(MaxShards);
        given = std::stoll(digits);
    }

    auto slurm = SlurmShard(lookup);
    if (const auto* error = std::get_if<std::string>(&slurm))
        return *error;
    std::optional<SchedulerShard> found = std::get<0>(slurm);
    // A Slurm array gives its own count, so N is optional here, but when given it must match.
    if (found && given && *given != found->shards)
        return "the Slurm array has " + Text(found->shards) + " tasks, not the " + Text(*given) + " of " + request;

    Number index = ReadNumber(lookup, "JOB_COMPLETION_INDEX");
    if (const auto* error = std::get_if<std::string>(&index))
        return *error;
    if (const auto& value = std::get<0>(index)) {
        // The index comes without a count, so N is needed even when Slurm has already named a
        // part.
        if (!given)
            return "JOB_COMPLETION_INDEX is set: give the job's number of completions as --shard auto/N";
        if (*value >= *given)
            return "JOB_COMPLETION_INDEX " + Text(*value) + " is not below the " + Text(*given) + " of " + request;
        // Indexes start at 0 and parts at 1: with auto/4, index 3 is part 4 and index 4 was
        // refused above.
        const SchedulerShard kubernetes{static_cast<int>(*value + 1), static_cast<int>(*given),
                                        "JOB_COMPLETION_INDEX=" + Text(*value) + " of " + Text(*given)};
        // Comparing the part is enough, as the counts were matched above. When both agree, the
        // Slurm result stays, with its origin.
        if (found && found->shard != kubernetes.shard)
            return "SLURM_ARRAY_TASK_ID and JOB_COMPLETION_INDEX name different parts (" + Text(found->shard) +
                   " and " + Text(kubernetes.shard) + ")";
        if (!found)
            found = kubernetes;
    }
    if (!found && lookup("SLURM_JOB_ID"))
        return std::string("this Slurm job is no array job (SLURM_ARRAY_TASK_ID is not set): submit it with "
                           "sbatch --array=1-N");
    if (!found)
        return std::string("no scheduler variable is set (SLURM_ARRAY_TASK_ID or JOB_COMPLETION_INDEX): "
                           "give the part as --shard K/N");
    return *found;
}

std::optional<std::string> ProcessEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    // Copied, since a later change to the environment may invalidate the pointer from getenv.
    return std::string(value);
}

} // namespace morvellan
