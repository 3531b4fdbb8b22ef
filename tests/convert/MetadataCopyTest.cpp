// The metadata of a copy as a reader sees it, for the layouts real files have: sources built
// here around a real picture, prepared as the jobs prepare them, and the copies read back by
// our own reader and, where it is installed, by exiftool.
#include "convert/worker/PreparedPicture.h"
#include "metadata/ExifBuilder.h"
#include "metadata/ExifData.h"
#include "metadata/ExifThumbnail.h"
#include "platform/DrawingBitmap.h"
#include "support/HeadlessApplication.h"
#include "support/Files.h"
#include "support/TempFolder.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QByteArray>
#include <QImage>
#include <gtest/gtest.h>
#include <webp/mux.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace morvellan {
namespace {

using test::Bytes;
using test::JpegBuilder;
using test::TiffBuilder;

std::string str(const Bytes& bytes)
{
    return {bytes.begin(), bytes.end()};
}

// Borrows the string's bytes without copying them, so the string must outlive the span. Pass a
// named string if the span is kept beyond the call.
std::span<const std::uint8_t> view(const std::string& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// A real 24-bit picture as the toolkit encodes it, without its own JFIF header.
std::string PictureData(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // Two gradients and, in blue, a checkerboard of 8 x 8 pixels. The result depends on the size
    // alone, so a second call with the same size gives the same bytes.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, (x / 8 + y / 8) % 2 ? 200 : 40));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "jpg", 90);
    std::string jpeg = data.toStdString();
    // Steps over the FF D8, which the builder's sections bring along in Source.
    std::size_t pos = 2;
    // An APP0 section directly after the start is the JFIF header. Its big-endian length counts
    // its own two bytes but not the marker's: a length of 16 moves the position from 2 to 20.
    if (static_cast<std::uint8_t>(jpeg[3]) == 0xE0)
        pos += 2 + (static_cast<std::size_t>(static_cast<std::uint8_t>(jpeg[4])) << 8 | static_cast<std::uint8_t>(jpeg[5]));
    return jpeg.substr(pos);
}

// The sections the builder holds (after its FF D8), then the picture.
std::string Source(const JpegBuilder& sections, int width = 320, int height = 240)
{
    return str(sections.bytes()) + PictureData(width, height);
}

PreparedPicture Resized(const std::string& source, int maxWidth, bool removeGps = false, const std::string& stamp = {})
{
    PictureRequest request;
    request.source = "photo.jpg";
    request.maxWidth = maxWidth;
    request.maxHeight = maxWidth;
    request.carryMetadata = true;
    request.removeGps = removeGps;
    request.copyrightText = stamp;
    request.textPosition = 3;
    return PreparePicture(request, source);
}

// The markers of the sections before the first scan, in order.
std::vector<int> Markers(const std::string& jpeg)
{
    std::vector<int> markers;
    std::size_t pos = 2;
    // Needs a marker and its two length bytes within the data, and ends at a byte that does not
    // begin a marker, so cut-off input ends the walk instead of reading past the end.
    while (pos + 4 <= jpeg.size() && static_cast<std::uint8_t>(jpeg[pos]) == 0xFF) {
        const int marker = static_cast<std::uint8_t>(jpeg[pos + 1]);
        markers.push_back(marker);
        // The scan's marker is listed, but nothing behind it: compressed picture data follows,
        // which is not divided into sections with lengths.
        if (marker == 0xDA)
            break;
        // The length includes its own two bytes and leaves out the marker, hence the added 2.
        pos += 2 + (static_cast<std::size_t>(static_cast<std::uint8_t>(jpeg[pos + 2])) << 8 |
                    static_cast<std::uint8_t>(jpeg[pos + 3]));
    }
    return markers;
}

bool ExiftoolInstalled()
{
    // The static runs the command once per process; later calls reuse the answer. Without exiftool
    // the tests still run their checks through our own reader.
    static const bool installed = std::system("exiftool -ver >/dev/null 2>&1") == 0;
    return installed;
}

// One value as exiftool prints it (-s3: the value alone), without the line break.
std::string Exiftool(const std::string& path, const std::string& tag)
{
    // With -n the values come as plain numbers, such as 0.004 instead of 1/250. Messages on stderr
    // are dropped, so a tag that the file does not hold gives an empty string, which the checks
    // for removed coordinates expect. The path stands in single quotes and must not contain one
    // itself.
    const std::string command = "exiftool -s3 -n -" + tag + " '" + path + "' 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    std::string out;
    char buffer[512];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, got);
    ::pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// An APP13 payload: the Photoshop resource 0x0404 holding IPTC records 2:n.
Bytes Iptc(const std::vector<std::pair<int, std::string>>& records)
{
    Bytes iptc;
    for (const auto& [dataset, text] : records) {
        // Each record is 1C, the record number 2, the dataset, a big-endian length of two bytes,
        // then the text. Dataset 5 with "M16" becomes 1C 02 05 00 03 4D 31 36.
        iptc.insert(iptc.end(), {0x1C, 0x02, static_cast<std::uint8_t>(dataset), static_cast<std::uint8_t>(text.size() >> 8),
                                 static_cast<std::uint8_t>(text.size())});
        iptc.insert(iptc.end(), text.begin(), text.end());
    }
    // Photoshop resources take up an even number of bytes. The filler is added before the size is
    // taken, so it is counted in it.
    if (iptc.size() % 2)
        iptc.push_back(0);
    // The length is given because the text holds zero bytes, at the first of which the string
    // would otherwise end: 14 for the signature with its zero, 4 for 8BIM, 2 for the resource
    // number, 2 for the empty name.
    const std::string head("Photoshop 3.0\0" "8BIM\x04\x04\0\0", 22);
    Bytes payload(head.begin(), head.end());
    // Four bytes, big-endian. The four records of the Hubble test take 24 + 11 + 9 + 8 = 52 bytes,
    // written as 00 00 00 34.
    const auto size = static_cast<std::uint32_t>(iptc.size());
    payload.insert(payload.end(), {static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
                                   static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)});
    payload.insert(payload.end(), iptc.begin(), iptc.end());
    return payload;
}

// An XMP packet with a single property, so that its arrival in a copy can be told by one value.
const std::string RatedPacket =
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    "<rdf:Description xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Rating='4'/></rdf:RDF></x:xmpmeta>";

// A small camera EXIF in the byte order asked for. It declares 320 x 240 whatever the picture
// around it measures, so a copy of another size must have these entries rewritten.
TiffBuilder Camera(bool bigEndian)
{
    TiffBuilder t(bigEndian);
    t.ascii(TiffBuilder::Ifd0, 0x010F, "NIKON CORPORATION");
    t.ascii(TiffBuilder::Ifd0, 0x0110, "NIKON D70");
    t.ascii(TiffBuilder::Ifd0, 0x0132, "2005:06:07 08:09:10");
    t.rational(TiffBuilder::Exif, 0x829A, 1, 250);
    t.ascii(TiffBuilder::Exif, 0x9003, "2005:06:07 08:09:10");
    t.longValue(TiffBuilder::Exif, 0xA002, 320);
    t.longValue(TiffBuilder::Exif, 0xA003, 240);
    return t;
}

// EXIF and XMP both travel in APP1 sections. With the XMP first, code that took the first APP1
// section for the EXIF would find no camera data.
TEST(MetadataCopy, AnExifSectionAfterAnXmpSectionIsCarriedAsExif)
{
    test::TempFolder folder;
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "Motorola" : "Intel");
        const std::string source = Source(JpegBuilder().xmp(RatedPacket).exif(Camera(bigEndian)));
        const PreparedPicture copy = Resized(source, 160);
        ASSERT_EQ(copy.status, PrepareStatus::Ready);
        // SOI, EXIF, XMP, then the picture's own tables.
        const std::vector<int> markers = Markers(copy.bytes);
        // Guards the two element accesses below. The markers are equal, so they do not tell EXIF
        // from XMP; the values read afterwards do.
        ASSERT_GE(markers.size(), 2u);
        EXPECT_EQ(markers[0], 0xE1);
        EXPECT_EQ(markers[1], 0xE1);
        TimgData data;
        data.ReadMemoryMetadata("copy.jpg", view(copy.bytes));
        ASSERT_TRUE(data.HasRealExif());
        EXPECT_EQ(data.ExifInfo->CameraModel, "NIKON D70");
        // The source's entries say 320 and 240, so these numbers can only come from an update to
        // the copy's size.
        EXPECT_EQ(data.ExifInfo->Width, 160);
        EXPECT_EQ(data.ExifInfo->Height, 120);
        if (ExiftoolInstalled()) {
            const std::string path = folder.file(bigEndian ? "mm.jpg" : "ii.jpg");
            test::WriteFile(path, copy.bytes);
            EXPECT_EQ(Exiftool(path, "EXIF:Model"), "NIKON D70");
            // The stored fraction 1/250, printed as a decimal.
            EXPECT_EQ(Exiftool(path, "EXIF:ExposureTime"), "0.004");
            EXPECT_EQ(Exiftool(path, "EXIF:ExifImageWidth"), "160");
            EXPECT_EQ(Exiftool(path, "XMP:Rating"), "4");
        }
    }
}

