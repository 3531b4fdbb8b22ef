/*
 * Tests the writer that puts a source file's metadata sections in front of a new picture's JPEG
 * data. The usual path is to build a source in memory, read it into a TimgData, assemble or write
 * the new file, and compare bytes with an expectation patched at positions the builder reports.
 * Assembling leaves the object as read, while the file-writing form changes the held EXIF section,
 * so the order of the two calls matters on one object. Malformed size entries and held sections
 * take the same path, and exiftool, where installed, reads written files back.
 */
#include "metadata/ExifWriter.h"
#include "support/Files.h"
#include "support/TempFolder.h"

#include "metadata/ByteReader.h"
#include "metadata/ExifBuilder.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

using namespace morvellan;
using test::ExifSectionPos;
using test::JpegBuilder;
using test::TiffBuilder;

namespace {

// These two describe the image of the directory they stand in: the main picture in IFD0, the
// thumbnail in IFD1. The ExifImage pair below is a separate pair of tags, which the tests place in
// several directories.
constexpr std::uint16_t TagImageWidth = 0x0100, TagImageLength = 0x0101;
constexpr std::uint16_t TagExifImageWidth = 0xA002;
constexpr std::uint16_t TagExifImageLength = 0xA003;
constexpr std::uint16_t TagOrientation = 0x0112;

std::string str(const test::Bytes& b) { return std::string(b.begin(), b.end()); }

// A section as it stands in a file: FF, marker, length, payload.
std::string section(std::uint8_t marker, const test::Bytes& payload)
{
    // The builder starts its stream with FF D8; cutting two bytes leaves the section alone, ready
    // to be joined to others.
    return str(JpegBuilder().section(marker, payload).bytes()).substr(2);
}

const std::string Soi = "\xFF\xD8";
const std::string PictureData = str(JpegBuilder::Picture()); // DQT ... EOI
const std::string Jfif72 = str(JpegBuilder().jfif(72).bytes()).substr(2);
// The length is given because the header contains zero bytes, which would end a C string early.
const std::string Fixed(reinterpret_cast<const char*>(FixedJfifHeader), sizeof FixedJfifHeader);

// The new picture as an encoder writes it: its own JFIF header, then the picture.
const std::string EncodedWithJfif = str(JpegBuilder().jfif(96).picture().bytes());

void readInto(TimgData& data, const std::string& name, const std::string& file)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(file.data());
    data.ReadMemoryMetadata(name, std::span<const std::uint8_t>(p, file.size()));
}

// The source most cases start from: a make, an upright orientation and the size pair in the EXIF
// directory. asShort picks 16-bit entries over 32-bit ones, so width and height must then stay
// below 65536.
TiffBuilder camera(bool bigEndian, std::uint32_t width, std::uint32_t height, bool asShort)
{
    TiffBuilder t(bigEndian);
    t.ascii(TiffBuilder::Ifd0, 0x010F, "Morvellan Test Camera");
    t.shortValue(TiffBuilder::Ifd0, TagOrientation, 1);
    t.add(TiffBuilder::Exif, 0x9000, 7, 4, {'0', '2', '3', '0'});
    if (asShort) {
        t.shortValue(TiffBuilder::Exif, TagExifImageWidth, width);
        t.shortValue(TiffBuilder::Exif, TagExifImageLength, height);
    } else {
        t.longValue(TiffBuilder::Exif, TagExifImageWidth, width);
        t.longValue(TiffBuilder::Exif, TagExifImageLength, height);
    }
    return t;
}

// Replaces bytes of an EXIF section (as it stands in a file, FF E1 first) at a 1-based
// position of its data block.
std::string patched(std::string sectionInFile, std::int64_t pos, const std::string& bytes)
{
    // Subtracting 1 turns the 1-based position into an index, and adding 2 steps over FF E1, which
    // the data block does not include. Position 1 is thus index 2, the high byte of the length. As
    // many bytes go in as come out, so the section's length field stays right.
    sectionInFile.replace(static_cast<std::size_t>(pos - 1 + 2), bytes.size(), bytes);
    return sectionInFile;
}

struct WriteCase {
    const char* name;
    std::string source;   // the source file
    std::string picture;  // the new picture's JPEG stream
    std::int32_t width, height;
    std::string expected; // the whole destination file
    std::int32_t exifWidth = 0, exifHeight = 0; // what a reader finds in it; 0: no EXIF size
};

