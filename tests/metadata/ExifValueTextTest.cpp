/*
 * Checks how raw tag bytes become display text, and how tags are found and derived once a whole
 * EXIF block has been read. The first half hands bytes straight to ValueText, RenderValue and the
 * small text helpers, with no file involved. The second half builds a TIFF block, wraps it in a
 * JPEG, reads it through TimgData and queries the resulting TImageInfo by tag name. The decimal
 * separator is shared by these calls and outlives a single test, so a test that changes it has to
 * put it back.
 */
#include "metadata/ExifValueText.h"

#include "metadata/ExifData.h"
#include "metadata/ExifBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace morvellan;
using morvellan::test::JpegBuilder;
using morvellan::test::TiffBuilder;

namespace {

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Low byte first, the Intel order: 0x0019 becomes 19 00.
Bytes Short(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }

// Each pair becomes eight bytes, numerator then denominator, both low byte first. 28/10 gives 1C
// 00 00 00 0A 00 00 00. The cast to unsigned before the shift lets a negative number come out as
// its two's complement bytes.
Bytes Rationals(std::initializer_list<std::pair<std::int32_t, std::int32_t>> values)
{
    Bytes b;
    for (auto [n, d] : values)
        for (std::int32_t v : {n, d})
            for (int k = 0; k < 4; ++k)
                b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * k)));
    return b;
}

// The value text of one Intel-order item of a main-table (kind 1) or GPS (kind 2) tag.
std::string Text(std::uint16_t tag, int format, const Bytes& raw, int kind = 1)
{
    // A new object for each call, so no case sees state left by another. Its byte order is left at
    // the default, which has to be Intel to match the bytes Short and Rationals make.
    TImageInfo info(nullptr, 255);
    return info.ValueText(raw, format, TImageInfo::LookupTag(tag, kind));
}

// Restores the decimal separator when the scope ends. Without it, tests that run later in the same
// process would print 2,8 where they expect 2.8.
class SeparatorGuard {
public:
    ~SeparatorGuard() { ResetDecimalSeparator(); }
};

} // namespace

