/*
 * Builds JPEGs around synthetic maker notes, reads them back and checks the listing text, the tags
 * added to the EXIF tag list and the effect on the surrounding EXIF walk. The first tests look at
 * the row tables and the choice of layout without any image; the later ones go through a whole
 * read, and the last ones feed unknown, broken or oversized notes. Read() serves the tests of the
 * final result, Scan() those that need the error text. ExifImageWidth 640 is written after the
 * note, so a width of 640 shows that the EXIF walk got past it.
 */
#include "metadata/ByteStream.h"
#include "metadata/ExifData.h"
#include "metadata/MakerNotes.h"

#include "metadata/MakerNoteBuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace morvellan {
namespace {

using test::Bytes;
using test::JpegWithMakerNote;
using test::MakerNoteBuilder;
using test::Signature;
using test::TiffBuilder;

// EXIF format code of UNDEFINED, whose elements are single bytes, so an entry's count equals its
// size in bytes.
constexpr std::uint16_t kUndefined = 7;

// Drops the read's return value, so callers judge the result by the object itself. They keep the
// pointer for as long as they use a reference to its ExifInfo.
std::unique_ptr<TimgData> Read(const Bytes& jpeg)
{
    auto md = std::make_unique<TimgData>(255);
    md->ReadMemoryMetadata("note.jpg", jpeg);
    return md;
}

// The section scan alone: ErrorText keeps what the walks set (a full read replaces it
// with "<none>" when metadata was found).
std::unique_ptr<TimgData> Scan(const Bytes& jpeg)
{
    auto md = std::make_unique<TimgData>(255);
    MemoryByteStream stream(jpeg);
    md->ScanJpegSections(stream);
    return md;
}

// Collects the entries that came from the maker note, which carry TableId 1 in the tag list they
// share with the EXIF entries. The pointers lead into info.Tags and hold while that list is
// unchanged.
std::vector<const TTagEntry*> MakerTags(const TImageInfo& info)
{
    std::vector<const TTagEntry*> tags;
    for (const TTagEntry& t : info.Tags)
        if (t.TableId == 1)
            tags.push_back(&t);
    return tags;
}

// Returns the first maker-note entry with this tag, or null. The TableId test matters because an
// EXIF entry in the same list may have the same tag number.
const TTagEntry* MakerTag(const TImageInfo& info, std::uint16_t tag)
{
    for (const TTagEntry& t : info.Tags)
        if (t.TableId == 1 && t.Tag == tag)
            return &t;
    return nullptr;
}

// Offsets counted from the EXIF TIFF header: the note's own TIFF offset is added.
std::int64_t FromExifHeader(std::uint32_t own) { return own; }

TEST(MakerNoteTables, HoldTheirRowsInOrderWithFirstAndLastRowsAsListed)
{
    // The row count with the first and last rows pins the ends of a table: a row lost, added or
    // moved at either end shows up here.
    struct Case {
        MakerNoteTable table;
        std::size_t rows;
        std::uint16_t firstTag;
        const char* first;
        std::uint16_t lastTag;
        const char* last;
    };
    const Case cases[] = {
        {MakerNoteTable::NikonFirst, 11, 0x0002, "FamilyID", 0x0F00, "Skip"},
        {MakerNoteTable::NikonSecond, 28, 0x0001, "Family ID", 0x0F00, "Skip"},
        {MakerNoteTable::Olympus, 33, 0x0200, "SpecialMode", 0x1034, "Compression Ratio"},
        {MakerNoteTable::CasioFirst, 26, 0x0001, "RecordingMode", 0x001A, "Skip"},
        {MakerNoteTable::CasioSecond, 45, 0x0002, "Thumbnail Dimensions", 0x301B, "Skip"},
        {MakerNoteTable::Fujifilm, 18, 0x0000, "Version", 0x1302, "AEWarning"},
        {MakerNoteTable::Canon, 16, 0x0000, "Skip", 0x0010, "Skip"},
        {MakerNoteTable::Seiko, 12, 0x0200, "Special Mode", 0x0F00, "skip"},
        {MakerNoteTable::Sanyo, 6, 0x0200, "Special Mode", 0x0F00, "DataDump"},
        {MakerNoteTable::Minolta, 2, 0x0000, "ModelID", 0x0E00, "PIMdata"},
    };
    for (const Case& c : cases) {
        const auto rows = MakerNoteRows(c.table);
        // Has to stop the test on a mismatch, since front() and back() need a table with rows.
        ASSERT_EQ(rows.size(), c.rows) << c.first;
        EXPECT_EQ(rows.front().Tag, c.firstTag) << c.first;
        EXPECT_STREQ(rows.front().Description, c.first);
        EXPECT_EQ(rows.back().Tag, c.lastTag) << c.last;
        EXPECT_STREQ(rows.back().Description, c.last);
    }
}

TEST(MakerNoteTables, CarryDecodersAndCodeListsOnTheNamedRows)
{
    struct Case {
        MakerNoteTable table;
        std::uint16_t tag;
        const char* description;
        MakerNoteDecoder decoder;
        bool codes;
    };
    // Covers the rows that name a decoder, some rows with a code list and two with neither. Here a
    // row has a decoder or a list of codes, not both.
    const Case cases[] = {
        {MakerNoteTable::NikonSecond, 0x0084, "Lens information", MakerNoteDecoder::NikonLens, false},
        {MakerNoteTable::NikonSecond, 0x008D, "Color Mode", MakerNoteDecoder::NikonColorMode, false},
        {MakerNoteTable::Canon, 0x0001, "ExposureInfo1", MakerNoteDecoder::CanonCameraSettings, false},
        {MakerNoteTable::Canon, 0x0004, "ExposureInfo2", MakerNoteDecoder::CanonShotInfo, false},
        {MakerNoteTable::Canon, 0x000F, "CustomFunctions", MakerNoteDecoder::CanonCustomFunctions, false},
        {MakerNoteTable::NikonFirst, 0x0003, "Quality", MakerNoteDecoder::None, true},
        {MakerNoteTable::NikonFirst, 0x000B, "Converter", MakerNoteDecoder::None, true},
        {MakerNoteTable::Olympus, 0x0202, "Macro", MakerNoteDecoder::None, true},
        {MakerNoteTable::CasioFirst, 0x0014, "CCDSensitivity", MakerNoteDecoder::None, true},
        {MakerNoteTable::CasioSecond, 0x0E00, "\tPrint Image Matching Info", MakerNoteDecoder::None, false},
        {MakerNoteTable::CasioSecond, 0x3017, "Filter", MakerNoteDecoder::None, true},
        {MakerNoteTable::Fujifilm, 0x1302, "AEWarning", MakerNoteDecoder::None, true},
        {MakerNoteTable::Seiko, 0x0300, "??", MakerNoteDecoder::None, false},
    };
    for (const Case& c : cases) {
        const auto rows = MakerNoteRows(c.table);
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&](const MakerNoteRow& r) { return r.Tag == c.tag; });
        // Ends the test before the checks below would dereference the end iterator.
        ASSERT_NE(row, rows.end()) << c.description;
        EXPECT_STREQ(row->Description, c.description);
        EXPECT_EQ(row->Decoder, c.decoder) << c.description;
        // ValueCodes is a C string that is empty, not null, on a row without codes, so reading its
        // first character is enough.
        EXPECT_EQ(*row->ValueCodes != '\0', c.codes) << c.description;
    }
    // Casio's second table lists 0x2013 before 0x2012.
    const auto casio = MakerNoteRows(MakerNoteTable::CasioSecond);
    const auto at = [&](std::uint16_t tag) {
        return std::find_if(casio.begin(), casio.end(), [&](const MakerNoteRow& r) { return r.Tag == tag; });
    };
    // Iterators into one table compare by position, so this fails if the two rows are swapped into
    // numeric order.
    EXPECT_LT(at(0x2013), at(0x2012));
}