// Each expected file is joined from whole sections by hand, so a wrong order, a lost section or a
// changed byte outside the size fields shows up as a difference.
std::vector<WriteCase> writeCases()
{
    std::vector<WriteCase> cases;

    const TiffBuilder intel = camera(false, 4000, 3000, false);
    const std::string intelExif = section(0xE1, intel.exifPayload());
    // The builder knows where each entry's value field lies, so the expectation does not depend on
    // the positions the reader finds. The entry has to exist, as the result is dereferenced
    // directly.
    const auto widthField = ExifSectionPos(*intel.valueFieldOf(TiffBuilder::Exif, TagExifImageWidth));
    const auto heightField = ExifSectionPos(*intel.valueFieldOf(TiffBuilder::Exif, TagExifImageLength));
    const std::string comment = section(0xFE, {'h', 'e', 'l', 'l', 'o'});
    const std::string iptc = section(0xED, {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0});

    // The new size equals the old one, so the EXIF section is expected without a patch.
    cases.push_back({"APP0, EXIF and comment: the source's APP0 is left out",
                     str(JpegBuilder().jfif(72).exif(intel).comment("hello").picture().bytes()),
                     EncodedWithJfif, 4000, 3000, Soi + intelExif + comment + PictureData, 4000, 3000});
    cases.push_back({"no sections: the fixed 300-dpi JFIF header",
                     str(JpegBuilder().picture().bytes()), EncodedWithJfif, 800, 600,
                     Soi + Fixed + PictureData});
    // Both streams have an APP0, and the resolution tells them apart: the source's 72 dpi stays
    // and the new picture's 96 dpi is cut.
    cases.push_back({"only an APP0 of 72 dpi: that APP0 unchanged",
                     str(JpegBuilder().jfif(72).picture().bytes()), EncodedWithJfif, 800, 600,
                     Soi + Jfif72 + PictureData});
    // 800 is 0x0320 and 600 is 0x0258, low byte first in Intel order: 20 03 00 00 and 58 02 00 00.
    // The explicit length 4 keeps the zero bytes, at which a plain literal would end.
    cases.push_back({"Intel LONG 4000 x 3000 to 800 x 600",
                     str(JpegBuilder().jfif(72).exif(intel).picture().bytes()), EncodedWithJfif, 800, 600,
                     Soi + patched(patched(intelExif, widthField, std::string("\x20\x03\x00\x00", 4)),
                                   heightField, std::string("\x58\x02\x00\x00", 4))
                         + PictureData,
                     800, 600});
    {
        // The SHORT value field keeps its last two bytes: only the first two carry the value.
        TiffBuilder t(true);
        t.ascii(TiffBuilder::Ifd0, 0x010F, "Morvellan Test Camera");
        // In Motorola order the SHORT is the upper half of the 32-bit field: 0x0FA0ABCD holds 4000
        // (0x0FA0) and then AB CD, bytes that belong to no value and must survive the change.
        t.rawEntry(TiffBuilder::Exif, TagExifImageWidth, 3, 1, 0x0FA0ABCD);
        t.rawEntry(TiffBuilder::Exif, TagExifImageLength, 3, 1, 0x0BB8EF01);
        const std::string exif = section(0xE1, t.exifPayload());
        const auto w = ExifSectionPos(*t.valueFieldOf(TiffBuilder::Exif, TagExifImageWidth));
        const auto h = ExifSectionPos(*t.valueFieldOf(TiffBuilder::Exif, TagExifImageLength));
        cases.push_back({"Motorola SHORT 4000 x 3000 to 800 x 600",
                         str(JpegBuilder().exif(t).picture().bytes()), EncodedWithJfif, 800, 600,
                         Soi + patched(patched(exif, w, "\x03\x20\xAB\xCD"), h, "\x02\x58\xEF\x01")
                             + PictureData,
                         800, 600});
    }
    // The IPTC section comes between EXIF and comment, which fixes the order of all three in the
    // destination.
    cases.push_back({"unchanged size: the EXIF section unchanged",
                     str(JpegBuilder().exif(intel).iptc().comment("hello").picture().bytes()),
                     EncodedWithJfif, 4000, 3000, Soi + intelExif + iptc + comment + PictureData,
                     4000, 3000});
    {
        // Without size entries there is nothing to change and none is added, so a reader finds no
        // EXIF size even though the picture is now 800 x 600.
        TiffBuilder t(false);
        t.ascii(TiffBuilder::Ifd0, 0x010F, "Morvellan Test Camera");
        t.shortValue(TiffBuilder::Ifd0, TagOrientation, 6);
        const std::string exif = section(0xE1, t.exifPayload());
        cases.push_back({"no size tags: the EXIF section unchanged",
                         str(JpegBuilder().exif(t).picture().bytes()), EncodedWithJfif, 800, 600,
                         Soi + exif + PictureData});
    }
    {
        // IFD0's ImageWidth and ImageLength change with the EXIF directory's pair.
        TiffBuilder t = camera(false, 4000, 3000, false);
        // IFD0 starts with 5760 x 3840, unlike the EXIF pair, so its entries have to be set to the
        // new size whatever they held before.
        t.shortValue(TiffBuilder::Ifd0, TagImageWidth, 5760).shortValue(TiffBuilder::Ifd0, TagImageLength, 3840);
        const std::string exif = section(0xE1, t.exifPayload());
        const auto w = ExifSectionPos(*t.valueFieldOf(TiffBuilder::Exif, TagExifImageWidth));
        const auto h = ExifSectionPos(*t.valueFieldOf(TiffBuilder::Exif, TagExifImageLength));
        const auto w0 = ExifSectionPos(*t.valueFieldOf(TiffBuilder::Ifd0, TagImageWidth));
        const auto h0 = ExifSectionPos(*t.valueFieldOf(TiffBuilder::Ifd0, TagImageLength));
        // 533 is 0x0215, stored as 15 02. The EXIF pair is LONG and takes four bytes, the IFD0
        // pair is SHORT and takes two.
        cases.push_back({"IFD0 and EXIF sizes: all four entries change",
                         str(JpegBuilder().exif(t).picture().bytes()), EncodedWithJfif, 800, 533,
                         Soi + patched(patched(patched(patched(exif, w, std::string("\x20\x03\x00\x00", 4)), h,
                                                       std::string("\x15\x02\x00\x00", 4)),
                                               w0, std::string("\x20\x03", 2)),
                                       h0, std::string("\x15\x02", 2))
                             + PictureData,
                         800, 533});
    }
    {
        // Some cameras repeat the size in IFD0, after the pointer to the EXIF directory, so
        // the reader records that pair last; the EXIF directory's pair changes all the same.
        TiffBuilder t(false);
        // The pointer is placed by hand so that the IFD0 size entries follow it; a reader that
        // follows pointers as it meets them then reaches the EXIF directory first.
        t.noAutoPointers();
        t.ascii(TiffBuilder::Ifd0, 0x010F, "Morvellan Test Camera");
        t.pointer(TiffBuilder::Ifd0, 0x8769, TiffBuilder::Exif);
        t.longValue(TiffBuilder::Ifd0, TagExifImageWidth, 2272).longValue(TiffBuilder::Ifd0, TagExifImageLength, 1704);
        t.add(TiffBuilder::Exif, 0x9000, 7, 4, {'0', '2', '2', '0'});
        t.longValue(TiffBuilder::Exif, TagExifImageWidth, 2272).longValue(TiffBuilder::Exif, TagExifImageLength, 1704);
        std::string exif = section(0xE1, t.exifPayload());
        // 640 is 0x0280 and 480 is 0x01E0, written low byte first at the same tags in both
        // directories.
        for (const auto dir : {TiffBuilder::Ifd0, TiffBuilder::Exif}) {
            exif = patched(exif, ExifSectionPos(*t.valueFieldOf(dir, TagExifImageWidth)), std::string("\x80\x02\x00\x00", 4));
            exif = patched(exif, ExifSectionPos(*t.valueFieldOf(dir, TagExifImageLength)), std::string("\xE0\x01\x00\x00", 4));
        }
        cases.push_back({"size entries in IFD0 after the EXIF pointer: both pairs change",
                         str(JpegBuilder().exif(t).picture().bytes()), EncodedWithJfif, 640, 480,
                         Soi + exif + PictureData, 640, 480});
    }
    // The source has no EXIF section, and the new picture's own one must not take its place: the
    // result carries the source's APP0 alone.
    cases.push_back({"picture stream with APP0 then APP1: both cut",
                     str(JpegBuilder().jfif(72).bytes()),
                     str(JpegBuilder().jfif(96).exif(camera(false, 8, 8, true)).picture().bytes()), 8, 8,
                     Soi + Jfif72 + PictureData});
    cases.push_back({"picture stream with APP0, APP1, APP13 and COM: all four cut",
                     str(JpegBuilder().picture().bytes()),
                     str(JpegBuilder().jfif(96).exif(camera(false, 8, 8, true)).iptc().comment("x").picture().bytes()),
                     8, 8, Soi + Fixed + PictureData});
    {
        // FF D8, then the comment FF FE 00 03 'x' (5 bytes), then APP0 and the picture.
        const std::string encoded = str(JpegBuilder().comment("x").jfif(96).picture().bytes());
        // Skipping 2 bytes of FF D8 and 5 of the comment leaves the picture's own 96-dpi APP0 in
        // place. The destination therefore holds two APP0 sections, the fixed one and this one.
        cases.push_back({"picture stream with a comment before its APP0: only the comment is cut",
                         str(JpegBuilder().picture().bytes()), encoded, 8, 8,
                         Soi + Fixed + encoded.substr(2 + 5)});
    }
    {
        // The XMP goes in as XMP, after the first section, when the caller passes it on.
        cases.push_back({"an EXIF section after an XMP packet is the EXIF section",
                         str(JpegBuilder().xmp().exif(intel).picture().bytes()), EncodedWithJfif, 800, 600,
                         Soi + patched(patched(intelExif, widthField, std::string("\x20\x03\x00\x00", 4)),
                                       heightField, std::string("\x58\x02\x00\x00", 4))
                             + PictureData,
                         800, 600});
        // The expected EXIF size stays at its default 0: the packet must neither be written as an
        // EXIF section nor keep the fixed JFIF header out.
        cases.push_back({"an XMP packet that the reader holds for want of an EXIF section is no EXIF",
                         str(JpegBuilder().xmp().picture().bytes()), EncodedWithJfif, 800, 600,
                         Soi + Fixed + PictureData});
    }
    return cases;
}