TEST(MetadataCopy, ASourceWithoutExifKeepsItsIptcCommentAndJfifDensity)
{
    test::TempFolder folder;
    // The dataset numbers are deliberately out of order, so a copy that sorted the records would
    // fail the comparison of bytes below.
    const Bytes iptc = Iptc({{120, "Pillars of Creation"}, {25, "nebula"}, {110, "NASA"}, {5, "M16"}});
    const std::string source = Source(JpegBuilder().jfif(96).section(0xED, iptc).comment("Hubble, 1995"));
    const PreparedPicture copy = Resized(source, 160);
    ASSERT_EQ(copy.status, PrepareStatus::Ready);
    const std::vector<int> markers = Markers(copy.bytes);
    ASSERT_GE(markers.size(), 3u);
    // JFIF, IPTC and comment keep their order, and no APP1 section is put before or between them.
    // The comparison after this finds where the source's sections end by searching for the picture
    // data, which works because PictureData gives equal bytes for equal sizes. The 2 taken off on
    // both sides is the FF D8.
    EXPECT_EQ((std::vector<int>(markers.begin(), markers.begin() + 3)), (std::vector<int>{0xE0, 0xED, 0xFE}));
    // The source's sections byte for byte: its JFIF header (96 dpi), IPTC and comment.
    EXPECT_EQ(copy.bytes.substr(2, source.find(PictureData(320, 240)) - 2),
              str(JpegBuilder().jfif(96).section(0xED, iptc).comment("Hubble, 1995").bytes()).substr(2));
    if (ExiftoolInstalled()) {
        const std::string path = folder.file("hubble.jpg");
        test::WriteFile(path, copy.bytes);
        EXPECT_EQ(Exiftool(path, "IPTC:Caption-Abstract"), "Pillars of Creation");
        EXPECT_EQ(Exiftool(path, "IPTC:Keywords"), "nebula");
        EXPECT_EQ(Exiftool(path, "IPTC:Credit"), "NASA");
        EXPECT_EQ(Exiftool(path, "IPTC:ObjectName"), "M16");
        EXPECT_EQ(Exiftool(path, "File:Comment"), "Hubble, 1995");
        EXPECT_EQ(Exiftool(path, "JFIF:XResolution"), "96");
        // Unit 1 means dots per inch, so the 96 above stays 96 dpi.
        EXPECT_EQ(Exiftool(path, "JFIF:ResolutionUnit"), "1");
    }
}