TEST(ValueText, RendersTheTagsOfTheTables)
{
    Bytes bytes200;
    for (int i = 0; i < 200; ++i)
        bytes200.push_back(static_cast<std::uint8_t>(i));
    // 150 characters of two bytes each, the letter and then a zero, with the alphabet repeating
    // after 26 letters.
    Bytes utf16;
    for (int i = 0; i < 150; ++i)
        for (std::uint8_t b : {std::uint8_t('A' + i % 26), std::uint8_t(0)})
            utf16.push_back(b);

    const struct {
        const char* name;
        std::uint16_t tag;
        int kind;
        // The format decides how many raw bytes make one item, so the item count follows from the
        // length of raw. Four bytes of FmtShort are two items, which is why Flash with 25, 0 stays
        // a number list: its wording is made from a single item.
        int format;
        // Intel order in this table. Strings with inner zeros are given an explicit length, since
        // a plain literal would end at its first zero.
        Bytes raw;
        // The 200-byte case stops in the middle of the list: ten one-digit items take 30
        // characters and 10 to 14 take 20 more, which makes the limit of 50. The UTF-16 case uses
        // 128 of its 300 bytes, two for each character, so 64 letters remain: the alphabet twice
        // and then A to L.
        std::string text;
    } cases[] = {
        {"Orientation 1", 0x0112, 1, FmtShort, Short(1), "Normal"},
        {"Orientation 2 is not in the list", 0x0112, 1, FmtShort, Short(2), ""},
        {"Orientation 3 with the degree sign", 0x0112, 1, FmtShort, Short(3), "Rotated 180\xB0"},
        {"PhotometricInterpretation 2", 0x0106, 1, FmtShort, Short(2), "RGB"},
        {"ExposureTime 1/250", 0x829A, 1, FmtRational, Rationals({{1, 250}}), "1/250 sec"},
        {"FNumber 28/10", 0x829D, 1, FmtRational, Rationals({{28, 10}}), "F2.8"},
        {"XResolution 72/1", 0x011A, 1, FmtRational, Rationals({{72, 1}}), "72.00"},
        {"XResolution 5/1 is five wide", 0x011A, 1, FmtRational, Rationals({{5, 1}}), " 5.00"},
        {"FocalLength 50/1", 0x920A, 1, FmtRational, Rationals({{50, 1}}), "50.00 mm"},
        {"ASCII drops one closing zero", 0x010F, 1, FmtAscii, Str(std::string("Canon\0", 6)), "Canon"},
        {"ASCII padding shows as dots", 0x010F, 1, FmtAscii, Str(std::string("JVC\0\0\0", 6)), "JVC.."},
        {"UNDEFINED is quoted up to its first zero", 0x9000, 1, FmtUndefined, Str(std::string("0221\0x", 6)),
         "\"0221\""},
        {"200 bytes are cut to 50 characters", 0x9999, 1, FmtByte, bytes200,
         "0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, "},
        {"300 UTF-16 bytes give 64 characters from 128 items", 0x9C9B, 1, FmtByte, utf16,
         "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKL"},
        {"UTF-16 title", 0x9C9F, 1, FmtByte, {'H', 0, 'i', 0, 0, 0}, "Hi"},
        {"ShutterSpeedValue 7/1", 0x9201, 1, FmtSRational, Rationals({{7, 1}}), "0.0078 sec (1/128)"},
        {"ShutterSpeedValue 1/2", 0x9201, 1, FmtSRational, Rationals({{1, 2}}), "0.7071 sec"},
        {"Flash 0x19", 0x9209, 1, FmtShort, Short(0x19), "On, auto mode"},
        {"Flash 0", 0x9209, 1, FmtShort, Short(0), "Off"},
        {"Flash 0x10", 0x9209, 1, FmtShort, Short(0x10), "Off, surpressed"},
        {"Flash 0x03", 0x9209, 1, FmtShort, Short(0x03), "On, UNKNOWN"},
        {"Flash 0x0D", 0x9209, 1, FmtShort, Short(0x0D), "On, no strobe return, forced"},
        {"Flash 0x5F", 0x9209, 1, FmtShort, Short(0x5F), "On, strobe return, auto mode, red-eye reduction"},
        {"Flash 0x20", 0x9209, 1, FmtShort, Short(0x20), "Off, no flash function"},
        {"Flash of two items keeps the number list", 0x9209, 1, FmtShort, {25, 0, 0, 0}, "25, 0"},
        {"ComponentsConfiguration 1 2 3 0", 0x9101, 1, FmtUndefined, {1, 2, 3, 0}, "YCbCr"},
        {"ComponentsConfiguration 4 5 6 0", 0x9101, 1, FmtUndefined, {4, 5, 6, 0}, "RGB"},
        {"ExposureProgram 9 is not in the list", 0x8822, 1, FmtShort, Short(9), ""},
        {"an unknown tag gives the number", 0xBEEF, 1, FmtSShort, Short(0xFFFF), "65535"},
        {"FLOAT items", 0x9999, 1, FmtFloat, {0, 0, 0xC0, 0x3F, 0, 0, 0, 0}, "-9999.99, -9999.99"},
        {"GPSLatitude with seconds", 0x02, 2, FmtRational, Rationals({{48, 1}, {8, 1}, {3000, 100}}),
         "48 Degrees 8 Minutes 30 Seconds"},
        {"GPSLatitude with decimal minutes", 0x02, 2, FmtRational, Rationals({{48, 1}, {815, 100}, {0, 1}}),
         "48 Degrees 8 Minutes 9 Seconds"},
        {"GPSDestLongitude", 0x16, 2, FmtRational, Rationals({{12, 1}, {29, 1}, {20, 1}}),
         "12 Degrees 29 Minutes 20 Seconds"},
        {"GPSLatitude of two items stays as it was", 0x02, 2, FmtRational, Rationals({{48, 1}, {8, 1}}),
         "48/1, 8/1"},
        {"GPSTimeStamp", 0x07, 2, FmtRational, Rationals({{14, 1}, {33, 1}, {3562, 100}}), "14:33:36"},
        {"GPSAltitudeRef 0", 0x05, 2, FmtByte, {0}, "Sealevel"},
        {"GPSDifferential", 0x1E, 2, FmtShort, Short(1), "1"},
    };
    // The Flash texts are put together from bit groups. Bit 0 gives On or Off, bits 1 and 2 the
    // strobe return, bits 3 and 4 the mode, 0x20 the missing flash function and 0x40 the red-eye
    // reduction. 0x0D is 1 + 4 + 8: on, no strobe return, forced. 0x03 sets bit 1 without bit 2, a
    // return state with no text of its own, hence UNKNOWN.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Some texts are computed from the value. A shutter speed of 7/1 means 2 to the power -7,
        // or 1/128 = 0.0078 seconds, and 1/2 gives 0.7071 without a fraction after it. A latitude
        // of 8.15 minutes carries 0.15 x 60 = 9 over into the seconds, and a time stamp of 35.62
        // seconds is rounded to 36.
        EXPECT_EQ(Text(c.tag, c.format, c.raw, c.kind), c.text);
    }
}

