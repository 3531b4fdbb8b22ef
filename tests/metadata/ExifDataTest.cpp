/*
 * Checks the metadata reader from the outside: JPEG and TIFF bytes are assembled in memory by
 * JpegBuilder and TiffBuilder, read through TimgData, and compared with the sections and tags it
 * then holds. The tests move inward, from the scan for JPEG sections through reading by file name
 * and the walk over EXIF directories to the maker-note and IPTC hooks and the number conversions
 * beneath. Byte positions in the expectations count from 1, so ExifSectionPos translates the
 * builder's TIFF offsets before they are compared. The registered extensions are state shared
 * between tests, so a test that replaces them holds an ExtensionsGuard.
 */
#include "metadata/ExifData.h"

#include "metadata/ByteStream.h"
#include "metadata/MakerNoteHook.h"
#include "metadata/ExifBuilder.h"
#include "support/Files.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

using namespace morvellan;
using morvellan::test::ExifSectionPos;
using morvellan::test::JpegBuilder;
using morvellan::test::TempFolder;
using morvellan::test::TiffBuilder;
using morvellan::test::WriteFile;

namespace {

// Copies the whole string, zero bytes included and without adding a terminator. Text with zeros
// inside must arrive as a std::string built with an explicit length, because a plain literal ends
// at its first zero.
Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A camera-like EXIF block: IFD0, EXIF, GPS and interoperability directories.
TiffBuilder CameraExif(bool big)
{
    // The values are picked so that mix-ups show: DateTime is in 2011 but DateTimeOriginal in
    // 2010, and the digitized time is one second later than the original. The latitude is format 5
    // (RATIONAL), count 3, with 3000/100 for the seconds, which the walk test expects back as 30.
    TiffBuilder t(big);
    t.ascii(TiffBuilder::Ifd0, 0x010F, "Canon")
        .ascii(TiffBuilder::Ifd0, 0x0110, "Canon EOS 7D")
        .shortValue(TiffBuilder::Ifd0, 0x0112, 1)
        .rational(TiffBuilder::Ifd0, 0x011A, 72, 1)
        .ascii(TiffBuilder::Ifd0, 0x0132, "2011:01:10 21:09:00")
        .rational(TiffBuilder::Exif, 0x829A, 1, 250)
        .undefined(TiffBuilder::Exif, 0x9000, Str("0221"))
        .ascii(TiffBuilder::Exif, 0x9003, "2010:12:12 12:41:35")
        .ascii(TiffBuilder::Exif, 0x9004, "2010:12:12 12:41:36")
        .shortValue(TiffBuilder::Exif, 0x9209, 0x19)
        .longValue(TiffBuilder::Exif, 0xA002, 4000)
        .longValue(TiffBuilder::Exif, 0xA003, 3000)
        .ascii(TiffBuilder::Interop, 0x0001, "R98")
        .ascii(TiffBuilder::Gps, 0x0001, "N")
        .add(TiffBuilder::Gps, 0x0002, 5, 3, t.rationals({{48, 1}, {8, 1}, {3000, 100}}))
        .shortValue(TiffBuilder::Gps, 0x001E, 1);
    return t;
}

Bytes CameraJpeg(bool big)
{
    // The APP0 section comes first, so the EXIF section has index 1 here.
    return JpegBuilder().jfif().exif(CameraExif(big)).picture().bytes();
}

// Counts the tags with exactly this name. TagByName hands back a single entry, so a directory that
// was walked twice shows up only through a count like this.
int Count(const TImageInfo& info, const std::string& name)
{
    int n = 0;
    for (const TTagEntry& t : info.Tags)
        n += t.Name == name;
    return n;
}

// Scans without the final outcome text, so the parse's own ErrorText stays visible.
std::string ScanOutcome(TimgData& md, const Bytes& jpeg)
{
    // The scan is called directly here, so the object must be emptied first; otherwise sections or
    // text from an earlier read on the same object could mix with this outcome.
    md.ClearMetadata();
    MemoryByteStream stream(jpeg);
    md.ScanJpegSections(stream);
    return md.ErrorText;
}

// Restores the registered maker-note and IPTC units after a test that replaces them.
class ExtensionsGuard {
public:
    // Takes a copy of the registered extensions, so the guard must be constructed before the test
    // calls SetMetadataExtensions; a later one would save the test's own hooks.
    ExtensionsGuard() : saved_(GetMetadataExtensions()) {}
    // Runs on each way out of the test, including the early return of a failed ASSERT, so the
    // hooks don't reach the tests that follow.
    ~ExtensionsGuard() { SetMetadataExtensions(saved_); }

private:
    MetadataExtensions saved_;
};

} // namespace

// ---- JPEG sections ----

struct SectionCase {
    const char* name;
    Bytes jpeg;
    // What ReadMemoryMetadata answers. It is independent of the flags below: a file cut after its
    // EXIF section gives false here, yet both flags are true because the sections found so far are
    // kept.
    bool result;
    // True as soon as an APP1 section is held, even if its content is no EXIF block: the row with
    // the APP1 "abc" expects true with section index 0.
    bool hasExif;
    bool hasMetadata;
    const char* errorText;
    // Dropped sections don't count: two EXIF blocks and the picture give 1 + 5 = 6. A section that
    // makes the scan fail does: a comment followed by a section of length 1 gives 2.
    int sectionCount;
    int exif, comment, iptc, app0; // section indexes, -1 for none
};

