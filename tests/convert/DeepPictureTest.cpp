// Pictures of 16 bits per sample (grey and colour, with and without alpha, PNG and TIFF) are
// brought to 8 bits, as the other deep formats are, and converted by every job.
#include "convert/jobs/VaveDov.h"
#include "support/Files.h"
#include "support/RecordingReceiver.h"
#include "support/ResizeJob.h"
#include "support/SavedPicture.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace morvellan {
namespace {

namespace fs = std::filesystem;

struct DeepCase {
    // Also the file's name below the source folder, and the key of its outcome.
    const char* name;
    FREE_IMAGE_TYPE type;
    // Decides how many 16-bit values a row has: 120 pixels with 4 samples are 480 values.
    int samples; // per pixel
    FREE_IMAGE_FORMAT format;
};

// A width x height picture whose every sample is level (16 bits).
std::string DeepPicture(const DeepCase& c, int width, int height, std::uint16_t level)
{
    FIBITMAP* dib = FreeImage_AllocateT(c.type, width, height);
    for (int y = 0; y < height; ++y) {
        // Rows are reached through FreeImage because they may be padded; the loop fills only the
        // samples, not the padding.
        auto* row = reinterpret_cast<std::uint16_t*>(FreeImage_GetScanLine(dib, y));
        for (int i = 0; i < width * c.samples; ++i)
            row[i] = level;
    }
    return test::SavedAndUnloaded(dib, c.format);
}

// The copy decoded: its size and the mean of its first pixel's channels.
struct CopySeen {
    unsigned width = 0;
    unsigned height = 0;
    // Stays -1 when the copy cannot be loaded or its pixel cannot be read, which is far outside
    // the expected 160 ± 3.
    int level = -1;
};

CopySeen Seen(const fs::path& path)
{
    CopySeen seen;
    // Loads as JPEG only, so a missing copy or one in another format comes back as 0 x 0.
    FIBITMAP* dib = FreeImage_Load(FIF_JPEG, path.c_str(), 0);
    if (dib == nullptr)
        return seen;
    seen.width = FreeImage_GetWidth(dib);
    seen.height = FreeImage_GetHeight(dib);
    RGBQUAD pixel{};
    // A grey JPEG is loaded with 8 bits per pixel, for which FreeImage gives an index and not a
    // colour; the index is taken as the grey level.
    if (FreeImage_GetBPP(dib) == 8) {
        BYTE index = 0;
        FreeImage_GetPixelIndex(dib, 0, 0, &index);
        seen.level = index;
    } else if (FreeImage_GetPixelColor(dib, 0, 0, &pixel)) {
        seen.level = (pixel.rgbRed + pixel.rgbGreen + pixel.rgbBlue) / 3;
    }
    FreeImage_Unload(dib);
    return seen;
}

// The stems differ even between the PNG and TIFF of one type. The resize job names its copies stem
// + .jpg, so equal stems would compete for one name.
constexpr DeepCase Cases[] = {
    {"grey_png.png", FIT_UINT16, 1, FIF_PNG}, {"grey_tif.tif", FIT_UINT16, 1, FIF_TIFF},
    {"rgb_png.png", FIT_RGB16, 3, FIF_PNG},   {"rgb_tif.tif", FIT_RGB16, 3, FIF_TIFF},
    {"rgba_png.png", FIT_RGBA16, 4, FIF_PNG}, {"rgba_tif.tif", FIT_RGBA16, 4, FIF_TIFF},
};

TEST(DeepPictures, SixteenBitGreyAndColourAreBroughtToEightBitsByTheResizeAndFileSizeJobs)
{
    test::TempFolder temp;
    const fs::path src = temp.path() / "src";
    for (const DeepCase& c : Cases)
        test::WriteFile(src / c.name, DeepPicture(c, 120, 80, 0xA0A0)); // 0xA0A0 is 160 in 8 bits

    // The limit of 60 halves the 120 x 80 sources to the 60 x 40 expected below.
    const test::ResizeJobRun resized = test::RunResizeJob(src, temp.path() / "resized", 60);
    RecordingReceiver receiver;
    ScriptedDialogs dialogs;
    std::atomic<bool> cancel{false};
    LogLines shrinkLog;
    // Nothing sets cancel, so the job runs through all files. It goes to a folder of its own and
    // its copies are expected to keep the width of 120.
    ConvertPICsWholeTree2(receiver, dialogs, cancel, src.string() + "/", (temp.path() / "shrunk").string() + "/", "",
                          200, "", 3, WM_PROGRESS, WM_FILENAME, false, true, shrinkLog, {});
    for (const DeepCase& c : Cases) {
        SCOPED_TRACE(c.name);
        // at() throws if the job reported no outcome for the file, so a skipped source fails the
        // test as well.
        EXPECT_EQ(resized.outcomes.at(c.name), Outcome::Written);
        const std::string stem = fs::path(c.name).stem().string();
        // This job puts the source's extension in capitals into the copy's name: grey_png.png
        // becomes grey_png.ex.PNG.jpg, where the resize job writes grey_png.jpg.
        const std::string extension = fs::path(c.name).extension() == ".png" ? "PNG" : "TIF";
        const CopySeen copy = Seen(temp.path() / "resized" / (stem + ".jpg"));
        EXPECT_EQ(copy.width, 60u);
        EXPECT_EQ(copy.height, 40u);
        // The high byte of 0xA0A0 is 0xA0, or 160. The margin of 3 leaves room for JPEG rounding.
        EXPECT_NEAR(copy.level, 160, 3);
        const CopySeen shrunk = Seen(temp.path() / "shrunk" / (stem + ".ex." + extension + ".jpg"));
        EXPECT_EQ(shrunk.width, 120u);
        EXPECT_NEAR(shrunk.level, 160, 3);
    }
    // The logs are checked besides the copies, so that a complaint about a file fails the test
    // even where a usable copy exists.
    for (const std::string& line : resized.log)
        EXPECT_EQ(line.find("resized properly"), std::string::npos) << line;
    for (const std::string& line : shrinkLog)
        EXPECT_EQ(line.find("not valid"), std::string::npos) << line;
}

} // namespace
} // namespace morvellan
