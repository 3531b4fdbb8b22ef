/*
 * Tests taking the position out of picture metadata at three levels: the EXIF block, edited in
 * place; XMP packets, edited as text; and JPEG files put together from a source's sections,
 * carried sections and a newly encoded picture. The EXIF tests build a block, strip it, put the
 * marker back and read the result through TimgData, so that both the raw bytes and what a reader
 * sees are compared. Where a position cannot be ruled out, the removal reports false or nullopt,
 * and the code that builds section lists or files is expected to leave that section out.
 */
#include "metadata/GpsRemoval.h"

#include "ExifBuilder.h"
#include "metadata/ExifData.h"
#include "metadata/ExifWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace morvellan {
namespace {

using test::JpegBuilder;
using test::TiffBuilder;

// The iterator pair sets the length, so zero bytes inside a section survive and the result can be
// searched and compared as a whole.
std::string str(const test::Bytes& bytes)
{
    return {bytes.begin(), bytes.end()};
}

// A camera's EXIF with a position: IFD0, the EXIF directory, GPS with values stored outside
// their entries, and a thumbnail directory chained after IFD0.
TiffBuilder Located(bool bigEndian)
{
    TiffBuilder t(bigEndian);
    t.ascii(TiffBuilder::Ifd0, 0x010F, "Morvellan Test Camera");
    t.shortValue(TiffBuilder::Ifd0, 0x0112, 6);
    t.ascii(TiffBuilder::Ifd0, 0x0132, "2024:05:06 07:08:09");
    t.add(TiffBuilder::Exif, 0x9000, 7, 4, {'0', '2', '3', '0'});
    t.longValue(TiffBuilder::Exif, 0xA002, 4000);
    // Two bytes with the terminator, so the value fits the entry's own four-byte field. The 24
    // bytes of rationals and the 11 of the date stamp below do not fit, so the directory holds
    // both kinds of value.
    t.ascii(TiffBuilder::Gps, 0x0001, "N");
    // The odd numerators give byte patterns that stand out, so the test can search the whole file
    // for a leftover latitude.
    t.add(TiffBuilder::Gps, 0x0002, 5, 3, t.rationals({{0x12345678, 1}, {0x23456789, 1}, {0x3456789A, 100}}));
    t.ascii(TiffBuilder::Gps, 0x001D, "2024:05:06");
    t.longValue(TiffBuilder::Extra1, 0x0201, 0);
    // In TIFF the link to the next directory sits right behind the last entry, so an IFD0 with one
    // entry fewer needs its link 12 bytes earlier for the thumbnail directory to stay reachable.
    t.next(TiffBuilder::Ifd0, TiffBuilder::Extra1);
    return t;
}

// Parses the file and returns name and value of the tags whose name starts with "GPS", or of the
// others when gps is false. A file without readable EXIF gives an empty list too, so an empty
// result proves removal only beside a check that other tags are still found.
std::vector<std::pair<std::string, std::string>> TagsOf(const std::string& file, bool gps)
{
    TimgData data;
    data.ReadMemoryMetadata("x.jpg", {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
    std::vector<std::pair<std::string, std::string>> tags;
    if (data.ExifInfo)
        for (const TTagEntry& tag : data.ExifInfo->Tags)
            if (tag.Name.starts_with("GPS") == gps)
                tags.emplace_back(tag.Name, tag.Value);
    return tags;
}

TEST(RemoveExifGps, TakesOutThePositionAndLeavesEveryOtherTagAsItWas)
{
    // Both byte orders, since directory counts, offsets and values are all read and rewritten in
    // the block's own order.
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "Motorola" : "Intel");
        const TiffBuilder tiff = Located(bigEndian);
        const std::string before = str(JpegBuilder().exif(tiff).picture().bytes());
        test::Bytes exif = JpegBuilder().exif(tiff).bytes();
        // What is left starts with the section's two length bytes, which is the form RemoveExifGps
        // takes.
        exif.erase(exif.begin(), exif.begin() + 4); // FF D8 FF E1: the section's data remain
        const std::size_t size = exif.size();
        ASSERT_TRUE(RemoveExifGps(exif));
        EXPECT_EQ(exif.size(), size); // nothing moves but IFD0's own entries
        // Because the size has not changed, the length bytes still hold and the section becomes a
        // file again just by putting the four bytes back.
        test::Bytes section = {0xFF, 0xD8, 0xFF, 0xE1};
        section.insert(section.end(), exif.begin(), exif.end());
        const std::string after = str(section) + str(JpegBuilder::Picture());

        // Shows that the reader does find GPS tags in this input; without it the next check would
        // also pass for a position that was never readable.
        ASSERT_FALSE(TagsOf(before, true).empty());
        EXPECT_TRUE(TagsOf(after, true).empty());
        EXPECT_EQ(TagsOf(after, false), TagsOf(before, false));
        // Neither the values nor the directory stay behind as loose bytes.
        const std::string latitude = str(tiff.rationals({{0x12345678, 1}}));
        // The eight bytes of the first rational in the block's byte order: 78 56 34 12 01 00 00 00
        // for Intel, 12 34 56 78 00 00 00 01 for Motorola.
        EXPECT_NE(before.find(latitude), std::string::npos);
        EXPECT_EQ(after.find(latitude), std::string::npos);
        // Counts in the raw bytes, not in the parsed tags, so a date stamp that is no longer
        // linked but still stored would be noticed.
        const auto dates = [](const std::string& file) {
            std::size_t count = 0;
            for (std::size_t at = file.find("2024:05:06"); at != std::string::npos; at = file.find("2024:05:06", at + 1))
                ++count;
            return count;
        };
        EXPECT_EQ(dates(before), 2u);
        EXPECT_EQ(dates(after), 1u); // IFD0's date; the GPS date stamp is gone
    }
}

// A GPS pointer that names no GPS directory of its own: count 0 and the offset of the EXIF
// directory, as one camera writes it.
TiffBuilder WithAliasingGpsPointer(bool bigEndian, std::uint32_t gpsField)
{
    TiffBuilder t(bigEndian);
    t.ascii(TiffBuilder::Ifd0, 0x010F, "Morvellan Test Camera");
    // Written raw because the entry contradicts itself: a count of 0, yet a field that holds an
    // offset. gpsField goes in as given.
    t.rawEntry(TiffBuilder::Ifd0, 0x8825, 4, 0, gpsField);
    t.rational(TiffBuilder::Exif, 0x829A, 1, 250);
    t.ascii(TiffBuilder::Exif, 0x9003, "2024:05:06 07:08:09");
    // Forty equal bytes stored outside the entry, so that clearing done past the directory itself
    // would show up.
    t.undefined(TiffBuilder::Exif, 0x927C, test::Bytes(40, 0x5A));
    return t;
}

TEST(RemoveExifGps, UnlinksAGpsPointerThatAliasesTheExifDirectoryWithoutClearingIt)
{
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "Motorola" : "Intel");
        // Two passes: the field is four bytes wide whatever its value, so the layout built with 0
        // already has the EXIF directory at the offset that the second build must point to.
        const std::uint32_t exifDirectory = *WithAliasingGpsPointer(bigEndian, 0).offsetOf(TiffBuilder::Exif);
        const TiffBuilder tiff = WithAliasingGpsPointer(bigEndian, exifDirectory);
        test::Bytes exif = JpegBuilder().exif(tiff).bytes();
        exif.erase(exif.begin(), exif.begin() + 4);
        const test::Bytes before = exif;
        ASSERT_TRUE(RemoveExifGps(exif));