TEST(JpegSectionScan, FollowsTheSectionRules)
{
    TiffBuilder exif = CameraExif(false);
    // The picture adds DQT, SOF0, two DHT and SOS: five sections.
    const std::vector<SectionCase> cases = {
        {"APP0 then EXIF", JpegBuilder().jfif().exif(exif).picture().bytes(), true, true, true, "<none>", 7, 1, -1, -1, 0},
        {"an EXIF APP1 after an XMP APP1 is the EXIF section; the XMP keeps its place",
         JpegBuilder().jfif().xmp().exif(exif).picture().bytes(), true, true, true, "<none>", 8, 2, -1, -1, 0},
        {"an EXIF APP1 after other APP1s is the EXIF section",
         JpegBuilder().app(1, {'a', 'b', 'c', 0}).xmp().exif(exif).comment("c").picture().bytes(), true, true, true,
         "<none>", 9, 2, 3, -1, -1},
        {"an APP1 that is neither EXIF nor XMP is held in its place while no EXIF follows",
         JpegBuilder().app(1, {'a', 'b', 'c', 0}).comment("c").picture().bytes(), true, true, true, "<none>", 7, 0, 1,
         -1, -1},
        {"three APP2 before the EXIF APP1 do not end the scan",
         JpegBuilder().jfif().app(2).app(2).app(2).exif(exif).picture().bytes(), true, true, true, "<none>", 10, 4, -1,
         -1, 0},
        {"an EXIF APP1 in position 5 after a comment is taken",
         JpegBuilder().comment("c").app(2).app(2).app(2).exif(exif).picture().bytes(), true, true, true, "<none>", 10,
         4, 0, -1, -1},
        {"an EXIF APP1 in position 6 is taken",
         JpegBuilder().comment("c").app(2).app(2).app(2).app(2).exif(exif).picture().bytes(), true, true, true,
         "<none>", 11, 5, 0, -1, -1},
        {"a second EXIF APP1 is dropped", JpegBuilder().exif(exif).exif(exif).picture().bytes(), true, true, true,
         "<none>", 6, 0, -1, -1, -1},
        {"a comment alone is metadata", JpegBuilder().comment("hello").picture().bytes(), true, false, true, "<none>",
         6, -1, 0, -1, -1},
        {"the second comment is kept", JpegBuilder().comment("a").comment("b").picture().bytes(), true, false, true,
         "<none>", 7, -1, 1, -1, -1},
        {"the first APP13 is kept", JpegBuilder().iptc().iptc().picture().bytes(), true, false, true, "<none>", 7, -1,
         -1, 0, -1},
        {"the last APP0 is kept", JpegBuilder().jfif(72).jfif(300).comment("c").picture().bytes(), true, false, true,
         "<none>", 8, -1, 2, -1, 1},
        {"fill bytes before a marker are skipped",
         JpegBuilder().jfif().raw({0xFF, 0xFF, 0xFF}).exif(exif).picture().bytes(), true, true, true, "<none>", 7, 1,
         -1, -1, 0},
        {"no start-of-image marker", Bytes{0x00, 0xD8, 0xFF, 0xFE, 0x00, 0x03, 'x'},
         false, false, false, "Not an EXIF file", 0, -1, -1, -1, -1},
        {"a file cut inside a section after the EXIF section",
         JpegBuilder().jfif().exif(exif).raw({0xFF, 0xDB, 0x00, 0x43, 0x00, 0x01}).bytes(), false, true, true,
         "Not an EXIF file", 4, 1, -1, -1, 0},
        {"a length below 2 fails the scan", JpegBuilder().comment("c").raw({0xFF, 0xE2, 0x00, 0x01}).bytes(), false,
         false, true, "Not an EXIF file", 2, -1, 0, -1, -1},
        {"empty input", Bytes{}, false, false, false, "Not an EXIF file", 0, -1, -1, -1, -1},
    };
    // Each row gets its own TimgData, so a section pointer left over from one row can't satisfy
    // the next.
    for (const SectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        TimgData md(255);
        EXPECT_EQ(md.ReadMemoryMetadata("photo.jpg", c.jpeg), c.result);
        EXPECT_EQ(md.HasExif(), c.hasExif);
        EXPECT_EQ(md.HasMetadata(), c.hasMetadata);
        EXPECT_EQ(md.ErrorText, c.errorText);
        EXPECT_EQ(md.SectionCount, c.sectionCount);
        // SectionIndex turns a section pointer into its place among the stored sections and gives
        // -1 for a null pointer, so one comparison covers both presence and order.
        EXPECT_EQ(md.SectionIndex(md.ExifSection), c.exif);
        EXPECT_EQ(md.SectionIndex(md.CommentSection), c.comment);
        EXPECT_EQ(md.SectionIndex(md.IptcSection), c.iptc);
        EXPECT_EQ(md.SectionIndex(md.App0Section), c.app0);
    }
}

TEST(JpegSectionScan, KeepsSectionsByteForByte)
{
    // Motorola order is used because BigEndian is false when no EXIF block sets it; an Intel block
    // could not show that the flag was taken over.
    const TiffBuilder exif = CameraExif(true);
    const Bytes jpeg = JpegBuilder().jfif().exif(exif).comment("Hi").iptc().picture().bytes();
    TimgData md(255);
    ASSERT_TRUE(md.ReadMemoryMetadata("a.jpg", jpeg));

    Bytes expected = {0x00, 0x00};
    const Bytes payload = exif.exifPayload();
    // A JPEG section length is stored high byte first, whatever order the EXIF block inside uses,
    // and it counts its own two bytes, hence the + 2. The stored data starts with these bytes and
    // leaves out the marker, which is kept in its own field.
    expected[0] = static_cast<std::uint8_t>((payload.size() + 2) >> 8);
    expected[1] = static_cast<std::uint8_t>(payload.size() + 2);
    expected.insert(expected.end(), payload.begin(), payload.end());
    ASSERT_NE(md.ExifSection, nullptr);
    EXPECT_EQ(md.ExifSection->Data, expected);
    EXPECT_EQ(md.ExifSection->Marker, 0xE1);
    EXPECT_EQ(md.ExifSection->Length, static_cast<int>(payload.size() + 2));
    ASSERT_NE(md.CommentSection, nullptr);
    // Two length bytes plus two characters make a length of 4.
    EXPECT_EQ(md.CommentSection->Data, (Bytes{0x00, 0x04, 'H', 'i'}));
    EXPECT_EQ(md.CommentSection->Marker, 0xFE);
    // The object's byte order is the EXIF block's.
    EXPECT_TRUE(md.BigEndian);
}