bool exiftoolInstalled()
{
    // The shell returns a non-zero status when the command is not found, so the exit status alone
    // answers the question; the output is thrown away.
    return std::system("exiftool -ver >/dev/null 2>&1") == 0;
}

// What exiftool reports, per file: the warnings and errors of its validation and the
// EXIF image size.
struct ReaderReport {
    std::set<std::string> warnings, errors;
    std::string exifWidth, exifHeight;
};

// Runs exiftool once over all paths and sorts its lines into one report per file. The map stays
// empty when the process cannot be started, which the caller notices as missing reports.
std::map<std::string, ReaderReport> exiftool(const std::vector<std::string>& paths)
{
    std::map<std::string, ReaderReport> reports;
    // -s prints tag names in place of descriptions, and the parser below compares with those
    // names; -a keeps repeated tags, so several warnings of one file all arrive.
    std::string command = "exiftool -a -s -validate -warning -error -ExifImageWidth -ExifImageHeight";
    for (const std::string& path : paths)
        command += " '" + path + "'";
    // Messages on the error stream join the same pipe, so they are parsed too.
    command += " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return reports;
    // Blank text comes out empty: the first erase then removes everything, and the second gets
    // npos + 1, which is 0, and erases nothing from an empty string.
    const auto trim = [](std::string s) {
        s.erase(0, s.find_first_not_of(" \t"));
        s.erase(s.find_last_not_of(" \t\r\n") + 1);
        return s;
    };
    // With one file exiftool prints no "======== name" line.
    std::string current = paths.size() == 1 ? paths.front() : "";
    std::array<char, 1024> line{};
    // A line longer than 1023 characters arrives in pieces, each handled as a line of its own.
    while (std::fgets(line.data(), line.size(), pipe)) {
        const std::string text = trim(line.data());
        // The search from position 0 is a test for a prefix. The prefix is 9 characters long,
        // eight signs and a space, and the rest is the path exactly as it was passed in.
        if (text.rfind("======== ", 0) == 0) {
            current = text.substr(9);
            continue;
        }
        // The first colon separates key and value, so a warning text may contain further colons.
        const auto colon = text.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = trim(text.substr(0, colon)), value = trim(text.substr(colon + 1));
        // The first line with a colon creates the report, even when its key is none of those kept,
        // so a file without warnings can still have an entry.
        ReaderReport& r = reports[current];
        if (key == "Warning")
            r.warnings.insert(value);
        else if (key == "Error")
            r.errors.insert(value);
        else if (key == "ExifImageWidth")
            r.exifWidth = value;
        else if (key == "ExifImageHeight")
            r.exifHeight = value;
    }
    pclose(pipe);
    return reports;
}

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// A written file reads without error, with no warning its source did not give already,
// and with the EXIF image size expected (0: no EXIF size).
struct WrittenFile {
    std::string source, written;
    std::int32_t exifWidth = 0, exifHeight = 0;
};

// Source and written file go through the same run, so warnings the camera's own data causes can be
// told from those the writer brought in.
void checkWithExiftool(const std::vector<WrittenFile>& files)
{
    std::vector<std::string> paths;
    for (const WrittenFile& f : files) {
        paths.push_back(f.source);
        paths.push_back(f.written);
    }
    const auto reports = exiftool(paths);
    for (const WrittenFile& f : files) {
        SCOPED_TRACE(f.written);
        // Without this stop, at() below would throw for a file exiftool said nothing about.
        ASSERT_TRUE(reports.count(f.written) && reports.count(f.source));
        const ReaderReport& out = reports.at(f.written);
        const ReaderReport& in = reports.at(f.source);
        // The message is built only on failure, so begin() is not dereferenced while the set is
        // empty.
        EXPECT_TRUE(out.errors.empty()) << *out.errors.begin();
        for (const std::string& warning : out.warnings)
            EXPECT_EQ(in.warnings.count(warning), 1u) << "new warning: " << warning;
        // A size of 0 demands that exiftool reports no such tag at all, not a tag with the value
        // 0.
        EXPECT_EQ(out.exifWidth, f.exifWidth > 0 ? std::to_string(f.exifWidth) : "");
        EXPECT_EQ(out.exifHeight, f.exifHeight > 0 ? std::to_string(f.exifHeight) : "");
    }
}

} // namespace

