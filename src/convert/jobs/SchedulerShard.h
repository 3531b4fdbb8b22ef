#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace morvellan {

// The part of a tree that a run converts when the scheduler that started it says which task
// it is: a Slurm array task (SLURM_ARRAY_TASK_ID within SLURM_ARRAY_TASK_MIN and _MAX, or
// _MIN and _COUNT, in steps of SLURM_ARRAY_TASK_STEP) or a Kubernetes indexed job
// (JOB_COMPLETION_INDEX from 0, its count given by the run). A run given the wrong part would
// convert files twice and leave others out, so every doubt is an error.

// An environment variable's value; nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

struct SchedulerShard {
    int shard = 1;      // K, from 1
    int shards = 1;     // N
    std::string origin; // which variables said so, for the run's first log line
};

// True for "auto" and "auto/..." (the forms ShardFromScheduler reads).
bool IsSchedulerShardRequest(const std::string& text);

// request: "auto" or "auto/N". The part, or the text that says why there is none.
std::variant<SchedulerShard, std::string> ShardFromScheduler(const std::string& request,
                                                            const EnvironmentLookup& lookup);

// Looks variables up in this process's environment.
std::optional<std::string> ProcessEnvironment(const char* name);

} // namespace morvellan