TEST(JpegSectionScan, StopsAfterTwentySections)
{
    JpegBuilder jpeg;
    jpeg.comment("c");
    // With the comment in front and the picture behind, the file has 1 + 30 + 5 = 36 sections, so
    // the limit of 20 is reached among the APP2 sections and the picture is not scanned.
    for (int i = 0; i < 30; ++i)
        jpeg.app(2);
    TimgData md(255);
    // Reaching the limit is no failure: the comment was already stored, so the read still
    // succeeds.
    EXPECT_TRUE(md.ReadMemoryMetadata("a.jpg", jpeg.picture().bytes()));
    EXPECT_EQ(md.SectionCount, 20);
}

TEST(JpegSectionScan, ReportsWhyAnExifSectionWasNotWalked)
{
    TiffBuilder lying(false);
    // 60000 entries of 12 bytes would need 720000 bytes, more than a JPEG section can hold, so the
    // count alone is enough to refuse the directory.
    lying.ascii(TiffBuilder::Ifd0, 0x010F, "Canon").claimedCount(TiffBuilder::Ifd0, 60000);
    Bytes badOrder = CameraExif(false).exifPayload();
    // The payload opens with the six bytes "Exif" and two zeros, so indexes 6 and 7 are the byte
    // order mark of the TIFF header.
    badOrder[6] = 'X';
    badOrder[7] = 'X';
    const struct {
        const char* name;
        Bytes jpeg;
        const char* scanText;
    } cases[] = {
        {"XMP packet", JpegBuilder().xmp().picture().bytes(), "Incorrect Exif header"},
        {"unknown byte order", JpegBuilder().section(0xE1, badOrder).picture().bytes(), "Invalid Exif alignment marker"},
        {"entry count larger than the block", JpegBuilder().exif(lying).picture().bytes(), "Illegally sized directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimgData md(255);
        // The scan's own text must be read through ScanOutcome, since the full read further down
        // replaces it.
        EXPECT_EQ(ScanOutcome(md, c.jpeg), c.scanText);
        // The section stays held although its directories could not be walked; the missing tags
        // are the sign of the failure.
        EXPECT_TRUE(md.HasExif());
        ASSERT_NE(md.ExifInfo, nullptr);
        EXPECT_TRUE(md.ExifInfo->Tags.empty());
        // A successful read replaces the text.
        EXPECT_TRUE(md.ReadMemoryMetadata("a.jpg", c.jpeg));
        EXPECT_EQ(md.ErrorText, "<none>");
    }
}

// ---- files ----

TEST(ReadFileMetadata, ChoosesTheReaderByExtension)
{
    TempFolder dir;
    const Bytes jpeg = CameraJpeg(false);
    const struct {
        const char* name;
        bool result;
        const char* errorText;
    } cases[] = {
        {"upper.JPG", true, "<none>"},
        {"short.jpe", true, "<none>"},
        {"long.jpeg", true, "<none>"},
        {"picture.png", false, "Not an EXIF file"},
        {"picture.tif", false, "Not an EXIF file"}, // JPEG bytes are no TIFF file
        {"noextension", false, "Not an EXIF file"},
    };
    // The same JPEG bytes are written under each name, so a different outcome can come only from
    // the extension.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        WriteFile(path, jpeg);
        TimgData md(255);
        EXPECT_EQ(md.ReadFileMetadata(path), c.result);
        EXPECT_EQ(md.ErrorText, c.errorText);
        // Name, size and time are filled in for refused files too, unlike for a missing file,
        // where the name ends up empty.
        EXPECT_EQ(md.FileName, path);
        EXPECT_EQ(md.FileSize, static_cast<std::int64_t>(jpeg.size()));
        EXPECT_GT(md.FileDateTime, 0);
        EXPECT_EQ(md.ReadFileHasMetadata(path), c.result);
    }
}

TEST(ReadFileMetadata, AnswersFalseWithoutTextForAMissingFile)
{
    TempFolder dir;
    TimgData md(255);
    WriteFile(dir / "a.jpg", CameraJpeg(false));
    // A successful read comes first so that the checks below can tell cleared fields from fields
    // that were never set.
    ASSERT_TRUE(md.ReadFileMetadata(dir / "a.jpg"));
    EXPECT_FALSE(md.ReadFileMetadata(dir / "missing.jpg"));
    // A missing file leaves the text empty, which sets it apart from a file that exists but was
    // refused with "Not an EXIF file".
    EXPECT_EQ(md.ErrorText, "");
    EXPECT_EQ(md.FileName, "");
    EXPECT_FALSE(md.HasMetadata());
    EXPECT_EQ(md.ExifInfo, nullptr);
}

TEST(ReadFileMetadata, ForgetsThePreviousFile)
{
    TimgData md(255);
    ASSERT_TRUE(md.ReadMemoryMetadata("a.jpg", CameraJpeg(false)));
    ASSERT_TRUE(md.ReadMemoryMetadata("b.jpg", JpegBuilder().comment("only").picture().bytes()));
    EXPECT_FALSE(md.HasExif());
    EXPECT_EQ(md.ExifInfo, nullptr);
    EXPECT_EQ(md.App0Section, nullptr);
    // The comment is the first section of the second file. Index 0 shows that numbering starts
    // again instead of continuing after the first file's sections.
    EXPECT_EQ(md.SectionIndex(md.CommentSection), 0);
    EXPECT_FALSE(md.BigEndian);
}

// ---- the directory walk ----

class ExifWalk : public ::testing::TestWithParam<bool> {};

