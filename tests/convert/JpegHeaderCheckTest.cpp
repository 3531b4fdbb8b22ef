/*
 * Exercises the quick header checks that tell whether a file can be taken as a JPEG or BMP
 * picture. CheckJpegStream is tested on bytes in memory: it gets the part held and the size of the
 * file, and answers with a verdict, the message boxes to show, or a request for more bytes. The
 * fixture tests then write such bytes to a temporary folder and go through CheckFileTypes and
 * get_jpeg_size, with scripted dialogs recording the boxes. The expected positions in the messages
 * follow from the layout built by the stream helpers, so changing a helper moves them.
 */
#include "convert/codec/JpegHeaderCheck.h"

#include "convert/PictureHeaderBuilder.h"
#include "support/Files.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <system_error>

namespace morvellan {
namespace {

using namespace test;
using Verdict = JpegStreamCheck::Verdict;

// The second box, expected right after each "FOUND" box.
const std::string Cleanup = "CheckFileTypes / get_jpeg_size():   CLEANUP - End Of File";

// A segment: marker, big-endian length (payload + 2), payload.
Bytes Segment(int marker, std::size_t payload)
{
    return Out().u8(0xFF).u8(static_cast<std::uint64_t>(marker)).be16(payload + 2).zeros(payload);
}

// A frame header of the given kind (C0 baseline, C1 extended, C2 progressive, C3 lossless,
// C9 arithmetic), then tables, a scan and its end.
Bytes Stream(int frame, std::uint64_t width, std::uint64_t height)
{
    // Byte positions the cases rely on: the APP0 section at 2, the frame marker at 20, the height
    // at 25 and 26, the width at 27 and 28, the table section at 33 and the scan marker at 57.
    return Out()
        .be16(0xFFD8)
        .add(Segment(0xE0, 14))
        .u8(0xFF).u8(static_cast<std::uint64_t>(frame)).be16(11).u8(8).be16(height).be16(width)
        .u8(1).u8(1).u8(0x11).u8(0)
        .add(Segment(0xC4, 20))
        .be16(0xFFDA).be16(8).u8(1).u8(1).u8(0).u8(0).u8(63).u8(0)
        .text("\x12\x34").be16(0xFFD9);
}

// The stream with a section put right after its start-of-image marker.
Bytes WithSection(const Bytes& section, const Bytes& stream)
{
    // The stream's own start marker is left off so that only one remains. Everything behind it
    // moves by the section's full size, which is its payload plus 4.
    return Out().be16(0xFFD8).add(section).add(Bytes(stream.begin() + 2, stream.end()));
}

// The boxes are compared in order and in full, so an empty list means that none may be shown.
struct StreamCase {
    const char* name;
    Bytes bytes;
    Verdict verdict;
    std::vector<std::string> boxes;
};

std::vector<StreamCase> StreamCases()
{
    const Bytes stream = Stream(0xC0, 64, 48);
    const Bytes app0 = Out().be16(0xFFD8).add(Segment(0xE0, 14)); // 20 bytes: the next marker at 20
    // Messages show the two marker bytes as a little-endian number: FF DA reads as $DAFF, 12 34 as
    // $3412, and 05 00 as $05. The height decides a frame's verdict, with 2 the smallest that
    // passes. The streams cut to 27 and 28 bytes hold the whole height but not the whole width,
    // and are still refused.
    return {
        {"a baseline frame of height 2", Stream(0xC0, 640, 2), Verdict::Valid, {}},
        {"height 2 whatever the width", Stream(0xC0, 0, 2), Verdict::Valid, {}},
        {"height 1", Stream(0xC0, 640, 1), Verdict::Invalid, {}},
        {"height 0 (given later in the stream)", Stream(0xC0, 640, 0), Verdict::Invalid, {}},
        {"an extended sequential frame", Stream(0xC1, 64, 48), Verdict::Valid, {}},
        {"a progressive frame", Stream(0xC2, 64, 48), Verdict::Valid, {}},
        {"the builder's stream with its EXIF section", Jpeg(640, 480), Verdict::Valid, {}},
        {"no start-of-image marker", Bytes(stream.begin() + 2, stream.end()), Verdict::Invalid, {}},
        {"other first bytes", Out().be16(0xFFD9).add(Segment(0xC0, 9)).zeros(20), Verdict::Invalid, {}},
        {"a lossless frame: its scan comes before any frame header we read", Stream(0xC3, 64, 48), Verdict::Invalid,
         {"FOUND StartOfScan = $DAFF\r\rat Position = 57", Cleanup}},
        {"an arithmetic-coded frame", Stream(0xC9, 64, 48), Verdict::Invalid,
         {"FOUND StartOfScan = $DAFF\r\rat Position = 57", Cleanup}},
        {"a scan right after the start", Out().be16(0xFFD8).be16(0xFFDA).zeros(30), Verdict::Invalid,
         {"FOUND StartOfScan = $DAFF\r\rat Position = 2", Cleanup}},
        {"a byte where a marker must stand", Out().add(app0).u8(0x12).u8(0x34).zeros(30), Verdict::Invalid,
         {"FOUND RestartMarker = $3412\r\rat Position = 20", Cleanup}},
        {"a small value shows two digits", Out().add(app0).u8(0x05).u8(0x00).zeros(30), Verdict::Invalid,
         {"FOUND RestartMarker = $05\r\rat Position = 20", Cleanup}},
        // The segments run to within 7 bytes of the end: no frame header lies before it, whatever
        // bytes were read last.
        {"segments up to the end", Out().add(app0).add(Segment(0xE1, 2)).u8(0xFF).u8(0xC0).be16(11).u8(8),
         Verdict::Invalid, {}},
        {"a stream that ends inside its frame header", Cut(Stream(0xC0, 640, 480), 28), Verdict::Invalid, {}},
        {"a stream that ends right after its height", Cut(Stream(0xC0, 640, 480), 27), Verdict::Invalid, {}},
        {"two bytes only", Out().be16(0xFFD8), Verdict::Invalid, {}},
        {"a section length past the end", Out().be16(0xFFD8).be16(0xFFE1).be16(0xFFFF).zeros(20), Verdict::Invalid, {}},
    };
}

TEST(CheckJpegStream, JudgesTheFrameHeaderBeforeTheScan)
{
    for (const StreamCase& c : StreamCases()) {
        SCOPED_TRACE(c.name);
        // The size given is the size held, so there is nothing left to ask for and no case expects
        // NeedMore.
        const JpegStreamCheck check = CheckJpegStream(c.bytes, c.bytes.size());
        EXPECT_EQ(check.verdict, c.verdict);
        EXPECT_EQ(check.messageBoxes, c.boxes);
    }
}

TEST(CheckJpegStream, AsksForMoreOnlyWithinTheFileAndThenAgrees)
{
    // A large section before the frame header: the walk needs bytes beyond a short start.
    const Bytes stream = WithSection(Segment(0xE1, 40000), Stream(0xC0, 64, 48));
    // The lengths stop before the start marker, inside it, inside the next marker, inside the
    // payload, and one byte short of the section's end: the section fills 2 to 40005, so 40005
    // held bytes miss its last one.
    for (std::size_t held : {0u, 1u, 3u, 100u, 40005u}) {
        SCOPED_TRACE(held);
        const JpegStreamCheck part = CheckJpegStream(std::span(stream).first(held), stream.size());
        ASSERT_EQ(part.verdict, Verdict::NeedMore);
        // A caller that reads as far as asked and tries again gets further each round, and is not
        // sent past the end of the file.
        EXPECT_GT(part.needBytes, held);
        EXPECT_LE(part.needBytes, stream.size());
    }
    EXPECT_EQ(CheckJpegStream(stream, stream.size()).verdict, Verdict::Valid);
    // The whole file held, the same verdict as when a caller says the file is shorter.
    EXPECT_EQ(CheckJpegStream(stream, 10).verdict, Verdict::Valid);
}

TEST(IsBmpV3Start, WantsBMAndAZeroFirstReservedField)
{
    // The reserved field is bytes 6 and 7. Each is set on its own below, since a check of one byte
    // would miss the other, and a start of 7 bytes is too short to hold the field.
    const Bytes header = Bmp(40, 64, 48);
    EXPECT_TRUE(IsBmpV3Start(header));
    Bytes reserved = header;
    reserved[7] = 1;
    EXPECT_FALSE(IsBmpV3Start(reserved));
    reserved = header;
    reserved[6] = 0x80;
    EXPECT_FALSE(IsBmpV3Start(reserved));
    EXPECT_FALSE(IsBmpV3Start(Text("BA\0\0\0\0\0\0")));
    EXPECT_FALSE(IsBmpV3Start(Cut(header, 7)));
}

// GoogleTest builds a new fixture for each test, so the folder starts afresh and no boxes carry
// over. Within one test the recorded messages add up.
class HeaderFiles : public ::testing::Test {
protected:
    std::string write(const std::string& name, const Bytes& bytes)
    {
        const std::string path = temp / name;
        WriteFile(path, bytes);
        return path;
    }
    bool check(const std::string& path)
    {
        ValidationInfoStruct info;
        // Set beforehand so that a false result has to come from the check itself, also for
        // extensions it does not handle.
        info.valid = true;
        CheckFileTypes(path, info, dialogs);
        return info.valid;
    }

