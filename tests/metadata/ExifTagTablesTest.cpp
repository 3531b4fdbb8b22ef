/*
 * Checks the two tag tables, one for the main directories and one for GPS, and the lookups built
 * on them. Row order is tested by itself: numbers rise through the main table and equal the row
 * index in the GPS table. The other tests cover lookups by number and table kind, searches by
 * name, the answer to a failed lookup, and the display names that a lookup puts into an entry's
 * description. The tests only read the shared tables, so they can run in any order.
 */
#include "metadata/ExifTagTables.h"

#include "metadata/ExifData.h"

#include <gtest/gtest.h>

#include <set>

using namespace morvellan;

TEST(TagTables, HoldTheRowsInTheirOrder)
{
    const auto& main = MainTagTable();
    const auto& gps = GpsTagTable();
    ASSERT_EQ(main.size(), 251u);
    ASSERT_EQ(gps.size(), 31u);
    EXPECT_EQ(main.front().Name, "InteroperabilityIndex");
    EXPECT_EQ(main[250].Tag, 0);
    EXPECT_EQ(main[250].Name, "Unknown");
    EXPECT_EQ(main[249].Name, "ImageUniqueID");
    // GPS numbers run from 0 without a gap, so a row's index is its tag: the last row, 30, is
    // 0x1E.
    for (std::size_t i = 0; i < gps.size(); ++i)
        EXPECT_EQ(gps[i].Tag, i);

    std::set<std::uint16_t> seen;
    // The closing row has tag 0, below its predecessor, so the loop stops one row short of it;
    // with that row included the rising order would fail.
    for (std::size_t i = 0; i + 1 < main.size(); ++i) {
        EXPECT_TRUE(seen.insert(main[i].Tag).second) << "tag 0x" << std::hex << main[i].Tag << " twice";
        if (i > 0) {
            EXPECT_LT(main[i - 1].Tag, main[i].Tag) << main[i].Name;
        }
    }
}

