/*
 * Runs ShardFromScheduler over a table of requests and made-up scheduler environments, and checks
 * either the part and count it returns or a piece of its error text. Resolve answers the variable
 * lookups from the map in each row, not from the process, so a row states the environment it is
 * tried with. Rows with a shard of 0 take the error path in the loop, the others the path that
 * compares numbers.
 */
#include "convert/jobs/SchedulerShard.h"

#include <gtest/gtest.h>

#include <map>

namespace morvellan {
namespace {

using Environment = std::map<std::string, std::string>;

std::variant<SchedulerShard, std::string> Resolve(const std::string& request, const Environment& environment)
{
    return ShardFromScheduler(request, [&](const char* name) -> std::optional<std::string> {
        const auto found = environment.find(name);
        // A variable that is not set gives nullopt, and one set to nothing gives an empty string.
        // The table expects different errors: a missing minimum is named, an empty id is not a
        // whole number.
        if (found == environment.end())
            return std::nullopt;
        return found->second;
    });
}

struct Case {
    const char* name;
    std::string request;
    Environment environment;
    // Parts count from 1, which leaves 0 free as the mark.
    int shard;  // 0: an error is expected
    int shards;
    const char* errorPart = ""; // a piece of the expected error text
};

TEST(SchedulerShard, EachSchedulerNamesThePartOrTheRunIsRefused)
{
    const Environment slurm4{{"SLURM_ARRAY_TASK_ID", "3"},
                             {"SLURM_ARRAY_TASK_MIN", "1"},
                             {"SLURM_ARRAY_TASK_MAX", "4"},
                             {"SLURM_ARRAY_TASK_COUNT", "4"}};
    // A Slurm part is expected to be (id - min) / step + 1: with ids 0 to 12 in steps of 4, task 8
    // is part 8 / 4 + 1 = 3 of 12 / 4 + 1 = 4. A Kubernetes index starts at 0 and brings no count,
    // so index 4 with auto/5 is part 5 of 5, while plain auto is refused. The list 1,4,9 is
    // refused since 3 tasks do not fill the range 1 to 9.
    const Case cases[] = {
        {"Slurm 1-4, task 3", "auto", slurm4, 3, 4},
        {"Slurm with a matching count", "auto/4", slurm4, 3, 4},
        {"Slurm ids from 0, min and max only", "auto",
         {{"SLURM_ARRAY_TASK_ID", "0"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_MAX", "9"}}, 1, 10},
        {"Slurm min and count only", "auto",
         {{"SLURM_ARRAY_TASK_ID", "12"}, {"SLURM_ARRAY_TASK_MIN", "10"}, {"SLURM_ARRAY_TASK_COUNT", "3"}}, 3, 3},
        {"Slurm ids in steps (--array=0-12:4)", "auto",
         {{"SLURM_ARRAY_TASK_ID", "8"},
          {"SLURM_ARRAY_TASK_MIN", "0"},
          {"SLURM_ARRAY_TASK_MAX", "12"},
          {"SLURM_ARRAY_TASK_STEP", "4"},
          {"SLURM_ARRAY_TASK_COUNT", "4"}},
         3, 4},
        {"Kubernetes index 0 of 5", "auto/5", {{"JOB_COMPLETION_INDEX", "0"}}, 1, 5},
        {"Kubernetes last index", "auto/5", {{"JOB_COMPLETION_INDEX", "4"}}, 5, 5},
        {"both schedulers agree", "auto/4", [&] {
             // Works on a copy, as other rows share slurm4. Index 2 counts from 0 and so is part
             // 3, the same as task 3 of 1 to 4.
             Environment both = slurm4;
             both["JOB_COMPLETION_INDEX"] = "2";
             return both;
         }(),
         3, 4},

        {"no scheduler variable", "auto", {{"PATH", "/bin"}}, 0, 0, "no scheduler variable"},
        {"no scheduler variable with a count", "auto/3", {}, 0, 0, "no scheduler variable"},
        {"a Slurm job that is no array", "auto", {{"SLURM_JOB_ID", "17"}}, 0, 0, "sbatch --array=1-N"},
        {"Slurm without its minimum", "auto", {{"SLURM_ARRAY_TASK_ID", "2"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, 0, 0,
         "SLURM_ARRAY_TASK_MIN"},
        {"Slurm without max or count", "auto", {{"SLURM_ARRAY_TASK_ID", "2"}, {"SLURM_ARRAY_TASK_MIN", "1"}}, 0, 0,
         "SLURM_ARRAY_TASK_MAX"},
        {"Slurm id past the max", "auto",
         {{"SLURM_ARRAY_TASK_ID", "5"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_MAX", "4"}}, 0, 0,
         "not within"},
        {"Slurm id below the min", "auto",
         {{"SLURM_ARRAY_TASK_ID", "0"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_MAX", "4"}}, 0, 0,
         "not one of"},
        {"Slurm list of ids (--array=1,4,9)", "auto",
         {{"SLURM_ARRAY_TASK_ID", "4"},
          {"SLURM_ARRAY_TASK_MIN", "1"},
          {"SLURM_ARRAY_TASK_MAX", "9"},
          {"SLURM_ARRAY_TASK_COUNT", "3"}},
         0, 0, "not one range"},
        {"Slurm id off the steps", "auto",
         {{"SLURM_ARRAY_TASK_ID", "5"},
          {"SLURM_ARRAY_TASK_MIN", "0"},
          {"SLURM_ARRAY_TASK_MAX", "12"},
          {"SLURM_ARRAY_TASK_STEP", "4"}},
         0, 0, "not one of"},
        {"Slurm variable not a number", "auto",
         {{"SLURM_ARRAY_TASK_ID", "3x"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_MAX", "4"}}, 0, 0,
         "not a whole number"},
        {"Slurm variable empty", "auto",
         {{"SLURM_ARRAY_TASK_ID", ""}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_MAX", "4"}}, 0, 0,
         "not a whole number"},
        {"Slurm count against the given N", "auto/5", slurm4, 0, 0, "not the 5"},
        {"Slurm array larger than any split", "auto",
         {{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_MAX", "200000"}}, 0, 0,
         "from 1 to 100000"},
        {"Kubernetes without the count", "auto", {{"JOB_COMPLETION_INDEX", "1"}}, 0, 0, "auto/N"},
        {"Kubernetes index at the count", "auto/5", {{"JOB_COMPLETION_INDEX", "5"}}, 0, 0, "not below"},
        {"Kubernetes index negative", "auto/5", {{"JOB_COMPLETION_INDEX", "-1"}}, 0, 0, "not a whole number"},
        {"schedulers disagree", "auto/4", [&] {
             // Index 0 is part 1, while the Slurm variables still say part 3.
             Environment both = slurm4;
             both["JOB_COMPLETION_INDEX"] = "0";
             return both;
         }(),
         0, 0, "different parts"},
        {"a count that is no number", "auto/x", {{"JOB_COMPLETION_INDEX", "0"}}, 0, 0, "auto/N"},
        {"a count of 0", "auto/0", {{"JOB_COMPLETION_INDEX", "0"}}, 0, 0, "auto/N"},
    };
    for (const Case& c : cases) {
        // Every row fails on the same few lines, so the trace adds the row's name to the message.
        SCOPED_TRACE(c.name);
        const auto result = Resolve(c.request, c.environment);
        if (c.shard == 0) {
            // Has to stop the test here, because std::get throws when the variant holds the other
            // type.
            ASSERT_TRUE(std::holds_alternative<std::string>(result));
            EXPECT_NE(std::get<std::string>(result).find(c.errorPart), std::string::npos)
                << std::get<std::string>(result);
            continue;
        }
        // The message is built only on failure, when the variant does hold the error text.
        ASSERT_TRUE(std::holds_alternative<SchedulerShard>(result)) << std::get<std::string>(result);
        EXPECT_EQ(std::get<SchedulerShard>(result).shard, c.shard);
        EXPECT_EQ(std::get<SchedulerShard>(result).shards, c.shards);
    }
}

} // namespace
} // namespace morvellan
