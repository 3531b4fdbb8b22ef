// The copies in the chosen format and quality, with the chosen metadata: read back with
// libwebp's container reader, libheif and our own EXIF reader.
#include "convert/vocabulary/OutputFormat.h"
#include "convert/worker/PreparedPicture.h"
#include "convert/jobs/VaveDov.h"
#include "metadata/CarriedSegments.h"
#include "metadata/ExifData.h"

#include "convert/HeifPictures.h"
#include "metadata/ExifBuilder.h"
#include "support/Files.h"
#include "support/ResizeJob.h"
#include "support/TempFolder.h"

#include <FreeImage.h>
#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <webp/decode.h>
#include <webp/mux.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace morvellan {
namespace {

using test::TiffBuilder;

// The span only borrows the string's memory, so the string must outlive every use of it; ReadJpeg
// and FieldsOf pass a string that lives until they return.
std::span<const std::uint8_t> View(const std::string& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// An Adobe RGB (1998) profile as lcms2 builds it from its primaries and gamma (made once: it
// holds the time of its making).
std::string MakeAdobeRgbProfile()
{
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.19921875);
    // One curve serves red, green and blue. lcms2 copies it into the profile, so it is freed once,
    // right after the profile is made.
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    // With a null buffer lcms2 only reports the size needed; the second call then fills a string
    // of exactly that size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

const std::string& AdobeRgbProfile()
{
    // The tests compare the profile of a copy with this one byte for byte, so each call has to
    // hand out the same bytes. A second making could differ in its time stamp alone and fail them.
    static const std::string profile = MakeAdobeRgbProfile();
    return profile;
}

// What lcms2 makes of an Adobe RGB pixel in sRGB (relative colorimetric).
std::array<int, 3> AdobeToSrgb(std::array<std::uint8_t, 3> pixel)
{
    const std::string adobe = AdobeRgbProfile();
    cmsHPROFILE in = cmsOpenProfileFromMem(adobe.data(), static_cast<cmsUInt32Number>(adobe.size()));
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    std::uint8_t result[3] = {};
    // The last argument counts pixels, not bytes: one pixel is three bytes in and three bytes out,
    // as TYPE_RGB_8 says for both sides.
    cmsDoTransform(transform, pixel.data(), result, 1);
    cmsDeleteTransform(transform);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    return {result[0], result[1], result[2]};
}

constexpr const char* Xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/"
                            "22-rdf-syntax-ns#'><rdf:Description xmlns:xmp='http://ns.adobe.com/xap/1.0/' "
                            "xmp:Rating='4'/></rdf:RDF></x:xmpmeta>";

// A camera's EXIF block: make, model, Orientation and the picture's size.
std::string CameraExif(int orientation, int width, int height)
{
    TiffBuilder tiff;
    tiff.ascii(TiffBuilder::Ifd0, 0x010F, "Testcam")
        .ascii(TiffBuilder::Ifd0, 0x0110, "T-1")
        .shortValue(TiffBuilder::Ifd0, 0x0112, static_cast<std::uint32_t>(orientation))
        .longValue(TiffBuilder::Exif, 0xA002, static_cast<std::uint32_t>(width))
        .longValue(TiffBuilder::Exif, 0xA003, static_cast<std::uint32_t>(height));
    const auto block = tiff.tiff();
    return std::string(block.begin(), block.end());
}

// Smooth colours with a little noise: pictures whose encodings grow with the quality.
QImage Photo(int width, int height, std::array<std::uint8_t, 3> flat = {0, 0, 0}, bool isFlat = false)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed gives the same noise on each run, so the file sizes compared in the quality
    // and target-size tests do not wander from run to run.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // A flat picture draws no noise: each pixel is exactly the given colour, which lets a
            // test look at a single pixel of the copy.
            if (isFlat) {
                image.setPixel(x, y, qRgb(flat[0], flat[1], flat[2]));
                continue;
            }
            const auto level = [&](int base) { return std::clamp(base + noise(random), 0, 255); };
            // Red rises from left to right, green from top to bottom, and blue stays around 120.
            // At width 192 the last column has a red base of 191 * 200 / 192 + 20 = 218, so with
            // noise of at most 12 the levels stay clear of 0 and 255.
            image.setPixel(x, y, qRgb(level(x * 200 / width + 20), level(y * 200 / height + 30), level(120)));
        }
    return image;
}

