// A dry run lists what the job would do and touches nothing: the real run that follows does
// exactly what it listed, copy by copy, with the sizes it named.
#include "convert/jobs/DryRun.h"
#include "convert/jobs/TreeJobs.h"
#include "convert/jobs/VaveDov.h"
#include "platform/JobLog.h"
#include "support/Files.h"
#include "support/RecordingReceiver.h"
#include "support/ResizeJob.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace morvellan {
namespace {

namespace fs = std::filesystem;

// Gives a picture's file bytes. An orientation other than 1 is spliced in as an EXIF section,
// which fits JPEG data only.
std::string Encoded(int width, int height, const char* format, int orientation = 1)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    std::string bytes = data.toStdString();
    if (orientation != 1) {
        // An Intel-order EXIF section with IFD0 holding the Orientation alone.
        std::string tiff("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 18);
        // In Intel order the low byte comes first, so a small value is this one byte followed by
        // zeros.
        tiff += static_cast<char>(orientation);
        tiff += std::string("\0\0\0\0\0\0", 6);
        const std::string payload = std::string("Exif\0\0", 6) + tiff;
        std::string segment = "\xFF\xE1";
        segment += static_cast<char>(0);
        // The length counts its own two bytes: 6 bytes of signature and 25 of TIFF data give 31 +
        // 2 = 33. That fits into the low byte, which is why the high byte above is a plain 0.
        segment += static_cast<char>(payload.size() + 2);
        // The section goes right behind the two bytes that open a JPEG.
        bytes = bytes.substr(0, 2) + segment + payload + bytes.substr(2);
    }
    return bytes;
}

PixelSize SizeOf(const fs::path& path)
{
    QImageReader reader(QString::fromStdString(path.string()));
    // The stored size is wanted, without the turn an orientation would ask for. An unreadable file
    // gives -1 x -1, which matches no planned size.
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    return {size.width(), size.height()};
}

// Every file below root with its size in bytes.
std::map<std::string, std::uintmax_t> Listing(const fs::path& root)
{
    std::map<std::string, std::uintmax_t> files;
    // The iterator would throw on a missing root, so that case gives an empty listing.
    if (!fs::exists(root))
        return files;
    // Folders are listed too, with size 0, so a run that creates just an empty folder is noticed.
    for (const auto& item : fs::recursive_directory_iterator(root))
        files[item.path().lexically_relative(root).string()] = item.is_regular_file() ? item.file_size() : 0;
    return files;
}

// Gives each test a fresh source tree in which the files lead to different outcomes, and a
// destination that already holds one copy.
class DryRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stored as 640 x 400 and shown as 400 x 640, since orientation 6 is a quarter turn.
        test::WriteFile(src() / "turned.jpg", Encoded(640, 400, "jpeg", 6));
        test::WriteFile(src() / "sub" / "small.jpg", Encoded(120, 80, "jpeg"));
        // 1,200,000 pixels, more than the 1,000,000 the resize test passes as its limit.
        test::WriteFile(src() / "large.png", Encoded(1200, 1000, "png"));
        test::WriteFile(src() / "there.jpg", Encoded(300, 200, "jpeg"));
        test::WriteFile(src() / "notes.txt", "not a picture");
        // Scaled to a width of 200, its height would be less than one pixel.
        test::WriteFile(src() / "line.png", Encoded(300, 1, "png"));
        // Stands in the way of the copy of there.jpg, and must survive, as neither job is told to
        // overwrite.
        test::WriteFile(dst() / "there.jpg", "an earlier copy");
    }
    fs::path src() const { return temp.path() / "src"; }
    fs::path dst() const { return temp.path() / "dst"; }

    test::TempFolder temp;
};