// Prepares a copy that has to fit into targetKB units of 1024 bytes. By default the picture is
// turned upright; keepOrientation leaves the pixels as stored and relies on the Orientation entry.
PreparedPicture Shrunk(const std::string& source, std::uint32_t targetKB, bool keepOrientation = false)
{
    PictureRequest request;
    request.keepOrientation = keepOrientation;
    request.source = "photo.jpg";
    request.job = PictureJob::Shrink;
    request.targetKB = targetKB;
    request.carryMetadata = true;
    return PreparePicture(request, source);
}

// A colour profile as APP2 sections: size bytes of profile data in one chunk.
Bytes ProfileChunk(std::size_t size)
{
    // The identifier with its zero is 12 bytes, then chunk 1 of 1. As there is one chunk only,
    // size must stay within a section: at most 65535 - 2 - 14 = 65519 bytes.
    const std::string head("ICC_PROFILE\0\x01\x01", 14);
    Bytes payload(head.begin(), head.end());
    for (std::size_t i = 0; i < size; ++i)
        payload.push_back(static_cast<std::uint8_t>(i * 7));
    return payload;
}

// Steps the target size down and checks which metadata gives way at each step: first the colour
// profile, then the XMP, then the EXIF except for its Orientation. The picture itself must stay at
// full size throughout. Each target is computed from the measured size of a copy without metadata
// plus the sections that are meant to fit.
TEST(MetadataCopy, AShrinkCopyKeptAtFullSizeCarriesAsMuchMetadataAsFits)
{
    test::TempFolder folder;
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "Motorola" : "Intel");
        TiffBuilder t = Camera(bigEndian);
        // Stored turned, and kept so: the viewer must turn it back.
        t.shortValue(TiffBuilder::Ifd0, 0x0112, 6);
        // Makes the EXIF more than 3000 bytes large, so that it cannot slip into the space won by
        // rounding a target up to whole kilobytes.
        t.undefined(TiffBuilder::Exif, 0x927C, Bytes(3000, 0x4D));
        const Bytes profile = ProfileChunk(20000);
        const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>" + std::string(4000, ' ') + "</x:xmpmeta>";
        const std::string source = Source(JpegBuilder().exif(t).section(0xE2, profile).xmp(xmp), 64, 48);

        // The full-size file's bytes, without metadata: the plain copy of a source without any.
        const PreparedPicture bare = Shrunk(Source(JpegBuilder(), 64, 48), 2048);
        // With a target of 2048 KB nothing has to shrink, so the size of this copy is that of the
        // full-size picture with its JFIF header.
        ASSERT_EQ(bare.status, PrepareStatus::Ready);
        const auto full = static_cast<std::int64_t>(bare.bytes.size());
        // Rounds up: 1024 bytes give 1, 1025 give 2. A target may thus have up to 1023 bytes to
        // spare.
        const auto kB = [](std::int64_t bytes) { return static_cast<std::uint32_t>((bytes + 1023) / 1024); };
        const std::int64_t exif = 4 + static_cast<std::int64_t>(t.exifPayload().size()) - 18; // replaces the JFIF header
        // Marker and length take 4 bytes, the XMP identifier with its closing zero 29. With the
        // 4048 bytes of this packet the section is 4081 bytes long.
        const std::int64_t xmpSection = 4 + 29 + static_cast<std::int64_t>(xmp.size());
        const std::int64_t profileSection = 4 + static_cast<std::int64_t>(profile.size());
        // The flags say what must still be in the copy. Every section is larger than the 1023
        // bytes rounding can add, so a target never has room for the next section by accident.
        // Keep that in mind when changing the sizes above.
        const struct {
            const char* name;
            std::uint32_t targetKB;
            bool profile, xmp, exif;
        } cases[] = {
            {"everything fits", kB(full + exif + xmpSection + profileSection), true, true, true},
            {"the profile goes first", kB(full + exif + xmpSection), false, true, true},
            {"then the XMP", kB(full + exif), false, false, true},
            {"then the rest, but for the Orientation", kB(full + 64), false, false, false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const PreparedPicture copy = Shrunk(source, c.targetKB, true);
            ASSERT_EQ(copy.status, PrepareStatus::Ready);
            ASSERT_TRUE(copy.sizeTests.empty()); // kept at full size
            EXPECT_LE(static_cast<std::int64_t>(copy.bytes.size()), std::int64_t{c.targetKB} * 1024);
            const std::string path = folder.file("copy.jpg");
            test::WriteFile(path, copy.bytes);
            TimgData data;
            data.ReadMemoryMetadata("copy.jpg", view(copy.bytes));
            ASSERT_TRUE(data.HasRealExif());
            // Must hold in the last case too, where the camera data is gone: the pixels are still
            // stored turned, and without this entry a viewer would show them lying on their side.
            EXPECT_EQ(data.ExifInfo->TagInteger("Orientation"), 6);
            // Comparing with the flag fails both ways, when data is lost that had room and when
            // data stays that should have gone.
            EXPECT_EQ(data.ExifInfo->CameraModel == "NIKON D70", c.exif);
            EXPECT_EQ(copy.bytes.find("ICC_PROFILE") != std::string::npos, c.profile);
            EXPECT_EQ(copy.bytes.find("adobe:ns:meta") != std::string::npos, c.xmp);
            if (ExiftoolInstalled()) {
                EXPECT_EQ(Exiftool(path, "IFD0:Orientation"), "6");
            }

            // Turned upright (the default), the copy says so; with no room for the EXIF it
            // needs no Orientation of its own.
            const PreparedPicture upright = Shrunk(source, c.targetKB);
            ASSERT_EQ(upright.status, PrepareStatus::Ready);
            // Orientation 6 is a quarter turn, so the 64 x 48 picture stands 48 wide and 64 high.
            EXPECT_EQ(upright.resultWidth, 48);
            TimgData turned;
            turned.ReadMemoryMetadata("copy.jpg", view(upright.bytes));
            if (c.exif) {
                ASSERT_TRUE(turned.HasRealExif());
                // Left at 6, the entry would make a viewer turn the upright pixels a second time.
                EXPECT_EQ(turned.ExifInfo->TagInteger("Orientation"), 1);
            } else {
                EXPECT_EQ(upright.bytes.find("Exif"), std::string::npos);
            }
        }
    }
}