std::string Saved(const QImage& image, const char* format, int quality = 95)
{
    // Qt encodes into memory through the buffer, and the string keeps zero bytes as they are,
    // since the array carries its own length.
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return data.toStdString();
}

// A camera JPEG: its EXIF, colour profile and XMP sections after the start of the stream.
std::string CameraJpeg(const QImage& image, const std::string& profile, int orientation = 6)
{
    const std::string plain = Saved(image, "jpeg");
    // The two zero bytes after "Exif" are appended as a counted string, because a literal with
    // them inside would end at the first zero when turned into a string.
    std::string sections =
        MakeSection(0xE1, "Exif" + std::string(2, '\0') + CameraExif(orientation, image.width(), image.height()));
    // A JPEG section has a 16-bit length, so a large profile needs several sections; they are
    // appended in the order given.
    for (const std::string& chunk : ColourProfileSections(profile))
        sections += chunk;
    sections += MakeSection(0xE1, std::string(XmpSignature) + Xmp);
    // The first two bytes are the start-of-image marker, which has to stay first. The new sections
    // go right behind it, and the rest of Qt's stream follows unchanged.
    return plain.substr(0, 2) + sections + plain.substr(2);
}

// A PNG with the profile (Qt writes it as the iCCP chunk).
std::string PngWithProfile(QImage image, const std::string& profile)
{
    // Setting the colour space only labels the picture and converts no pixel, so the stored values
    // are now read as colours of this profile. The image is taken by value, which leaves the
    // caller's picture without the label.
    image.setColorSpace(QColorSpace::fromIccProfile(QByteArray::fromStdString(profile)));
    return Saved(image, "png");
}

// A HEIC picture with a camera's EXIF block and the profile.
std::string CameraHeic(int width, int height, const std::string& profile)
{
    test::HeifPicture picture;
    picture.width = width;
    picture.height = height;
    // Orientation 1 means the pixels are stored upright, so the sizes in the EXIF block are also
    // the sizes as seen.
    picture.exif = CameraExif(1, width, height);
    picture.icc = profile;
    return test::EncodeHeif(picture);
}

// A copy as a reader sees it.
struct ReadBack {
    std::string format;   // "jpeg", "webp", "avif" by the file's own signature
    int width = 0;
    int height = 0;
    std::string exif;     // from the TIFF header on
    std::string xmp;
    std::string icc;
    // ReadWebp alone sets this; for JPEG and AVIF it stays true, so one check can run for all
    // three formats.
    bool vp8xFlagsMatch = true; // WebP: the extended header names exactly the chunks there are
    // Three bytes per pixel in the order red, green, blue, rows from the top without padding. It
    // stays empty when the pixels could not be decoded.
    std::vector<std::uint8_t> rgb;
};

// A missing chunk gives an empty string. The bytes are copied because the data handed back belongs
// to the mux, which ReadWebp deletes before it returns. The name has exactly four characters,
// hence the space in "XMP ".
std::string Chunk(const WebPMux* mux, const char* fourcc)
{
    WebPData data{nullptr, 0};
    if (WebPMuxGetChunk(mux, fourcc, &data) != WEBP_MUX_OK)
        return {};
    return std::string(reinterpret_cast<const char*>(data.bytes), data.size);
}

ReadBack ReadWebp(const std::string& file)
{
    ReadBack back;
    back.format = "webp";
    // The 0 passed to WebPMuxCreate means the mux does not copy the file, so the file's bytes must
    // stay in place until the mux is deleted.
    const WebPData data{reinterpret_cast<const uint8_t*>(file.data()), file.size()};
    WebPMux* mux = WebPMuxCreate(&data, 0);
    // An unreadable container gives an empty ReadBack, whose empty format then fails the caller's
    // format check.
    if (mux == nullptr)
        return {};
    back.exif = Chunk(mux, "EXIF");
    back.xmp = Chunk(mux, "XMP ");
    back.icc = Chunk(mux, "ICCP");
    uint32_t flags = 0;
    WebPMuxGetFeatures(mux, &flags);
    // Each flag must agree with its chunk in both directions: a flag without a chunk fails just as
    // a chunk without its flag does. With the EXIF flag set and no EXIF chunk, true is compared
    // with false and the result is false.
    back.vp8xFlagsMatch = ((flags & EXIF_FLAG) != 0) == !back.exif.empty() &&
                          ((flags & XMP_FLAG) != 0) == !back.xmp.empty() &&
                          ((flags & ICCP_FLAG) != 0) == !back.icc.empty();
    WebPMuxDelete(mux);
    // The pixels are decoded from the file's own bytes, not from the mux, so they can be read
    // after its deletion. On failure the pointer is null, rgb stays empty, and WebPFree accepts
    // the null.
    uint8_t* pixels = WebPDecodeRGB(data.bytes, data.size, &back.width, &back.height);
    if (pixels != nullptr)
        back.rgb.assign(pixels, pixels + 3 * static_cast<std::size_t>(back.width) * static_cast<std::size_t>(back.height));
    WebPFree(pixels);
    return back;
}

