/*
 * Checks how colour profiles and XMP data are split into JPEG sections, found again in a file and
 * joined, and how a profile's description is read. The helpers at the top build small ICC profiles
 * as byte strings, and JpegBuilder wraps payloads into files. The first two tests compare sections
 * byte for byte, marker and length included; the last runs a table of whole and damaged profiles.
 * Offsets in the built data are computed by hand, so a change to a helper's layout also moves the
 * positions that the damaged cases overwrite.
 */
#include "metadata/CarriedSegments.h"

#include "ExifBuilder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace morvellan {
namespace {

using test::JpegBuilder;

std::string str(const test::Bytes& bytes)
{
    return {bytes.begin(), bytes.end()};
}

// The span does not own its bytes, so the string must outlive every use of it. A temporary passed
// in lives until the end of the full expression.
std::span<const std::uint8_t> view(const std::string& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Overwrites four bytes, most significant first, and never grows the string: out must already
// reach at + 4. The value 12 is written as 00 00 00 0C.
void putU32(std::string& out, std::size_t at, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        out[at + static_cast<std::size_t>(k)] = static_cast<char>(v >> (24 - 8 * k));
}

std::string u32(std::uint32_t v)
{
    std::string out(4, '\0');
    putU32(out, 0, v);
    return out;
}

// An ICC profile: the 128-byte header, the tag table and each tag's data, in order.
std::string Profile(const std::vector<std::pair<std::string, std::string>>& tags)
{
    std::string profile(128, '\0');
    profile.replace(36, 4, "acsp");
    profile += u32(static_cast<std::uint32_t>(tags.size()));
    // Tag data starts right after the table. With one tag that is 132 + 12 = 144, counted from the
    // start of the profile.
    std::size_t offset = profile.size() + 12 * tags.size();
    std::string data;
    for (const auto& [signature, body] : tags) {
        // Each signature must be four characters, or the 12-byte table entries shift and the
        // offsets no longer match.
        profile += signature + u32(static_cast<std::uint32_t>(offset)) + u32(static_cast<std::uint32_t>(body.size()));
        data += body;
        offset += body.size();
    }
    profile += data;
    // The total size in the first header field is known once all the data is appended, so it is
    // filled in last.
    putU32(profile, 0, static_cast<std::uint32_t>(profile.size()));
    return profile;
}

// The count includes the closing zero byte: "sRGB" is stored with a count of 5.
std::string TextDescription(const std::string& text)
{
    return "desc" + std::string(4, '\0') + u32(static_cast<std::uint32_t>(text.size() + 1)) + text + '\0' +
           std::string(79, '\0');
}

// A v4 description with records (language, UTF-16BE text), their texts after the records.
std::string UnicodeDescription(const std::vector<std::pair<std::string, std::u16string>>& records)
{
    std::string tag = "mluc" + std::string(4, '\0') + u32(static_cast<std::uint32_t>(records.size())) + u32(12);
    // Text offsets count from the start of the tag: 16 bytes of header plus 12 for each record, so
    // with two records the first text lies at 40.
    std::size_t offset = tag.size() + 12 * records.size();
    std::string texts;
    for (const auto& [language, text] : records) {
        // The length is in bytes, two for each UTF-16 unit, so "Farbraum" gives 16. The language
        // must be two letters to keep the record at 12 bytes.
        tag += language + "US" + u32(static_cast<std::uint32_t>(2 * text.size())) + u32(static_cast<std::uint32_t>(offset));
        for (char16_t c : text) {
            texts.push_back(static_cast<char>(c >> 8));
            texts.push_back(static_cast<char>(c & 0xFF));
        }
        offset += 2 * text.size();
    }
    return tag + texts;
}

TEST(ColourProfileSections, SplitsALargeProfileIntoNumberedChunksThatJoinBackWhole)
{
    std::string profile(100000, '\0');
    // Neighbouring bytes differ, so a lost, repeated or swapped chunk changes the joined result.
    for (std::size_t i = 0; i < profile.size(); ++i)
        profile[i] = static_cast<char>(i * 7);
    const auto sections = ColourProfileSections(profile);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].size(), 2 + 0xFFFFu); // a full chunk fills the 16-bit length
    EXPECT_EQ(sections[0].substr(0, 4), std::string("\xFF\xE2\xFF\xFF", 4));
    // The explicit length keeps the zero byte inside the literal, which would otherwise end the
    // string. The last two bytes are the chunk's number, from 1, and the total.
    EXPECT_EQ(sections[0].substr(4, 14), std::string("ICC_PROFILE\0\1\2", 14));
    EXPECT_EQ(sections[1].substr(4, 14), std::string("ICC_PROFILE\0\2\2", 14));
    EXPECT_EQ(sections[1].size(), 4 + 14 + (100000 - MaxIccChunk));
    EXPECT_EQ(ColourProfileOf(sections), profile);
    // Chunks that stand in the file out of order are joined by their numbers.
    EXPECT_EQ(ColourProfileOf({sections[1], sections[0]}), profile);