        // From the EXIF directory on, every byte is as it was: directory, values, maker note.
        const auto from = static_cast<std::ptrdiff_t>(test::ExifSectionPos(exifDirectory) - 1);
        // The range is measured on exif, so before must reach at least as far; removal keeps the
        // size. Bytes ahead of the directory may differ, since IFD0 loses its pointer there.
        EXPECT_TRUE(std::equal(exif.begin() + from, exif.end(), before.begin() + from));
        test::Bytes file = {0xFF, 0xD8, 0xFF, 0xE1};
        file.insert(file.end(), exif.begin(), exif.end());
        const std::string after = str(file) + str(JpegBuilder::Picture());
        const auto tags = TagsOf(after, false);
        // Needs name and printed value to match exactly, so a tag that survives with a damaged
        // value does not count.
        const auto has = [&](const char* name, const char* value) {
            return std::find(tags.begin(), tags.end(), std::pair<std::string, std::string>(name, value)) != tags.end();
        };
        EXPECT_TRUE(has("ExposureTime", "1/250 sec"));
        EXPECT_TRUE(has("DateTimeOriginal", "2024:05:06 07:08:09"));
        EXPECT_TRUE(std::any_of(tags.begin(), tags.end(), [](const auto& tag) { return tag.first == "MakerNote"; }));
        EXPECT_TRUE(TagsOf(after, true).empty());
    }
}