TEST(MetadataCopy, WithoutGpsNoCoordinateOfAnyVocabularyStaysAndAPlainPacketGoesAsItIs)
{
    test::TempFolder folder;
    // Coordinates in three vocabularies and two notations, as attributes and as nested elements.
    // Place names stand right beside them, to show that removing a coordinate leaves its
    // neighbours alone.
    const std::string located =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description xmlns:dwc='http://rs.tdwg.org/dwc/index.htm' xmlns:Iptc4xmpExt='http://iptc.org/std/Iptc4xmpExt/2008-02-29/'"
        " xmlns:exif='http://ns.adobe.com/exif/1.0/' dwc:decimalLatitude='-33.9' dwc:decimalLongitude='18.4'"
        " dwc:locality='Kirstenbosch' exif:GPSLatitude='33,54S'><Iptc4xmpExt:LocationShown><rdf:Bag>"
        "<rdf:li rdf:parseType='Resource'><Iptc4xmpExt:City>Cape Town</Iptc4xmpExt:City>"
        "<Iptc4xmpExt:GPSLatitude>-33.9</Iptc4xmpExt:GPSLatitude><Iptc4xmpExt:GPSLongitude>18.4</Iptc4xmpExt:GPSLongitude></rdf:li>"
        "</rdf:Bag></Iptc4xmpExt:LocationShown></rdf:Description></rdf:RDF></x:xmpmeta>";
    // Holds no coordinate and ends in a zero byte, which parsing and writing the packet anew would
    // be likely to lose.
    const std::string plain = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                              "<rdf:Description xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:ModifyDate='2024-05-06T07:08:09'/>"
                              "</rdf:RDF></x:xmpmeta>" + std::string(1, '\0');
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "Motorola" : "Intel");
        const PreparedPicture copy = Resized(Source(JpegBuilder().exif(Camera(bigEndian)).xmp(located)), 160, true);
        ASSERT_EQ(copy.status, PrepareStatus::Ready);
        // This text stands in two places, the dwc attribute and the nested IPTC element, so one
        // search covers both.
        EXPECT_EQ(copy.bytes.find("-33.9"), std::string::npos);
        EXPECT_EQ(copy.bytes.find("33,54S"), std::string::npos);
        const PreparedPicture dated = Resized(Source(JpegBuilder().exif(Camera(bigEndian)).xmp(plain)), 160, true);
        ASSERT_EQ(dated.status, PrepareStatus::Ready);
        // The whole section is searched for, marker, length and closing zero included; substr
        // drops only the builder's FF D8.
        EXPECT_NE(dated.bytes.find(str(JpegBuilder().xmp(plain).bytes()).substr(2)), std::string::npos);
        if (ExiftoolInstalled()) {
            const std::string path = folder.file("located.jpg");
            test::WriteFile(path, copy.bytes);
            EXPECT_EQ(Exiftool(path, "XMP-dwc:DecimalLatitude"), "");
            EXPECT_EQ(Exiftool(path, "XMP-iptcExt:LocationShownGPSLatitude"), "");
            // The names of the places are not coordinates and stay, even inside the structure that
            // lost its two GPS elements.
            EXPECT_EQ(Exiftool(path, "XMP-dwc:Locality"), "Kirstenbosch");
            EXPECT_EQ(Exiftool(path, "XMP-iptcExt:LocationShownCity"), "Cape Town");
            const std::string datedPath = folder.file("dated.jpg");
            test::WriteFile(datedPath, dated.bytes);
            EXPECT_EQ(Exiftool(datedPath, "XMP-xmp:ModifyDate"), "2024:05:06 07:08:09");
        }
    }
}