TEST(ValueText, UsesTheLocaleDecimalSeparator)
{
    // Declared before the separator changes, so the reset runs however the test is left.
    SeparatorGuard guard;
    // The comma replaces the point in formatted numbers alone. In the last check below, 1.25 lies
    // exactly halfway between two results and comes out as 1,2, while the points in a.b and c.d
    // stay.
    SetDecimalSeparator(',');
    EXPECT_EQ(Text(0x829D, FmtRational, Rationals({{28, 10}})), "F2,8");
    EXPECT_EQ(Text(0x011A, FmtRational, Rationals({{72, 1}})), "72,00");
    EXPECT_EQ(Text(0x9201, FmtSRational, Rationals({{7, 1}})), "0,0078 sec (1/128)");
    // Literal text of a pattern is never touched.
    EXPECT_EQ(FormatFloat("a.b %0.1f c.d", 1.25), "a.b 1,2 c.d");
}

TEST(RenderValue, JoinsItemsAndAppliesPatternAndCodes)
{
    tEndInd motorola;
    // RenderValue reads items in the order this flag gives, so it is set before the first case: 03
    // 20 is 800 here and would be 8195 in Intel order.
    motorola.BigEndian = true;
    const struct {
        const char* name;
        // Three bytes hold one whole SHORT and half of another; the half item is dropped and no
        // byte past the end is read.
        Bytes raw;
        int format;
        // With both a pattern and a code list empty, the items are joined by a comma and a space.
        // A code list replaces each SHORT by its text. For a rational the text so far, 1/2, is
        // looked up as a code and the result is put behind it, which gives 1/2half.
        std::string pattern, codes, text;
    } cases[] = {
        {"two SHORTs in Motorola order", {0x03, 0x20, 0x00, 0x01}, FmtShort, "", "", "800, 1"},
        {"code list", {0, 1, 0, 2}, FmtShort, "", "1:One,2:Two", "One, Two"},
        {"SRATIONAL keeps its sign", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 3}, FmtSRational, "", "", "-1/3"},
        {"text pattern", {0, 0, 0, 1, 0, 0, 0, 60}, FmtRational, "%s sec", "", "1/60 sec"},
        {"number pattern on the first item", {0, 0, 0, 5, 0, 0, 0, 1}, FmtRational, "%5.2f", "", " 5.00"},
        {"a rational with codes decodes the text so far", {0, 0, 0, 1, 0, 0, 0, 2}, FmtRational, "", "1/2:half",
         "1/2half"},
        {"unknown format", {1, 2, 3}, 13, "", "", "0"},
        {"a part item is left out", {0, 1, 0}, FmtShort, "", "", "1"},
        {"ASCII items", {'a', 'b'}, FmtAscii, "", "", "?, ?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(motorola.RenderValue(c.raw, c.format, c.pattern, c.codes), c.text);
    }
}