TEST(RemoveExifGps, AnswersWhetherTheBlockCouldBeShownFreeOfThePosition)
{
    const auto data = [](const TiffBuilder& tiff) {
        test::Bytes exif = JpegBuilder().exif(tiff).bytes();
        exif.erase(exif.begin(), exif.begin() + 4);
        return exif;
    };
    // True means that no position remains, not that something was removed: a block without GPS
    // succeeds and must come back untouched.
    test::Bytes noGps = data(TiffBuilder().ascii(TiffBuilder::Ifd0, 0x010F, "Make"));
    const test::Bytes unchanged = noGps;
    EXPECT_TRUE(RemoveExifGps(noGps));
    EXPECT_EQ(noGps, unchanged);

    // At 12 bytes an entry, 5000 entries claim 60,000 bytes, far more than the block holds. The
    // directory cannot be walked to its end, so the answer must be false.
    test::Bytes broken = data(Located(false).claimedCount(TiffBuilder::Ifd0, 5000)); // entries past the end
    EXPECT_FALSE(RemoveExifGps(broken));
    // The length of 8 is right, two length bytes and six of data, so the refusal rests on the
    // identifier not being that of EXIF.
    test::Bytes notExif = {0, 8, 'J', 'F', 'I', 'F', 0, 0};
    EXPECT_FALSE(RemoveExifGps(notExif));
}

