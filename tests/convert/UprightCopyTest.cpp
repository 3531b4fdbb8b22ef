// Copies of JPEG sources with an EXIF Orientation are turned upright: their pixels show the
// picture as a viewer that honours the tag shows the source (the toolkit's reader with its
// automatic transformation is the judge), the limits apply to the upright edges, the stamp
// lands in the upright corner, and the copy says Orientation 1 in both of its directories.
#include "convert/codec/CopyGeometry.h"
#include "convert/worker/PreparedPicture.h"
#include "convert/codec/StampText.h"
#include "convert/worker/TreeCopy.h"
#include "convert/codec/UprightTurn.h"
#include "metadata/ExifOrientation.h"
#include "platform/DrawingBitmap.h"
#include "support/HeadlessApplication.h"
#include "support/Files.h"
#include "support/ResizeJob.h"
#include "support/TempFolder.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace morvellan {
namespace {

using namespace std::string_literals;

// Writes the low byte first, as the Intel order of the block wants: 0x0112 becomes 12 01. The
// bytes are overwritten in place, so the string must already reach past at + 1.
void Put16(std::string& s, std::size_t at, int v)
{
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}
// Same low-byte-first rule for four bytes: 0xFFFFFFF0 is stored as F0 FF FF FF. The string has to
// be long enough beforehand, since nothing here grows it.
void Put32(std::string& s, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// An Intel-order TIFF block: IFD0 with Orientation and a LONG entry, then IFD1 with its own
// Orientation. The value fields of the two Orientation entries sit at OrientationValueAt.
constexpr std::size_t Ifd0ValueAt = 8 + 2 + 8;
// Header 8, entry count 2, two entries of 12 bytes and the 4-byte offset of the next directory:
// IFD1 starts at 38. The two value fields are then at 18 and 48, and CopyOrientations reads
// exactly these places, so a change of the layout must keep constants and block in step.
constexpr std::size_t Ifd1 = 8 + 2 + 2 * 12 + 4;
constexpr std::size_t Ifd1ValueAt = Ifd1 + 2 + 8;
std::string TiffBlock(int orientation)
{
    // 56 bytes in all. The zero fill also supplies what isn't written below: the unused upper half
    // of each Orientation value field, and the final next-directory offset, where 0 ends the
    // chain.
    std::string t(Ifd1 + 2 + 12 + 4, '\0');
    // The explicit length of 4 keeps the closing zero byte. Without it the literal would end at
    // that zero, and the replacement would make the block one byte shorter and shift everything
    // behind it.
    t.replace(0, 4, "II*\0", 4);
    Put32(t, 4, 8);
    Put16(t, 8, 2);
    // The first entry is at 10: tag, type 3 (a 16-bit value), a count of one, and the value at 18.
    Put16(t, 10, 0x0112), Put16(t, 12, 3), Put32(t, 14, 1), Put16(t, Ifd0ValueAt, orientation);
    Put16(t, 22, 0x011A), Put16(t, 24, 4), Put32(t, 26, 1), Put32(t, 30, 72); // not an orientation
    // The link to IFD1 is at 34, right behind the two entries (10 + 24). The last test overwrites
    // this field to break the chain.
    Put32(t, 34, static_cast<std::uint32_t>(Ifd1));
    Put16(t, Ifd1, 1);
    Put16(t, Ifd1 + 2, 0x0112), Put16(t, Ifd1 + 4, 3), Put32(t, Ifd1 + 6, 1), Put16(t, Ifd1ValueAt, orientation);
    return t;
}

// Puts an APP1 segment directly behind the two-byte start marker of the JPEG and leaves the rest
// of the file as it was. The input must have at least those two bytes, and the payload must fit a
// 16-bit segment length.
std::string WithExif(const std::string& jpeg, const std::string& tiff)
{
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    std::string segment = "\xFF\xE1";
    // The length is stored high byte first, unlike the numbers in the TIFF block, and counts its
    // own two bytes but not the marker. For the 56-byte block the payload is 62, so the length is
    // 64, written as 00 40.
    segment += static_cast<char>((payload.size() + 2) >> 8);
    segment += static_cast<char>((payload.size() + 2) & 0xFF);
    return jpeg.substr(0, 2) + segment + payload + jpeg.substr(2);
}

std::string JpegOf(const QImage& image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // The high quality keeps compression losses small, so that colour differences found later come
    // mainly from the copying under test.
    image.save(&buffer, "jpeg", 95);
    return data.toStdString();
}

// Four solid quarters, so that every turn and mirror shows in the corners.
const QColor Quarters[4] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
QImage QuarteredPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, Quarters[0]);
    // The right and lower quarters take the remainder of the division, so an odd edge leaves no
    // unpainted column or row.
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, Quarters[1]);
    painter.fillRect(0, height / 2, width / 2, height - height / 2, Quarters[2]);
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, Quarters[3]);
    // The painter must be finished with the image before the loop writes to its scan lines
    // directly.
    painter.end();
    // A fine texture, so that the file-size job has something to search for.
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Darkens each channel by 0 to 24 in steps of 6, clamped at zero. At (1, 0) that is 7
            // % 5 = 2, so 12, and a red of 255 becomes 243. Two different quarters still lie at
            // least 231 apart by Distance.
            const int d = ((x * 7 + y * 13) % 5) * 6;
            row[x] = qRgb(std::max(qRed(row[x]) - d, 0), std::max(qGreen(row[x]) - d, 0), std::max(qBlue(row[x]) - d, 0));
        }
    }
    return image;
}

