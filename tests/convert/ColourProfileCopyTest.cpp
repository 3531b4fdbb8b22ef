/*
 * Feeds JPEG and PNG sources held in memory to PreparePicture and checks which colour profile and
 * XMP sections their copies carry. Qt encodes a plain picture, and the tests splice the profile in
 * behind its header. The copies are examined with FindCarriedSegments, and the profile signature
 * is counted in the raw bytes so that a second profile would be noticed. The last test sends
 * request flags through EncodeRequest and back.
 */
#include "convert/worker/PreparedPicture.h"
#include "convert/vocabulary/WorkerProtocol.h"
#include "metadata/CarriedSegments.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace morvellan {
namespace {

std::span<const std::uint8_t> view(const std::string& bytes)
{
    // The span does not own the bytes, so the string must outlive it.
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

std::string Encoded(const char* format)
{
    QImage image(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 6, y * 8, 90));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return data.toStdString();
}

std::string Profile(std::size_t size)
{
    std::string profile(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        profile[i] = static_cast<char>(i * 13 + 5);
    return profile;
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    // Searching on from at + 1 would count overlapping matches as well.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A PNG with an iCCP chunk right after its header chunk.
std::string PngWithProfile(const std::string& profile)
{
    const std::string png = Encoded("png");
    // The largest size the compressed data can need; compress() replaces it with the true length,
    // to which the string is then cut.
    uLongf size = compressBound(profile.size());
    std::string compressed(size, '\0');
    compress(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(profile.data()),
             profile.size());
    compressed.resize(size);
    // The chunk's type comes first because the checksum covers type and data. The six bytes are
    // the profile's name, its end mark and the compression method 0; the length is given because
    // of the zeros.
    const std::string body = "iCCP" + std::string("Test\0\0", 6) + compressed;
    // PNG stores its numbers with the highest byte first.
    const auto u32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size()));
    // 8 bytes of signature and the header chunk: 4 length, 4 type, 13 data and 4 checksum.
    const std::size_t afterHeader = 8 + 25;
    // The length field counts the data alone, so the 4 bytes of the type are taken off.
    return png.substr(0, afterHeader) + u32(static_cast<std::uint32_t>(body.size() - 4)) + body + u32(crc) +
           png.substr(afterHeader);
}

TEST(ColourProfileCopy, AJpegSourceKeepsItsProfileChunksAndXmpByteForByte)
{
    const std::vector<std::string> chunks = ColourProfileSections(Profile(100000));
    // A JPEG section holds less than 64 KB, so 100000 bytes need two.
    ASSERT_EQ(chunks.size(), 2u);
    const std::string xmp = MakeSection(0xE1, std::string(XmpSignature) + "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
    const std::string plain = Encoded("jpeg");
    // The source's sections after its own JFIF header, as cameras and editors write them.
    const std::size_t app0End = 4 + (std::size_t{static_cast<unsigned char>(plain[4])} << 8 | static_cast<unsigned char>(plain[5]));
    // The length at bytes 4 and 5 counts itself but not the marker before it. A JFIF section of
    // length 16 therefore ends at 4 + 16 = 20, and the new sections go in there.
    const std::string source = plain.substr(0, app0End) + chunks[0] + chunks[1] + xmp + plain.substr(app0End);

    // Both jobs must carry the sections over, so the same source goes through each.
    for (const PictureJob job : {PictureJob::Resize, PictureJob::JpegTree}) {
        SCOPED_TRACE(static_cast<int>(job));
        PictureRequest request;
        request.source = "/photos/a.jpg";
        request.maxWidth = 20;
        request.maxHeight = 20;
        request.carryMetadata = true;
        request.job = job;
        const PreparedPicture copy = PreparePicture(request, source);
        ASSERT_EQ(copy.status, PrepareStatus::Ready);
        const CarriedSegments carried = FindCarriedSegments(view(copy.bytes));
        // Equal lists mean the same bytes, the same split into two chunks and the same order.
        EXPECT_EQ(carried.colourProfile, chunks);
        EXPECT_EQ(carried.xmp, std::vector<std::string>{xmp});
        EXPECT_EQ(Count(copy.bytes, "ICC_PROFILE"), 2u); // once, with no copy of the library's
    }
}

TEST(ColourProfileCopy, APngSourceGivesItsCopyTheSameProfileOnce)
{
    const std::string profile = Profile(3000);
    PictureRequest request;
    request.source = "/photos/b.png";
    request.maxWidth = 20;
    request.maxHeight = 20;
    const PreparedPicture copy = PreparePicture(request, PngWithProfile(profile));
    ASSERT_EQ(copy.status, PrepareStatus::Ready);
    const CarriedSegments carried = FindCarriedSegments(view(copy.bytes));
    // The PNG holds the profile compressed; the copy must give back the original bytes.
    EXPECT_EQ(ColourProfileOf(carried.colourProfile), profile);
    // 3000 bytes fit into one section, so the signature may stand there just once.
    EXPECT_EQ(Count(copy.bytes, "ICC_PROFILE"), 1u);

    // Without a profile the copy gets none.
    const PreparedPicture bare = PreparePicture(request, Encoded("png"));
    ASSERT_EQ(bare.status, PrepareStatus::Ready);
    EXPECT_EQ(Count(bare.bytes, "ICC_PROFILE"), 0u);
}

TEST(ColourProfileCopy, TheGpsChoiceReachesTheWorker)
{
    // Each flag travels once as true and once as false, so one that is lost on the way and left at
    // its default fails in one of the rounds.
    for (const bool remove : {false, true}) {
        PictureRequest request;
        request.source = "a.jpg";
        request.removeGps = remove;
        request.keepOrientation = !remove;
        request.noEnlarge = remove;
        std::uint64_t size = 0;
        const auto decoded = DecodeRequest(EncodeRequest(request, 7), size);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->removeGps, remove);
        EXPECT_EQ(decoded->keepOrientation, !remove);
        EXPECT_EQ(decoded->noEnlarge, remove);
    }
}

} // namespace
} // namespace morvellan