// Runs once per byte order on the same tags, so the expected values are equal for both and only
// the BigEndian flag differs.
TEST_P(ExifWalk, ReadsEveryDirectoryInEitherByteOrder)
{
    const bool big = GetParam();
    const TiffBuilder exif = CameraExif(big);
    TimgData md(255);
    ASSERT_TRUE(md.ReadMemoryMetadata("a.jpg", JpegBuilder().jfif().exif(exif).picture().bytes()));
    ASSERT_NE(md.ExifInfo, nullptr);
    const TImageInfo& info = *md.ExifInfo;

    EXPECT_EQ(info.BigEndian, big);
    EXPECT_EQ(info.CameraMake, "Canon");
    EXPECT_EQ(info.CameraModel, "Canon EOS 7D");
    EXPECT_EQ(info.DateTimeText, "2010:12:12 12:41:35"); // DateTimeOriginal replaces DateTime
    EXPECT_EQ(info.ExifVersionText, "0221");
    EXPECT_EQ(info.FlashValue, 0x19);
    EXPECT_EQ(info.Width, 4000);
    EXPECT_EQ(info.Height, 3000);
    // A LONG fits into the four value bytes of its directory entry, so its position is that of the
    // entry's value field. The dates below take 20 bytes with their terminator and lie elsewhere
    // in the block, so for them the position the entry points to is expected.
    EXPECT_EQ(info.WidthPos, ExifSectionPos(*exif.valueFieldOf(TiffBuilder::Exif, 0xA002)));
    EXPECT_EQ(info.HeightPos, ExifSectionPos(*exif.valueFieldOf(TiffBuilder::Exif, 0xA003)));
    EXPECT_EQ(info.DateTimePos, ExifSectionPos(*exif.valueOffsetOf(TiffBuilder::Ifd0, 0x0132)));
    EXPECT_EQ(info.DateTimeOriginalPos, ExifSectionPos(*exif.valueOffsetOf(TiffBuilder::Exif, 0x9003)));
    EXPECT_EQ(info.DateTimeDigitizedPos, ExifSectionPos(*exif.valueOffsetOf(TiffBuilder::Exif, 0x9004)));

    EXPECT_EQ(info.TagValueText("InteroperabilityIndex"), "R98");
    EXPECT_EQ(info.TagValueText("GPSLatitude"), "48 Degrees 8 Minutes 30 Seconds");
    EXPECT_EQ(info.TagValueText("GPSDifferential"), "1");
    EXPECT_EQ(info.TagValueText("ExposureTime"), "1/250 sec");

    const TTagEntry make = info.TagByName("Make");
    EXPECT_EQ(make.Tag, 0x010F);
    EXPECT_EQ(make.Format, 2);
    // The raw value keeps the terminating zero, hence a size of 6 for "Canon", while CameraMake
    // above is the text without it.
    EXPECT_EQ(make.RawValue, Str(std::string("Canon") + '\0'));
    EXPECT_EQ(make.Size, 6);
    EXPECT_EQ(make.RawPos, ExifSectionPos(*exif.valueOffsetOf(TiffBuilder::Ifd0, 0x010F)));
    EXPECT_EQ(make.Description, "Make");
}

// Names the two runs Intel (false) and Motorola (true) in the test output. The plain TEST cases
// that share the suite name don't use the fixture or its parameter and run once.
INSTANTIATE_TEST_SUITE_P(ByteOrders, ExifWalk, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? std::string("Motorola") : std::string("Intel"); });

TEST(ExifWalk, TakesTheSizeEntryWalkedLast)
{
    TiffBuilder t(false);
    t.shortValue(TiffBuilder::Ifd0, 0x0100, 640).shortValue(TiffBuilder::Ifd0, 0x0101, 480);
    // The copy is taken before the EXIF entries are added, so t keeps just the IFD0 size for the
    // second half.
    TiffBuilder withExif = t;
    withExif.longValue(TiffBuilder::Exif, 0xA002, 4000).longValue(TiffBuilder::Exif, 0xA003, 3000);

    TimgData md(255);
    ASSERT_TRUE(md.ReadMemoryMetadata("a.jpg", JpegBuilder().exif(withExif).picture().bytes()));
    EXPECT_EQ(md.ExifInfo->Width, 4000);
    EXPECT_EQ(md.ExifInfo->Height, 3000);
    // The position must belong to the entry that gave the value; a position still pointing at the
    // IFD0 entry would not match the width of 4000.
    EXPECT_EQ(md.ExifInfo->WidthPos, ExifSectionPos(*withExif.valueFieldOf(TiffBuilder::Exif, 0xA002)));

    // Reads into the same object again, so the sizes and positions of the first block must give
    // way to those of IFD0.
    ASSERT_TRUE(md.ReadMemoryMetadata("a.jpg", JpegBuilder().exif(t).picture().bytes()));
    EXPECT_EQ(md.ExifInfo->Width, 640);
    EXPECT_EQ(md.ExifInfo->Height, 480);
    EXPECT_EQ(md.ExifInfo->WidthPos, ExifSectionPos(*t.valueFieldOf(TiffBuilder::Ifd0, 0x0100)));
    EXPECT_EQ(md.ExifInfo->HeightPos, ExifSectionPos(*t.valueFieldOf(TiffBuilder::Ifd0, 0x0101)));
}

TEST(ExifWalk, StartsAtTiffOffsetEightWhenTheFirstOffsetIsZero)
{
    TiffBuilder t(true);
    // The TIFF header is 8 bytes long, so offset 8 is the first place a directory can start; an
    // offset of 0 would point back into the header itself.
    t.ascii(TiffBuilder::Ifd0, 0x010F, "NIKON").firstDirectoryOffset(0);
    TimgData md(255);
    ASSERT_TRUE(md.ReadMemoryMetadata("a.jpg", JpegBuilder().exif(t).picture().bytes()));
    EXPECT_EQ(md.ExifInfo->CameraMake, "NIKON");
}