// With autoTransform the reader applies the Orientation and gives the upright picture; without it
// the stored pixels come back untouched. Bytes that can't be decoded give a null image, which
// fails the callers' size comparisons.
QImage Decoded(const std::string& bytes, bool autoTransform)
{
    QByteArray data = QByteArray::fromStdString(bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    reader.setAutoTransform(autoTransform);
    return reader.read().convertToFormat(QImage::Format_RGB32);
}

// The two Orientation values of the copy's EXIF block, where the source had them.
std::pair<int, int> CopyOrientations(const std::string& copy)
{
    // The length of 10 takes in the zero bytes of the pattern. A copy without the block gives {0,
    // 0}, which is no valid Orientation and so can't match an expected pair.
    const std::size_t at = copy.find(std::string("Exif\0\0II*\0", 10));
    if (at == std::string::npos)
        return {0, 0};
    // Positions count from the start of the TIFF block, 6 bytes behind the start of the match. The
    // casts to unsigned stop a byte of 0x80 or more from being sign-extended.
    const auto u16 = [&](std::size_t pos) {
        return static_cast<unsigned char>(copy[at + 6 + pos]) | (static_cast<unsigned char>(copy[at + 7 + pos]) << 8);
    };
    return {u16(Ifd0ValueAt), u16(Ifd1ValueAt)};
}

// Sum of the three channel differences, from 0 for equal colours to 765 for black against white;
// alpha is left out.
int Distance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// The copy shows the quarters where the upright picture has them, at the quarters' centres.
void ExpectSameQuarters(const QImage& copy, const QImage& upright, const std::string& name)
{
    for (const double fx : {0.25, 0.75})
        for (const double fy : {0.25, 0.75}) {
            // Each picture is sampled at the same fractions of its own size, so a small copy can
            // be held against the full-size original. The quarter centres are far from the
            // borders, where scaling mixes neighbouring colours.
            const QRgb ours = copy.pixel(static_cast<int>(fx * copy.width()), static_cast<int>(fy * copy.height()));
            const QRgb truth = upright.pixel(static_cast<int>(fx * upright.width()), static_cast<int>(fy * upright.height()));
            // 60 leaves room for the texture and for JPEG losses, yet is far below the distance
            // between two quarters, so a wrong turn or mirror fails.
            EXPECT_LT(Distance(ours, truth), 60) << name << " at " << fx << ", " << fy;
        }
}

// How much the stamped copy differs from the plain one in a corner box of the copy (the
// stamp's text starts 10 pixels from the corner).
double CornerDifference(const QImage& plain, const QImage& stamped, bool top, bool left)
{
    // Both pictures must have the same size and be at least 40 x 30, as the pixels are read at the
    // same coordinates in each.
    const int w = 40;
    const int h = 30;
    const int x0 = left ? 0 : plain.width() - w;
    const int y0 = top ? 0 : plain.height() - h;
    double sum = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            sum += Distance(plain.pixel(x, y), stamped.pixel(x, y));
    // The mean per pixel, so the callers' bounds don't depend on the size of the box.
    return sum / (w * h);
}

class UprightCopy : public ::testing::Test {
protected:
    // Runs once before the first test of this suite. Qt needs an application object before it can
    // draw text with its fonts.
    static void SetUpTestSuite()
    {
        test::EnsureHeadlessApplication();
    }

    // A 640 x 400 stored picture with the orientation in both directories.
    static std::string Source(int orientation)
    {
        // The unequal edges make a missed quarter turn visible in the size alone, and the four
        // colours show the mirrors and half turns that keep the size.
        return WithExif(JpegOf(QuarteredPicture(640, 400)), TiffBlock(orientation));
    }
};

// Prepares two copies for each orientation and limit, one plain and one stamped. The plain one is
// compared with the reader's upright picture, and the stamped one with the plain one, so that what
// differs between them is the stamp.
TEST_F(UprightCopy, ResizeTurnsEveryOrientationBeforeTheLimitAndTheStamp)
{
    struct Limit {
        const char* name;
        // A 0 leaves that edge without a limit of its own.
        int maxWidth, maxHeight;
    };
    // 150 is decoded at a reduced scale and streamed; 500 takes the library's path.
    const Limit limits[] = {{"size 150", 150, 150}, {"width 150", 150, 0}, {"height 150", 0, 150},
                            {"size 500", 500, 500}, {"width 330", 330, 0}, {"height 390", 0, 390}};
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const std::string source = Source(orientation);
        const QImage upright = Decoded(source, true);
        // Checks the judge first: orientations 5 to 8 swap the edges, 1 to 4 don't. If the reader
        // ignored the tag, all comparisons below would be against the wrong picture.
        ASSERT_EQ(upright.size(), OrientationSwapsEdges(orientation) ? QSize(400, 640) : QSize(640, 400));
        for (const Limit& limit : limits) {
            const std::string name = "orientation " + std::to_string(orientation) + ", " + limit.name;
            PictureRequest request;
            request.source = "a.jpg";
            request.carryMetadata = true;
            request.maxWidth = limit.maxWidth;
            request.maxHeight = limit.maxHeight;
            // Must come before the stamp text is set, since the same request is reused for the
            // stamped copy.
            const PreparedPicture plain = PreparePicture(request, source);
            request.copyrightText = "XX";
            request.textPosition = StampTopLeft;
            const PreparedPicture stamped = PreparePicture(request, source);
            ASSERT_EQ(plain.status, PrepareStatus::Ready) << name;
            ASSERT_EQ(stamped.status, PrepareStatus::Ready) << name;

            // The limit is applied to the upright edges. With orientation 6, "height 390" limits
            // the 640 edge; applied to the stored picture, it would limit the 400 edge and give
            // another size.
            const PixelSize expected = FitSize(limit.maxWidth, limit.maxHeight, upright.width(), upright.height());
            // Read without the automatic transformation, so the turn has to be in the pixels and
            // can't come from a tag left in the copy.
            const QImage copy = Decoded(plain.bytes, false);
            EXPECT_EQ(copy.size(), QSize(static_cast<int>(expected.width), static_cast<int>(expected.height))) << name;
            EXPECT_EQ(plain.resultWidth, expected.width) << name;
            EXPECT_EQ(plain.resultHeight, expected.height) << name;
            ExpectSameQuarters(copy, upright, name);
            // A viewer that honours the tag shows it as it is.
            EXPECT_EQ(Decoded(plain.bytes, true).size(), copy.size()) << name;
            // The size check above can't notice a leftover Orientation of 2, 3 or 4, because these
            // keep the edges; reading the tags does.
            EXPECT_EQ(CopyOrientations(plain.bytes), (std::pair<int, int>{1, 1})) << name;

            const QImage stamp = Decoded(stamped.bytes, false);
            ASSERT_EQ(stamp.size(), copy.size()) << name;
            // The stamp has to change the top left clearly, while the corners below and to the
            // right may differ by no more than small compression noise. A stamp drawn before the
            // turn would end up in another corner for most orientations.
            EXPECT_GT(CornerDifference(copy, stamp, true, true), 20.0) << name;
            EXPECT_LT(CornerDifference(copy, stamp, false, true), 8.0) << name;
            EXPECT_LT(CornerDifference(copy, stamp, true, false), 8.0) << name;
        }
    }
}