ReadBack ReadAvif(const std::string& file)
{
    ReadBack back;
    back.format = "avif";
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    // libheif reads straight from the string here, so the file must live until the context is
    // freed. The handle is asked for only once reading has succeeded, and on either failure there
    // is no handle to release, just the context.
    if (heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr).code != heif_error_Ok ||
        heif_context_get_primary_image_handle(context, &handle).code != heif_error_Ok) {
        heif_context_free(context);
        return {};
    }
    back.width = heif_image_handle_get_width(handle);
    back.height = heif_image_handle_get_height(handle);
    heif_item_id ids[4] = {};
    // The count returned is that of the ids filled in, at most the four there is room for.
    const int count = heif_image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids, 4);
    for (int i = 0; i < count; ++i) {
        std::string block(heif_image_handle_get_metadata_size(handle, ids[i]), '\0');
        heif_image_handle_get_metadata(handle, ids[i], block.data());
        const std::string type = heif_image_handle_get_metadata_type(handle, ids[i]);
        // A HEIF Exif item starts with a four-byte offset before the TIFF header, so a block of
        // four bytes or fewer holds no EXIF. XMP is stored as an item of type "mime".
        if (type == "Exif" && block.size() > 4)
            back.exif = block.substr(4); // after the offset of its TIFF header, which is 0 here
        else if (type == "mime")
            back.xmp = block;
    }
    // The size is 0 when there is no raw profile; the string is then empty and the read is
    // skipped.
    back.icc.resize(heif_image_handle_get_raw_color_profile_size(handle));
    if (!back.icc.empty())
        heif_image_handle_get_raw_color_profile(handle, back.icc.data());
    heif_image* image = nullptr;
    if (heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code ==
        heif_error_Ok) {
        int stride = 0;
        const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        // A row in the plane can be longer than its pixels, so rows are found by the stride but
        // only 3 * width bytes of each are taken: 192 bytes for a copy 64 pixels wide.
        for (int y = 0; y < back.height; ++y)
            back.rgb.insert(back.rgb.end(), plane + y * stride, plane + y * stride + 3 * back.width);
        heif_image_release(image);
    }
    heif_image_handle_release(handle);
    heif_context_free(context);
    return back;
}

ReadBack ReadJpeg(const std::string& file)
{
    ReadBack back;
    back.format = "jpeg";
    const CarriedSegments carried = FindCarriedSegments(View(file));
    back.icc = ColourProfileOf(carried.colourProfile);
    // The signature in front of the packet belongs to JPEG alone. Without it, xmp starts with the
    // packet itself, as it does for the other two formats.
    if (!carried.xmp.empty())
        back.xmp = std::string(SectionPayload(carried.xmp.front()).substr(XmpSignature.size()));
    const std::size_t exif = file.find(std::string("Exif") + std::string(2, '\0'));
    // Only a signature near the start of the file counts as the EXIF section, so the same letters
    // further on, in other data, are not taken for one.
    if (exif != std::string::npos && exif < 64) {
        // The two bytes before "Exif" are the section's length, high byte first. It counts itself
        // (2) and the signature (6), hence the 8 taken off: a length of 256 with "Exif" at
        // position 6 gives 248 bytes from position 12.
        const std::size_t length = (std::size_t{static_cast<unsigned char>(file[exif - 2])} << 8) |
                                   static_cast<unsigned char>(file[exif - 1]);
        back.exif = file.substr(exif + 6, length - 8);
    }
    // RGB888 stores red, green and blue as bytes in that order, like the other readers. Qt pads
    // its rows to four bytes, so the loop below takes 3 * width bytes of each row and leaves the
    // padding out.
    QImage image = QImage::fromData(QByteArray::fromStdString(file), "jpeg").convertToFormat(QImage::Format_RGB888);
    back.width = image.width();
    back.height = image.height();
    for (int y = 0; y < image.height(); ++y)
        back.rgb.insert(back.rgb.end(), image.constScanLine(y), image.constScanLine(y) + 3 * image.width());
    return back;
}