TEST(ExifWalk, FollowsNoPointerToADirectoryAlreadyWalked)
{
    TiffBuilder t(false);
    // The three pointers form loops: EXIF to itself, EXIF to IFD0 and GPS to IFD0. Without a
    // record of walked directories the walk would go round them and list the same tags again.
    t.ascii(TiffBuilder::Ifd0, 0x010F, "Canon")
        .longValue(TiffBuilder::Exif, 0xA002, 4000)
        .pointer(TiffBuilder::Exif, 0xA005, TiffBuilder::Exif) // to itself
        .pointer(TiffBuilder::Exif, 0x014A, TiffBuilder::Ifd0) // back to IFD0
        .pointer(TiffBuilder::Gps, 0x8825, TiffBuilder::Ifd0);
    TimgData md(255);
    ASSERT_TRUE(md.ReadMemoryMetadata("a.jpg", JpegBuilder().exif(t).picture().bytes()));
    EXPECT_EQ(Count(*md.ExifInfo, "Make"), 1);
    EXPECT_EQ(Count(*md.ExifInfo, "ExifImageWidth"), 1);
    // IFD0, EXIF and GPS, each recorded once although further pointers lead to two of them.
    EXPECT_EQ(md.ExifInfo->VisitedDirectories.size(), 3u);
}

TEST(ExifWalk, SkipsEntriesWithoutBytes)
{
    TiffBuilder t(false);
    // TIFF formats run from 1 to 12, so 0 and 13 have no element size. The wrapped count matters
    // because its product is 2^32, which is 0 in 32 bits, although the count itself is not zero.
    // The valid Make entry comes last to show that the walk goes on past the others.
    t.rawEntry(TiffBuilder::Ifd0, 0x010E, 0, 4, 0x41414141)   // format 0
        .rawEntry(TiffBuilder::Ifd0, 0x010D, 13, 4, 0x41414141) // format 13
        .rawEntry(TiffBuilder::Ifd0, 0x0131, 2, 0, 0x41414141)  // count 0
        .rawEntry(TiffBuilder::Ifd0, 0x013B, 3, 0x80000000, 0)  // 2 x 2^31 wraps to 0 bytes
        .ascii(TiffBuilder::Ifd0, 0x010F, "Canon");
    TimgData md(255);
    ASSERT_TRUE(md.ReadMemoryMetadata("a.jpg", JpegBuilder().exif(t).picture().bytes()));
    ASSERT_EQ(md.ExifInfo->Tags.size(), 1u);
    EXPECT_EQ(md.ExifInfo->Tags[0].Name, "Make");
    // Each listed tag starts with its own line break, so a skipped entry must not leave an empty
    // line behind.
    EXPECT_EQ(md.ExifInfo->TagListing, "\r\nMake = Canon");
}

TEST(ExifWalk, NeverTakesBytesFromOutsideTheBlock)
{
    TiffBuilder t(false);
    // Offsets from 2^31 up are read as negative: 0xFFFFFFF0 is -16. Both directions are covered,
    // for values as well as for sub-directory pointers, and Make at the end shows that the walk
    // survives them.
    t.rawEntry(TiffBuilder::Ifd0, 0x010E, 2, 20, 0x7FFF0000)   // value far beyond the block
        .rawEntry(TiffBuilder::Ifd0, 0x0131, 2, 6, 0xFFFFFFF0)  // offset of 2^31 and above: before the block
        .rawEntry(TiffBuilder::Ifd0, 0x013B, 7, 0xFFFFFFFF, 0)  // a negative byte count
        .rawEntry(TiffBuilder::Ifd0, 0x8769, 4, 1, 0x7FFFFFF0)  // sub-directory beyond the block
        .rawEntry(TiffBuilder::Ifd0, 0x8825, 4, 1, 0xFFFFFF00)  // sub-directory before the block
        .ascii(TiffBuilder::Ifd0, 0x010F, "Canon");
    const Bytes jpeg = JpegBuilder().exif(t).picture().bytes();
    TimgData md(255);
    ASSERT_TRUE(md.ReadMemoryMetadata("a.jpg", jpeg));
    const TImageInfo& info = *md.ExifInfo;
    EXPECT_EQ(info.CameraMake, "Canon");

    const TTagEntry far = info.TagByName("ImageDescription");
    // The entry is still listed, with the position it claims, but without bytes, even though 20
    // were asked for.
    EXPECT_TRUE(far.RawValue.empty());
    EXPECT_EQ(far.RawPos, 9 + 0x7FFF0000LL);

    // A start before the block counts as its first byte: the length bytes and "Exif".
    const TTagEntry before = info.TagByName("Software");
    // TIFF offset 0 is position 9 of the section, after two length bytes and the six bytes of
    // "Exif" with its zeros. An offset of -16 therefore gives position -7, which is recorded
    // unchanged.
    EXPECT_EQ(before.RawPos, 9 - 16);
    EXPECT_EQ(before.RawValue, Bytes(md.ExifSection->Data.begin(), md.ExifSection->Data.begin() + 6));

    // A count of 0xFFFFFFFF one-byte elements is -1 as a signed 32-bit number, so no bytes can be
    // taken.
    EXPECT_TRUE(info.TagByName("Artist").RawValue.empty());
}

TEST(ExifWalk, EndsADirectoryThatRunsPastTheBlock)
{
    TiffBuilder t(false);
    t.ascii(TiffBuilder::Ifd0, 0x010F, "Canon");
    // As many entries as the section's length allows, but the directory starts 16 bytes in.
    const auto length = static_cast<int>(t.exifPayload().size()) + 2;
    // For a section of 40 bytes this claims 39 / 12 = 3 entries. The first occupies bytes 18 to
    // 29, the second would need bytes 30 to 41 and runs past the end. The claim passes a check
    // against the section length but not the check made entry by entry.
    t.claimedCount(TiffBuilder::Ifd0, static_cast<std::uint16_t>((length + 1 - 2) / 12));
    TimgData md(255);
    // Empty text, not "Illegally sized directory": running off the end closes the directory
    // quietly and keeps the entries read before it.
    EXPECT_EQ(ScanOutcome(md, JpegBuilder().exif(t).picture().bytes()), "");
    ASSERT_TRUE(md.ReadMemoryMetadata("a.jpg", JpegBuilder().exif(t).picture().bytes()));
    EXPECT_EQ(md.ExifInfo->CameraMake, "Canon");
    EXPECT_EQ(md.ExifInfo->Tags.size(), 1u);
}