// The counterpart of the test above: the limit applies to the stored height of 400, and neither
// pixels nor tags are turned.
TEST_F(UprightCopy, KeepingTheOrientationWritesTheStoredPixelsAndTag)
{
    for (const int orientation : {3, 6, 8}) {
        PictureRequest request;
        request.source = "a.jpg";
        request.carryMetadata = true;
        request.keepOrientation = true;
        for (const int limit : {150, 390}) {
            request.maxHeight = limit;
            const PreparedPicture prepared = PreparePicture(request, Source(orientation));
            ASSERT_EQ(prepared.status, PrepareStatus::Ready);
            const QImage copy = Decoded(prepared.bytes, false);
            EXPECT_EQ(copy.height(), limit) << orientation;
            // Both limits divide evenly, so no rounding is involved: 150 gives 240 and 390 gives
            // 624.
            EXPECT_EQ(copy.width(), 640 * limit / 400) << orientation;
            ExpectSameQuarters(copy, QuarteredPicture(640, 400), "kept " + std::to_string(orientation));
            EXPECT_EQ(CopyOrientations(prepared.bytes), (std::pair<int, int>{orientation, orientation}));
        }
    }
}

TEST_F(UprightCopy, TheFileSizeSearchWorksOnTheUprightPicture)
{
    // Orientation 2 keeps the edges and the other three swap them, so both proportions, 1.6 and
    // 0.625, are covered.
    for (const int orientation : {2, 5, 6, 7}) {
        const std::string source = Source(orientation);
        const QImage upright = Decoded(source, true);
        PictureRequest request;
        request.source = "a.jpg";
        request.carryMetadata = true;
        request.job = PictureJob::Shrink;
        request.targetKB = 12;
        const PreparedPicture prepared = PreparePicture(request, source);
        ASSERT_EQ(prepared.status, PrepareStatus::Ready) << orientation;
        // Without a recorded test the loop below would have nothing to check and would pass. Its
        // tolerance of 0.05 allows for whole-pixel edges but not for swapped ones.
        ASSERT_FALSE(prepared.sizeTests.empty());
        const QImage copy = Decoded(prepared.bytes, false);
        // Every test keeps the upright picture's proportions.
        for (const SizeTest& test : prepared.sizeTests)
            EXPECT_NEAR(static_cast<double>(test.width) / test.height,
                        static_cast<double>(upright.width()) / upright.height(), 0.05)
                << orientation;
        ExpectSameQuarters(copy, upright, "shrink " + std::to_string(orientation));
        EXPECT_EQ(CopyOrientations(prepared.bytes), (std::pair<int, int>{1, 1}));
    }
}