TEST(MakerNoteLayoutChoice, FollowsTheMakeTheNikonConditionsAndTheNoteSignature)
{
    // An offset plus valueBase gives a position in the note counted from 1. Fujifilm counts from
    // the note's byte 0 and has base 1; Nikon's inner header at byte 10 gives base 11; offsets
    // from the EXIF header give 10 - 100 = -90. Of these cases, Olympus alone has a fallbackBase
    // other than 0.
    struct Case {
        const char* make;
        const char* model;
        const char* version;
        bool tiffMode;
        const char* signature;
        std::optional<MakerNoteTable> table;
        std::int64_t start, valueBase, fallbackBase;
        bool intel;
    };
    // MakerNotePos 100: offsets counted from the EXIF TIFF header give a value base of -90.
    using T = MakerNoteTable;
    // The two E885 rows differ only in the case of the signature, and that moves the choice from
    // the first Nikon table at byte 8 to the second at byte 0. A D1X without a version gets the
    // inner-header layout in TIFF mode, even with a blank signature; outside it the signature
    // decides. Makes match on their beginning and without regard to case: cAnOn inc. is accepted,
    // while FUJI PHOTO FILM, KONICA MINOLTA and the four letters NIKO are not.
    const Case cases[] = {
        {"NIKON CORPORATION", "NIKON D70", "0220", false, "Nikon", T::NikonSecond, 18, 11, 0, false},
        {"NIKON", "E885", "0210", false, "Nikon", T::NikonFirst, 8, -90, 0, false},
        {"NIKON", "E885", "0210", false, "NIKON", T::NikonSecond, 0, -90, 0, false},
        {"NIKON", "NIKON D1X", "", true, "", T::NikonSecond, 18, 11, 0, false},
        {"NIKON", "D1", "", true, "", T::NikonSecond, 18, 11, 0, false},
        {"NIKON", "NIKON D1X", "", false, "Nikon", T::NikonFirst, 8, -90, 0, false},
        {"NIKON", "NIKON E990", "", true, "", T::NikonSecond, 0, -90, 0, false},
        {"OLYMPUS OPTICAL CO.,LTD", "C2040Z", "0210", false, "OLYMP", T::Olympus, 8, -90, 9, false},
        {"CASIO COMPUTER CO.,LTD.", "EX-S1", "0220", false, "QVC", T::CasioSecond, 6, -90, 0, false},
        {"CASIO", "QV-3000EX", "0210", false, "", T::CasioFirst, 0, -90, 0, false},
        {"FUJIFILM", "DX-5", "0210", false, "FUJIFILM", T::Fujifilm, 12, 1, 0, true},
        {"Canon", "Canon EOS 7D", "0221", false, "", T::Canon, 0, -90, 0, false},
        {"cAnOn inc.", "x", "", false, "", T::Canon, 0, -90, 0, false},
        {"SEIKO EPSON CORP.", "PhotoPC 3000Z", "", false, "", T::Seiko, 8, -90, 0, false},
        {"SANYO Electric Co.,Ltd", "S1", "", false, "", T::Sanyo, 8, -90, 0, false},
        {"Minolta Co., Ltd.", "DiMAGE 5", "", false, "", T::Minolta, 0, -90, 0, false},
        {"FUJI PHOTO FILM CO., LTD.", "SP-2500", "", false, "", std::nullopt, 0, 0, 0, false},
        {"KONICA MINOLTA", "x", "", false, "", std::nullopt, 0, 0, 0, false},
        {"NIKO", "x", "", false, "Nikon", std::nullopt, 0, 0, 0, false},
        {"", "", "", false, "", std::nullopt, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        // No parent is needed: the choice works from the five fields set below and the TIFF flag.
        TImageInfo info(nullptr, 255);
        info.CameraMake = c.make;
        info.CameraModel = c.model;
        info.ExifVersionText = c.version;
        // Pads with zero bytes to a fixed 16, so a blank signature still gives a note that is not
        // empty.
        info.MakerNote = Signature(c.signature, 16);
        info.MakerNotePos = 100;
        const auto layout = ChooseMakerNoteLayout(info, c.tiffMode);
        // Once both sides agree on whether there is a layout, leaving the loop body on an empty
        // one also makes it valid to dereference c.table below.
        ASSERT_EQ(layout.has_value(), c.table.has_value()) << c.make << " " << c.model;
        if (!layout)
            continue;
        EXPECT_EQ(layout->Table, *c.table) << c.make << " " << c.model;
        EXPECT_EQ(layout->Start, c.start) << c.make << " " << c.model;
        EXPECT_EQ(layout->ValueBase, c.valueBase) << c.make << " " << c.model;
        EXPECT_EQ(layout->FallbackBase, c.fallbackBase) << c.make;
        EXPECT_EQ(layout->IntelOrder, c.intel) << c.make;
    }
}

// A little-endian note with six entries that take different paths: a skipped row, three rows with
// decoders, a plain text and a tag the table does not hold.
MakerNoteBuilder CanonNote()
{
    MakerNoteBuilder note(false, {});
    note.shorts(0x0000, {0, 0, 0});
    // 34 shorts make the 68 bytes that the first number states. 65535 is -1 as a signed short and
    // is listed as Contrast = Low.
    note.shorts(0x0001, {68, 1, 0, 1, 0, 1, 0, 0, 0, 0, 2, 0, 0, 65535, 0, 1, 16, 3, 0, 12289,
                         1, 0, 0, 70, 18, 1, 0, 0, 0, 0, 0, 0, 1, 0});
    // 16 shorts make 32 bytes. The last, 65504, is -32 as a signed short and is listed as -1 EV,
    // so 32 steps make one EV.
    note.shorts(0x0004, {32, 0, 0, 0, 0, 0, 0, 4, 0, 0, 5, 0, 0, 0, 0, 65504});
    note.ascii(0x0009, "Ann");
    // 0x0101 is function 1 set to 1, noise reduction on. The two values for function 7 give one
    // line between them, and function 16 in 0x1000 gives none.
    note.shorts(0x000F, {10, 0x0101, 0x0701, 0x0700, 0x1000, 0x0F01});
    // No Canon row has this tag, so it appears in the listing as "Unknown" and is left out of the
    // tag list.
    note.shorts(0x0099, {7});
    return note;
}

TEST(CanonMakerNote, ListsTheDecodersLinesAboveTheEntryAndKeepsTheNumbersInTheTagList)
{
    const MakerNoteBuilder note = CanonNote();
    const auto md = Read(JpegWithMakerNote(false, "Canon", "Canon EOS D30", "0210", note, FromExifHeader));
    const TImageInfo& info = *md->ExifInfo;
    EXPECT_TRUE(info.MakerNoteDecoded);

    // Decoder lines begin with their own line break and follow the order of the numbers in the
    // value, so they can be joined directly to the entry's line.
    const std::string settings =
        "\r\nMacro mode = Macro\r\nSelf Timer = 1\r\nCompression Rate = Fine"
        "\r\nFlash Mode = Not fired\r\nDrive Mode = Continuous\r\nFocus Mode = One-Shot"
        "\r\nImage Size = Small\r\nEasy Shoot = Full Auto\r\nContrast = Low\r\nSaturation = Normal"
        "\r\nSharpness = High\r\nCCD ISO = 50\r\nMetering Mode = Evaluative"
        "\r\nAF Point = Auto-selected\r\nExposure Mode = Program\r\nLong focal = 70"
        "\r\nShort focal = 18\r\nFocal Units = 1\r\nFlash Details = 0\r\nFocus Mode = Continuous";
    const std::string settingsText =
        "68, 1, 0, 1, 0, 1, 0, 0, 0, 0, 2, 0, 0, 65535, 0, 1, 16, 3, 0, 12289, 1, 0, 0, 70, 18, "
        "1, 0, 0, 0, 0, 0, 0, 1, 0";
    // The shot information stops at item 16: the distance (item 19) has no line.
    const std::string shot = "\r\nWhite balance = Flourescent\r\nSequence Number = 0"
                             "\r\nOpticalZoom Step = 5\r\nAF point = 0\r\nFlash bias = -1 EV";
    const std::string functions = "\r\nNoise Reduction =  On\r\nAEB Sequence = 0"
                                  "\r\nShutter Release w/o CF Card = Disable";
    // Entries appear in directory order, with a decoder's lines placed before the line that holds
    // the raw numbers. Tag 0x0000 leaves no trace because its row is "Skip".
    EXPECT_EQ(info.MakerNoteListing,
              settings + "\r\nExposureInfo1 = " + settingsText +
                  shot + "\r\nExposureInfo2 = 32, 0, 0, 0, 0, 0, 0, 4, 0, 0, 5, 0, 0, 0, 0, 65504" +
                  "\r\nOwnerName = \"Ann\"" +
                  functions + "\r\nCustomFunctions = 10, 257, 1793, 1792, 4096, 3841" +
                  "\r\nUnknown = 7");

    const auto tags = MakerTags(info);
    ASSERT_EQ(tags.size(), 4u); // no "Skip" row, no unknown tag
    const TTagEntry* settingsTag = MakerTag(info, 0x0001);
    ASSERT_NE(settingsTag, nullptr);
    EXPECT_EQ(settingsTag->Name, "ExposureInfo1");
    EXPECT_EQ(settingsTag->Value, settingsText);
    EXPECT_EQ(settingsTag->Format, 3);
    // The bytes as stored in the note, 34 shorts of two bytes, kept beside the formatted text.
    EXPECT_EQ(settingsTag->RawValue.size(), 68u);
    EXPECT_NE(settingsTag->Decoder, nullptr);
    ASSERT_NE(MakerTag(info, 0x0009), nullptr);
    EXPECT_EQ(MakerTag(info, 0x0009)->Value, "\"Ann\"");
    // The EXIF walk goes on after the note.
    EXPECT_EQ(info.Width, 640);
}

TEST(NikonMakerNote, SecondLayoutReadsOffsetsFromItsOwnTiffHeaderAndDecodesLensAndColourMode)
{
    // Runs the same note in both byte orders. The inner TIFF header states the order, and the
    // expected text is the same for both.
    for (const bool big : {false, true}) {
        MakerNoteBuilder note(big, test::NikonInnerTiffPrefix(big));
        note.add(0x0001, kUndefined, 4, {'0', '2', '1', '0'});
        note.shorts(0x0002, {0, 200});
        // This tag leaves neither a line nor an entry, and is not called unknown either.
        note.shorts(0x000A, {1});
        // Four fractions take 32 bytes, too many for the entry, so the lens line comes out right
        // only if the offset is counted from the inner header.
        note.rationals(0x0084, {{180, 10}, {700, 10}, {35, 10}, {45, 10}});
        note.ascii(0x008D, "MODE2  ");
        note.shorts(0x00AA, {7});
        const auto md = Read(JpegWithMakerNote(big, "NIKON CORPORATION", "NIKON D70", "0221", note,
                                               [](std::uint32_t) { return -10; }));
        const TImageInfo& info = *md->ExifInfo;
        EXPECT_TRUE(info.MakerNoteDecoded);
        EXPECT_EQ(info.MakerNoteListing,
                  "\r\nFamily ID = \"0210\"\r\nISO Speed = 0, 200"
                  "\r\nLens information = 18.0-70.0(mm)  F3.5-F4.5"
                  "\r\nColor Mode = Mode 2 (Adobe RGB)\r\nUnknown = 7")
            << (big ? "Motorola" : "Intel");
        // The first row (Family ID) is listed but not added.
        EXPECT_EQ(MakerTag(info, 0x0001), nullptr);
        // Six entries leave three tags: the first row, the skipped 0x000A and the unknown 0x00AA
        // are not added.
        ASSERT_EQ(MakerTags(info).size(), 3u);
        ASSERT_NE(MakerTag(info, 0x0084), nullptr);
        // For these Nikon rows the decoded text replaces the value in the tag list as well, unlike
        // the Canon rows, which keep their numbers there.
        EXPECT_EQ(MakerTag(info, 0x0084)->Value, "18.0-70.0(mm)  F3.5-F4.5");
        // The format stays that of the stored fractions, although the value is now text.
        EXPECT_EQ(MakerTag(info, 0x0084)->Format, 5);
        EXPECT_EQ(MakerTag(info, 0x008D)->Value, "Mode 2 (Adobe RGB)");
        EXPECT_EQ(info.Width, 640);
    }
}

TEST(NikonMakerNote, FirstLayoutStartsAfterTheSignatureWithCodeListsOnItsRows)
{
    // Offsets of this layout count from the EXIF TIFF header; the note starts with
    // "Nikon\0" and two version bytes, and its directory follows at byte 8.
    MakerNoteBuilder withVersion(false, [] { Bytes b = Signature("Nikon", 6); b.insert(b.end(), {1, 0}); return b; }());
    // This row is the first of its table, so it is listed below but missing from the three tags
    // counted at the end.
    withVersion.add(0x0002, kUndefined, 4, {'0', '1', '0', '0'});
    withVersion.shorts(0x0003, {5});
    withVersion.shorts(0x0007, {6});
    // One fraction takes eight bytes and so lies outside its entry, which puts the offset from the
    // EXIF header to use.
    withVersion.rationals(0x000A, {{2, 1}});
    // Expected to leave no line and no tag. It also stands after 0x000A, so the directory is not
    // in tag order.
    withVersion.shorts(0x0009, {1});
    const auto md = Read(JpegWithMakerNote(false, "NIKON", "E950", "0210", withVersion, FromExifHeader));
    const TImageInfo& info = *md->ExifInfo;
    EXPECT_TRUE(info.MakerNoteDecoded);
    // The codes 5 and 6 come out as names from the lists on their rows, while the fraction without
    // a list keeps its stored form, 2/1.
    EXPECT_EQ(info.MakerNoteListing, "\r\nFamilyID = \"0100\"\r\nQuality = SXGA Normal"
                                     "\r\nWhiteBalance = SpeedLight\r\nDigitalZoom = 2/1");
    EXPECT_EQ(MakerTags(info).size(), 3u);
}

TEST(OlympusMakerNote, TakesValuesOutsideTheNoteFromTheExifBlockAndNeverReadsOutsideEither)
{
    TiffBuilder t(false);
    t.ascii(TiffBuilder::Ifd0, 0x010F, "OLYMPUS OPTICAL CO.,LTD");
    t.ascii(TiffBuilder::Ifd0, 0x0110, "C2040Z");
    // A value laid out after the maker note, in a directory of its own.
    t.undefined(TiffBuilder::Extra1, 0x1234, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'});
    MakerNoteBuilder note(false, Signature("OLYMP", 8));
    note.add(0x0200, 4, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    note.shorts(0x0201, {2});
    note.shorts(0x0202, {1});
    // rawEntry() writes no value, so the note does not grow. The eight bytes are to come from the
    // EXIF block beyond the end of the note.
    note.rawEntry(0x0207, kUndefined, 8, 0); // field filled in below
    // An offset far beyond both the note and the EXIF block: the entry must come out empty instead
    // of being read from outside memory.
    note.rawEntry(0x0209, kUndefined, 32, 0x7FFFFFF0);
    // The callback asks t where the value in Extra1 landed. It holds the note by reference and t
    // by pointer, so both must stay alive until the JPEG is built below.
    const TiffBuilder* tiff = &t;
    t.late(TiffBuilder::Exif, 0x927C, kUndefined, static_cast<std::uint32_t>(note.size()), note.size(),
           [&note, tiff](std::uint32_t own) {
               // Built with offsets from the EXIF header first; the one field that depends on the
               // final position of another value is then overwritten in place.
               Bytes b = note.build(own);
               // Entry 3's value field: the TIFF offset of the value after the note.
               const std::uint32_t target = *tiff->valueOffsetOf(TiffBuilder::Extra1, 0x1234);
               // Eight signature bytes, two for the count, three entries of 12 bytes and the 8
               // bytes of tag, format and count in entry 3 give byte 54. Adding an entry before
               // it, or reordering them, shifts this position.
               const std::size_t field = 8 + 2 + 12 * 3 + 8;
               // Writes the lowest byte first, as the note and its block are little-endian.
               for (int k = 0; k < 4; ++k)
                   b[field + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(target >> (8 * k));
               return b;
           });
    t.longValue(TiffBuilder::Exif, 0xA002, 640);
    const auto md = Read(test::JpegBuilder().exif(t).picture().bytes());
    const TImageInfo& info = *md->ExifInfo;
    EXPECT_TRUE(info.MakerNoteDecoded);
    EXPECT_EQ(info.MakerNoteListing, "\r\nSpecialMode = 0, 0, 0\r\nJpegQual = HQ\r\nMacro = Macro"
                                     "\r\nFirmware = \"ABCDEFGH\"\r\nCamera ID = \"\"");
    ASSERT_NE(MakerTag(info, 0x0207), nullptr);
    // The raw bytes match those stored under Extra1, so the value was taken from the EXIF block
    // and not from the note.
    EXPECT_EQ(MakerTag(info, 0x0207)->RawValue, (Bytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}));
    // An entry whose value cannot be reached still gets a tag, with no bytes and an empty quoted
    // text.
    EXPECT_TRUE(MakerTag(info, 0x0209)->RawValue.empty());
    EXPECT_EQ(info.Width, 640);
}

TEST(CasioMakerNote, QvcNotesUseTheSecondTableAndOthersTheFirst)
{
    {
        MakerNoteBuilder note(true, Signature("QVC", 6));
        note.shorts(0x0002, {640, 480});
        note.shorts(0x0008, {3});
        note.add(0x0E00, kUndefined, 8, {'P', 'r', 'i', 'n', 't', 'I', 'M', 0});
        // Written before 0x2012, the same order as in the table. It gives no line and no tag.
        note.shorts(0x2013, {1});
        note.shorts(0x2012, {12});
        // 9 has no name in this row's code list, so the line ends after the equals sign.
        note.shorts(0x3015, {9});
        const auto md = Read(JpegWithMakerNote(true, "CASIO COMPUTER CO.,LTD.", "EX-S1", "0221", note,
                                               FromExifHeader));
        const TImageInfo& info = *md->ExifInfo;
        EXPECT_TRUE(info.MakerNoteDecoded);
        // The eighth byte of the print-matching value is zero and shows as a dot inside the
        // quotes.
        EXPECT_EQ(info.MakerNoteListing,
                  "\r\nThumbnail Dimensions = 640, 480\r\nQuality = Fine"
                  "\r\n\tPrint Image Matching Info = \"PrintIM.\"\r\nWhite Balance = Flash"
                  "\r\nColor Mode = ");
        ASSERT_NE(MakerTag(info, 0x0E00), nullptr);
        // The tag name drops the tab and the blanks of the row's description, while the listing
        // keeps them.
        EXPECT_EQ(MakerTag(info, 0x0E00)->Name, "PrintImageMatchingInfo");
        // Five lines but four tags, because Thumbnail Dimensions is the first row of the table.
        EXPECT_EQ(MakerTags(info).size(), 4u);
    }
    {
        // Without the QVC signature the first table applies and the directory starts at byte 0.
        MakerNoteBuilder note(false, {});
        note.shorts(0x0001, {5});
        note.shorts(0x0008, {1});
        note.shorts(0x0014, {64});
        const auto md = Read(JpegWithMakerNote(false, "CASIO", "QV-3000EX", "0210", note, FromExifHeader));
        const TImageInfo& info = *md->ExifInfo;
        EXPECT_TRUE(info.MakerNoteDecoded);
        EXPECT_EQ(info.MakerNoteListing, "\r\nRecordingMode = Landscape\r\nCCDSensitivity = Normal");
        // RecordingMode is the first row and 0x0008 is skipped, which leaves the sensitivity
        // alone.
        EXPECT_EQ(MakerTags(info).size(), 1u);
    }
}

TEST(FujifilmMakerNote, IsReadInIntelOrderInsideAMotorolaBlockAndLeavesTheBlockOrderAlone)
{
    // The builder is little-endian while the JPEG below is made big-endian, so the two orders
    // disagree on purpose.
    MakerNoteBuilder note(false, test::FujifilmPrefix());
    note.add(0x0000, kUndefined, 4, {'0', '1', '3', '0'});
    note.ascii(0x1000, "NORMAL ");
    note.shorts(0x1001, {3});
    note.shorts(0x1032, {1});
    // Stored as the bytes 00 01. Read in the block's big-endian order it would be 1 and not 256,
    // the code for aperture priority.
    note.shorts(0x1031, {256});
    const auto md = Read(JpegWithMakerNote(true, "FUJIFILM", "DX-5", "0210", note,
                                           [](std::uint32_t) { return 0; }));
    const TImageInfo& info = *md->ExifInfo;
    EXPECT_TRUE(info.MakerNoteDecoded);
    EXPECT_EQ(info.MakerNoteListing, "\r\nVersion = \"0130\"\r\nQuality = \"NORMAL \""
                                     "\r\nSharpness = Normal\r\nPictureMode = Aperture priority AE");
    // The switch to Intel order has to end with the note, in the EXIF object and in the reader
    // alike, or the entries after it would be misread.
    EXPECT_TRUE(info.BigEndian);
    EXPECT_TRUE(md->BigEndian);
    EXPECT_EQ(info.Width, 640); // the ExifImageWidth after the note, read in Motorola order
    // Reading the note must leave the EXIF object's bytes equal to the reader's.
    EXPECT_EQ(info.Data, md->Data);
    EXPECT_EQ(MakerTags(info).size(), 3u);
}

TEST(MakerNoteWalk, AnUnknownMakeAddsNothing)
{
    MakerNoteBuilder note(false, {});
    note.shorts(0x0001, {5});
    const auto md = Read(JpegWithMakerNote(false, "Eastman Kodak Company", "DC210", "0210", note,
                                           FromExifHeader));
    const TImageInfo& info = *md->ExifInfo;
    EXPECT_FALSE(info.MakerNoteDecoded);
    EXPECT_TRUE(info.MakerNoteListing.empty());
    EXPECT_TRUE(MakerTags(info).empty());
    // The raw note is still kept for an unlisted make; only its decoding is left out.
    EXPECT_FALSE(info.MakerNote.empty());
}

TEST(MakerNoteWalk, ABrokenDirectoryEndsTheNoteWithAnErrorAndTheExifWalkGoesOn)
{
    MakerNoteBuilder lying(false, {});
    // One entry and the closing four bytes make an 18-byte note. Entry 0 ends at byte 14, where 4
    // bytes remain of the 12 that the second claimed entry needs, so the walk fails there.
    lying.ascii(0x0009, "Ann").claimedCount(1000);
    // Six bytes: no room for a directory at byte 8.
    const MakerNoteBuilder tooShort(false, {});
    for (const bool shortNote : {false, true}) {
        const MakerNoteBuilder& note = shortNote ? tooShort : lying;
        // Sanyo is used for the short note because its directory starts at byte 8; for Canon,
        // which starts at byte 0, six bytes would hold an empty directory.
        const auto jpeg = JpegWithMakerNote(false, shortNote ? "SANYO Electric" : "Canon", "x", "0210",
                                            note, FromExifHeader);
        const auto md = Scan(jpeg);
        ASSERT_TRUE(md->ExifInfo);
        const TImageInfo& info = *md->ExifInfo;
        // The flag tells that a layout was found for the note, not that the walk reached its end.
        EXPECT_TRUE(info.MakerNoteDecoded);
        // rfind() with position 0 can match at the very start only, which makes this a test for
        // the prefix.
        EXPECT_EQ(md->ErrorText.rfind("Error Detected = ", 0), 0u) << md->ErrorText;
        EXPECT_GT(md->ErrorText.size(), std::string("Error Detected = ").size());
        EXPECT_EQ(info.Width, 640);
        EXPECT_EQ(info.Data, md->Data);
        EXPECT_FALSE(info.BigEndian);
        if (!shortNote) {
            // Entries before the failure stay.
            ASSERT_NE(MakerTag(info, 0x0009), nullptr);
            EXPECT_EQ(MakerTag(info, 0x0009)->Value, "\"Ann\"");
        }
    }
}

TEST(MakerNoteWalk, ANoteWhoseEntriesAllPointAtTheWholeBlockStopsAtItsMemoryLimit)
{
    // 2000 entries, each a 60000-byte value outside the note: taken whole from the EXIF
    // block they would hold 120 MB.
    MakerNoteBuilder note(false, {});
    // No values are written, so the note itself takes 2 + 12 x 2000 + 4 = 24006 bytes and still
    // fits in one JPEG segment, whose length field has 16 bits.
    for (int i = 0; i < 2000; ++i)
        note.rawEntry(0x0009, kUndefined, 60000, 0);
    const auto md = Scan(JpegWithMakerNote(false, "Canon", "x", "0210", note, FromExifHeader));
    ASSERT_TRUE(md->ExifInfo);
    const TImageInfo& info = *md->ExifInfo;
    EXPECT_NE(md->ErrorText.find("Error Detected = "), std::string::npos);
    // The bounds are loose on purpose of the check: some entries are kept and some are cut off,
    // without fixing the limit itself.
    EXPECT_LT(MakerTags(info).size(), 2000u);
    EXPECT_GT(MakerTags(info).size(), 0u);
    EXPECT_EQ(info.Width, 640);
}

} // namespace
} // namespace morvellan