TEST(ExifWriter, WritesTheSourceSectionsAroundThePictureData)
{
    TempFolder dir;
    std::vector<WrittenFile> written;
    int n = 0;
    for (const WriteCase& c : writeCases()) {
        SCOPED_TRACE(c.name);
        TimgData data;
        readInto(data, "source.jpg", c.source);

        // The in-memory form has to run before the file-writing one, which changes the EXIF
        // section held in data.
        const AssembledJpeg file = AssembleJpegWithMetadata(data, {c.width, c.height, c.picture}, true);
        ASSERT_TRUE(file.ok()) << file.error;
        EXPECT_EQ(file.bytes, c.expected);

        // The file-writing form gives the same file and leaves the new size in the object.
        const std::string source = dir.file("in" + std::to_string(n) + ".jpg");
        // The counter moves on here and not at the source's name, so both files of a case share a
        // number: in0.jpg goes with out0.jpg.
        const std::string path = dir.file("out" + std::to_string(n++) + ".jpg");
        WriteFile(source, c.source);
        written.push_back({source, path, c.exifWidth, c.exifHeight});
        // The writer callback receives the finished path and bytes; its bool tells
        // WriteJpegWithMetadata whether the file was stored.
        WriteJpegWithMetadata(data, {c.width, c.height, c.picture}, path, true,
                              [](const std::string& to, const std::string& bytes) { return WriteFile(to, bytes); });
        EXPECT_EQ(ReadFile(path), c.expected);
        std::string sections;
        // The held section already has the new size, so the sections alone must equal the
        // beginning of the expected file. They start with FF D8, which the returned count leaves
        // out: hence size - 2.
        const std::uint32_t count = WriteMetadataSections(data, sections);
        EXPECT_EQ(sections, c.expected.substr(0, sections.size()));
        EXPECT_EQ(count, sections.size() - 2);
    }
    // The skip ends the test here, after the byte comparisons of every case have been made.
    if (!exiftoolInstalled())
        GTEST_SKIP() << "exiftool is not installed: written files not checked by a reader";
    checkWithExiftool(written);
}

TEST(ExifWriter, RefusesAPictureStreamItCannotCut)
{
    const std::string app0 = "\xFF\xD8\xFF\xE0";
    // Each stream lacks something the cut needs: a start marker, a section that fits, or picture
    // data after the headers. The second APP0 claims 0x40 = 64 bytes and has four after its length
    // field; the third claims 0, although a length counts its own two bytes.
    const std::string cases[] = {
        "",
        "GIF89a",
        "\xFF\xD8",                                     // nothing but the start marker
        app0 + std::string("\x00\x40JFIF", 6),          // APP0 longer than the stream
        app0 + std::string("\x00\x00", 2) + PictureData, // APP0 with a length below 2
        str(JpegBuilder().jfif(96).comment("only headers").bytes()),
    };
    TimgData data;
    readInto(data, "source.jpg", str(JpegBuilder().exif(camera(false, 4000, 3000, false)).picture().bytes()));
    // A copy, compared at the end: a refused picture must not leave the new size behind in the
    // held section.
    const test::Bytes exifBefore = data.ExifSection->Data;
    for (const std::string& picture : cases) {
        SCOPED_TRACE(picture.size());
        const AssembledJpeg file = AssembleJpegWithMetadata(data, {800, 600, picture}, true);
        EXPECT_FALSE(file.ok());
        EXPECT_TRUE(file.bytes.empty());
        bool called = false;
        // The assignment both records the call and yields true, so the writer would report success
        // if it were reached.
        const FileWriter writer = [&](const std::string&, const std::string&) { return called = true; };
        // The picture is refused before anything is stored: the exception has to come without a
        // call to the writer.
        EXPECT_THROW(WriteJpegWithMetadata(data, {800, 600, picture}, "out.jpg", true, writer),
                     std::runtime_error);
        EXPECT_FALSE(called);
    }
    // A writer that reports failure also ends in an exception. The size passed is the source's
    // own, so this call has no size to change and the comparison below still tells about the
    // refused pictures.
    const FileWriter failing = [](const std::string&, const std::string&) { return false; };
    EXPECT_THROW(WriteJpegWithMetadata(data, {4000, 3000, EncodedWithJfif}, "out.jpg", true, failing),
                 std::runtime_error);
    EXPECT_EQ(data.ExifSection->Data, exifBefore);
}

TEST(ExifWriter, InMemoryFormLeavesTheMetadataObjectAsRead)
{
    TimgData data;
    readInto(data, "source.jpg", str(JpegBuilder().exif(camera(true, 4000, 3000, true)).picture().bytes()));
    ASSERT_TRUE(data.HasExif());
    const test::Bytes before = data.ExifSection->Data;

    // Three results come from one object with no new read between them; each has to start from the
    // section as read, not from the result before.
    const AssembledJpeg small = AssembleJpegWithMetadata(data, {800, 600, EncodedWithJfif}, true);
    const AssembledJpeg smaller = AssembleJpegWithMetadata(data, {400, 300, EncodedWithJfif}, true);
    // With false as the last argument the old 4000 x 3000 stays in the EXIF section, although the
    // picture has another size.
    const AssembledJpeg kept = AssembleJpegWithMetadata(data, {800, 600, EncodedWithJfif}, false);
    ASSERT_TRUE(small.ok() && smaller.ok() && kept.ok());
    EXPECT_EQ(data.ExifSection->Data, before);
    EXPECT_NE(small.bytes, smaller.bytes);
    // The held data begins with the length bytes, so only the marker FF E1 has to be put in front.
    EXPECT_EQ(kept.bytes, Soi + "\xFF\xE1" + str(before) + PictureData);

    // The file-writing form changes the held section; a second call changes it again,
    // compared with the size read from the source.
    std::string written;
    const FileWriter keep = [&](const std::string&, const std::string& bytes) {
        written = bytes;
        return true;
    };
    WriteJpegWithMetadata(data, {800, 600, EncodedWithJfif}, "a.jpg", true, keep);
    EXPECT_EQ(written, small.bytes);
    // The held section now says 800 x 600. The result must still equal the one assembled from the
    // untouched section, so no trace of the first change may remain.
    WriteJpegWithMetadata(data, {400, 300, EncodedWithJfif}, "b.jpg", true, keep);
    EXPECT_EQ(written, smaller.bytes);
    // The recorded size stays that of the source after both writes; only the section's bytes move
    // on.
    EXPECT_EQ(data.ExifInfo->Width, 4000);
    EXPECT_EQ(data.ExifInfo->Height, 3000);
}