TEST_F(UprightCopy, TheTreeJobsJpegCopiesAreUprightToo)
{
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const std::string source = Source(orientation);
        const QImage upright = Decoded(source, true);
        for (const int edge : {150, 500}) {
            PictureRequest request;
            request.source = "a.jpg";
            request.job = PictureJob::JpegTree;
            request.maxWidth = edge;
            const PreparedPicture prepared = PrepareTreeCopy(request, source);
            ASSERT_EQ(prepared.status, PrepareStatus::Ready) << orientation;
            const QImage copy = Decoded(prepared.bytes, false);
            // The width limit counts for the upright width, which is the stored height for
            // orientations 5 to 8.
            const PixelSize expected = JpegCopySize(edge, 0, upright.width(), upright.height());
            EXPECT_EQ(copy.size(), QSize(static_cast<int>(expected.width), static_cast<int>(expected.height)))
                << orientation;
            ExpectSameQuarters(copy, upright, "tree " + std::to_string(orientation));
            // The request doesn't set carryMetadata here, unlike those of the tests above, yet the
            // copy must have the block with both values reset.
            EXPECT_EQ(CopyOrientations(prepared.bytes), (std::pair<int, int>{1, 1}));
        }
    }
}

// Both choices reach the picture workers of a real job: kept orientation, and pictures within
// the limit kept at their own size.
TEST_F(UprightCopy, TheJobsChoicesReachTheWorkers)
{
    test::TempFolder temp;
    test::WriteFile(temp.path() / "src" / "turned.jpg", Source(6));
    // Stored as 300 x 200 and upright as 200 x 300, so it's within the limit of 480 either way and
    // shows whether the job enlarges.
    test::WriteFile(temp.path() / "src" / "small.jpg", WithExif(JpegOf(QuarteredPicture(300, 200)), TiffBlock(8)));
    struct Case {
        bool keepOrientation, noEnlarge;
        QSize turned, small;
    };
    // The longer edge becomes 480: upright, 400 x 640 gives 300 x 480 and 200 x 300 grows to 320 x
    // 480. Keeping the orientation swaps the two numbers, and noEnlarge leaves the small picture
    // at its own size.
    const Case cases[] = {
        {false, false, {300, 480}, {320, 480}},
        {true, false, {480, 300}, {480, 320}},
        {false, true, {300, 480}, {200, 300}},
        {true, true, {480, 300}, {300, 200}},
    };
    int run = 0;
    for (const Case& c : cases) {
        // Each case writes into a fresh folder, so no copy of an earlier case can be mistaken for
        // its result. The counter has moved on when the messages print it: 1 belongs to dst0.
        const auto dst = temp.path() / ("dst" + std::to_string(run++));
        ResizeJobOptions options;
        options.keepOrientation = c.keepOrientation;
        options.noEnlarge = c.noEnlarge;
        const test::ResizeJobRun job = test::RunResizeJob(temp.path() / "src", dst, 480, DefaultMaxPicturePixels, options);
        EXPECT_EQ(job.outcomes.at("turned.jpg"), Outcome::Written);
        EXPECT_EQ(Decoded(test::ReadFile(dst / "turned.jpg"), false).size(), c.turned) << run;
        EXPECT_EQ(Decoded(test::ReadFile(dst / "small.jpg"), false).size(), c.small) << run;
    }
}