TEST(ExifWalk, KeepsTheDirectoriesBeforeAnIllegallySizedOne)
{
    TiffBuilder t(false);
    t.ascii(TiffBuilder::Ifd0, 0x010F, "Canon")
        .longValue(TiffBuilder::Exif, 0xA002, 4000)
        .claimedCount(TiffBuilder::Exif, 0xFFFF);
    TimgData md(255);
    EXPECT_EQ(ScanOutcome(md, JpegBuilder().exif(t).picture().bytes()), "Illegally sized directory");
    EXPECT_EQ(md.ExifInfo->CameraMake, "Canon");
    // The width entry itself is intact, but a directory with an impossible count is refused as a
    // whole, so none of its entries is taken.
    EXPECT_EQ(md.ExifInfo->Width, 0);
}

TEST(ExifWalk, SurvivesAPointerChainDeeperThanAnyCamera)
{
    // 10000 directories, each pointing to the next, in a TIFF file.
    const int depth = 10000;
    // A TIFF header in Intel order: the mark "II", the number 42 and the offset 8 of the first
    // directory.
    Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
    for (int k = 0; k < depth; ++k) {
        // A directory with one entry takes 2 + 12 + 4 = 18 bytes, so directory 0 at offset 8
        // points to 26 and directory 1 to 44. The last offset is 180008, which needs three bytes
        // and still lies inside the block of 256000 bytes, so it is the depth limit that ends the
        // walk and not the end of the data.
        const std::uint32_t next = 8 + 18 * static_cast<std::uint32_t>(k + 1);
        const Bytes dir = {1, 0, 0x69, 0x87, 4, 0, 1, 0, 0, 0,
                           static_cast<std::uint8_t>(next), static_cast<std::uint8_t>(next >> 8),
                           static_cast<std::uint8_t>(next >> 16), 0, 0, 0, 0, 0};
        tiff.insert(tiff.end(), dir.begin(), dir.end());
    }
    TimgData md(255);
    ASSERT_TRUE(md.ReadMemoryMetadata("deep.tif", tiff));
    // Chains deeper than 32 directories are abandoned like a broken sub-directory.
    EXPECT_EQ(md.ExifInfo->Tags.size(), 32u);
}

TEST(ExifWalk, ReadsABoundedNumberOfEntriesFromOverlappingDirectories)
{
    // 2000 SubIFDs pointers into a region of 3300 twelve-byte units. Read from a unit's
    // start, each unit is a count of 3000; read two bytes on, it is a valid SHORT entry, so
    // every pointer opens a directory of up to 3000 entries over the same bytes.
    const std::uint32_t pointers = 2000, units = 3300;
    // Header, entry count, 2000 entries and the next-directory offset put the region at 8 + 2 +
    // 24000 + 4 = 24014.
    const std::uint32_t region = 8 + 2 + 12 * pointers + 4;
    Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, static_cast<std::uint8_t>(pointers), static_cast<std::uint8_t>(pointers >> 8)};
    for (std::uint32_t k = 0; k < pointers; ++k) {
        // Targets are 12 bytes apart, so each pointer leads to a different start and a check for
        // directories already walked doesn't stop them. The largest target is 48002, which fits in
        // three bytes.
        const std::uint32_t target = region + 12 * k;
        const Bytes entry = {0x4A, 0x01, 4, 0, 1, 0, 0, 0, static_cast<std::uint8_t>(target),
                             static_cast<std::uint8_t>(target >> 8), static_cast<std::uint8_t>(target >> 16), 0};
        tiff.insert(tiff.end(), entry.begin(), entry.end());
    }
    tiff.insert(tiff.end(), {0, 0, 0, 0});
    for (std::uint32_t u = 0; u < units; ++u) {
        // The first two bytes are 0x0BB8 = 3000 in Intel order. From the third byte on they read
        // as tag 0x0101, format 3, count 1 and value 0x40, with the next unit's first two bytes
        // filling up the value field.
        const Bytes unit = {0xB8, 0x0B, 0x01, 0x01, 3, 0, 1, 0, 0, 0, 0x40, 0};
        tiff.insert(tiff.end(), unit.begin(), unit.end());
    }
    TimgData md(255);
    ASSERT_TRUE(md.ReadMemoryMetadata("fan.tif", tiff));
    // The first directory and one target directory give at most 2000 + 3000 = 5000 tags, so more
    // than that shows that several targets were opened before the limit stopped the walk. Without
    // a limit there could be millions.
    EXPECT_GT(md.ExifInfo->Tags.size(), 5000u);
    EXPECT_LE(md.ExifInfo->Tags.size(), 10000u);
}

TEST(ExifWalk, KeepsTheUserCommentText)
{
    TiffBuilder t(false);
    // The value opens with an 8-byte character code. The explicit length of 8 keeps its three zero
    // bytes, which a plain literal would lose.
    const std::string comment = std::string("ASCII\0\0\0", 8) + "  Hello world  " + std::string(1, '\0');
    t.undefined(TiffBuilder::Exif, 0x9286, Str(comment));
    TimgData md(255);
    ASSERT_TRUE(md.ReadMemoryMetadata("a.jpg", JpegBuilder().exif(t).picture().bytes()));
    const TImageInfo& info = *md.ExifInfo;
    EXPECT_EQ(info.UserCommentText, "Hello world");
    // The length counts the text with its blanks, without the 8-byte code and the final zero: 24 -
    // 9 = 15, while the trimmed text above has 11 characters.
    EXPECT_EQ(info.UserCommentLength, static_cast<int>(comment.size()) - 9);
    // The position is that of the whole value, so it points at the character code and not at the
    // first letter of the text.
    EXPECT_EQ(info.UserCommentPos, ExifSectionPos(*t.valueOffsetOf(TiffBuilder::Exif, 0x9286)));
    EXPECT_EQ(info.TagValueText("UserComment"), "Hello world");
    EXPECT_NE(info.TagListing.find("\r\nUser Comment = Hello world"), std::string::npos);
}