ReadBack Read(const std::string& file)
{
    // The content picks the reader, not the file's name, so a copy written in the wrong format is
    // noticed.
    if (file.starts_with("RIFF"))
        return ReadWebp(file);
    // An AVIF file starts with a four-byte box size, then "ftyp" and the main brand, which is why
    // eight characters from position 4 are compared. The size check comes first because substr
    // throws when the string is shorter than its start position.
    if (file.size() > 12 && file.substr(4, 8) == "ftypavif")
        return ReadAvif(file);
    if (file.starts_with("\xFF\xD8"))
        return ReadJpeg(file);
    // An empty or unknown file ends here with an empty format and no pixels.
    return {};
}

// The camera, size and Orientation fields of an EXIF block, through our own reader.
struct ExifFields {
    std::string make;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t orientation = 0;
};

ExifFields FieldsOf(const std::string& tiff)
{
    // The reader takes a JPEG stream, so the bare TIFF block is wrapped in a start marker, one
    // EXIF section and an end marker. The block of a WebP or AVIF copy can then be read the same
    // way as that of a JPEG.
    const std::string stream =
        "\xFF\xD8" + MakeSection(0xE1, "Exif" + std::string(2, '\0') + tiff) + std::string("\xFF\xD9");
    TimgData data(255);
    data.ReadMemoryMetadata("copy.jpg", View(stream));
    // Without readable EXIF the fields stay empty and zero, which fails the comparisons with real
    // values in the tests.
    if (!data.ExifInfo)
        return {};
    return {data.ExifInfo->CameraMake, data.ExifInfo->Width, data.ExifInfo->Height,
            data.ExifInfo->TagInteger("Orientation")};
}

PictureRequest RequestFor(const std::string& source, int limit, OutputChoice output)
{
    PictureRequest request;
    request.source = source;
    // The same limit on both sides makes a square box, so a landscape picture is bound by its
    // width. Whether metadata is carried follows from the lower-cased extension of the name; the
    // name does not have to exist as a file, as the bytes are passed separately.
    request.maxWidth = limit;
    request.maxHeight = limit;
    request.carryMetadata = CarriesMetadata(LowerExtension(source));
    request.output = output;
    return request;
}

int MeanDifference(const ReadBack& a, const ReadBack& b)
{
    // Pictures of different sizes, or with no pixels, count as the largest possible difference, so
    // a failed decode cannot pass for a match.
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty())
        return 255;
    long total = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i)
        total += std::abs(int{a.rgb[i]} - int{b.rgb[i]});
    // The division drops the fraction, which does not matter to a limit of 8: 7.9 becomes 7 and
    // passes, 8.0 stays 8 and fails.
    return static_cast<int>(total / static_cast<long>(a.rgb.size()));
}

TEST(OutputFormat, NamesQualitiesAndTheLibraryEncodingAreTheFormats)
{
    EXPECT_EQ(ParseOutputFormat("WebP"), OutputFormat::Webp);
    EXPECT_EQ(ParseOutputFormat("jpg"), OutputFormat::Jpeg);
    EXPECT_EQ(ParseOutputFormat("avif"), OutputFormat::Avif);
    EXPECT_FALSE(ParseOutputFormat("png"));
    EXPECT_EQ(FormatExtension(OutputFormat::Jpeg), "jpg");
    EXPECT_EQ(FormatExtension(OutputFormat::Avif), "avif");
    // A choice without a quality takes the default of its format, and the default format is JPEG.
    EXPECT_EQ(OutputChoice{}.effectiveQuality(), 75);
    EXPECT_EQ(OutputChoice{OutputFormat::Avif}.effectiveQuality(), 50);
    EXPECT_TRUE(OutputChoice{}.isLibraryJpeg());
    // The extra parentheses keep the macro from splitting its argument at the commas between the
    // braces.
    EXPECT_TRUE((OutputChoice{OutputFormat::Jpeg, 75, true}.isLibraryJpeg())); // stripping changes no pixel
    EXPECT_FALSE((OutputChoice{OutputFormat::Jpeg, 90}.isLibraryJpeg()));
    EXPECT_FALSE((OutputChoice{OutputFormat::Jpeg, 0, false, true}.isLibraryJpeg()));
}

