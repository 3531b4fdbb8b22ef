#include "metadata/ExifThumbnail.h"

#include "ExifBuilder.h"
#include "metadata/ByteReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace morvellan {
namespace {

using test::Bytes;
using test::JpegBuilder;
using test::TiffBuilder;

// A stand-in JPEG stream of size bytes: FF D8, filler, FF D9.
std::string FakeJpeg(std::size_t size, char filler)
{
    std::string jpeg = "\xFF\xD8" + std::string(size - 4, filler) + "\xFF\xD9";
    return jpeg;
}

// The EXIF section's data (length bytes first) of IFD0, IFD1 with a thumbnail stored after it
// and, when asked, IFD1's own ImageWidth; offsetFormat lets a case break the offset entry.
Bytes Section(bool bigEndian, const std::string& thumbnail, bool sized = true, std::uint16_t offsetFormat = 4)
{
    const auto build = [&](std::uint32_t offset) {
        TiffBuilder t(bigEndian);
        t.ascii(TiffBuilder::Ifd0, 0x010F, "Camera");
        t.shortValue(TiffBuilder::Extra1, 0x0103, 6);
        if (sized)
            t.shortValue(TiffBuilder::Extra1, 0x0100, 160);
        t.rawEntry(TiffBuilder::Extra1, 0x0201, offsetFormat, 1, offset);
        t.rawEntry(TiffBuilder::Extra1, 0x0202, 4, 1, static_cast<std::uint32_t>(thumbnail.size()));
        t.undefined(TiffBuilder::Extra1, 0xC6F3, Bytes(thumbnail.begin(), thumbnail.end()));
        t.next(TiffBuilder::Ifd0, TiffBuilder::Extra1);
        return t;
    };
    const TiffBuilder t = build(*build(0).valueOffsetOf(TiffBuilder::Extra1, 0xC6F3));
    Bytes section = JpegBuilder().exif(t).bytes();
    section.erase(section.begin(), section.begin() + 4); // FF D8 FF E1
    return section;
}

std::string Str(std::span<const std::uint8_t> bytes)
{
    return {bytes.begin(), bytes.end()};
}

TEST(ExifThumbnail, IsReplacedInItsPlaceOrAtTheEndOfTheSection)
{
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "Motorola" : "Intel");
        const std::string old = FakeJpeg(400, 'o');
        const Bytes source = Section(bigEndian, old);
        ASSERT_EQ(Str(ExifThumbnailOf(source)), old);
        const auto width = [&](const Bytes& section) {
            // IFD1's ImageWidth is its first entry after Compression.
            const std::string s = Str(section);
            const std::string tag = bigEndian ? std::string("\x01\x00\x00\x03", 4) : std::string("\x00\x01\x03\x00", 4);
            const std::size_t at = s.find(tag);
            return at == std::string::npos ? -1 : *ByteReader(section, bigEndian).u16(static_cast<std::int64_t>(at) + 9);
        };

        // Smaller: in the old place, the rest of it zeroed, nothing moves.
        Bytes smaller = source;
        const std::string small = FakeJpeg(100, 's');
        ASSERT_TRUE(ReplaceExifThumbnail(smaller, small, 80, 60));
        EXPECT_EQ(smaller.size(), source.size());
        EXPECT_EQ(Str(ExifThumbnailOf(smaller)), small);
        EXPECT_EQ(Str(smaller).find('o'), std::string::npos);
        EXPECT_EQ(width(smaller), 80);

        // Larger: after the section's end, its length field with it; the old place zeroed.
        Bytes larger = source;
        const std::string large = FakeJpeg(900, 'l');
        ASSERT_TRUE(ReplaceExifThumbnail(larger, large, 120, 90));
        EXPECT_EQ(larger.size(), source.size() + large.size());
        EXPECT_EQ(static_cast<std::size_t>(larger[0] << 8 | larger[1]), larger.size());
        EXPECT_EQ(Str(ExifThumbnailOf(larger)), large);
        EXPECT_EQ(Str(larger).find('o'), std::string::npos);
        EXPECT_EQ(width(larger), 120);

        // Too large for one JPEG section: left as it was.
        Bytes unchanged = source;
        EXPECT_FALSE(ReplaceExifThumbnail(unchanged, FakeJpeg(0xFFFF, 'x'), 1, 1));
        EXPECT_EQ(unchanged, source);
    }
}

TEST(ExifThumbnail, IsNoneWhereIfd1DoesNotNameOneThatLiesInTheSection)
{
    Bytes noIfd1 = JpegBuilder().exif(TiffBuilder().ascii(TiffBuilder::Ifd0, 0x010F, "Camera")).bytes();
    noIfd1.erase(noIfd1.begin(), noIfd1.begin() + 4);
    Bytes notJpeg = Section(false, std::string(40, 'n'));
    Bytes shortOffset = Section(false, FakeJpeg(40, 'o'), false, 3);
    Bytes pastTheEnd = Section(true, FakeJpeg(40, 'o'));
    pastTheEnd.resize(pastTheEnd.size() - 10);
    pastTheEnd[0] = static_cast<std::uint8_t>(pastTheEnd.size() >> 8);
    pastTheEnd[1] = static_cast<std::uint8_t>(pastTheEnd.size());
    for (Bytes* section : {&noIfd1, &notJpeg, &shortOffset, &pastTheEnd}) {
        const Bytes before = *section;
        EXPECT_TRUE(ExifThumbnailOf(*section).empty());
        EXPECT_FALSE(ReplaceExifThumbnail(*section, FakeJpeg(20, 'r'), 8, 8));
        EXPECT_EQ(*section, before);
    }
}

} // namespace
} // namespace morvellan