    TempFolder temp;
    ScriptedDialogs dialogs;
};

TEST_F(HeaderFiles, TheExtensionDecidesWhichCheckRuns)
{
    const Bytes bmp = Bmp(40, 64, 48);
    const Bytes jpeg = Stream(0xC0, 64, 48);
    Bytes reserved = bmp;
    reserved[6] = 7;
    struct Case {
        const char* name;
        Bytes bytes;
        bool valid;
    };
    // Extensions match in any letter case, and the content must fit the extension: a BMP named
    // .jpeg fails, and so does a JPEG named .bmp or .png.
    const Case cases[] = {
        {"a.jpg", jpeg, true},      {"b.JPEG", jpeg, true},  {"c.Jpe", jpeg, true},
        {"d.jfif", jpeg, true},     {"e.jif", jpeg, true},   {"f.bmp", bmp, true},
        {"g.BMP", bmp, true},       {"x.jpeg", bmp, false},  {"x.bmp", jpeg, false},
        {"h.png", jpeg, false},     {"noextension", jpeg, false},
        {"reserved.bmp", reserved, false}, {"short.bmp", Cut(bmp, 7), false},
        {"empty.jpg", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(write(c.name, c.bytes)), c.valid);
    }
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(HeaderFiles, TheJpegCheckReadsOnPastLargeSectionsAndShowsItsBoxes)
{
    // Two sections, because a 16-bit length cannot describe 90000 bytes at once. They take 60004 +
    // 30004 bytes and push the frame marker from 20 to 90028.
    const Bytes large = WithSection(Out().add(Segment(0xE1, 60000)).add(Segment(0xE2, 30000)), Stream(0xC0, 64, 48));
    EXPECT_TRUE(check(write("large.jpg", large)));
    EXPECT_TRUE(dialogs.messages().empty());

    const Bytes lossless = WithSection(Segment(0xE1, 60000), Stream(0xC3, 64, 48));
    ValidationInfoStruct info;
    get_jpeg_size(write("lossless.jpg", lossless), info, dialogs);
    EXPECT_FALSE(info.valid);
    EXPECT_TRUE(info.checked);
    EXPECT_TRUE(info.examined);
    // The scan marker sits at 57 in the plain stream, and the inserted section adds 60004, which
    // gives 60061.
    EXPECT_EQ(dialogs.messages(),
              (std::vector<std::string>{"FOUND StartOfScan = $DAFF\r\rat Position = 60061", Cleanup}));
}

TEST_F(HeaderFiles, AFileThatCannotBeOpenedIsAnError)
{
    ValidationInfoStruct info;
    EXPECT_THROW(CheckFileTypes(temp / "missing.jpg", info, dialogs), std::system_error);
    EXPECT_THROW(CheckFileTypes(temp / "missing.bmp", info, dialogs), std::system_error);
    // Other extensions are not opened at all.
    EXPECT_NO_THROW(CheckFileTypes(temp / "missing.png", info, dialogs));
    EXPECT_FALSE(info.valid);
}

TEST_F(HeaderFiles, ReadFileStartReadsOneMoreThanAskedOrWhatThereIs)
{
    const std::string path = write("ten.bin", Text("0123456789"));
    std::uint8_t buffer[16] = {};
    // The count returned is the smallest of the number asked plus one, the file's size and the
    // buffer's size: 8, 10 and 4 in the three calls.
    EXPECT_EQ(ReadFileStart(path, buffer, 7), 8u);
    // The ninth byte is still zero, so nothing was written beyond the 8 bytes reported.
    EXPECT_EQ(std::string(buffer, buffer + 9), std::string("01234567\0", 9));
    EXPECT_EQ(ReadFileStart(path, buffer, 15), 10u);
    EXPECT_EQ(ReadFileStart(path, std::span(buffer, 4), 7), 4u); // no more than the buffer holds
}

} // namespace
} // namespace morvellan