// JPEG, PNG and HEIC sources, each as a JPEG, WebP and AVIF copy, on the streamed path (the
// JPEG reduced at decoding) and the library's path: size, EXIF (the new size, the camera,
// Orientation), XMP and profile as a reader finds them, and the pixels of the JPEG copy.
TEST(OutputFormat, EveryFormatCarriesWhatTheJpegCopyCarries)
{
    const std::string profile = AdobeRgbProfile();
    const QImage photo = Photo(192, 128);
    struct Source {
        std::string name;
        std::string bytes;
        int limit;
        bool exifAndXmp;
        int orientation; // in the copy
    };
    // With limits of 64 and 150 the 192 x 128 photo is reduced strongly once and slightly once,
    // which takes the two JPEG sources down the two paths. Orientation 1 keeps width and height
    // from changing places.
    const std::vector<Source> sources = {
        {"streamed.jpg", CameraJpeg(photo, profile, 1), 64, true, 1},
        {"whole.jpg", CameraJpeg(photo, profile, 1), 150, true, 1},
        {"picture.png", PngWithProfile(photo, profile), 64, false, 0},
        {"phone.heic", CameraHeic(192, 128, profile), 64, true, 1},
    };
    for (const Source& source : sources) {
        const int width = source.limit;
        // The photo is 3:2 and the expected height is rounded down: 64 gives 42 and 150 gives 100.
        const int height = source.limit * 2 / 3;
        ReadBack jpeg;
        // JPEG has to stay first in this list, because its copy is kept as the reference for the
        // other two. Before it is set, the reference has no pixels and MeanDifference would answer
        // 255.
        for (const OutputFormat format : {OutputFormat::Jpeg, OutputFormat::Webp, OutputFormat::Avif}) {
            const std::string name = source.name + " as " + std::string(FormatName(format));
            const PreparedPicture copy = PreparePicture(RequestFor(source.name, source.limit, {format}), source.bytes);
            ASSERT_EQ(copy.status, PrepareStatus::Ready) << name << ": " << copy.reason;
            const ReadBack back = Read(copy.bytes);
            EXPECT_EQ(back.format, FormatName(format)) << name;
            EXPECT_EQ(back.width, width) << name;
            EXPECT_EQ(back.height, height) << name;
            EXPECT_EQ(back.icc, profile) << name;
            EXPECT_TRUE(back.vp8xFlagsMatch) << name;
            if (source.exifAndXmp) {
                const ExifFields exif = FieldsOf(back.exif);
                EXPECT_EQ(exif.make, "Testcam") << name;
                EXPECT_EQ(exif.width, width) << name;
                EXPECT_EQ(exif.height, height) << name;
                EXPECT_EQ(exif.orientation, source.orientation) << name;
            } else {
                EXPECT_EQ(back.exif, "") << name;
            }
            // Only CameraJpeg puts an XMP packet into its source; the HEIC source has EXIF without
            // XMP, so the file's ending decides here.
            if (source.name.ends_with(".jpg"))
                EXPECT_NE(back.xmp.find("xmp:Rating='4'"), std::string::npos) << name;
            else
                EXPECT_EQ(back.xmp, "") << name;
            if (format == OutputFormat::Jpeg)
                jpeg = back;
            else
                EXPECT_LT(MeanDifference(back, jpeg), 8) << name << ": its pixels are not the JPEG copy's";
        }
    }
}

// Quality 1 to 100 changes each format's file the way it says; JPEG above 90 keeps the colour
// at full resolution (the sampling factors of the frame header's first component).
TEST(OutputFormat, AHigherQualityGivesALargerFile)
{
    // A PNG source is lossless, and the limit of 320 equals its width, so the picture keeps its
    // size and only the encoder's quality differs between the copies.
    const std::string source = Saved(Photo(320, 240), "png");
    for (const OutputFormat format : {OutputFormat::Jpeg, OutputFormat::Webp, OutputFormat::Avif}) {
        std::size_t previous = 0;
        for (const int quality : {10, 40, 70, 95}) {
            const PreparedPicture copy = PreparePicture(RequestFor("a.png", 320, {format, quality}), source);
            ASSERT_EQ(copy.status, PrepareStatus::Ready);
            EXPECT_GT(copy.bytes.size(), previous) << FormatName(format) << " at quality " << quality;
            previous = copy.bytes.size();
        }
    }
    const auto lumaSampling = [&](int quality) {
        const std::string file = PreparePicture(RequestFor("a.png", 320, {OutputFormat::Jpeg, quality}), source).bytes;
        // The baseline frame header holds the marker (2 bytes), length (2), precision (1), height
        // (2), width (2), component count (1) and the first component's id (1), so its sampling
        // factors are at offset 11. The result is -1 when the header is missing or cut short.
        const std::size_t frame = file.find("\xFF\xC0");
        return frame == std::string::npos || frame + 12 > file.size() ? -1 : static_cast<unsigned char>(file[frame + 11]);
    };
    // The high half of the byte is the horizontal factor and the low half the vertical one: 0x22
    // gives luma twice the colour's resolution each way, 0x11 the same.
    EXPECT_EQ(lumaSampling(90), 0x22); // 4:2:0
    EXPECT_EQ(lumaSampling(91), 0x11); // 4:4:4
}