// A TIFF source fills the same EXIF fields of the object, but its data is not an APP1 section. It
// may not be copied into a JPEG, so the fixed header is written, and the held data stays as read
// even in the file-writing form.
TEST(ExifWriter, LeavesMetadataReadFromATiffFileOut)
{
    TiffBuilder tiff(false);
    tiff.longValue(TiffBuilder::Ifd0, TagImageWidth, 4000);
    tiff.longValue(TiffBuilder::Ifd0, 0x0101, 3000);
    TimgData data;
    readInto(data, "source.tif", str(tiff.tiff()));
    ASSERT_TRUE(data.HasExif());
    ASSERT_EQ(data.ExifInfo->Width, 4000);
    const test::Bytes before = data.ExifSection->Data;

    const AssembledJpeg file = AssembleJpegWithMetadata(data, {800, 600, EncodedWithJfif}, true);
    ASSERT_TRUE(file.ok()) << file.error;
    EXPECT_EQ(file.bytes, Soi + Fixed + PictureData);
    std::string written;
    WriteJpegWithMetadata(data, {800, 600, EncodedWithJfif}, "out.jpg", true,
                          [&](const std::string&, const std::string& bytes) {
                              written = bytes;
                              return true;
                          });
    EXPECT_EQ(written, file.bytes);
    EXPECT_EQ(data.ExifSection->Data, before);
}

TEST(AdjustDimensions, WritesNothingOutsideTheExifSection)
{
    TimgData data;
    readInto(data, "source.jpg", str(JpegBuilder().exif(camera(false, 4000, 3000, false)).picture().bytes()));
    ASSERT_TRUE(data.HasExif());
    const test::Bytes before = data.ExifSection->Data;
    const auto size = static_cast<std::int64_t>(before.size());
    // The size entries found in the section itself change whatever the reader recorded.
    AdjustDimensions(*data.ExifInfo, 600, 800);
    // The baseline for the loop below: the entries found in the section change in each round, so
    // comparing with the unadjusted bytes would report those changes as errors.
    const test::Bytes adjusted = data.ExifSection->Data;
    // If nothing changed here, the comparisons below would say little about writes at the recorded
    // positions.
    ASSERT_NE(adjusted, before);
    // Value-field positions as a hostile file could make a reader record them.
    const std::int64_t positions[] = {0, -6, 1, 6, size - 2, size - 1, size, size + 100,
                                      std::int64_t{1} << 40, INT64_MIN + 3};
    // Positions count from 1, so 0 and below lie before the section. From size - 2 on, a four-byte
    // field runs past the end: at size - 2 it would reach size + 1. The extreme values test the
    // range check's own arithmetic, as INT64_MIN + 3 less 4 no longer fits.
    for (const std::int64_t pos : positions) {
        SCOPED_TRACE(pos);
        // Each round starts from the section as read, so a stray write of one round cannot carry
        // over into the next.
        data.ExifSection->Data = before;
        data.ExifInfo->WidthPos = pos;
        data.ExifInfo->HeightPos = pos;
        AdjustDimensions(*data.ExifInfo, 600, 800);
        ASSERT_EQ(data.ExifSection->Data.size(), before.size());
        // A field inside the section may change; bytes outside pos..pos+3 never do.
        for (std::int64_t i = 1; i <= size; ++i) {
            const auto at = static_cast<std::size_t>(i - 1);
            if (i < pos || i > pos + 3) {
                EXPECT_EQ(data.ExifSection->Data[at], adjusted[at]) << i;
            }
        }
    }
}

namespace {

// The TIFF numbers of the two integer formats a size may have: 16 bits, and 32 bits for larger
// values.
constexpr std::uint16_t FormatShort = 3, FormatLong = 4;

// A size pair of one format in one directory.
void sizePair(TiffBuilder& t, TiffBuilder::Dir dir, std::uint16_t format, std::uint32_t width,
              std::uint32_t height)
{
    if (format == FormatShort)
        t.shortValue(dir, TagExifImageWidth, width).shortValue(dir, TagExifImageLength, height);
    else
        t.longValue(dir, TagExifImageWidth, width).longValue(dir, TagExifImageLength, height);
}

// The EXIF section's data of a file the writer made.
test::Bytes exifOf(const std::string& file)
{
    // Reading the result back also shows that the section is still found as EXIF. A file without
    // one gives empty data, which no expectation here equals.
    TimgData out;
    readInto(out, "out.jpg", file);
    return out.ExifSection ? out.ExifSection->Data : test::Bytes{};
}

// Sets a value field (1-based section position) in a section's data, in the given order.
void put(test::Bytes& section, std::int64_t pos, std::uint32_t value, int bytes, bool bigEndian)
{
    // A two-byte value leaves the other half of the four-byte field alone, as the writer has to do
    // for a SHORT entry. Any count other than 2 writes four bytes.
    if (bytes == 2)
        ByteReader::put16(section, pos, static_cast<std::uint16_t>(value), bigEndian);
    else
        ByteReader::put32(section, pos, value, bigEndian);
}

} // namespace