// ---- TIFF-family files ----

TEST(TiffRead, WalksTheDirectoryAtFileOffsetEight)
{
    // The file has no JPEG sections around the directories, so this covers the separate path for
    // TIFF files, in both byte orders.
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "Motorola" : "Intel");
        TiffBuilder t(big);
        t.longValue(TiffBuilder::Ifd0, 0x0100, 3000)
            .longValue(TiffBuilder::Ifd0, 0x0101, 2000)
            .ascii(TiffBuilder::Ifd0, 0x010F, "NIKON CORPORATION")
            .ascii(TiffBuilder::Exif, 0x9003, "2020:02:02 10:00:00");
        TimgData md(255);
        ASSERT_TRUE(md.ReadMemoryMetadata("raw.NEF", t.tiff()));
        EXPECT_EQ(md.ErrorText, "<none>");
        EXPECT_TRUE(md.HasExif());
        // The mode flag is set on the object that holds the tags, while the outer object is back
        // to normal after the read.
        EXPECT_FALSE(md.TiffMode);
        ASSERT_NE(md.ExifInfo, nullptr);
        EXPECT_TRUE(md.ExifInfo->TiffMode);
        EXPECT_EQ(md.ExifInfo->BigEndian, big);
        EXPECT_EQ(md.ExifInfo->CameraMake, "NIKON CORPORATION");
        EXPECT_EQ(md.ExifInfo->DateTimeText, "2020:02:02 10:00:00");
        EXPECT_EQ(md.ExifInfo->Width, 3000);
        EXPECT_EQ(md.ExifInfo->Height, 2000);
        // The block has this fixed size even for a file far smaller than that, so its size tells
        // nothing about the length of the file.
        EXPECT_EQ(md.ExifSection->Data.size(), 256000u);
        // File offset k lies at position k - 7 of the block.
        EXPECT_EQ(md.ExifInfo->WidthPos, *t.valueFieldOf(TiffBuilder::Ifd0, 0x0100) - 7);
    }
}

TEST(TiffRead, RefusesAFileWithoutByteOrderMark)
{
    Bytes tiff = TiffBuilder(false).ascii(TiffBuilder::Ifd0, 0x010F, "x").tiff();
    // Damages just the first byte of the mark; the rest of the file is a valid TIFF, so the
    // refusal rests on the mark alone.
    tiff[0] = 'X';
    TimgData md(255);
    EXPECT_FALSE(md.ReadMemoryMetadata("a.tiff", tiff));
    EXPECT_EQ(md.ErrorText, "Not an EXIF file");
    EXPECT_FALSE(md.HasExif());
}

// ---- maker-note and IPTC units ----

namespace {
// The hooks below capture nothing and leave what they saw in these variables. They outlive a test,
// so a count has to be set back before it is used.
Bytes gSeenMakerNote;
std::string gSeenMake;
int gIptcCalls = 0;
TimgData* gIptcParent = nullptr;
} // namespace

TEST(ExtensionHook, HandsTheMakerNoteToTheRegisteredDecoder)
{
    ExtensionsGuard guard;
    MetadataExtensions ext;
    ext.DecodeMakerNote = [](bool, TImageInfo& info) {
        // The note's bytes are already in the object when the decoder is called, and so is the
        // make, because IFD0's Make entry is walked before the EXIF directory that holds the note.
        gSeenMakerNote = info.MakerNote;
        gSeenMake = info.CameraMake;
        // A decoder reads the note through the object; the walk must go on unharmed.
        info.Data = info.MakerNote;
        info.BigEndian = !info.BigEndian;
        return true;
    };
    SetMetadataExtensions(ext);

    TiffBuilder t(false);
    const Bytes note = Str("Nikon\0\2\0\0\0MM\0*\0\0\0\x08");
    t.ascii(TiffBuilder::Ifd0, 0x010F, "NIKON")
        .undefined(TiffBuilder::Exif, 0x927C, note)
        .longValue(TiffBuilder::Exif, 0xA002, 1600);
    TimgData md(255);
    ASSERT_TRUE(md.ReadMemoryMetadata("a.jpg", JpegBuilder().exif(t).picture().bytes()));
    EXPECT_TRUE(md.ExifInfo->MakerNoteDecoded);
    EXPECT_EQ(gSeenMakerNote, note);
    EXPECT_EQ(gSeenMake, "NIKON");
    EXPECT_EQ(md.ExifInfo->MakerNotePos, ExifSectionPos(*t.valueOffsetOf(TiffBuilder::Exif, 0x927C)));
    EXPECT_EQ(md.ExifInfo->Width, 1600);
    // The decoder's flip of the byte order must not stay behind in the finished object.
    EXPECT_FALSE(md.ExifInfo->BigEndian);
}

TEST(ExtensionHook, DecodesNothingWithoutADecoderOrWhenItFails)
{
    ExtensionsGuard guard;
    TiffBuilder t(false);
    t.undefined(TiffBuilder::Exif, 0x927C, Str("some maker note")).longValue(TiffBuilder::Exif, 0xA002, 1600);
    const Bytes jpeg = JpegBuilder().exif(t).picture().bytes();

    // An empty set of extensions means no decoder; the note's bytes must still be kept, just not
    // decoded.
    SetMetadataExtensions({});
    TimgData md(255);
    ASSERT_TRUE(md.ReadMemoryMetadata("a.jpg", jpeg));
    EXPECT_FALSE(md.ExifInfo->MakerNoteDecoded);
    EXPECT_EQ(md.ExifInfo->MakerNote, Str("some maker note"));

    MetadataExtensions throwing;
    // The exception must end inside the walk: the read still succeeds, and the width entry after
    // the note is still taken.
    throwing.DecodeMakerNote = [](bool, TImageInfo&) -> bool { throw std::runtime_error("broken note"); };
    SetMetadataExtensions(throwing);
    ASSERT_TRUE(md.ReadMemoryMetadata("a.jpg", jpeg));
    EXPECT_FALSE(md.ExifInfo->MakerNoteDecoded);
    EXPECT_EQ(md.ExifInfo->Width, 1600);
}