TEST(TagTables, FindRowsByNumberAndName)
{
    // Kind 1 selects the main table and 2 the GPS table. The kind is needed because numbers
    // overlap: 0x0001 is a different tag in each.
    const struct {
        std::uint16_t tag;
        int kind;
        const char* name;
        const char* codes;
        const char* pattern;
        bool decoder;
    } rows[] = {
        {0x0001, 1, "InteroperabilityIndex", "", "", false},
        {0x000B, 1, "ACDComment", "", "", false},
        {0x0103, 1, "Compression", "6:Jpeg,3:Uncompressed,1:TIFF", "", false},
        {0x0122, 1, "GrayReponseUnit", "", "", false},
        {0x0128, 1, "ResolutionUnit", "1:None Specified,2:Inch,3:Centimeter", "", false},
        {0x0213, 1, "YCbCrPositioning", "1:Centered,2:Co-sited", "", false},
        {0x502C, 1, "ThumbnailStripBytesCount", "", "", false},
        {0x83BB, 1, "IPTC/NAA", "", "", false},
        {0x8825, 1, "GPSInfo", "", "", false},
        {0x9202, 1, "ApertureValue", "", "F%0.1f", false},
        {0x9208, 1, "LightSource", "0:Unidentified,1:Daylight,2:Fluorescent,3:Tungsten,10:Flash,17:Std A,18:Std B,19:Std C", "", false},
        {0x9216, 1, "TIFF/EPStandardID", "", "", false},
        {0x927C, 1, "MakerNote", "", "", false},
        {0x9286, 1, "UserComment", "", "", true},
        {0x9C9D, 1, "Author", "", "", true},
        {0xA001, 1, "ColorSpace", "0:sBW,1:sRGB", "", false},
        {0xA005, 1, "InteroperabilityOffset", "", "", false},
        {0x920B, 1, "FlashEnergy", "", "", false},
        {0xA300, 1, "FileSource", "1:Unknown,3:Digital Still Camera", "", false},
        {0xA405, 1, "FocalLengthin35mmFilm", "", "%5.2f mm", false},
        {0xA40C, 1, "SubjectDistanceRange", "0:Unknown,1:Macro,2:Close view,3:Distant view", "", false},
        {0xA420, 1, "ImageUniqueID", "", "", false},
        {0x00, 2, "GPSVersionID", "", "", false},
        {0x04, 2, "GPSLongitude", "", "", true},
        {0x05, 2, "GPSAltitudeRef", "0:Sealevel", "", false},
        {0x07, 2, "GPSTimeStamp", "", "", true},
        {0x17, 2, "GPSDestBearingkRef", "", "", false},
        {0x1E, 2, "GPSDifferential", "", "", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const TTagEntry e = TImageInfo::LookupTag(r.tag, r.kind);
        EXPECT_EQ(e.Name, r.name);
        EXPECT_EQ(e.Tag, r.tag);
        EXPECT_EQ(e.ValueCodes, r.codes);
        EXPECT_EQ(e.FormatString, r.pattern);
        EXPECT_EQ(e.Decoder != nullptr, r.decoder);
        // Names are searched in the main table alone, so GPS rows are left out here; the -1 of a
        // failed search would become a huge index in the cast.
        if (r.kind == 1) {
            EXPECT_EQ(MainTagTable()[static_cast<std::size_t>(TableRowByName(r.name))].Tag, r.tag);
        }
    }
}

TEST(TagTables, AnswerUnknownForAFailedLookup)
{
    EXPECT_EQ(TImageInfo::LookupTag(0x1E, 1).Name, "Unknown"); // a GPS number in the main table
    EXPECT_EQ(TImageInfo::LookupTag(0x0110, 2).Name, "Unknown");
    EXPECT_EQ(TImageInfo::LookupTag(0x0110, 3).Name, "Unknown");
    // A failed lookup carries tag 0, not the number that was asked for.
    EXPECT_EQ(TImageInfo::LookupTag(0xFFFF, 1).Tag, 0);
    // The closing row has this name, yet the search does not return it, so -1 is the answer here
    // as for a name the table lacks.
    EXPECT_EQ(TableRowByName("Unknown"), -1);
    EXPECT_EQ(TableRowByName("GPSLatitude"), -1);
    EXPECT_EQ(TableRowByName("focallengthIN35mmfilm"), TableRowByName("FocalLengthin35mmFilm"));
    // Two rows share a name; the first one is found.
    EXPECT_EQ(TImageInfo::LookupTag(0xA20B, 1).Name, "FlashEnergy");
    EXPECT_EQ(MainTagTable()[static_cast<std::size_t>(TableRowByName("FlashEnergy"))].Tag, 0x920B);
}

TEST(TagTables, MakeDisplayNamesFromTheNames)
{
    // The pairs fit one rule: a space goes before a capital that follows a small letter or a
    // digit, and runs of capitals stay together. "FNumber" has no break because its N follows a
    // capital; "T4Options" breaks after the 4.
    const std::pair<const char*, const char*> cases[] = {
        {"ExifImageWidth", "Exif Image Width"}, {"GPSLatitudeRef", "GPSLatitude Ref"}, {"T4Options", "T4 Options"},
        {"FNumber", "FNumber"}, {"YCbCrSubSampling", "YCb Cr Sub Sampling"},
    };
    for (const auto& [name, description] : cases)
        EXPECT_EQ(DisplayName(name), description);

    auto description = [](std::uint16_t tag, int kind) { return TImageInfo::LookupTag(tag, kind).Description; };
    EXPECT_EQ(description(0xA002, 1), "Exif Image Width");
    EXPECT_EQ(description(0x0001, 2), "GPSLatitude Ref");
    EXPECT_EQ(description(0x0124, 1), "T4 Options");
    EXPECT_EQ(description(0xFFFF, 1), "Unknown");
    // Preset display names are kept.
    EXPECT_EQ(description(0x83BB, 1), "IPTC/NAA");
    EXPECT_EQ(description(0xA216, 1), "TIFF/EPStandardID");
    EXPECT_EQ(description(0xA405, 1), "Focal Length in 35mm Film");
}