// A JPEG of one colour, as a source's thumbnail that shows something else than its picture.
std::string Solid(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "jpg", 75);
    return data.toStdString();
}

// A camera EXIF with an IFD1 thumbnail: the JPEG stored after IFD1, which points to it.
TiffBuilder WithThumbnail(bool bigEndian, const std::string& thumbnail)
{
    // The offset of the thumbnail is known only once the block is laid out, so the block is built
    // twice: with 0 to learn the position, then with the real value. The offset entry takes the
    // same space either way, so nothing moves between the two passes.
    const auto build = [&](std::uint32_t offset) {
        TiffBuilder t = Camera(bigEndian);
        t.shortValue(TiffBuilder::Extra1, 0x0103, 6);
        // 0x0201 holds where the thumbnail begins and 0x0202 its length, each as one 32-bit
        // number.
        t.rawEntry(TiffBuilder::Extra1, 0x0201, 4, 1, offset);
        t.rawEntry(TiffBuilder::Extra1, 0x0202, 4, 1, static_cast<std::uint32_t>(thumbnail.size()));
        t.undefined(TiffBuilder::Extra1, 0xC6F3, Bytes(thumbnail.begin(), thumbnail.end())); // holds the bytes
        // Without this link from IFD0 a reader would not get to IFD1.
        t.next(TiffBuilder::Ifd0, TiffBuilder::Extra1);
        return t;
    };
    return build(*build(0).valueOffsetOf(TiffBuilder::Extra1, 0xC6F3));
}

