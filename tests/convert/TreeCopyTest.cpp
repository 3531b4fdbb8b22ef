#include "convert/codec/CopyGeometry.h"
#include "convert/worker/TreeCopy.h"

#include "convert/codec/StampText.h"
#include "platform/DrawingBitmap.h"

#include <gtest/gtest.h>

namespace morvellan {
namespace {

struct SizeCase {
    int limit;
    int maxHeight; // JpegCopySize only
    std::int64_t width, height;
    PixelSize expected;
};

TEST(BmpCopySize, ScalesTheLongerEdgeUnlessThePixelSizeIsAnEdgeOrZero)
{
    const SizeCase cases[] = {
        {800, 0, 3000, 2000, {800, 533}},  // landscape: product first, truncated
        {800, 0, 2000, 3000, {533, 800}},  // portrait
        {800, 0, 500, 500, {800, 800}},    // a square counts as landscape; small ones grow
        {800, 0, 800, 4000, {800, 4000}},  // the pixel size equals the width: kept
        {800, 0, 1200, 800, {1200, 800}},  // ... or the height
        {0, 0, 3000, 2000, {3000, 2000}},  // no pixel size: kept
        {-5, 0, 3000, 2000, {3000, 2000}},
        {800, 0, 4000, 2, {800, 1}},       // an edge that computes to 0 becomes 1
        {100, 0, 1, 50, {2, 100}},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.limit << " for " << c.width << " x " << c.height);
        EXPECT_EQ(BmpCopySize(c.limit, c.width, c.height), c.expected);
    }
}

TEST(JpegCopySize, FitsTheLongerEdgeOrTheWidthWithinAHeightLimit)
{
    const SizeCase cases[] = {
        {800, 0, 3000, 2000, {800, 533}},
        {800, 0, 2000, 3000, {533, 800}},
        {800, 0, 500, 500, {800, 800}},
        {800, 0, 800, 4000, {160, 800}},   // no exception for an edge that equals the limit
        {800, 0, 10000, 3, {800, 1}},
        {800, 600, 4000, 3000, {800, 600}}, // the width, the height fits
        {800, 500, 4000, 3000, {666, 500}}, // the height would be 600: the height limit decides
        {800, 500, 2000, 3000, {333, 500}},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.limit << "/" << c.maxHeight << " for " << c.width << " x " << c.height);
        EXPECT_EQ(JpegCopySize(c.limit, c.maxHeight, c.width, c.height), c.expected);
    }
}

TEST(StretchBitmap, ScalesToTheNewSizeUnlessSwitchedOff)
{
    DrawingBitmap bitmap(300, 200);
    bitmap.image().fill(Qt::red);
    EXPECT_EQ(StretchBitmap(bitmap, 30, 20, "", StampBottomLeft, true), StretchSwitchedOff);
    EXPECT_EQ(bitmap.width(), 300);

    EXPECT_EQ(StretchBitmap(bitmap, 30, 21, "", StampBottomLeft, false), 0);
    EXPECT_EQ(bitmap.width(), 30);
    EXPECT_EQ(bitmap.height(), 21);
    EXPECT_EQ(bitmap.image().pixelColor(15, 10), QColor(Qt::red));

    EXPECT_EQ(StretchBitmap(bitmap, 0, 21, "", StampBottomLeft, false), StretchFailed);
    EXPECT_EQ(bitmap.width(), 30);
}

TEST(WriteBmpAsJpeg, EncodesAtTheGivenQualityAfterScaling)
{
    DrawingBitmap bitmap(300, 200);
    std::string jpeg;
    ASSERT_TRUE(WriteBmpAsJpeg(bitmap, "", 150, 90, jpeg));
    EXPECT_EQ(bitmap.width(), 150);
    EXPECT_EQ(bitmap.height(), 100);
    ASSERT_GT(jpeg.size(), 30u);
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    // The first luminance quantisation step of the standard table at quality 90 is 3 (8 at 75).
    const std::size_t table = jpeg.find("\xFF\xDB");
    ASSERT_NE(table, std::string::npos);
    EXPECT_EQ(static_cast<int>(static_cast<unsigned char>(jpeg[table + 5])), 3);
}

} // namespace
} // namespace morvellan