TEST(TextHelpers, DecodeCodesAndFractions)
{
    // Codes are compared whole and after trimming: 11 is not taken for 1, and a blank before or a
    // tab after the 0 does no harm. A code that is not listed gives an empty text.
    EXPECT_EQ(DecodeCode("0:Auto,1:Manual", "1"), "Manual");
    EXPECT_EQ(DecodeCode("0:Auto,1:Manual", "7"), "");
    EXPECT_EQ(DecodeCode("0:Auto,1:Manual", " 0\t"), "Auto");
    EXPECT_EQ(DecodeCode("1:a,11:b", "11"), "b");
    EXPECT_EQ(DecodeCode("", "1"), "");

    // The explicit length 5 carries the zero inside the text. Control characters become dots, the
    // result ends at 50 characters, and bytes such as B0, the degree sign, pass unchanged.
    EXPECT_EQ(Printable(std::string("a\tb\0c", 5)), "a.b.c");
    EXPECT_EQ(Printable(std::string(60, 'x')), std::string(50, 'x'));
    EXPECT_EQ(Printable("\xB0\xFF"), "\xB0\xFF");

    // A fraction needs a slash, so a plain 5 gives 0. A whole number may stand before it, as in 1
    // 1/2 = 1.5. Zero is also the answer for a zero denominator, stray letters and empty text, so
    // a caller can't tell these from a real zero.
    const struct {
        const char* text;
        double value;
    } fractions[] = {
        {"1/2", 0.5}, {" 3/4 ", 0.75}, {"1 1/2", 1.5}, {"-3/2", -1.5}, {"5", 0}, {"1/0", 0}, {"x/2", 0},
        {"1/2x", 0}, {"", 0}, {"2 x/3", 0},
    };
    for (const auto& f : fractions) {
        SCOPED_TRACE(f.text);
        EXPECT_DOUBLE_EQ(FractionValue(f.text), f.value);
    }
}

// ---- lookups and derived values over a walked EXIF block ----

namespace {

struct Walked {
    TimgData md{255};
    // Follows the pointer unchecked, so it may be called only after Walk has filled md. The
    // reference belongs to md and ends with it.
    const TImageInfo& info() const { return *md.ExifInfo; }
};

// The object comes in by reference because ASSERT macros need a function that returns void.
void Walk(Walked& w, const TiffBuilder& t)
{
    ASSERT_TRUE(w.md.ReadMemoryMetadata("a.jpg", JpegBuilder().exif(t).picture().bytes()));
    ASSERT_NE(w.md.ExifInfo, nullptr);
}

} // namespace

TEST(TagLookups, FindTagsByNameWithoutRegardToCase)
{
    TiffBuilder t(true);
    // Make is the first entry of IFD0, so it is read first and gets index 0 below.
    t.ascii(TiffBuilder::Ifd0, 0x010F, "Canon")
        .rational(TiffBuilder::Ifd0, 0x011A, 72, 1)
        .rational(TiffBuilder::Exif, 0x829D, 28, 10);
    Walked w;
    Walk(w, t);
    const TImageInfo& info = w.info();
    EXPECT_EQ(info.FindTagIndex("make"), 0);
    EXPECT_EQ(info.FindTagIndex("Model"), -1);
    EXPECT_EQ(info.TagValueText("FNUMBER"), "F2.8");
    EXPECT_EQ(info.TagValueText("Model"), "");
    EXPECT_DOUBLE_EQ(info.TagNumber("XResolution"), 72);
    EXPECT_DOUBLE_EQ(info.TagNumber("FNumber"), 2.8);
    // 2.8 is rounded to the nearest integer, not cut to 2.
    EXPECT_EQ(info.TagInteger("FNumber"), 3);
    EXPECT_DOUBLE_EQ(info.TagNumber("Model"), 0);
    // A name that is not found gives an empty entry with Tag 0 and no error, so callers test the
    // name or use FindTagIndex.
    const TTagEntry none = info.TagByName("Model");
    EXPECT_EQ(none.Tag, 0);
    EXPECT_TRUE(none.Name.empty());
    EXPECT_TRUE(none.RawValue.empty());
}

TEST(TagLookups, ListOneLinePerTagInWalkOrder)
{
    TiffBuilder t(false);
    // No pointer entries are added by hand. The builder makes the ones to the EXIF and GPS
    // directories, and they show up in the listing with the offsets it chose.
    t.ascii(TiffBuilder::Ifd0, 0x010F, "Canon")
        .shortValue(TiffBuilder::Ifd0, 0x0112, 6)
        .shortValue(TiffBuilder::Ifd0, 0xC4A5, 7)
        .longValue(TiffBuilder::Exif, 0xA002, 4000)
        .shortValue(TiffBuilder::Gps, 0x001E, 0);
    Walked w;
    Walk(w, t);
    // A pointer's line comes before the lines of its directory, its tag-list entry after
    // them; unknown tags are listed but not kept.
    EXPECT_EQ(w.info().TagListing, "\r\nMake = Canon"
                                   "\r\nOrientation = CounterClockwise 90\xB0"
                                   "\r\nUnknown = 7"
                                   "\r\nExif Offset = " +
                                       std::to_string(*t.offsetOf(TiffBuilder::Exif)) +
                                       "\r\nExif Image Width = 4000"
                                       "\r\nGPSInfo = " +
                                       std::to_string(*t.offsetOf(TiffBuilder::Gps)) +
                                       "\r\nGPSDifferential = 0");
    // The same walk seen through the kept entries: 0xC4A5 is missing, and ExifOffset comes after
    // ExifImageWidth although its line was printed first.
    std::vector<std::string> names;
    for (const TTagEntry& e : w.info().Tags)
        names.push_back(e.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"Make", "Orientation", "ExifImageWidth", "ExifOffset",
                                               "GPSDifferential", "GPSInfo"}));
}