// Decodes the thumbnail in a JPEG's EXIF. Without a real EXIF section the image is null, which the
// callers notice by its size.
QImage ThumbnailImage(const std::string& copy)
{
    TimgData data;
    data.ReadMemoryMetadata("copy.jpg", view(copy));
    if (!data.HasRealExif())
        return {};
    const auto thumbnail = ExifThumbnailOf(data.ExifSection->Data);
    return QImage::fromData(reinterpret_cast<const uchar*>(thumbnail.data()), static_cast<int>(thumbnail.size()), "JPG")
        .convertToFormat(QImage::Format_RGB32);
}

// The mean of |a - b| over the channels of the pixels of rect.
double MeanDifference(const QImage& a, const QImage& b, QRect rect)
{
    double sum = 0;
    // QRect's bottom and right are the last row and column inside it, hence the <=. The rectangle
    // must lie within both images.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * rect.width() * rect.height());
}

// Gives the source a misleading thumbnail and checks that the copy's thumbnail is drawn anew from
// the finished copy, after the stamp is applied. A plain copy beside the stamped one shows which
// differences come from the stamp.
TEST(MetadataCopy, TheExifThumbnailIsMadeOfTheCopysOwnPixelsStampIncluded)
{
    test::EnsureHeadlessApplication();
    test::TempFolder folder;
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "Motorola" : "Intel");
        // The source's thumbnail is red: what another program's crop left behind.
        const std::string source = Source(JpegBuilder().exif(WithThumbnail(bigEndian, Solid(80, 60, qRgb(255, 0, 0)))), 400, 300);
        const PreparedPicture plain = Resized(source, 200);
        const PreparedPicture stamped = Resized(source, 200, false, "(c) Morvellan");
        ASSERT_EQ(plain.status, PrepareStatus::Ready);
        ASSERT_EQ(stamped.status, PrepareStatus::Ready);
        const QImage plainThumbnail = ThumbnailImage(plain.bytes);
        const QImage stampedThumbnail = ThumbnailImage(stamped.bytes);
        // The copy is 200 x 150; fitted into the old thumbnail's 80 x 60, it fills that size
        // exactly, as both are 4:3.
        ASSERT_EQ(plainThumbnail.size(), QSize(80, 60)); // the source's bounding size
        ASSERT_EQ(stampedThumbnail.size(), QSize(80, 60));
        // It shows the copy: its pixels, scaled down, not the red of the old one (compared at a
        // coarse scale, where the two scalers' ways with the fine checkerboard do not count).
        const auto coarse = [](const QImage& image) {
            // Ignoring the aspect ratio gives exactly 20 x 15 for each input, so the rectangles
            // below fit. From 80 x 60, each pixel stands for a block of 4 x 4.
            return image.scaled(20, 15, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        };
        const QImage copy = QImage::fromData(reinterpret_cast<const uchar*>(stamped.bytes.data()),
                                             static_cast<int>(stamped.bytes.size()), "JPG")
                                .convertToFormat(QImage::Format_RGB32);
        // Each call of Solid gives a temporary that lives until the end of this statement, by
        // which time the image is decoded.
        const QImage red = QImage::fromData(reinterpret_cast<const uchar*>(Solid(80, 60, qRgb(255, 0, 0)).data()),
                                            static_cast<int>(Solid(80, 60, qRgb(255, 0, 0)).size()), "JPG")
                               .convertToFormat(QImage::Format_RGB32);
        EXPECT_LT(MeanDifference(coarse(stampedThumbnail), coarse(copy), QRect(0, 0, 20, 15)), 8.0);
        // A check on the measure itself: the old red thumbnail is more than 40 levels away, so it
        // could not pass the limit of 8 above.
        EXPECT_GT(MeanDifference(coarse(red), coarse(copy), QRect(0, 0, 20, 15)), 40.0);
        // The stamp stands in the top-left corner of the stamped copy's thumbnail only.
        EXPECT_GT(MeanDifference(stampedThumbnail, plainThumbnail, QRect(0, 0, 40, 12)), 4.0);
        // A patch from the middle, away from the stamp. It may differ slightly, as the two
        // thumbnails are compressed separately.
        EXPECT_LT(MeanDifference(stampedThumbnail, plainThumbnail, QRect(20, 20, 40, 20)), 3.0);
        if (ExiftoolInstalled()) {
            const std::string path = folder.file("stamped.jpg");
            test::WriteFile(path, stamped.bytes);
            // The length exiftool reads from IFD1 must be that of the thumbnail our own reader
            // cuts out. The lambda returns a copy of the EXIF data, as its reader ends with it.
            EXPECT_EQ(Exiftool(path, "IFD1:ThumbnailLength"), std::to_string(ExifThumbnailOf([&] {
                                                                TimgData d;
                                                                d.ReadMemoryMetadata("c.jpg", view(stamped.bytes));
                                                                return d.ExifSection->Data;
                                                            }()).size()));
            // Exiftool prints a warning for a damaged structure, so the empty answer covers the
            // rest of the block too.
            EXPECT_EQ(Exiftool(path, "Warning"), "");
        }
    }
}