TEST(RemoveXmpGps, RemovesTheGpsPropertiesOfTheExifNamespacesOnly)
{
    const std::string ns = "xmlns:exif='http://ns.adobe.com/exif/1.0/'";
    struct Case {
        const char* name;
        std::string packet;
        // Unset means the packet must be refused, which differs from a packet returned unchanged
        // because nothing had to go.
        std::optional<std::string> expected;
    };
    // Removal goes by namespace address, not prefix: "e" bound to the EXIF address loses its
    // GPSAltitude, while "my" bound to another keeps GPSNote. Darwin Core and IPTC Extension
    // coordinates go as well, though names such as decimalLatitude do not start with GPS. Input
    // that could hide a position from plain editing, such as entities, a default namespace, UTF-16
    // or broken markup, is refused whole.
    const std::vector<Case> cases = {
        {"attributes", "<rdf:Description " + ns + " exif:GPSLatitude='48,6N' exif:ExposureTime=\"1/8\"\n exif:GPSLongitude=\"11,30E\"/>",
         "<rdf:Description " + ns + " exif:ExposureTime=\"1/8\"/>"},
        {"elements with their indent, nested ones too",
         "<rdf:Description " + ns + ">\n  <exif:GPSLatitude>48,6N</exif:GPSLatitude>\n  <exif:GPSVersionID><rdf:Seq><rdf:li>2</rdf:li></rdf:Seq></exif:GPSVersionID>\n  <exif:ExposureTime>1/8</exif:ExposureTime>\n</rdf:Description>",
         "<rdf:Description " + ns + ">\n  <exif:ExposureTime>1/8</exif:ExposureTime>\n</rdf:Description>"},
        {"another prefix for the namespace, an empty element",
         "<a xmlns:e=\"http://ns.adobe.com/exif/1.0/\"><e:GPSAltitude/><b/></a>", "<a xmlns:e=\"http://ns.adobe.com/exif/1.0/\"><b/></a>"},
        {"GPS names of other namespaces, comments and the packet wrapper stay",
         "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><!-- <exif:GPS --><a xmlns:my='urn:mine' my:GPSNote='x'/>",
         "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><!-- <exif:GPS --><a xmlns:my='urn:mine' my:GPSNote='x'/>"},
        {"a position left in text cannot be edited out", "<a " + ns + "><b>exif:GPSLatitude='48,6N'</b></a>", std::nullopt},
        {"a tag without its end", "<a " + ns + "><exif:GPSLatitude>48</a>", std::nullopt},
        {"an unclosed quote", "<a " + ns + " exif:GPSLatitude='48/>", std::nullopt},
        {"a document type", "<!DOCTYPE x [<!ENTITY e 'exif:GPSLatitude'>]><a/>", std::nullopt},
        {"the namespace as the default one", "<a xmlns='http://ns.adobe.com/exif/1.0/'><GPSLatitude>4</GPSLatitude></a>",
         std::nullopt},
        {"UTF-16", std::string("<\0a\0/\0>\0", 8), std::nullopt},
        {"zero bytes after the packet stay", "<a " + ns + " exif:GPSLatitude='1' b='2'/>" + std::string(2, '\0'),
         "<a " + ns + " b='2'/>" + std::string(2, '\0')},
        {"Darwin Core coordinates go, its place names stay",
         "<rdf:Description xmlns:dwc='http://rs.tdwg.org/dwc/terms/' dwc:decimalLatitude='-33.9' dwc:locality='Kirstenbosch'>\n"
         "  <dwc:verbatimCoordinates>33 54 S 18 25 E</dwc:verbatimCoordinates>\n  <dwc:country>South Africa</dwc:country>\n"
         "</rdf:Description>",
         "<rdf:Description xmlns:dwc='http://rs.tdwg.org/dwc/terms/' dwc:locality='Kirstenbosch'>\n"
         "  <dwc:country>South Africa</dwc:country>\n</rdf:Description>"},
        {"the older Darwin Core namespace",
         "<a xmlns:d='http://rs.tdwg.org/dwc/index.htm' d:decimalLongitude='18.4' d:footprintWKT='POINT(1 2)'/>",
         "<a xmlns:d='http://rs.tdwg.org/dwc/index.htm'/>"},
        {"IPTC Extension location coordinates go, the city stays",
         "<Iptc4xmpExt:LocationShown xmlns:Iptc4xmpExt='http://iptc.org/std/Iptc4xmpExt/2008-02-29/'><rdf:Bag><rdf:li "
         "Iptc4xmpExt:City='Cape Town' Iptc4xmpExt:GPSLatitude='33,54S' Iptc4xmpExt:GPSLongitude='18,25E'/></rdf:Bag>"
         "</Iptc4xmpExt:LocationShown>",
         "<Iptc4xmpExt:LocationShown xmlns:Iptc4xmpExt='http://iptc.org/std/Iptc4xmpExt/2008-02-29/'><rdf:Bag><rdf:li "
         "Iptc4xmpExt:City='Cape Town'/></rdf:Bag></Iptc4xmpExt:LocationShown>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An exact comparison, whitespace included: a removed attribute or element takes the
        // blanks or line break before it along.
        EXPECT_EQ(RemoveXmpGps(c.packet), c.expected);
    }
}

TEST(XmpWithoutGps, RewritesThePacketSectionAndDropsWhatCannotBeShownClean)
{
    const std::string ns = "xmlns:exif='http://ns.adobe.com/exif/1.0/'";
    // Dropping the two start-of-image bytes leaves a section with its marker and length, the form
    // in which sections are passed around here.
    const auto xmp = [](const std::string& packet) { return str(JpegBuilder().xmp(packet).bytes()).substr(2); };
    const auto extended = [](const std::string& data) {
        // The explicit 35 keeps the closing zero byte, which belongs to the identifier.
        std::string payload("http://ns.adobe.com/xmp/extension/\0", 35);
        // An extension section has a 32-character digest, then four bytes each for total length
        // and offset, before its share of the data.
        payload += std::string(32, 'A') + std::string(8, '\0') + data;
        return MakeSection(0xE1, payload);
    };
    const std::string located = xmp("<a " + ns + " exif:GPSLatitude='1' exif:Flash='0'/>");
    // The shorter packet needs a new section length too: the removed attribute with its leading
    // blank is 21 characters, so the length must fall by 21.
    const std::string clean = xmp("<a " + ns + " exif:Flash='0'/>");
    const std::string broken = xmp("<a " + ns + " exif:GPSLatitude='1'");
    const std::string plainExtension = extended("<b " + ns + "/>");
    const std::string locatedExtension = extended("<b " + ns + " exif:GPSAltitude='3'/>");

    EXPECT_EQ(XmpWithoutGps({located, plainExtension}), (std::vector<std::string>{clean, plainExtension}));
    // An extension that holds a position is dropped whole, not edited as the main packet is.
    EXPECT_EQ(XmpWithoutGps({located, locatedExtension}), std::vector<std::string>{clean});
    EXPECT_EQ(XmpWithoutGps({broken}), std::vector<std::string>{});
    // A packet with nothing to remove goes as it is, its zero byte after the packet with it.
    const std::string dated = xmp("<a xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:ModifyDate='2024-05-06'/>" + std::string(1, '\0'));
    EXPECT_EQ(XmpWithoutGps({dated}), std::vector<std::string>{dated});
}

TEST(AssembleJpegWithMetadata, WritesProfileAndXmpAfterTheExifAndOnlyOneProfile)
{
    const TiffBuilder tiff = Located(false);
    const std::string source = str(JpegBuilder().jfif().exif(tiff).comment("c").picture().bytes());
    TimgData data;
    data.ReadMemoryMetadata("a.jpg", {reinterpret_cast<const std::uint8_t*>(source.data()), source.size()});
    CarriedSegments carried;
    carried.colourProfile = ColourProfileSections("profile");
    carried.xmp = {str(JpegBuilder().xmp("<a/>").bytes()).substr(2)};
    // The picture as an encoder wrote it: its own JFIF header and a profile of its own.
    const std::string own = ColourProfileSections("own")[0];
    // Picture() brings no start-of-image marker, so it can follow the header and the profile
    // directly.
    const std::string picture = str(JpegBuilder().jfif().bytes()) + own + str(JpegBuilder::Picture());
    const std::string exif = str(JpegBuilder().exif(tiff).bytes()).substr(2);

    const AssembledJpeg file = AssembleJpegWithMetadata(data, {8, 8, picture}, false, {&carried, false});
    ASSERT_TRUE(file.ok());
    // The encoder's own profile and both JFIF headers are absent, and the EXIF still has its
    // position as removal was not asked for. The comment's length is 3: two length bytes and the
    // "c".
    EXPECT_EQ(file.bytes, "\xFF\xD8" + exif + carried.colourProfile[0] + carried.xmp[0] + "\xFF\xFE" +
                              std::string("\0\3c", 3) + str(JpegBuilder::Picture()));

    // Without the source's sections: after the picture's own JFIF header.
    const AssembledJpeg alone = InsertCarriedSegments(picture, {&carried, false});
    ASSERT_TRUE(alone.ok());
    // JFIF has to come straight after the start of the image, so the carried sections go behind
    // it, and the carried profile takes the place of the picture's own.
    EXPECT_EQ(alone.bytes, str(JpegBuilder().jfif().bytes()) + carried.colourProfile[0] + carried.xmp[0] +
                               str(JpegBuilder::Picture()));
    EXPECT_FALSE(InsertCarriedSegments("GIF89a", {&carried, false}).ok());
}

TEST(AssembleJpegWithMetadata, LeavesOutAnExifSectionWhosePositionCannotBeRemoved)
{
    const std::string source =
        str(JpegBuilder().jfif(96).exif(Located(false).claimedCount(TiffBuilder::Ifd0, 5000)).picture().bytes());
    TimgData data;
    data.ReadMemoryMetadata("a.jpg", {reinterpret_cast<const std::uint8_t*>(source.data()), source.size()});
    // Establishes that the damaged section would otherwise be copied, so its absence below comes
    // from the failed removal and not from the reader having skipped it.
    ASSERT_NE(SectionsForCopy(data).exif, nullptr);
    const std::string picture = str(JpegBuilder().jfif().picture().bytes());
    // No carried sections here, just the request to remove the position.
    const AssembledJpeg file = AssembleJpegWithMetadata(data, {8, 8, picture}, true, {nullptr, true});
    ASSERT_TRUE(file.ok());
    // Losing the EXIF does not fail the whole file: the source's JFIF header, built with 96, still
    // replaces the encoder's.
    EXPECT_EQ(file.bytes, str(JpegBuilder().jfif(96).picture().bytes()));
}

} // namespace
} // namespace morvellan