TEST(OutputFormat, AStrippedCopyKeepsOnlyItsColourProfile)
{
    const std::string profile = AdobeRgbProfile();
    const std::string source = CameraJpeg(Photo(192, 128), profile);
    // The same two limits as above, so that stripping is tested for a strong and a slight
    // reduction.
    for (const int limit : {64, 150})
        for (const OutputFormat format : {OutputFormat::Jpeg, OutputFormat::Webp, OutputFormat::Avif}) {
            OutputChoice choice{format};
            choice.strip = true;
            const PreparedPicture copy = PreparePicture(RequestFor("a.jpg", limit, choice), source);
            ASSERT_EQ(copy.status, PrepareStatus::Ready);
            const ReadBack back = Read(copy.bytes);
            EXPECT_EQ(back.icc, profile) << FormatName(format);
            EXPECT_EQ(back.exif, "") << FormatName(format);
            EXPECT_EQ(back.xmp, "") << FormatName(format);
            // Searching the raw bytes also finds the camera's name in a place where the readers do
            // not look.
            EXPECT_EQ(copy.bytes.find("Testcam"), std::string::npos) << FormatName(format);
        }
}

// An Adobe RGB patch becomes the sRGB values lcms2 gives for it, and the copy has no profile;
// a source without a profile keeps its values.
TEST(OutputFormat, AnSrgbCopyHoldsTheConvertedColours)
{
    const std::array<std::uint8_t, 3> patch{90, 170, 60};
    const std::array<int, 3> expected = AdobeToSrgb(patch);
    // This keeps the test from passing without a conversion. If red and blue together move by more
    // than 20, one of them moves by more than 10, well beyond the tolerance of 4 below.
    ASSERT_GT(std::abs(expected[0] - patch[0]) + std::abs(expected[2] - patch[2]), 20) // a real change
        << expected[0] << " " << expected[1] << " " << expected[2];
    const QImage flat = Photo(128, 96, patch, true);
    const std::string profile = AdobeRgbProfile();
    struct Case {
        std::string name;
        std::string bytes;
        int limit;
        std::array<int, 3> colour;
    };
    const std::vector<Case> cases = {
        {"streamed.jpg", CameraJpeg(flat, profile), 48, expected},
        {"whole.jpg", CameraJpeg(flat, profile), 100, expected},
        {"picture.png", PngWithProfile(flat, profile), 48, expected},
        {"plain.png", Saved(flat, "png"), 48, {patch[0], patch[1], patch[2]}},
    };
    for (const Case& c : cases)
        for (const OutputFormat format : {OutputFormat::Jpeg, OutputFormat::Webp, OutputFormat::Avif}) {
            OutputChoice choice{format, 95};
            choice.srgb = true;
            const PreparedPicture copy = PreparePicture(RequestFor(c.name, c.limit, choice), c.bytes);
            ASSERT_EQ(copy.status, PrepareStatus::Ready) << c.name;
            const ReadBack back = Read(copy.bytes);
            EXPECT_EQ(back.icc, "") << c.name;
            // The byte offset of the centre pixel: for a 48 x 36 copy, 3 * (18 * 48 + 24) = 2664.
            // One pixel is enough, since the picture has a single colour.
            const std::size_t middle = 3 * (static_cast<std::size_t>(back.height / 2) * back.width + back.width / 2);
            // Stops before the reads below could run past the end, for instance when no pixels
            // were decoded.
            ASSERT_LT(middle + 2, back.rgb.size());
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(back.rgb[middle + i], c.colour[i], 4) << c.name << " as " << FormatName(format)
                                                                   << ", channel " << i;
        }
}