// A WebP copy's EXIF block gets its thumbnail of the copy's own pixels too (from a reduced
// picture of them, as the file holds no JPEG of its own): what the JPEG copy's shows.
TEST(MetadataCopy, AWebpCopysExifThumbnailIsMadeOfItsOwnPixels)
{
    const std::string source = Source(JpegBuilder().exif(WithThumbnail(false, Solid(80, 60, qRgb(255, 0, 0)))), 400, 300);
    PictureRequest request;
    request.source = "photo.jpg";
    request.maxWidth = request.maxHeight = 200;
    request.carryMetadata = true;
    // The JPEG copy serves as the reference. The second request differs from it in the output
    // format only.
    const PreparedPicture jpeg = PreparePicture(request, source);
    request.output.format = OutputFormat::Webp;
    const PreparedPicture webp = PreparePicture(request, source);
    ASSERT_EQ(webp.status, PrepareStatus::Ready);
    const WebPData data{reinterpret_cast<const uint8_t*>(webp.bytes.data()), webp.bytes.size()};
    // With 0 the mux refers to the bytes instead of copying them, so webp must stay alive until
    // the mux is deleted.
    WebPMux* mux = WebPMuxCreate(&data, 0);
    ASSERT_NE(mux, nullptr);
    WebPData exif{nullptr, 0};
    ASSERT_EQ(WebPMuxGetChunk(mux, "EXIF", &exif), WEBP_MUX_OK);
    // Copied before the mux goes, since the chunk points into data the mux manages.
    const std::string tiff(reinterpret_cast<const char*>(exif.bytes), exif.size);
    WebPMuxDelete(mux);
    // The chunk is taken as a bare TIFF block. Wrapped as an APP1 section between a JPEG's start
    // and end markers, it can go through the same reader as a JPEG copy.
    const QImage thumbnail = ThumbnailImage("\xFF\xD8" + MakeSection(0xE1, "Exif" + std::string(2, '\0') + tiff) +
                                            std::string("\xFF\xD9"));
    const QImage expected = ThumbnailImage(jpeg.bytes);
    ASSERT_EQ(thumbnail.size(), QSize(80, 60));
    const auto coarse = [](const QImage& image) {
        return image.scaled(20, 15, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    QImage solidRed(20, 15, QImage::Format_RGB32);
    solidRed.fill(qRgb(255, 0, 0));
    EXPECT_LT(MeanDifference(coarse(thumbnail), coarse(expected), QRect(0, 0, 20, 15)), 8.0);
    // The source's thumbnail was red, so this distance rules out that it was simply carried over.
    EXPECT_GT(MeanDifference(solidRed, coarse(thumbnail), QRect(0, 0, 20, 15)), 40.0);
}

TEST(MetadataCopy, EverySizeEntryOfTheMainPictureGetsTheCopysSize)
{
    test::TempFolder folder;
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "Motorola" : "Intel");
        TiffBuilder t(bigEndian);
        t.ascii(TiffBuilder::Ifd0, 0x010F, "Canon");
        // These sizes are 3:2 while the picture is 4:3. Scaling the entries would give 160 x 107,
        // so only the copy's real size leads to the 160 x 120 expected below.
        t.shortValue(TiffBuilder::Ifd0, 0x0100, 5760).shortValue(TiffBuilder::Ifd0, 0x0101, 3840);
        t.add(TiffBuilder::Exif, 0xA002, 3, 2, t.u16s({100, 0})); // malformed: two values
        t.longValue(TiffBuilder::Exif, 0xA003, 3840);
        const PreparedPicture copy = Resized(Source(JpegBuilder().exif(t)), 160);
        ASSERT_EQ(copy.status, PrepareStatus::Ready);
        TimgData data;
        data.ReadMemoryMetadata("copy.jpg", view(copy.bytes));
        ASSERT_TRUE(data.ExifInfo);
        // Format 4 with 4 bytes is a single 32-bit number: the malformed pair of 16-bit values has
        // been replaced, not patched in its old form.
        EXPECT_EQ(data.ExifInfo->TagByName("ExifImageWidth").Format, 4);
        EXPECT_EQ(data.ExifInfo->TagByName("ExifImageWidth").Size, 4);
        if (ExiftoolInstalled()) {
            const std::string path = folder.file(bigEndian ? "mm.jpg" : "ii.jpg");
            test::WriteFile(path, copy.bytes);
            // IFD0 and the Exif directory each hold a width and a height, and all four must agree
            // with the copy.
            EXPECT_EQ(Exiftool(path, "IFD0:ImageWidth"), "160");
            EXPECT_EQ(Exiftool(path, "IFD0:ImageHeight"), "120");
            EXPECT_EQ(Exiftool(path, "ExifIFD:ExifImageWidth"), "160");
            EXPECT_EQ(Exiftool(path, "ExifIFD:ExifImageHeight"), "120");
        }
    }
}

} // namespace
} // namespace morvellan