TEST(AdjustDimensions, SetsEveryExifImageSizeEntryInItsOwnFormat)
{
    for (const bool bigEndian : {false, true}) {
        for (const std::uint16_t format : {FormatShort, FormatLong}) {
            SCOPED_TRACE(std::string(bigEndian ? "Motorola " : "Intel ") + (format == FormatShort ? "SHORT" : "LONG"));
            // IFD0 with its own ImageWidth/ImageLength and an ExifImage pair after the EXIF
            // pointer; the EXIF directory; IFD1 chained after IFD0 with a pair as well.
            TiffBuilder t(bigEndian);
            // The EXIF pointer is added by hand, since its place among IFD0's entries is part of
            // the case.
            t.noAutoPointers();
            // This pair is SHORT in all four runs; only the ExifImage pairs follow the format
            // under test.
            t.shortValue(TiffBuilder::Ifd0, TagImageWidth, 2272).shortValue(TiffBuilder::Ifd0, TagImageLength, 1704);
            t.pointer(TiffBuilder::Ifd0, 0x8769, TiffBuilder::Exif);
            sizePair(t, TiffBuilder::Ifd0, format, 2272, 1704);
            t.add(TiffBuilder::Exif, 0x9000, 7, 4, {'0', '2', '2', '0'});
            sizePair(t, TiffBuilder::Exif, format, 2272, 1704);
            t.shortValue(TiffBuilder::Extra1, 0x0103, 6);
            t.shortValue(TiffBuilder::Extra1, TagImageWidth, 160);
            sizePair(t, TiffBuilder::Extra1, format, 2272, 1704);
            t.next(TiffBuilder::Ifd0, TiffBuilder::Extra1);

            TimgData data;
            readInto(data, "source.jpg", str(JpegBuilder().exif(t).picture().bytes()));
            ASSERT_TRUE(data.HasExif());
            test::Bytes expected = data.ExifSection->Data;
            // All three directories take the new size, IFD1 included: the ExifImage tags are set
            // wherever they are found, unlike ImageWidth, which stays 160 in IFD1.
            for (const auto dir : {TiffBuilder::Ifd0, TiffBuilder::Exif, TiffBuilder::Extra1}) {
                put(expected, ExifSectionPos(*t.valueFieldOf(dir, TagExifImageWidth)), 640, format == FormatShort ? 2 : 4, bigEndian);
                put(expected, ExifSectionPos(*t.valueFieldOf(dir, TagExifImageLength)), 480, format == FormatShort ? 2 : 4, bigEndian);
            }
            // IFD0's ImageWidth and ImageLength describe the main picture too.
            put(expected, ExifSectionPos(*t.valueFieldOf(TiffBuilder::Ifd0, TagImageWidth)), 640, 2, bigEndian);
            put(expected, ExifSectionPos(*t.valueFieldOf(TiffBuilder::Ifd0, TagImageLength)), 480, 2, bigEndian);
            // Nothing else changes: not IFD1's ImageWidth (the thumbnail's), not the formats.
            const AssembledJpeg file = AssembleJpegWithMetadata(data, {640, 480, EncodedWithJfif}, true);
            ASSERT_TRUE(file.ok());
            // Comparing the whole section, not just the entries, catches a write to a wrong place
            // and a SHORT turned into a LONG without need.
            EXPECT_EQ(exifOf(file.bytes), expected);

            // The held section, changed in place by the file-writing form, says the same.
            WriteJpegWithMetadata(data, {640, 480, EncodedWithJfif}, "out.jpg", true,
                                  [](const std::string&, const std::string&) { return true; });
            EXPECT_EQ(data.ExifSection->Data, expected);
        }
    }
}

// A SHORT ends at 65535, so a width of 70000 needs the 32-bit format. Both kinds of field occupy
// the same four bytes of an entry, so the section need not grow.
TEST(AdjustDimensions, MakesAShortEntryLongForASizeAboveItsRange)
{
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian);
        TiffBuilder t(bigEndian);
        sizePair(t, TiffBuilder::Exif, FormatShort, 4000, 3000);
        TimgData data;
        readInto(data, "source.jpg", str(JpegBuilder().exif(t).picture().bytes()));
        const AssembledJpeg file = AssembleJpegWithMetadata(data, {70000, 480, EncodedWithJfif}, true);
        ASSERT_TRUE(file.ok());

        TimgData out;
        readInto(out, "out.jpg", file.bytes);
        ASSERT_TRUE(out.ExifInfo);
        // The entries are judged as a reader sees them. Only the width may change its format: 480
        // fits 16 bits, so the height stays SHORT.
        const TTagEntry width = out.ExifInfo->TagByName("ExifImageWidth");
        const TTagEntry height = out.ExifInfo->TagByName("ExifImageLength");
        EXPECT_EQ(width.Format, FormatLong);
        EXPECT_EQ(out.ExifInfo->Width, 70000);
        EXPECT_EQ(height.Format, FormatShort);
        EXPECT_EQ(out.ExifInfo->Height, 480);
    }
}

