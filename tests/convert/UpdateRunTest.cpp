// Update runs convert only what changed: a copy with its source's time that was made with the
// same options is up to date; a touched or changed source, or other options, convert again;
// the record of the options is kept honest by every run that writes into the tree.
#include "convert/jobs/TreeJobs.h"
#include "convert/jobs/UpToDate.h"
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

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

namespace morvellan {
namespace {

namespace fs = std::filesystem;

std::string Encoded(int width, int height, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(width % 256, 90, height % 256));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return data.toStdString();
}

int WidthOf(const fs::path& path)
{
    return QImageReader(QString::fromStdString(path.string())).size().width();
}

using Outcomes = std::map<std::string, Outcome>;

class UpdateRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::WriteFile(src() / "a.jpg", Encoded(400, 300, "jpeg"));
        test::WriteFile(src() / "sub" / "b.jpg", Encoded(300, 200, "jpeg"));
        test::WriteFile(src() / "c.png", Encoded(200, 100, "png"));
    }
    fs::path src() const { return temp.path() / "src"; }
    fs::path dst() const { return temp.path() / "dst"; }
    Outcomes run(int limit, bool update = true, bool overwrite = false, SourceSelection selection = {})
    {
        ResizeJobOptions options;
        options.update = update;
        options.selection = selection;
        if (!overwrite)
            return test::RunResizeJob(src(), dst(), limit, DefaultMaxPicturePixels, options).outcomes;
        // An overwriting run of another kind of user.
        test::ResizeJobRun result;
        RecordingReceiver receiver;
        ScriptedDialogs dialogs;
        std::atomic<bool> cancel{false};
        ConvertPICsWholeTree(receiver, dialogs, cancel, src().string() + "/", dst().string() + "/", limit, limit, "",
                             3, WM_PROGRESS, WM_FILENAME, true, true, result.log, options);
        return {};
    }
    static Outcomes All(Outcome outcome) { return {{"a.jpg", outcome}, {"sub/b.jpg", outcome}, {"c.png", outcome}}; }
    // A change of the time that a comparison of whole (or even) seconds would miss.
    void touch(const fs::path& path) { fs::last_write_time(path, fs::last_write_time(path) + std::chrono::milliseconds(3)); }

    test::TempFolder temp;
};

TEST_F(UpdateRun, ConvertsWhatChangedAndLeavesWhatIsUpToDate)
{
    EXPECT_EQ(run(100), All(Outcome::Written));
    EXPECT_TRUE(fs::exists(dst() / OptionsRecordName));
    const auto copyTime = fs::last_write_time(dst() / "a.jpg");
    EXPECT_EQ(run(100), All(Outcome::UpToDate));
    EXPECT_EQ(fs::last_write_time(dst() / "a.jpg"), copyTime); // left as it was

    // A touched source and a changed one convert again; a deleted one is simply not listed.
    touch(src() / "a.jpg");
    test::WriteFile(src() / "sub" / "b.jpg", Encoded(200, 300, "jpeg"));
    touch(src() / "sub" / "b.jpg");
    fs::remove(src() / "c.png");
    EXPECT_EQ(run(100), (Outcomes{{"a.jpg", Outcome::Written}, {"sub/b.jpg", Outcome::Written}}));
    EXPECT_EQ(WidthOf(dst() / "sub" / "b.jpg"), 66);
    EXPECT_EQ(run(100), (Outcomes{{"a.jpg", Outcome::UpToDate}, {"sub/b.jpg", Outcome::UpToDate}}));
    EXPECT_TRUE(fs::exists(dst() / "c.jpg")); // copies are never deleted
}

TEST_F(UpdateRun, OtherOptionsConvertAgainAndEveryRunKeepsTheRecordHonest)
{
    EXPECT_EQ(run(100), All(Outcome::Written));
    EXPECT_EQ(run(50), All(Outcome::Written));
    EXPECT_EQ(WidthOf(dst() / "a.jpg"), 50);
    EXPECT_EQ(run(50), All(Outcome::UpToDate));
    EXPECT_EQ(run(100), All(Outcome::Written));

    // A run that is no update and has other options takes the record's line out: its copies
    // have their sources' times too, but not these options.
    run(70, false, true);
    EXPECT_EQ(WidthOf(dst() / "a.jpg"), 70);
    EXPECT_EQ(run(100), All(Outcome::Written));
    EXPECT_EQ(WidthOf(dst() / "a.jpg"), 100);

    // A part of the tree converted with other options: the rest was not, so no line stays.
    run(80, true, false, *ParseShard("1/2"));
    EXPECT_EQ(run(100), All(Outcome::Written));
    EXPECT_EQ(run(100), All(Outcome::UpToDate));
}

TEST_F(UpdateRun, AFailureHoldsTheRecordBackOnlyWhereItLeavesAnOlderCopy)
{
    test::WriteFile(src() / "broken.jpg", std::string("\xFF\xD8\xFF\xE0 not a picture", 18));
    EXPECT_TRUE(IsFailure(run(100).at("broken.jpg")));
    EXPECT_EQ(run(100).at("a.jpg"), Outcome::UpToDate); // the broken file has no copy to speak of

    // With other options, a copy the failed file still has was made with the old ones.
    test::WriteFile(dst() / "broken.jpg", "a copy from before it broke");
    EXPECT_EQ(run(50).at("a.jpg"), Outcome::Written);
    EXPECT_EQ(run(50).at("a.jpg"), Outcome::Written);
    fs::remove(dst() / "broken.jpg");
    EXPECT_EQ(run(50).at("a.jpg"), Outcome::Written);
    EXPECT_EQ(run(50).at("a.jpg"), Outcome::UpToDate);
}

TEST_F(UpdateRun, TheTreeJobsTwoPassesKeepTheirOwnLines)
{
    test::WriteFile(src() / "d.bmp", Encoded(300, 150, "bmp"));
    RecordingReceiver receiver;
    ScriptedDialogs dialogs;
    LogLines log;
    const auto tree = [&](int size) {
        Outcomes outcomes;
        ResizeJobOptions options;
        options.update = true;
        options.onOutcome = [&](const std::string& path, Outcome outcome) {
            outcomes[fs::path(path).lexically_relative(src()).string()] = outcome;
        };
        const std::string from = src().string() + "/";
        const std::string to = dst().string() + "/";
        ConvertBMPtoJPEGtree(receiver, dialogs, from, to, size, "", WM_PROGRESS, WM_FILENAME, false, log, options);
        SaveJPEGtreeDownSized(receiver, dialogs, from, to, size, 0, "", 0, WM_PROGRESS, WM_FILENAME, false, log, options);
        return outcomes;
    };
    const Outcomes written{{"a.jpg", Outcome::Written}, {"sub/b.jpg", Outcome::Written}, {"d.bmp", Outcome::Written}};
    const Outcomes upToDate{{"a.jpg", Outcome::UpToDate}, {"sub/b.jpg", Outcome::UpToDate}, {"d.bmp", Outcome::UpToDate}};
    EXPECT_EQ(tree(120), written);
    EXPECT_EQ(tree(120), upToDate);
    EXPECT_EQ(tree(90), written);
    EXPECT_EQ(WidthOf(dst() / "d.jpg"), 90);
}

} // namespace
} // namespace morvellan
