/*
 * Checks that a JpegPicture gives back its loaded bytes untouched until its pixels are replaced,
 * and encodes them anew after that. The tests build their input in memory: gradient supplies
 * pixels, encode turns them into a JPEG with Qt, and withSection adds a part that a new encoding
 * would lack. The same encode function also supplies the expected bytes after a change, so those
 * comparisons depend on both sides using the same encoder and quality.
 */
#include "platform/DrawingBitmap.h"
#include "platform/JpegPicture.h"
#include "support/Files.h"
#include "support/TempFolder.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

using namespace morvellan;

namespace {

// Red grows with x and green with y, so the picture is not flat and its quality setting shows in
// the bytes. At width 40 the last column has red 39 * 255 / 40 = 248.
QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 128));
    return image;
}

std::string encode(const QImage& image, int quality)
{
    // The buffer writes into out, and the text is built with an explicit size because JPEG data
    // contains zero bytes.
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image));
    return std::string(out.constData(), static_cast<std::size_t>(out.size()));
}

// A JPEG stream with an extra section right after FF D8, so its bytes differ from any
// fresh encoding of the same pixels.
std::string withSection(const std::string& jpeg, std::uint8_t marker, const std::string& payload)
{
    // The length field counts its own two bytes but not the marker, high byte first: "made by a
    // camera" has 16 characters, so 18 is stored as 00 12.
    const std::size_t length = payload.size() + 2;
    std::string section{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                        static_cast<char>(length & 0xFF)};
    return jpeg.substr(0, 2) + section + payload + jpeg.substr(2);
}

// EXIF block with only Orientation = 6 (stored picture must be turned to be viewed).
std::string orientationSix()
{
    // The size must be given, since the text would otherwise end at the first zero byte.
    return std::string("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 32);
}

using test::ReadFile;
using test::WriteFile;
using test::TempFolder;

} // namespace

TEST(JpegPicture, SavedUnchangedReproducesTheLoadedBytes)
{
    // The added comment section makes equality below possible only if the loaded bytes themselves
    // were kept.
    const std::string source = withSection(encode(gradient(40, 30), 90), 0xFE, "made by a camera");
    JpegPicture picture;
    ASSERT_TRUE(picture.loadFromBytes(source));
    EXPECT_EQ(picture.width(), 40);
    EXPECT_EQ(picture.height(), 30);
    EXPECT_FALSE(picture.isChanged());
    EXPECT_EQ(picture.saveToBytes(), source);

    TempFolder dir;
    WriteFile(dir.file("in.jpg"), source);
    JpegPicture fromFile;
    ASSERT_TRUE(fromFile.loadFromFile(dir.file("in.jpg")));
    ASSERT_TRUE(fromFile.saveToFile(dir.file("out.jpg")));
    EXPECT_EQ(ReadFile(dir.file("out.jpg")), source);
}

TEST(JpegPicture, AfterAChangeEncodesAtQuality75WithoutTheLoadedComment)
{
    const QImage pixels = gradient(64, 48);
    JpegPicture picture;
    ASSERT_TRUE(picture.loadFromBytes(withSection(encode(pixels, 95), 0xFE, "old comment")));

    DrawingBitmap bitmap;
    picture.copyTo(bitmap);
    ASSERT_EQ(bitmap.width(), 64);
    // One changed pixel makes the expected encoding differ from that of the loaded picture.
    bitmap.image().setPixel(0, 0, qRgb(255, 0, 0));
    picture.assign(bitmap);
    EXPECT_TRUE(picture.isChanged());

    const std::string saved = picture.saveToBytes();
    EXPECT_EQ(saved, encode(bitmap.image(), 75));
    EXPECT_EQ(saved.find("old comment"), std::string::npos);
    // Proves that the comparison with quality 75 above can really tell two qualities apart.
    EXPECT_NE(saved, encode(bitmap.image(), 95));
}

// A picture turned according to its orientation would report 20 x 60 instead.
TEST(JpegPicture, KeepsTheStoredPixelSizeOfARotatedPhoto)
{
    JpegPicture picture;
    ASSERT_TRUE(picture.loadFromBytes(withSection(encode(gradient(60, 20), 90), 0xE1, orientationSix())));
    EXPECT_EQ(picture.width(), 60);
    EXPECT_EQ(picture.height(), 20);
}

TEST(JpegPicture, RefusesWhatIsNotAJpegPicture)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    gradient(8, 8).save(&buffer, "PNG");
    const std::string jpeg = encode(gradient(8, 8), 75);

    // Nothing at all, plain text, a valid picture of another format, and a JPEG cut off after 20
    // bytes.
    const std::string cases[] = {"", "not a picture", std::string(png.constData(), png.size()),
                                 jpeg.substr(0, 20)};
    TempFolder dir;
    for (const std::string& bytes : cases) {
        JpegPicture picture;
        // A good picture is loaded first, so a refused load must also drop what was there before.
        ASSERT_TRUE(picture.loadFromBytes(jpeg));
        EXPECT_FALSE(picture.loadFromBytes(bytes)) << bytes.size();
        EXPECT_TRUE(picture.isEmpty());
        EXPECT_EQ(picture.saveToBytes(), "");
        EXPECT_FALSE(picture.saveToFile(dir.file("out.jpg")));
    }
    // Checked after the loop: no save of an empty picture may leave even an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.jpg")));
    JpegPicture missing;
    EXPECT_FALSE(missing.loadFromFile(dir.file("missing.jpg")));
}

TEST(JpegPicture, TransparentPartsOfAnAssignedBitmapBecomeWhite)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    // JPEG has no transparency, and this colour is black with alpha 0, so merely dropping the
    // alpha would give black.
    image.fill(Qt::transparent);
    JpegPicture picture;
    picture.assign(image);
    JpegPicture decoded;
    ASSERT_TRUE(decoded.loadFromBytes(picture.saveToBytes()));
    // Not exactly 255, because the compression is lossy.
    EXPECT_GT(qGray(decoded.image().pixel(8, 8)), 245);
}