    EXPECT_TRUE(ColourProfileSections("").empty());
    // Number and total are one byte each, so 255 full chunks are the limit. One byte more yields
    // no sections at all, not a shortened profile.
    EXPECT_EQ(ColourProfileSections(std::string(255 * MaxIccChunk, 'x')).size(), 255u);
    EXPECT_TRUE(ColourProfileSections(std::string(255 * MaxIccChunk + 1, 'x')).empty());
}

TEST(FindCarriedSegments, KeepsEveryProfileChunkAndXmpSectionInOrderByteForByte)
{
    const test::Bytes chunk1 = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 2, 'a', 'b'};
    const test::Bytes chunk2 = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 2, 2, 'c'};
    std::string extended("http://ns.adobe.com/xmp/extension/\0", 35);
    // After the identifier come a 32-character identifier of the whole packet, its full length (3)
    // and this part's offset (0), then the part itself.
    extended += std::string(32, 'F') + u32(3) + u32(0) + "<a>";
    const std::string file = str(JpegBuilder()
                                     .jfif()
                                     .exif(test::TiffBuilder().ascii(test::TiffBuilder::Ifd0, 0x010F, "Make"))
                                     .app(2, chunk1)
                                     .app(2, {'M', 'P', 'F', 0})
                                     .raw({0xFF}) // a fill byte before the next marker
                                     .app(2, chunk2)
                                     .xmp("<x:xmpmeta/>")
                                     .app(1, test::Bytes(extended.begin(), extended.end()))
                                     .picture()
                                     .app(2, chunk1) // after the scan: picture data, not a section
                                     .bytes());
    const CarriedSegments found = FindCarriedSegments(view(file));
    ASSERT_EQ(found.colourProfile.size(), 2u);
    // A found section starts at its marker. The expected bytes come from a file holding that
    // section alone, less the two SOI bytes.
    EXPECT_EQ(found.colourProfile[0], str(JpegBuilder().app(2, chunk1).bytes()).substr(2));
    EXPECT_EQ(found.colourProfile[1], str(JpegBuilder().app(2, chunk2).bytes()).substr(2));
    EXPECT_EQ(ColourProfileOf(found.colourProfile), "abc");
    ASSERT_EQ(found.xmp.size(), 2u);
    EXPECT_EQ(found.xmp[0], str(JpegBuilder().xmp("<x:xmpmeta/>").bytes()).substr(2));
    EXPECT_EQ(found.xmp[1].substr(4), extended);

    // A section cut by the end of the file ends the scan; what came before it counts.
    const std::string cut = str(JpegBuilder().app(2, chunk1).raw({0xFF, 0xE2, 0x00, 0x40, 'I'}).bytes());
    // The cut section claims 64 bytes but has one after its length field. The chunk before it is
    // kept although it is numbered 1 of 2: finding does not require a full set.
    EXPECT_EQ(FindCarriedSegments(view(cut)).colourProfile.size(), 1u);
    EXPECT_TRUE(FindCarriedSegments(view(std::string("GIF89a"))).empty());
}

TEST(ColourProfileDescription, ReadsTheV2TextAndTheV4EnglishRecordWithinTheProfile)
{
    struct Case {
        const char* name;
        std::string profile;
        std::optional<std::string> expected;
    };
    std::string pastEnd = Profile({{"desc", TextDescription("sRGB")}});
    // The first table entry starts at 132 and its size field is 8 bytes in, at 140. The whole
    // profile is 240 bytes, so 1000 cannot fit.
    putU32(pastEnd, 128 + 4 + 8, 1000); // the tag's size runs past the profile
    std::string longText = Profile({{"desc", TextDescription("sRGB")}});
    // With one tag its data starts at 144 and the count is at 152. The tag is 96 bytes long, so a
    // count of 500 leaves the tag but the table entry stays valid.
    putU32(longText, 128 + 4 + 12 + 8, 500); // the ASCII count runs past the tag
    // The "tag table cut" case keeps 140 bytes, which ends inside the only entry (132 to 144),
    // just before its size field.
    const std::vector<Case> cases = {
        {"v2 text description", Profile({{"cprt", "text"}, {"desc", TextDescription("Display P3")}}), "Display P3"},
        {"v4 records: the English one", Profile({{"desc", UnicodeDescription({{"de", u"Farbraum"}, {"en", u"Colour space"}})}}),
         "Colour space"},
        {"v4 records without English: the first",
         Profile({{"desc", UnicodeDescription({{"fr", u"Espace \u00E9"}, {"de", u"Raum"}})}}), "Espace \xC3\xA9"},
        {"control characters are not printed", Profile({{"desc", TextDescription("a\nb")}}), "a?b"},
        {"no description tag", Profile({{"cprt", "text"}}), std::nullopt},
        {"tag beyond the profile", pastEnd, std::nullopt},
        {"text beyond the tag", longText, std::nullopt},
        {"tag table cut", Profile({{"desc", TextDescription("x")}}).substr(0, 140), std::nullopt},
        {"no profile", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ColourProfileDescription(c.profile), c.expected);
    }
}

} // namespace
} // namespace morvellan