TEST(ExifOrientation, ReadsIfd0AndSetsBothDirectoriesWithinTheBlock)
{
    const std::string jpeg = WithExif(JpegOf(QuarteredPicture(16, 16)), TiffBlock(6));
    // The view doesn't own its bytes. The temporary strings passed to it below live until the end
    // of their full expression, which is long enough for the call.
    const auto view = [](const std::string& s) {
        return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    EXPECT_EQ(JpegExifOrientation(view(jpeg)), 6);
    EXPECT_EQ(JpegExifOrientation(view(JpegOf(QuarteredPicture(16, 16)))), 1); // no EXIF
    // 9 is outside the valid range of 1 to 8 and reads as 1, the same as no tag.
    EXPECT_EQ(JpegExifOrientation(view(WithExif(JpegOf(QuarteredPicture(16, 16)), TiffBlock(9)))), 1);
    // 12 bytes precede the TIFF block, so 30 bytes leave 18 of it: the cut falls right before the
    // Orientation value, though the segment length still promises all of it.
    std::string cut = jpeg.substr(0, 30);
    EXPECT_EQ(JpegExifOrientation(view(cut)), 1);

    std::string tiff = TiffBlock(8);
    auto bytes = std::span(reinterpret_cast<std::uint8_t*>(tiff.data()), tiff.size());
    // The result is the number of Orientation values set, here one in each directory. The change
    // is made in place, through the span into the string.
    EXPECT_EQ(SetTiffOrientation(bytes, 1), 2);
    EXPECT_EQ(CopyOrientations("Exif\0\0"s + tiff), (std::pair<int, int>{1, 1}));
    // A next-directory offset that points outside the block, and a block cut short.
    std::string broken = TiffBlock(8);
    // IFD0 is intact and is still set, so the count is 1; the offset near the top of the 32-bit
    // range must not be followed.
    Put32(broken, 34, 0xFFFFFFF0u);
    EXPECT_EQ(SetTiffOrientation(std::span(reinterpret_cast<std::uint8_t*>(broken.data()), broken.size()), 1), 1);
    // 19 bytes hold just the first of the two value bytes at 18 and 19, so the entry doesn't fit
    // and nothing is counted.
    std::string shortBlock = TiffBlock(8).substr(0, Ifd0ValueAt + 1);
    EXPECT_EQ(SetTiffOrientation(std::span(reinterpret_cast<std::uint8_t*>(shortBlock.data()), shortBlock.size()), 1), 0);
}

} // namespace
} // namespace morvellan
