#include "convert/codec/CopyGeometry.h"
#include "convert/worker/PreparedPicture.h"
#include "convert/jobs/VaveDov.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace morvellan {
namespace {

// A limit of 0 leaves that edge free, so the other limit alone sets the scale.
struct FitCase {
    int maxWidth, maxHeight;
    std::int64_t width, height;
    PixelSize expected;
};

// The free edge is multiplied before it is divided: 3000 * 1024 / 4000 = 768, and 4000 * 800 /
// 3000 = 1066 with the fraction dropped. For the largest case 4000000 * 1920 is above seven
// billion, so the product needs 64 bits.
TEST(FitSize, GivesTheLimitToTheRightEdgeAndTruncatesTheOther)
{
    const FitCase cases[] = {
        {1024, 1024, 4000, 3000, {1024, 768}},
        {1024, 1024, 3000, 4000, {768, 1024}},
        {1024, 1024, 1000, 1000, {1024, 1024}}, // small pictures are enlarged
        {1024, 1024, 4000, 2999, {1024, 767}},  // 767.74 truncated
        {800, 0, 3000, 4000, {800, 1066}},      // width mode: the height may exceed the limit
        {0, 600, 4000, 3000, {800, 600}},
        {0, 600, 3000, 4000, {450, 600}},
        {1024, 1024, 1023, 1, {1024, 1}},
        // Products beyond 32 bits still give the true quotient.
        {1920, 1920, 4000000, 2000000, {1920, 960}},
    };
    for (const FitCase& c : cases)
        EXPECT_EQ(FitSize(c.maxWidth, c.maxHeight, c.width, c.height), c.expected)
            << c.maxWidth << "/" << c.maxHeight << " for " << c.width << " x " << c.height;
}

TEST(TargetSize, WithoutEnlargingKeepsAPictureWithinTheLimitAtItsOwnSize)
{
    const FitCase cases[] = {
        {640, 640, 300, 200, {300, 200}},     // smaller on both edges
        {640, 640, 640, 427, {640, 427}},     // exactly the limit
        {640, 640, 641, 427, {640, 426}},     // one pixel over: scaled down
        {301, 301, 300, 200, {300, 200}},     // would grow the width by one pixel only
        {500, 0, 400, 3000, {400, 3000}},     // a width limit: the height does not count
        {0, 500, 400, 3000, {66, 500}},       // a height limit on a tall picture
        {1024, 1024, 1, 5000, {1, 1024}},     // a thin edge that computes to 0 becomes 1
    };
    for (const FitCase& c : cases) {
        EXPECT_EQ(TargetSize(c.maxWidth, c.maxHeight, c.width, c.height, false), c.expected)
            << c.maxWidth << " " << c.maxHeight << " " << c.width << " x " << c.height;
    }
    // Enlarging stays the default.
    EXPECT_EQ(TargetSize(640, 640, 300, 200), (PixelSize{640, 426}));
}

TEST(PictureExtensions, AreTheThirtyOneLibraryFormatsAndHeifInLowerCase)
{
    // Pins the size of the list; adding or removing a format means changing this number too.
    EXPECT_EQ(PictureExtensions.size(), 34u);
    for (const char* extension : {".jpg", ".jpeg", ".png", ".tif", ".webp", ".xpm", ".bmp", ".heic", ".heif", ".avif"})
        EXPECT_TRUE(IsPictureExtension(extension)) << extension;
    // The lookup wants the dot and lower case, so callers have to pass a name through
    // LowerExtension first.
    for (const char* extension : {".JPG", ".txt", ".jpe", "", "jpg", ".HEIC", ".hif"})
        EXPECT_FALSE(IsPictureExtension(extension)) << extension;
    EXPECT_EQ(LowerExtension("/a/b.c/Photo.JPeG"), ".jpeg");
    EXPECT_EQ(LowerExtension("/a/b.c/README"), "");
    // A name that starts with its only dot counts as an extension as a whole. Dots in folder
    // names, as in b.c above, are ignored.
    EXPECT_EQ(LowerExtension("/a/b/.hidden"), ".hidden");
}

TEST(MetadataExtensions, AreTheJpegNamesAmongThePictureExtensions)
{
    for (std::string_view extension : MetadataExtensions)
        EXPECT_TRUE(IsPictureExtension(std::string(extension))) << extension;
    for (const char* extension : {".jpg", ".jpeg", ".heic", ".heif", ".avif"})
        EXPECT_TRUE(CarriesMetadata(extension)) << extension;
    // Keeps the lists in step: a HEIF extension must also be known as a picture extension.
    for (std::string_view extension : HeifExtensions)
        EXPECT_TRUE(IsPictureExtension(std::string(extension)) && IsHeifExtension(std::string(extension))) << extension;
    for (const char* extension : {".jpe", ".jif", ".jng", ".tif", ".png", ".JPG", ""})
        EXPECT_FALSE(CarriesMetadata(extension)) << extension;
}

// Over many sizes: the reduced decode keeps at least the target on both edges (so the last
// step never enlarges), and no larger reduction would.
TEST(JpegLoadRequest, ReducesAsFarAsTheTargetAllowsAndNeverBelowItLeavingAFactorOfTwoAfterAnEighth)
{
    for (std::int64_t width : {641, 1024, 1999, 3000, 4000, 6000, 8001, 12000, 30000})
        for (std::int64_t height : {480, 1001, 2999, 4000, 9000})
            for (int limit : {64, 160, 400, 800, 1024, 1920})
                for (const auto& [maxWidth, maxHeight] :
                     {std::pair{limit, limit}, std::pair{limit, 0}, std::pair{0, limit}}) {
                    const PixelSize source{width, height};
                    const PixelSize target = FitSize(maxWidth, maxHeight, width, height);
                    const int reduction = JpegReduction(source, JpegLoadRequest(source, target));
                    const auto decoded = [&](int r) {
                        return PixelSize{(width + r - 1) / r, (height + r - 1) / r};
                    };
                    const PixelSize got = decoded(reduction);
                    const std::string name = std::to_string(width) + "x" + std::to_string(height) +
                                             " -> " + std::to_string(target.width) + "x" +
                                             std::to_string(target.height);
                    if (reduction > 1) {
                        EXPECT_GE(got.width, target.width) << name;
                        EXPECT_GE(got.height, target.height) << name;
                    }
                    if (reduction < 8) {
                        // 1/8 only with a factor of two left for the final filter.
                        const PixelSize more = decoded(2 * reduction);
                        const bool noMargin = 2 * reduction == 8 && std::max(more.width, more.height) <
                                                                        2 * std::max(target.width, target.height);
                        EXPECT_TRUE(more.width < target.width || more.height < target.height || noMargin)
                            << "a larger reduction was possible for " << name;
                    }
                    if (reduction == 8) {
                        EXPECT_GE(std::max(got.width, got.height), 2 * std::max(target.width, target.height)) << name;
                    }
                }
}

// A request of 0 means decoding at full size. The last three lines shrink the target for one
// source and step through reductions 2, 4 and 8: for 1920 x 1280 half gives 3000 x 2000, while a
// quarter would give only 1500 x 1000.
TEST(JpegLoadRequest, NeverAsksTheDecoderToEnlargeOrToShrinkAnUnusableSize)
{
    EXPECT_EQ(JpegLoadRequest({1000, 1000}, {1024, 1024}), 0);
    EXPECT_EQ(JpegLoadRequest({3000, 2000}, {1920, 1280}), 0); // half would be below the target
    EXPECT_EQ(JpegLoadRequest({10000, 2}, {1024, 0}), 0);      // the scale will fail anyway
    EXPECT_EQ(JpegLoadRequest({600000, 400000}, {80000, 53333}), 0); // beyond the 16-bit field
    EXPECT_EQ(JpegReduction({6000, 4000}, JpegLoadRequest({6000, 4000}, {1920, 1280})), 2);
    EXPECT_EQ(JpegReduction({6000, 4000}, JpegLoadRequest({6000, 4000}, {800, 533})), 4);
    EXPECT_EQ(JpegReduction({6000, 4000}, JpegLoadRequest({6000, 4000}, {160, 106})), 8);
}

} // namespace
} // namespace morvellan