TEST_F(DryRun, ResizeListsWhatTheRealRunThenDoesAndWritesNothing)
{
    // Taken before the dry run and compared right after it, so a new, removed or resized file or a
    // new folder shows up.
    const auto before = Listing(temp.path());
    std::vector<PlannedCopy> plans;
    ResizeJobOptions options;
    options.dryRun = true;
    options.onPlanned = [&](const PlannedCopy& plan) { plans.push_back(plan); };
    const test::ResizeJobRun dry = test::RunResizeJob(src(), dst(), 200, 1'000'000, options);
    EXPECT_EQ(Listing(temp.path()), before);
    // A dry run speaks through onPlanned alone; outcomes are reported for real work.
    EXPECT_TRUE(dry.outcomes.empty());
    // One plan for each of the six source files, including those that would not be converted.
    ASSERT_EQ(plans.size(), 6u);

    // Must come after the dry run: it writes the copies, and a later dry run would find them in
    // the way.
    const test::ResizeJobRun real = test::RunResizeJob(src(), dst(), 200, 1'000'000);
    for (const PlannedCopy& plan : plans) {
        const std::string name = fs::path(plan.source).lexically_relative(src()).string();
        EXPECT_EQ(plan.outcome, real.outcomes.at(name)) << name;
        // Only a written copy has a size to compare with the file on disk.
        if (plan.outcome == Outcome::Written) {
            EXPECT_EQ(plan.size, SizeOf(plan.destination)) << name;
        }
    }
    // The orientation turns the limit, the small picture is enlarged, the rest is left.
    std::map<std::string, PlannedCopy> byName;
    // The bare name is enough as key because no two source files share one.
    for (const PlannedCopy& plan : plans)
        byName[fs::path(plan.source).filename().string()] = plan;
    // 400 x 640 within 200 gives 400 * 200 / 640 = 125 by 200. The small 120 x 80 grows to 200 by
    // 80 * 200 / 120 = 133.
    EXPECT_EQ(byName["turned.jpg"].size, (PixelSize{125, 200}));
    EXPECT_EQ(byName["small.jpg"].size, (PixelSize{200, 133}));
    EXPECT_EQ(byName["large.png"].outcome, Outcome::TooLarge);
    EXPECT_EQ(byName["there.jpg"].outcome, Outcome::ExistsNoOverwrite);
    EXPECT_EQ(byName["notes.txt"].outcome, Outcome::NotAPicture);
    EXPECT_EQ(byName["line.png"].outcome, Outcome::CannotBeResized);
    EXPECT_EQ(PlannedCopyLine(byName["turned.jpg"]),
              (src() / "turned.jpg").string() + " -> " + (dst() / "turned.jpg").string() + " (125 x 200)");
    EXPECT_EQ(PlannedCopyLine(byName["there.jpg"]),
              (src() / "there.jpg").string() + ": left, its copy " + (dst() / "there.jpg").string() + " exists");
}

TEST_F(DryRun, TheFileSizeAndTreeJobsPlanWithoutWriting)
{
    const auto before = Listing(temp.path());
    RecordingReceiver receiver;
    ScriptedDialogs dialogs;
    std::atomic<bool> cancel{false};
    LogLines log;
    std::map<std::string, PlannedCopy> shrink;
    std::map<std::string, PlannedCopy> tree;
    ResizeJobOptions options;
    options.dryRun = true;
    options.onPlanned = [&](const PlannedCopy& plan) { shrink[fs::path(plan.source).filename().string()] = plan; };
    ConvertPICsWholeTree2(receiver, dialogs, cancel, src().string() + "/", dst().string() + "/", "", 20, "", 3,
                          WM_PROGRESS, WM_FILENAME, false, true, log, options);
    // Replaces the receiver before the second job, so the plans of the two jobs land in separate
    // maps.
    options.onPlanned = [&](const PlannedCopy& plan) { tree[fs::path(plan.source).filename().string()] = plan; };
    SaveJPEGtreeDownSized(receiver, dialogs, src().string() + "/", dst().string() + "/", 100, 0, "", 0, WM_PROGRESS,
                          WM_FILENAME, false, log, options);
    // One comparison covers both jobs, as nothing was meant to be written up to here.
    EXPECT_EQ(Listing(temp.path()), before);

    EXPECT_EQ(shrink["turned.jpg"].outcome, Outcome::Written);
    EXPECT_EQ(shrink["turned.jpg"].size, (PixelSize{0, 0})); // searched for by the real run
    EXPECT_EQ(shrink["there.jpg"].outcome, Outcome::ExistsNoOverwrite);
    EXPECT_EQ(tree.size(), 3u); // the JPEG pass lists the JPEG files alone
    // The exact width is 400 * 100 / 640 = 62.5, which is cut to 62.
    EXPECT_EQ(tree["turned.jpg"].size, (PixelSize{62, 100}));
    EXPECT_EQ(tree["there.jpg"].outcome, Outcome::ExistsNoOverwrite);

    // The same call with default options is the real run, whose copies are then measured against
    // the plans.
    SaveJPEGtreeDownSized(receiver, dialogs, src().string() + "/", dst().string() + "/", 100, 0, "", 0, WM_PROGRESS,
                          WM_FILENAME, false, log, {});
    EXPECT_EQ(SizeOf(dst() / "turned.jpg"), tree["turned.jpg"].size);
    EXPECT_EQ(SizeOf(dst() / "sub" / "small.jpg"), tree["small.jpg"].size);
}

} // namespace
} // namespace morvellan
