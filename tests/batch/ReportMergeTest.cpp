/*
 * Checks how the reports of a split run's parts are merged into one verdict: whether the whole is
 * complete, two leading lines with counts and totals, then a line for each problem. Regular
 * reports are written to disk by RunReport through PartReport and read back by Add. Irregular ones
 * are literal text handed to ReportMerge::add as a stream. A ReportMerge gathers what is added to
 * it, so a test or table case starts with a fresh one.
 */
#include "app/batch/ReportMerge.h"

#include "app/batch/RunReport.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace morvellan {
namespace {

// The report of part k of n, with the outcomes of its entries; ended: its summary is written.
std::string PartReport(const test::TempFolder& folder, int k, int n, const std::vector<Outcome>& outcomes,
                       bool ended = true)
{
    // The merge names a report by this file name in its problem lines, so the expected texts
    // depend on this pattern.
    const std::string path = folder / ("part" + std::to_string(k) + ".jsonl");
    std::string error;
    auto report = RunReport::Create(path, error);
    report->describe("resize", "/photos/", k, n);
    int i = 0;
    // A written entry counts 1000 bytes and other outcomes 0, so three written copies give the
    // 3000 bytes expected of the complete merge.
    for (Outcome outcome : outcomes)
        report->add({"/photos/p" + std::to_string(k) + "-" + std::to_string(i++) + ".jpg", "/out/x.jpg", outcome,
                     "", outcome == Outcome::Written ? 1000 : 0, 5});
    // Without this call the file has entry lines but no summary line, which is how a run that died
    // looks to the merge. The argument false means not cancelled.
    if (ended)
        report->finish(false);
    return path;
}

void Add(ReportMerge& merge, const std::string& path)
{
    std::ifstream in(path);
    // The folder is cut off because it is temporary and the expected texts hold bare names. A path
    // without a slash stays whole, as npos + 1 is 0.
    merge.add(path.substr(path.rfind('/') + 1), in);
}

std::vector<std::string> Problems(const ReportMerge& merge)
{
    const auto lines = merge.lines();
    // Skips the two leading lines, so the merge must give at least two lines for the range to be
    // valid.
    return {lines.begin() + 2, lines.end()};
}

TEST(ReportMerge, CompletePartsMergeIntoOneSummary)
{
    const test::TempFolder folder;
    ReportMerge merge;
    Add(merge, PartReport(folder, 1, 3, {Outcome::Written, Outcome::Written, Outcome::NotAPicture}));
    Add(merge, PartReport(folder, 2, 3, {Outcome::Written, Outcome::ExistsNoOverwrite}));
    // A part with no entries is still a full report: 3 + 2 + 0 entries give the 5 below.
    Add(merge, PartReport(folder, 3, 3, {}));
    EXPECT_TRUE(merge.complete());
    const auto lines = merge.lines();
    // Exactly two lines means that no problem was found; lines.back() shows the last problem
    // otherwise.
    ASSERT_EQ(lines.size(), 2u) << lines.back();
    EXPECT_EQ(lines[0], "3 reports, 3 ended: 5 entries: already there 1, not a picture 1, written 3");
    EXPECT_TRUE(lines[1].starts_with("0 failed, 3000 bytes written, longest part ")) << lines[1];
}

TEST(ReportMerge, AFailedPartAPartCutOffAndAMissingPartAreEachNamed)
{
    const test::TempFolder folder;
    ReportMerge merge;
    Add(merge, PartReport(folder, 1, 4, {Outcome::Written, Outcome::Unreadable, Outcome::DecoderStopped}));
    Add(merge, PartReport(folder, 2, 4, {Outcome::Written, Outcome::Written}, false));
    Add(merge, PartReport(folder, 4, 4, {Outcome::Written}));
    merge.addUnreadable("part5.jsonl", "No such file or directory");
    EXPECT_FALSE(merge.complete());
    // The unreadable part5 counts as a report, so there are 4, but only parts 1 and 4 ended. The
    // entries come from those two alone, 3 + 1 = 4; the two recorded by part 2 are left out.
    EXPECT_EQ(merge.lines()[0], "4 reports, 2 ended: 4 entries: decoder stopped 1, unreadable 1, written 2");
    // Part 2 has a file but no summary to say which part it is, so it is listed as missing
    // together with part 3.
    EXPECT_EQ(Problems(merge), (std::vector<std::string>{
                                   "part1.jsonl: 2 failed",
                                   "part2.jsonl: no summary line, the run did not end (2 entries recorded)",
                                   "part5.jsonl: cannot be read: No such file or directory",
                                   "2 of the 4 parts have no report: 2, 3",
                               }));
}

TEST(ReportMerge, EachOfTheseAloneMakesTheWholeIncomplete)
{
    const test::TempFolder folder;
    const std::string first = PartReport(folder, 1, 2, {Outcome::Written});
    // Expected wherever the extra report does not count as part 2 of 2.
    const std::string missing = "1 of the 2 parts has no report: 2";
    struct Case {
        const char* name;
        std::string text; // the report read beside the complete first part
        std::vector<std::string> problems;
    };
    const std::string summary = R"({"summary":{"part":[2,2],"entries":0,"failed":0,"cancelled":false}})";
    // A failed, cancelled or miscounted report still names part 2/2, so the missing line is not
    // expected for it. A damaged line costs the report its part even though a valid summary
    // follows. Trailing blanks are not taken for a damaged line.
    const Case cases[] = {
        {"a failed part", R"({"summary":{"part":[2,2],"entries":0,"failed":1}})", {"extra: 1 failed"}},
        {"a cancelled part", R"({"summary":{"part":[2,2],"entries":0,"failed":0,"cancelled":true}})",
         {"extra: the run was cancelled"}},
        {"an empty file", "", {"extra: no summary line, the run did not end (0 entries recorded)", missing}},
        {"blanks at the end of a killed run", "{\"source\":\"a.jpg\"}\n      ",
         {"extra: no summary line, the run did not end (1 entry recorded)", missing}},
        {"a damaged line", "{\"source\":\"a.jpg\",\"outc\n" + summary, {"extra: line 1 is not a record", missing}},
        {"a line after the summary", summary + "\n{\"source\":\"a.jpg\"}", {"extra: line 2 follows the summary line"}},
        {"fewer lines than the summary counts", R"({"summary":{"part":[2,2],"entries":3,"failed":0}})",
         {"extra: 0 entry lines, but the summary counts 3"}},
        {"a part twice", R"({"summary":{"part":[1,2],"entries":0,"failed":0}})", {"part 1/2: 2 reports", missing}},
        {"another split", R"({"summary":{"part":[2,3],"entries":0,"failed":0}})",
         {"the reports are of different splits (into 2 and 3 parts)"}},
        {"no part", R"({"summary":{"entries":0,"failed":0}})",
         {"extra: the summary names no part of a split", missing}},
        {"a split larger than any", R"({"summary":{"part":[1,2147483647],"entries":0,"failed":0}})",
         {"extra: the summary names no part of a split", missing}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportMerge merge;
        // The first part has nothing wrong with it, so each expected problem comes from the extra
        // report.
        Add(merge, first);
        std::istringstream extra(c.text);
        merge.add("extra", extra);
        EXPECT_FALSE(merge.complete());
        EXPECT_EQ(Problems(merge), c.problems);
    }
}

} // namespace
} // namespace morvellan