TEST(DerivedValues, AddTheFocalLengthIn35mmFilm)
{
    const struct {
        const char* name;
        std::uint16_t unitTag;
        std::uint32_t unit;
        std::string value; // empty: nothing added
    } cases[] = {
        {"inches", 0xA210, 2, "68.14"},
        {"centimetres", 0xA210, 3, "173.07"},
        {"no unit", 0xA210, 1, ""},
        {"the resolution unit stands in", 0x0128, 2, "68.14"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TiffBuilder t(false);
        // The resolution unit 0x0128 lives in IFD0 and the focal plane unit 0xA210 in the EXIF
        // directory. Just one of them is written per case, so the last case has no focal plane
        // unit at all.
        t.shortValue(c.unitTag == 0x0128 ? TiffBuilder::Ifd0 : TiffBuilder::Exif, c.unitTag, c.unit)
            .rational(TiffBuilder::Exif, 0x920A, 50, 1)
            .rational(TiffBuilder::Exif, 0xA20E, 4000, 1)
            .rational(TiffBuilder::Exif, 0xA20F, 4000, 1)
            .longValue(TiffBuilder::Exif, 0xA002, 4000)
            .longValue(TiffBuilder::Exif, 0xA003, 3000);
        Walked w;
        Walk(w, t);
        const TImageInfo& info = w.info();
        EXPECT_EQ(info.TagValueText("FocalLengthIn35mmFilm"), c.value);
        // An empty text could also come from an entry without a value, so the index shows that no
        // entry was added.
        if (c.value.empty()) {
            EXPECT_EQ(info.FindTagIndex("FocalLengthIn35mmFilm"), -1);
            continue;
        }
        // A derived entry has no raw bytes behind it. Its text is stored as the bare number, and
        // the unit appears only in FormatString.
        const TTagEntry e = info.TagByName("FocalLengthIn35mmFilm");
        EXPECT_EQ(e.Tag, 0xA405);
        EXPECT_EQ(e.Format, FmtSRational);
        EXPECT_EQ(e.FormatString, "%s mm");
        EXPECT_TRUE(e.RawValue.empty());
        // The part from the last line break on is the last line, which shows that the derived line
        // is added after those of the walk.
        EXPECT_EQ(info.TagListing.substr(info.TagListing.rfind("\r\n")),
                  "\r\nFocal Length in 35mm Film = " + c.value);
    }
}

TEST(DerivedValues, AddNothingWhenTheFileCarriesTheValue)
{
    // The inputs of the inches case, which alone would give 68.14, plus a stored value of 75.
    TiffBuilder t(false);
    t.shortValue(TiffBuilder::Exif, 0xA210, 2)
        .rational(TiffBuilder::Exif, 0x920A, 50, 1)
        .rational(TiffBuilder::Exif, 0xA20E, 4000, 1)
        .rational(TiffBuilder::Exif, 0xA20F, 4000, 1)
        .longValue(TiffBuilder::Exif, 0xA002, 4000)
        .longValue(TiffBuilder::Exif, 0xA003, 3000)
        .shortValue(TiffBuilder::Exif, 0xA405, 75);
    Walked w;
    Walk(w, t);
    int count = 0;
    for (const TTagEntry& e : w.info().Tags)
        count += e.Tag == 0xA405;
    EXPECT_EQ(count, 1);
    // The stored value goes through the tag's pattern and so carries its unit, unlike a derived
    // one.
    EXPECT_EQ(w.info().TagValueText("FocalLengthin35mmFilm"), "75.00 mm");
}