// A size entry that is not one SHORT or LONG is replaced by one LONG item with the new value. The
// other cases break the links between directories; there the well-formed pair must still change if
// it can be reached, and every other byte must stay.
TEST(AdjustDimensions, RewritesMalformedSizeEntriesAsOneLongAndSurvivesBrokenDirectories)
{
    struct Case {
        const char* name;
        std::function<void(TiffBuilder&)> add; // what the file has besides a LONG pair in the EXIF directory
        bool pairChanges = true; // false: the EXIF directory is not reached through IFD0
        bool malformedWidth = false; // IFD0 has an ExifImageWidth that is not one SHORT or LONG
    };
    const Case cases[] = {
        {"a RATIONAL width whose value field is an offset, in IFD0 after the pointer",
         [](TiffBuilder& t) { t.rational(TiffBuilder::Ifd0, TagExifImageWidth, 4000, 1); }, true, true},
        {"a LONG width with two items",
         [](TiffBuilder& t) { t.add(TiffBuilder::Ifd0, TagExifImageWidth, 4, 2, t.u32s({4000, 4000})); }, true, true},
        {"a SHORT width with two items in its value field",
         [](TiffBuilder& t) { t.add(TiffBuilder::Ifd0, TagExifImageWidth, 3, 2, t.u16s({100, 0})); }, true, true},
        {"a SHORT width with no item",
         [](TiffBuilder& t) { t.rawEntry(TiffBuilder::Ifd0, TagExifImageWidth, 3, 0, 0x0FA0); }, true, true},
        {"IFD1 chained back to IFD0",
         [](TiffBuilder& t) {
             t.shortValue(TiffBuilder::Extra1, 0x0103, 6);
             // The two directories name each other as the next one, so a walk along the chain ends
             // only if it notices a directory it has already visited.
             t.next(TiffBuilder::Ifd0, TiffBuilder::Extra1).next(TiffBuilder::Extra1, TiffBuilder::Ifd0);
         }},
        {"a second EXIF pointer, past the section",
         [](TiffBuilder& t) { t.rawEntry(TiffBuilder::Ifd0, 0x8769, 4, 1, 0xFFFFFFF0); }},
        {"an interoperability pointer to the EXIF directory itself",
         [](TiffBuilder& t) { t.pointer(TiffBuilder::Exif, 0xA005, TiffBuilder::Exif); }},
        {"an IFD0 that claims more entries than the section holds: not read as entries",
         [](TiffBuilder& t) { t.claimedCount(TiffBuilder::Ifd0, 0xFFFF); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffBuilder t(false);
        // With hand-made pointers the case's own additions to IFD0 come after the EXIF pointer,
        // and a second pointer can be added beside the valid one.
        t.noAutoPointers();
        t.pointer(TiffBuilder::Ifd0, 0x8769, TiffBuilder::Exif);
        sizePair(t, TiffBuilder::Exif, FormatLong, 4000, 3000);
        c.add(t);
        TimgData data;
        readInto(data, "source.jpg", str(JpegBuilder().exif(t).picture().bytes()));
        ASSERT_TRUE(data.HasExif());
        // Starts from the section as read; a case whose pair cannot be reached expects it back
        // without any change.
        test::Bytes expected = data.ExifSection->Data;
        if (c.pairChanges) {
            put(expected, ExifSectionPos(*t.valueFieldOf(TiffBuilder::Exif, TagExifImageWidth)), 800, 4, false);
            put(expected, ExifSectionPos(*t.valueFieldOf(TiffBuilder::Exif, TagExifImageLength)), 600, 4, false);
        }
        if (c.malformedWidth) {
            // An entry has 12 bytes: tag at 0, format at 2, count at 4 and value field at 8. Going
            // back 8 from the value field gives the entry's start, from which the three fields
            // below are rewritten. Values stored elsewhere through an offset are expected to stay
            // as they were, though nothing refers to them now.
            const std::int64_t entry = ExifSectionPos(*t.valueFieldOf(TiffBuilder::Ifd0, TagExifImageWidth)) - 8;
            put(expected, entry + 2, FormatLong, 2, false);
            put(expected, entry + 4, 1, 4, false);
            put(expected, entry + 8, 800, 4, false);
        }

        const AssembledJpeg file = AssembleJpegWithMetadata(data, {800, 600, EncodedWithJfif}, true);
        ASSERT_TRUE(file.ok());
        EXPECT_EQ(exifOf(file.bytes), expected);
    }
}

TEST(ExifWriter, CarriesTheMetadataOfRealCameraFilesWithTheNewSize)
{
    // The folder comes from a macro set by the build; without the table in it, or without
    // exiftool, the test is skipped and does not fail.
    const std::filesystem::path corpus = MORVELLAN_CORPUS_DIR;
    if (!std::filesystem::exists(corpus / "expected.tsv"))
        GTEST_SKIP() << "no camera files at " << corpus;
    if (!exiftoolInstalled())
        GTEST_SKIP() << "exiftool is not installed";

    // file -> (EXIF width, EXIF height) as exiftool read them from the source.
    std::map<std::string, std::pair<std::string, std::string>> expected;
    std::ifstream tsv(corpus / "expected.tsv");
    std::string line;
    // The first line of the table holds column names and is thrown away.
    std::getline(tsv, line);
    while (std::getline(tsv, line)) {
        std::vector<std::string> cols;
        std::stringstream ss(line);
        // Splitting this way gives no field for an empty last column, so such a row is one field
        // shorter. The size check below keeps the access to columns 5 and 6 in range.
        for (std::string col; std::getline(ss, col, '\t');)
            cols.push_back(col);
        if (cols.size() >= 7)
            expected[cols[0]] = {cols[5], cols[6]};
    }

    TempFolder dir;
    std::vector<WrittenFile> written;
    int n = 0;
    for (const auto& [name, sizes] : expected) {
        SCOPED_TRACE(name);
        const std::string source = (corpus / name).string();
        TimgData data;
        data.ReadFileMetadata(source);
        // A file without EXIF data has no size to carry over and is not counted in the total
        // checked below.
        if (!data.HasExif())
            continue;
        const AssembledJpeg file = AssembleJpegWithMetadata(data, {320, 240, EncodedWithJfif}, true);
        ASSERT_TRUE(file.ok()) << file.error;
        const std::string path = dir.file("out" + std::to_string(n++) + ".jpg");
        ASSERT_TRUE(WriteFile(path, file.bytes));
        // The EXIF directory's size entries are the ones the reader records last, when present.
        const bool sized = !sizes.first.empty() && !sizes.second.empty();
        written.push_back({source, path, sized ? 320 : 0, sized ? 240 : 0});
    }
    // Guards against a pass with hardly any file tested, which a mostly unreadable folder would
    // otherwise give.
    EXPECT_GT(written.size(), 20u);
    checkWithExiftool(written);
}

TEST(ExifWriter, LeavesOutAHeldSectionWhoseLengthDoesNotMatchItsData)
{
    TimgData data;
    readInto(data, "source.jpg",
             str(JpegBuilder().jfif(72).exif(camera(false, 4000, 3000, false)).comment("hello").picture().bytes()));
    ASSERT_TRUE(data.HasExif() && data.CommentSection != nullptr);
    // Dropping the last byte leaves the length field one too large. Written like that, the section
    // would make a reader take the first byte of the next one as its own.
    data.ExifSection->Data.resize(data.ExifSection->Data.size() - 1);
    // The length says 9, while the data has 4 bytes including the length itself.
    data.CommentSection->Data = {0x00, 0x09, 'h', 'i'};

    const AssembledJpeg file = AssembleJpegWithMetadata(data, {800, 600, EncodedWithJfif}, true);
    ASSERT_TRUE(file.ok());
    // With the EXIF section left out, the source's APP0 returns as the first section; the comment
    // vanishes without a substitute.
    EXPECT_EQ(file.bytes, Soi + Jfif72 + PictureData);
}

namespace {

using Fate = SectionFate;

// One source and what each of its sections becomes in a copy. Fates are listed in the order of the
// sections in the source, not in the order they are written.
struct SectionCase {
    const char* name;
    std::string source;
    std::vector<Fate> fates; // of the metadata sections before the picture's tables; every later section is Replaced
    std::function<void(TimgData&)> spoil = nullptr; // a held section changed after the read
};

std::vector<SectionCase> sectionCases()
{
    const TiffBuilder exif = camera(false, 4000, 3000, false);
    // An ICC profile is known by its signature with a closing zero; the two numbers after it say
    // that this is piece 1 of 1.
    const test::Bytes icc = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
    return {
        {"APP0, EXIF and comment: the EXIF section stands in for the APP0",
         str(JpegBuilder().jfif(72).exif(exif).comment("hello").picture().bytes()),
         {Fate::Dropped, Fate::Exif, Fate::Comment}},
        {"APP0 without EXIF: kept as the JFIF header",
         str(JpegBuilder().jfif(72).comment("hello").picture().bytes()), {Fate::JfifHeader, Fate::Comment}},
        {"two APP0, two APP13 and two comments: the last APP0, the first APP13, the last comment",
         str(JpegBuilder().jfif(72).jfif(96).iptc().iptc().comment("a").comment("b").picture().bytes()),
         {Fate::Dropped, Fate::JfifHeader, Fate::Iptc, Fate::Dropped, Fate::Dropped, Fate::Comment}},
        {"an ICC profile is carried, other APPn sections: the new picture's own stand in",
         str(JpegBuilder().exif(exif).app(2, icc).app(14, {'A', 'd', 'o', 'b', 'e'}).iptc().picture().bytes()),
         {Fate::Exif, Fate::ColourProfile, Fate::Replaced, Fate::Iptc}},
        {"an XMP packet in the first APP1 is carried as XMP, not as EXIF",
         str(JpegBuilder().jfif(72).xmp().picture().bytes()), {Fate::JfifHeader, Fate::Xmp}},
        {"no metadata sections: the fixed JFIF header", str(JpegBuilder().picture().bytes()), {}},
        {"an EXIF section whose length does not match its data: the APP0 stands in",
         str(JpegBuilder().jfif(72).exif(exif).comment("hello").picture().bytes()),
         {Fate::JfifHeader, Fate::Dropped, Fate::Comment},
         [](TimgData& d) { d.ExifSection->Data.pop_back(); }},
    };
}

// The held data already starts with its length, so only FF and the marker are put in front. No
// length is computed here, which is why a damaged section would come out damaged.
std::string sectionInFile(const tSection& s)
{
    return std::string{'\xFF', static_cast<char>(s.Marker)} + str(s.Data);
}

} // namespace

TEST(SectionsForCopy, SaysWhatEverySectionOfTheSourceBecomes)
{
    for (const SectionCase& c : sectionCases()) {
        SCOPED_TRACE(c.name);
        TimgData data;
        readInto(data, "source.jpg", c.source);
        if (c.spoil)
            c.spoil(data);
        // There must be at least one section beyond the listed ones, so the Replaced branch below
        // is reached in every case, even for the source without metadata.
        ASSERT_GT(data.SectionCount, static_cast<int>(c.fates.size()));
        for (int i = 0; i < data.SectionCount; ++i) {
            SCOPED_TRACE(i);
            const auto index = static_cast<std::size_t>(i);
            const Fate expected = index < c.fates.size() ? c.fates[index] : Fate::Replaced;
            EXPECT_EQ(FateInCopy(data, data.Sections[index]), expected);
        }
    }

    // Metadata read from a TIFF-family file is no JPEG section: nothing of it is written.
    TiffBuilder tiff(false);
    tiff.longValue(TiffBuilder::Ifd0, TagImageWidth, 4000);
    TimgData data;
    readInto(data, "source.tif", str(tiff.tiff()));
    ASSERT_TRUE(data.HasExif());
    // Neither an EXIF section nor an APP0 is available from such a source, so the fixed header has
    // to open the copy.
    EXPECT_TRUE(SectionsForCopy(data).fixedJfif());
    EXPECT_NE(FateInCopy(data, *data.ExifSection), Fate::Exif);
}

// Rebuilds the destination from FateInCopy alone and compares it with the writer's file, so the
// rule and the writer cannot drift apart unnoticed.
TEST(SectionsForCopy, AgreesWithTheSectionsTheWriterWrites)
{
    for (const SectionCase& c : sectionCases()) {
        SCOPED_TRACE(c.name);
        TimgData data;
        readInto(data, "source.jpg", c.source);
        if (c.spoil)
            c.spoil(data);
        // The sections the rule keeps, in the writer's order, and nothing else.
        std::string first = Fixed, iptc, comment;
        // The first section starts out as the fixed header and is overwritten if an EXIF section
        // or an APP0 is kept. The strings are joined only after the loop, because the source may
        // hold its sections in another order than the writer uses.
        for (int i = 0; i < data.SectionCount; ++i) {
            const tSection& s = data.Sections[static_cast<std::size_t>(i)];
            switch (FateInCopy(data, s)) {
            case Fate::Exif: case Fate::JfifHeader: first = sectionInFile(s); break;
            case Fate::Iptc: iptc = sectionInFile(s); break;
            case Fate::Comment: comment = sectionInFile(s); break;
            case Fate::Dropped: case Fate::Replaced: break;
            // These two fates add nothing to the expectation: the call below passes no extras, so
            // the writer's file must not contain them either.
            case Fate::ColourProfile: case Fate::Xmp: break; // carried by the caller's extras
            }
        }
        // Without a size change the EXIF section is written byte for byte.
        const AssembledJpeg file = AssembleJpegWithMetadata(data, {800, 600, EncodedWithJfif}, false);
        ASSERT_TRUE(file.ok());
        EXPECT_EQ(file.bytes, Soi + first + iptc + comment + PictureData);
    }
}