// The file-size job's search measures each test in the chosen format: the WebP result lands
// within 1 % or 1 kB of the target, and it is a WebP file with the source's metadata.
TEST(OutputFormat, AShrunkWebpCopyLandsCloseToItsTarget)
{
    const std::string source = CameraJpeg(Photo(1200, 800), AdobeRgbProfile(), 1);
    PictureRequest request = RequestFor("a.jpg", 0, {OutputFormat::Webp});
    request.job = PictureJob::Shrink;
    request.targetKB = 30;
    const PreparedPicture copy = PreparePicture(request, source);
    ASSERT_EQ(copy.status, PrepareStatus::Ready);
    ASSERT_FALSE(copy.sizeTests.empty());
    const auto target = std::int64_t{30} * 1024;
    const auto size = static_cast<std::int64_t>(copy.bytes.size());
    // The target is 30720 bytes. One per cent of a file near that size is about 307 bytes, so the
    // 1024 decides, and the copy has to lie between 29696 and 31744 bytes, both excluded. The
    // percentage takes over only above 100 kB.
    EXPECT_LT(std::abs(size - target), std::max<std::int64_t>(size / 100, 1024));
    // The last size test on record must be the one whose bytes are delivered.
    EXPECT_EQ(copy.sizeTests.back().bytes, size);
    const ReadBack back = Read(copy.bytes);
    EXPECT_EQ(back.format, "webp");
    EXPECT_EQ(back.width, copy.resultWidth);
    // The EXIF width must be that of the shrunk copy, not the 1200 of the source.
    EXPECT_EQ(FieldsOf(back.exif).width, copy.resultWidth);
}

// Through the sandboxed workers: WebP and AVIF copies get their names and metadata, and a
// picture the WebP encoder cannot take (wider than the format allows) is one failed file,
// with the encoder's reason, while the other picture of the tree is written.
TEST(OutputFormat, TheWorkersWriteEachFormatAndAnEncoderFailureCostsOneFile)
{
    test::TempFolder folder;
    const auto src = folder.path() / "src";
    test::WriteFile(src / "photo.jpg", CameraJpeg(Photo(192, 128), AdobeRgbProfile()));
    test::WriteFile(src / "wide.png", Saved(Photo(400, 4), "png")); // 30000 x 300 at the height limit
    for (const OutputFormat format : {OutputFormat::Webp, OutputFormat::Avif}) {
        ResizeJobOptions options;
        options.output.format = format;
        // Each format gets its own target folder beside the source, so the second run does not
        // meet the first run's files.
        const auto dst = folder.path() / std::string(FormatName(format));
        const bool webp = format == OutputFormat::Webp;
        // Only the height is limited; the width of 0 sets no bound. The 400 x 4 picture grows 75
        // times to reach 300, but only 15 times, to 6000 x 60, at the AVIF limit.
        const test::ResizeJobRun run = test::RunResizeJobWith(src, dst, 0, webp ? 300 : 60, options);
        const std::string extension = "." + std::string(FormatExtension(format));
        const ReadBack photo = Read(test::ReadFile(dst / ("photo" + extension)));
        EXPECT_EQ(photo.format, FormatName(format));
        EXPECT_EQ(photo.height, webp ? 300 : 60);
        EXPECT_EQ(photo.icc, AdobeRgbProfile());
        EXPECT_EQ(FieldsOf(photo.exif).make, "Testcam");
        EXPECT_EQ(run.outcomes.at("photo.jpg"), Outcome::Written);
        if (!webp) {
            EXPECT_EQ(run.outcomes.at("wide.png"), Outcome::Written);
            // AVIF can hold the wide picture, so the failure checks below are for WebP alone.
            continue;
        }
        EXPECT_EQ(run.outcomes.at("wide.png"), Outcome::CannotBeResized);
        EXPECT_FALSE(std::filesystem::exists(dst / "wide.webp"));
        bool named = false;
        // The text is looked for inside each line, so neither its position in the log nor anything
        // written before it matters.
        for (const std::string& line : run.log)
            named = named || line.find("wide.png was not written: no copy could be made of it: the picture is "
                                       "larger than WebP allows") != std::string::npos;
        EXPECT_TRUE(named);
    }
}

} // namespace
} // namespace morvellan
