// Several sizes in one pass: each picture is decoded once, at the reduction its largest copy
// needs, and every copy is made from that decode into its own tree. A copy whose own run would
// decode at that same reduction is byte for byte that run's copy; one whose own run would
// decode smaller (a 1/8 decode for a thumbnail) is scaled from the larger decode instead: the
// same size, metadata and format, and pixels within a level or two of that run's.
#include "convert/codec/CopyGeometry.h"
#include "convert/codec/PictureHeader.h"
#include "convert/jobs/DryRun.h"
#include "convert/jobs/VaveDov.h"
#include "convert/worker/PreparedPicture.h"
#include "JpegSamples.h"
#include "platform/MessageReceiver.h"
#include "support/Files.h"
#include "support/HeadlessApplication.h"
#include "support/RecordingReceiver.h"
#include "support/SavedPicture.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace morvellan {
namespace {

namespace fs = std::filesystem;

// The reduction a JPEG source is decoded at for request (one copy or several).
std::int64_t ReductionFor(const PictureRequest& request, const std::string& jpeg)
{
    const auto view = std::span(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size());
    const auto size = DeclaredPictureSize(view);
    if (!size)
        return 1;
    const int orientation = CopyOrientation(request, jpeg);
    const PixelSize target = DecodeTarget(request, size->width, size->height, orientation);
    return JpegReduction(*size, JpegLoadRequest(*size, target));
}

// Checks that copy is what a run of its own size made (single): the same bytes where that run
// decodes as the pass does (sameDecode), else the same kind of file at the same size with
// pixels close to it.
void ExpectLikeItsOwnRun(const std::string& copy, const std::string& single, bool sameDecode, const std::string& what)
{
    if (sameDecode) {
        EXPECT_TRUE(copy == single) << what << ": " << copy.size() << " bytes against " << single.size();
        return;
    }
    ASSERT_FALSE(copy.empty()) << what;
    const samples::Dib a = samples::Decode(copy);
    const samples::Dib b = samples::Decode(single);
    const samples::Difference difference = samples::Compare(a.get(), b.get());
    EXPECT_LT(difference.mean, 3.0) << what << ": max " << difference.max;
}

struct OnePassCase {
    const char* name;
    int width;
    int height;
    bool png;
    std::vector<CopyLimit> sizes;
    std::string stamp;
    OutputFormat format = OutputFormat::Jpeg;
    bool noEnlarge = false;
};

void PrintTo(const OnePassCase& c, std::ostream* out)
{
    *out << c.name;
}

class OnePass : public ::testing::TestWithParam<OnePassCase> {};

TEST_P(OnePass, EveryCopyIsTheCopyOfItsOwnRun)
{
    const OnePassCase& c = GetParam();
    if (!c.stamp.empty())
        test::EnsureHeadlessApplication();
    samples::Dib picture = samples::Pattern(c.width, c.height, false);
    const std::string bytes = c.png ? test::SavedAndUnloaded(FreeImage_Clone(picture.get()), FIF_PNG)
                                    : samples::JpegOf(picture.get());
    PictureRequest request;
    request.source = c.png ? "/a/p.png" : "/a/p.jpg";
    request.maxWidth = c.sizes.front().maxWidth;
    request.maxHeight = c.sizes.front().maxHeight;
    request.moreCopies.assign(c.sizes.begin() + 1, c.sizes.end());
    request.copyrightText = c.stamp;
    request.textPosition = 3;
    request.carryMetadata = !c.png;
    request.output.format = c.format;
    request.noEnlarge = c.noEnlarge;

    const PreparedPicture pass = PreparePicture(request, bytes);
    ASSERT_EQ(pass.status, PrepareStatus::Ready) << pass.reason;
    ASSERT_EQ(pass.moreCopies.size(), c.sizes.size() - 1);
    const std::int64_t passReduction = ReductionFor(request, bytes);
    for (std::size_t k = 0; k < c.sizes.size(); ++k) {
        const PictureRequest own = CopyRequest(request, k);
        const PreparedPicture single = PreparePicture(own, bytes);
        const PreparedPicture& copy = k == 0 ? pass : pass.moreCopies[k - 1];
        const std::string what = std::string(c.name) + " copy " + std::to_string(k);
        ASSERT_EQ(copy.status, single.status) << what;
        EXPECT_EQ(copy.resultWidth, single.resultWidth) << what;
        EXPECT_EQ(copy.resultHeight, single.resultHeight) << what;
        if (k > 0) {
            EXPECT_TRUE(copy.moreCopies.empty()) << what;
        }
        const bool sameDecode = c.png || ReductionFor(own, bytes) == passReduction;
        if (c.format == OutputFormat::Jpeg)
            ExpectLikeItsOwnRun(copy.bytes, single.bytes, sameDecode, what);
        else if (sameDecode)
            EXPECT_TRUE(copy.bytes == single.bytes) << what;
        else
            EXPECT_FALSE(copy.bytes.empty()) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, OnePass,
    ::testing::Values(
        // Decoded at 1/2 for 800; the smaller copies' own runs decode at 1/4.
        OnePassCase{"streamed", 1600, 1200, false, {{800, 800}, {300, 300}, {100, 0}}, ""},
        OnePassCase{"streamed with a stamp", 1600, 1200, false, {{800, 800}, {0, 200}}, "(c) Test"},
        OnePassCase{"streamed as WebP", 1600, 1200, false, {{700, 700}, {160, 160}}, "", OutputFormat::Webp},
        // Decoded whole (the largest copy needs no reduction), every copy from that bitmap.
        OnePassCase{"whole", 900, 600, false, {{640, 640}, {500, 0}, {0, 400}}, ""},
        OnePassCase{"whole with a stamp", 900, 600, false, {{640, 640}, {100, 100}}, "(c) Test"},
        OnePassCase{"PNG", 900, 600, true, {{1920, 1920}, {640, 640}, {160, 160}}, ""},
        OnePassCase{"PNG never enlarged", 300, 200, true, {{640, 640}, {160, 160}}, "", OutputFormat::Jpeg, true}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// One line of what a job told: the source and copy relative to the test's folder, the outcome.
using Told = std::tuple<std::string, std::string, Outcome>;

class SeveralSizesJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pattern at a quarter of the size, enlarged: edges as soft as a photo's.
        const samples::Dib pattern = samples::Pattern(400, 300, false);
        const samples::Dib photo(FreeImage_Rescale(pattern.get(), 1600, 1200, FILTER_BILINEAR));
        test::WriteFile(src() / "photo.jpg", samples::JpegOf(photo.get()));
        test::WriteFile(src() / "sub" / "p.png",
                        test::SavedAndUnloaded(FreeImage_Clone(samples::Pattern(900, 600, false).get()), FIF_PNG));
        test::WriteFile(src() / "broken.jpg", "not a picture at all");
        test::WriteFile(src() / "notes.txt", "no picture");
        // Real camera files, where the corpus is there: turned ones, large maker notes.
        const fs::path corpus = MORVELLAN_CORPUS_DIR;
        if (fs::is_directory(corpus)) {
            std::vector<fs::path> photos;
            for (const auto& item : fs::directory_iterator(corpus))
                if (item.path().extension() == ".jpg")
                    photos.push_back(item.path());
            std::sort(photos.begin(), photos.end());
            fs::create_directories(src() / "camera");
            for (std::size_t i = 0; i < photos.size() && i < 4; ++i)
                fs::copy_file(photos[i], src() / "camera" / photos[i].filename());
        }
    }
    fs::path src() const { return temp.path() / "src"; }

    // The resize job over src at sizes (the first one and its further ones), into dest (or
    // beside src when empty); what it told, in its order.
    std::vector<Told> run(const std::vector<CopyLimit>& sizes, const std::string& dest, ResizeJobOptions options = {})
    {
        std::vector<Told> told;
        options.moreSizes.assign(sizes.begin() + 1, sizes.end());
        options.onRecord = [&](const EntryRecord& record) {
            told.emplace_back(fs::path(record.source).lexically_relative(temp.path()).string(),
                              record.copy.empty() ? "" : fs::path(record.copy).lexically_relative(temp.path()).string(),
                              record.outcome);
        };
        RecordingReceiver receiver;
        ScriptedDialogs dialogs;
        std::atomic<bool> cancel{false};
        log.clear();
        const int result = ConvertPICsWholeTree(receiver, dialogs, cancel, src().string() + "/", dest,
                                                sizes.front().maxWidth, sizes.front().maxHeight, "", 3, WM_PROGRESS,
                                                WM_FILENAME, false, true, log, options);
        EXPECT_EQ(result, 0);
        return told;
    }
    std::vector<fs::path> picturesOf(const fs::path& tree) const
    {
        std::vector<fs::path> files;
        for (const auto& item : fs::recursive_directory_iterator(tree))
            if (item.is_regular_file() && item.path().filename().string()[0] != '.')
                files.push_back(item.path().lexically_relative(tree));
        std::sort(files.begin(), files.end());
        return files;
    }

    test::TempFolder temp;
    LogLines log;
};

TEST_F(SeveralSizesJob, ThreeSizesInOnePassGiveTheCopiesOfThreeRuns)
{
    const std::vector<CopyLimit> sizes{{1920, 1920}, {640, 640}, {160, 0}};
    const std::vector<std::string> names{"_MAXSIZE1920", "_MAXSIZE640", "_MAXWIDTH160"};
    const std::vector<Told> told = run(sizes, (temp.path() / "pass").string() + "/");
    const LogLines passLog = log;
    for (std::size_t k = 0; k < sizes.size(); ++k)
        run({sizes[k]}, (temp.path() / ("single" + names[k])).string() + "/");

    for (std::size_t k = 0; k < sizes.size(); ++k) {
        const fs::path tree = temp.path() / "pass" / ("src" + names[k]);
        const fs::path single = temp.path() / ("single" + names[k]);
        ASSERT_EQ(picturesOf(tree), picturesOf(single)) << names[k];
        EXPECT_EQ(picturesOf(tree).size(), fs::is_directory(src() / "camera") ? 6u : 2u);
        for (const fs::path& file : picturesOf(tree)) {
            fs::path sourcePath = src() / file;
            if (!fs::exists(sourcePath))
                sourcePath.replace_extension(".png");
            const std::string source = test::ReadFile(sourcePath);
            PictureRequest request;
            request.source = sourcePath.string();
            request.maxWidth = sizes.front().maxWidth;
            request.maxHeight = sizes.front().maxHeight;
            request.moreCopies.assign(sizes.begin() + 1, sizes.end());
            request.carryMetadata = true;
            const bool jpeg = sourcePath.extension() == ".jpg";
            const bool sameDecode = !jpeg || ReductionFor(CopyRequest(request, k), source) == ReductionFor(request, source);
            ExpectLikeItsOwnRun(test::ReadFile(tree / file), test::ReadFile(single / file), sameDecode,
                                names[k] + " " + file.string());
            EXPECT_EQ(fs::last_write_time(tree / file), fs::last_write_time(sourcePath));
        }
    }
    // Each picture's copies in a row, each with its own outcome; the broken one fails once for
    // each size with the line a run of that size gives it, the text file is one silent entry.
    const auto at = std::find(told.begin(), told.end(),
                              Told{"src/broken.jpg", "pass/src_MAXSIZE1920/broken.jpg", Outcome::Unreadable});
    ASSERT_NE(at, told.end());
    ASSERT_LE(at + 3, told.end());
    EXPECT_EQ(at[1], (Told{"src/broken.jpg", "pass/src_MAXSIZE640/broken.jpg", Outcome::Unreadable}));
    EXPECT_EQ(at[2], (Told{"src/broken.jpg", "pass/src_MAXWIDTH160/broken.jpg", Outcome::Unreadable}));
    EXPECT_EQ(std::count_if(passLog.begin(), passLog.end(),
                            [](const std::string& line) { return line.find("broken.jpg could not be read") != std::string::npos; }),
              3);
    EXPECT_EQ(std::count(told.begin(), told.end(), Told{"src/notes.txt", "pass/src_MAXSIZE1920/notes.jpg", Outcome::NotAPicture}),
              1);
    EXPECT_EQ(std::count_if(told.begin(), told.end(), [](const Told& t) { return std::get<2>(t) == Outcome::Written; }),
              static_cast<long>(3 * picturesOf(temp.path() / "pass" / "src_MAXSIZE640").size()));
}

TEST_F(SeveralSizesJob, ADryRunListsEveryCopyAndWritesNothing)
{
    ResizeJobOptions options;
    std::vector<PlannedCopy> plans;
    options.dryRun = true;
    options.onPlanned = [&](const PlannedCopy& plan) { plans.push_back(plan); };
    run({{640, 640}, {0, 100}}, "", options);
    EXPECT_FALSE(fs::exists(temp.path() / "src_MAXSIZE640"));
    EXPECT_FALSE(fs::exists(temp.path() / "src_MAXHEIGHT100"));
    std::map<std::string, PixelSize> planned;
    for (const PlannedCopy& plan : plans)
        if (plan.outcome == Outcome::Written)
            planned[fs::path(plan.destination).lexically_relative(temp.path()).string()] = plan.size;
    EXPECT_EQ(planned["src_MAXSIZE640/photo.jpg"], (PixelSize{640, 480}));
    EXPECT_EQ(planned["src_MAXHEIGHT100/photo.jpg"], (PixelSize{133, 100}));
    EXPECT_EQ(planned["src_MAXSIZE640/sub/p.jpg"], (PixelSize{640, 426}));
    EXPECT_EQ(planned["src_MAXHEIGHT100/sub/p.jpg"], (PixelSize{150, 100}));
}

TEST_F(SeveralSizesJob, AnUpdateRunConvertsOnlyTheCopiesThatAreNotUpToDate)
{
    ResizeJobOptions options;
    options.update = true;
    const std::vector<CopyLimit> sizes{{640, 640}, {160, 160}};
    run(sizes, "", options);
    fs::remove(temp.path() / "src_MAXSIZE160" / "photo.jpg");
    std::vector<Told> told = run(sizes, "", options);
    std::map<std::string, Outcome> outcomes;
    for (const auto& [source, copy, outcome] : told)
        if (source == "src/photo.jpg" || source == "src/sub/p.png")
            outcomes[copy] = outcome;
    const std::map<std::string, Outcome> expected{{"src_MAXSIZE640/photo.jpg", Outcome::UpToDate},
                                                  {"src_MAXSIZE160/photo.jpg", Outcome::Written},
                                                  {"src_MAXSIZE640/sub/p.jpg", Outcome::UpToDate},
                                                  {"src_MAXSIZE160/sub/p.jpg", Outcome::UpToDate}};
    EXPECT_EQ(outcomes, expected);
    // Each tree keeps the record of its own size.
    EXPECT_NE(test::ReadFile(temp.path() / "src_MAXSIZE640" / ".morvellan-options"),
              test::ReadFile(temp.path() / "src_MAXSIZE160" / ".morvellan-options"));
}

TEST_F(SeveralSizesJob, TheSameSizeTwiceIsRefusedBeforeAnythingIsWritten)
{
    RecordingReceiver receiver;
    ScriptedDialogs dialogs;
    std::atomic<bool> cancel{false};
    ResizeJobOptions options;
    options.moreSizes = {{160, 160}, {640, 640}};
    EXPECT_EQ(ConvertPICsWholeTree(receiver, dialogs, cancel, src().string() + "/", "", 640, 640, "", 3, WM_PROGRESS,
                                   WM_FILENAME, false, true, log, options),
              ResizeJobRefused);
    EXPECT_FALSE(fs::exists(temp.path() / "src_MAXSIZE640"));
    EXPECT_FALSE(fs::exists(temp.path() / "src_MAXSIZE160"));
}

} // namespace
} // namespace morvellan