TEST(ExtensionHook, MakesTheIptcObjectForTheFirstApp13Only)
{
    ExtensionsGuard guard;
    MetadataExtensions ext;
    ext.NewIptcData = [](TimgData& parent) {
        ++gIptcCalls;
        gIptcParent = &parent;
        // A null object is a valid answer from the hook, and the read must cope with it.
        return std::shared_ptr<TIPTCdata>();
    };
    SetMetadataExtensions(ext);
    // Reset after the hook is registered and before the read, so the count covers this read alone.
    gIptcCalls = 0;
    TimgData md(255);
    ASSERT_TRUE(md.ReadMemoryMetadata("a.jpg", JpegBuilder().iptc().iptc().picture().bytes()));
    EXPECT_EQ(gIptcCalls, 1);
    // The hook receives the object being read itself, not a copy of it.
    EXPECT_EQ(gIptcParent, &md);
}

// ---- numbers ----

TEST(NumericValue, CombinesBytesWithoutSignExtension)
{
    // Left at its default, which is Intel order.
    tEndInd intel;
    tEndInd motorola;
    motorola.BigEndian = true;
    const struct {
        const char* name;
        // Held by reference, so intel and motorola must be declared before the table and outlive
        // it.
        const tEndInd& order;
        Bytes raw;
        int format;
        double value;
    } cases[] = {
        {"SSHORT 0xFFFF", intel, {0xFF, 0xFF}, FmtSShort, 65535},
        {"LONG 0xFFFFFFFF", intel, {0xFF, 0xFF, 0xFF, 0xFF}, FmtLong, -1},
        {"Intel SHORT", intel, {0x20, 0x03}, FmtShort, 800},
        {"Motorola SHORT", motorola, {0x03, 0x20}, FmtShort, 800},
        {"Motorola RATIONAL", motorola, {0, 0, 0, 28, 0, 0, 0, 10}, FmtRational, 2.8},
        {"zero denominator", intel, {1, 0, 0, 0, 0, 0, 0, 0}, FmtRational, 0},
        {"cut RATIONAL", intel, {1, 0, 0}, FmtRational, 0},
        {"empty", intel, {}, FmtLong, 0},
        {"ASCII", intel, {'1', '2'}, FmtAscii, 0},
        {"more than 8 bytes keep the low 32 bits", motorola, {9, 9, 9, 9, 9, 0, 0, 1, 2}, FmtByte, 258},
        {"Intel FLOAT 1.5", intel, {0x00, 0x00, 0xC0, 0x3F}, FmtFloat, 1.5},
        {"Motorola DOUBLE -2", motorola, {0xC0, 0, 0, 0, 0, 0, 0, 0}, FmtDouble, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Bytes are combined unsigned first: 0xFFFF stays 65535 even as SSHORT, while four bytes
        // of 0xFF fill a signed 32-bit number and give -1. From nine Motorola bytes the last four
        // remain, 0x00000102 = 258. A zero denominator or too few bytes gives 0, not an error.
        EXPECT_DOUBLE_EQ(c.order.NumericValue(c.raw, c.format), c.value);
    }
}

TEST(ByteAccess, ReadsAndWritesOnlyInsideTheBlock)
{
    tEndInd d;
    d.Data = {0x11, 0x22, 0x33, 0x44, 0x55};
    // Positions start at 1, so this reads the bytes 0x11 and 0x22 with the low byte first.
    // Position 0 lies before the block and gives no value.
    EXPECT_EQ(d.GetU16(1), 0x2211);
    EXPECT_EQ(d.GetU32(2), 0x55443322);
    EXPECT_EQ(d.GetU16(5), std::nullopt);
    EXPECT_EQ(d.GetU32(3), std::nullopt);
    EXPECT_EQ(d.GetU16(0), std::nullopt);
    // The extreme positions check that the bounds test doesn't overflow, as adding the width to
    // the largest 64-bit number would.
    EXPECT_EQ(d.GetU32(-0x7FFFFFFFFFFFFFFF), std::nullopt);
    EXPECT_EQ(d.GetU32(0x7FFFFFFFFFFFFFFF), std::nullopt);
    d.Data = {0x80, 0, 0, 0};
    EXPECT_EQ(d.GetU32(1), 128);
    d.BigEndian = true;
    // The result is signed: 0x80 as the top byte gives the smallest 32-bit number, while in Intel
    // order above the same bytes were 128.
    EXPECT_EQ(d.GetU32(1), std::numeric_limits<std::int32_t>::min());

    Bytes block(6, 0);
    // 800 is 0x0320, so position 2 receives 0, 0, 3, 0x20 in Motorola order and the first and last
    // bytes stay untouched.
    EXPECT_TRUE(d.PutU32(block, 800, 2));
    EXPECT_EQ(block, (Bytes{0, 0, 0, 3, 0x20, 0}));
    d.BigEndian = false;
    EXPECT_TRUE(d.PutU16(block, 800, 5));
    EXPECT_EQ(block, (Bytes{0, 0, 0, 3, 0x20, 0x03}));
    // Four bytes from position 4 would end at 7 in a block of 6. A refused write changes nothing,
    // not even the bytes that would have fitted, as the last comparison shows.
    EXPECT_FALSE(d.PutU32(block, 1, 4));
    EXPECT_FALSE(d.PutU16(block, 1, 0));
    EXPECT_EQ(block, (Bytes{0, 0, 0, 3, 0x20, 0x03}));
}
