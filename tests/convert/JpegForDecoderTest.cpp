/*
 * Checks that JpegForDecoder takes metadata sections out of a JPEG stream ahead of its first scan
 * and passes the other bytes through untouched. A table of small streams, put together from the
 * section constants, pins the exact output, including for damaged input. Two further tests work on
 * whole pictures: streams from FreeImage's encoder with metadata spliced in, which must come back
 * byte for byte, and camera files from a corpus folder. There the stream is decoded by FreeImage
 * before and after stripping, and the two results are compared as plain copies of size, depth and
 * pixels.
 */
#include "convert/codec/JpegForDecoder.h"

#include "convert/codec/FreeBitmap.h"
#include "convert/PictureHeaderBuilder.h"
#include "support/Files.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace morvellan {
namespace {

using test::Out;

std::string Str(const test::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A section with its marker and length.
std::string Section(int marker, std::string_view payload)
{
    // The length field counts its own two bytes but not the marker, hence the + 2: the one-byte
    // payload "x" under EF becomes FF EF 00 03 78.
    return Str(Out().u8(0xFF).u8(static_cast<std::uint64_t>(marker)).be16(payload.size() + 2).text(payload));
}

std::string Raw(std::initializer_list<int> values)
{
    // Appending one byte at a time keeps zeros, which would end a string made from a plain
    // literal.
    std::string bytes;
    for (int value : values)
        bytes += static_cast<char>(value);
    return bytes;
}

const std::string Soi = Raw({0xFF, 0xD8});
// The explicit length of 14 keeps the zeros inside the payload; without it the view would stop
// after "JFIF". The other payloads with embedded zeros give their lengths for the same reason, so
// a changed payload needs its count changed too.
const std::string App0 = Section(0xE0, std::string_view("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
const std::string App1 = Section(0xE1, std::string_view("Exif\0\0II*\0", 10));
const std::string App2 = Section(0xE2, std::string_view("MPF\0MM\0*", 8)); // a multi-picture index
const std::string Icc = Section(0xE2, std::string_view("ICC_PROFILE\0\1\1", 14));
const std::string App13 = Section(0xED, "Photoshop 3.0");
// Octal 144 is 100, the low byte of the Adobe version. The last byte is the colour transform, 1
// for YCbCr, which a decoder needs to read the colours right; that is why this section stays while
// its neighbours go.
const std::string App14 = Section(0xEE, std::string_view("Adobe\0\144\0\0\0\0\1", 12));
const std::string App15 = Section(0xEF, "x");
const std::string Com = Section(0xFE, "a comment");
const std::string Dqt = Section(0xDB, std::string(65, '\1'));
const std::string Sof = Section(0xC0, Raw({8, 0, 16, 0, 16, 1, 1, 0x11, 0}));
// One table: its class and number, sixteen counts of codes by length (a single code of length 1),
// then the one value.
const std::string Dht = Section(0xC4, Raw({0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
// The first scan, its data (with a stuffed byte and a restart marker) and the end.
const std::string Scan = Section(0xDA, Raw({1, 1, 0, 0, 63, 0})) + Raw({0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0xFF, 0xD9});

TEST(JpegForDecoder, DropsMetadataSectionsBeforeTheScanAndKeepsEveryOtherByte)
{
    // Dropping ends at the first place that cannot be walked as a section: a stray byte, a stuffed
    // zero, a second start, an end marker or a bad length. From there the rest is kept whole,
    // metadata included. With 3F 3E after App1, App1 is gone but the App2 behind the stray bytes
    // stays. Markers without a length, such as FF 01 and FF D3, are only stepped over, so an App1
    // between them still goes.
    const struct {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"metadata sections go, the decoder's stay", Soi + App0 + App1 + App2 + App13 + App14 + App15 + Com + Dqt + Sof + Dht + Scan,
         Soi + App0 + App14 + Dqt + Sof + Dht + Scan},
        {"metadata between the tables", Soi + Dqt + Com + Sof + App1 + Dht + App2 + Scan, Soi + Dqt + Sof + Dht + Scan},
        {"the colour profile goes too: the copy gets it from our own code", Soi + App0 + App1 + Icc + Icc + App2 + Dqt + Sof + Scan,
         Soi + App0 + Dqt + Sof + Scan},
        {"an APP2 too short for the profile's name goes", Soi + Section(0xE2, "ICC_PROF") + Sof + Scan, Soi + Sof + Scan},
        {"fill bytes go with a dropped section and stay before a kept one",
         Soi + Raw({0xFF, 0xFF}) + App1 + Raw({0xFF, 0xFF}) + Dqt + Sof + Scan,
         Soi + Raw({0xFF, 0xFF}) + Dqt + Sof + Scan},
        {"sections after the first scan stay", Soi + Sof + Scan + App1 + Com + Raw({0xFF, 0xD9}),
         Soi + Sof + Scan + App1 + Com + Raw({0xFF, 0xD9})},
        {"a length running past the end keeps the rest", Soi + App1 + Raw({0xFF, 0xE2, 0xFF, 0xF0, 0, 0}),
         Soi + Raw({0xFF, 0xE2, 0xFF, 0xF0, 0, 0})},
        {"a length below two keeps the rest", Soi + Com + Raw({0xFF, 0xE1, 0x00, 0x01, 0x55}) + Sof + Scan,
         Soi + Raw({0xFF, 0xE1, 0x00, 0x01, 0x55}) + Sof + Scan},
        {"stray bytes after a section are kept from there on",
         Soi + App1 + Raw({0x3F, 0x3E}) + App2 + Sof + Scan, Soi + Raw({0x3F, 0x3E}) + App2 + Sof + Scan},
        {"a marker cut before its length", Soi + App1 + Raw({0xFF, 0xE2, 0x00}), Soi + Raw({0xFF, 0xE2, 0x00})},
        {"fill bytes up to the end", Soi + App1 + Raw({0xFF, 0xFF}), Soi + Raw({0xFF, 0xFF})},
        {"a stuffed zero before the scan", Soi + Raw({0xFF, 0x00}) + App1 + Sof + Scan,
         Soi + Raw({0xFF, 0x00}) + App1 + Sof + Scan},
        {"an end before the scan", Soi + App1 + Raw({0xFF, 0xD9}) + Com, Soi + Raw({0xFF, 0xD9}) + Com},
        {"a second start before the scan", Soi + App1 + Soi + Com + Sof + Scan, Soi + Soi + Com + Sof + Scan},
        {"markers without a length stay", Soi + Raw({0xFF, 0x01}) + App1 + Raw({0xFF, 0xD3}) + Sof + Scan,
         Soi + Raw({0xFF, 0x01, 0xFF, 0xD3}) + Sof + Scan},
        {"no start of image", App1 + Sof + Scan, App1 + Sof + Scan},
        {"start of image only", Soi, Soi},
        {"one byte", Raw({0xFF}), Raw({0xFF})},
        {"empty", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JpegForDecoder(c.in), c.out) << c.name;
}

struct DibDeleter {
    void operator()(FIBITMAP* dib) const { FreeImage_Unload(dib); }
};
using Dib = std::unique_ptr<FIBITMAP, DibDeleter>;

// A picture that fails to load leaves the default value, so two failed decodes compare equal. A
// test that needs a real picture must check the size as well.
struct Decoded {
    unsigned width = 0, height = 0, bpp = 0;
    std::string pixels;
    bool operator==(const Decoded&) const = default;
};

// Taken by value because FreeImage wants a non-const pointer. The memory handle reads from this
// copy, which therefore has to live until the handle is closed.
Decoded Decode(std::string bytes)
{
    FIMEMORY* memory = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    const Dib dib(FreeImage_LoadFromMemory(FIF_JPEG, memory, 0));
    FreeImage_CloseMemory(memory);
    Decoded result;
    if (!dib)
        return result;
    result.width = FreeImage_GetWidth(dib.get());
    result.height = FreeImage_GetHeight(dib.get());
    result.bpp = FreeImage_GetBPP(dib.get());
    // The line length without the padding that aligns rows to four bytes: at 123 pixels of 24
    // bits, 369 bytes of 372. Padding bytes thus cannot make equal pictures differ.
    const unsigned lineBytes = FreeImage_GetLine(dib.get());
    for (unsigned y = 0; y < result.height; ++y)
        result.pixels.append(reinterpret_cast<const char*>(FreeImage_GetScanLine(dib.get(), static_cast<int>(y))), lineBytes);
    return result;
}

std::string EncodeJpeg(int width, int height, int bpp, int flags)
{
    Dib dib(FreeImage_Allocate(width, height, 24));
    for (int y = 0; y < height; ++y) {
        BYTE* line = FreeImage_GetScanLine(dib.get(), y);
        for (int x = 0; x < 3 * width; ++x)
            line[x] = static_cast<BYTE>(x * 5 + y * 3 + (x * y) % 17);
    }
    // The grey copy is made before reset frees the colour picture it is made from.
    if (bpp == 8)
        dib.reset(FreeImage_ConvertToGreyscale(dib.get()));
    FIMEMORY* memory = FreeImage_OpenMemory();
    std::string bytes;
    BYTE* data = nullptr;
    DWORD size = 0;
    // The acquired pointer belongs to the memory handle, so the bytes are copied out before it is
    // closed. A failed save returns an empty string.
    if (FreeImage_SaveToMemory(FIF_JPEG, dib.get(), memory, flags) && FreeImage_AcquireMemory(memory, &data, &size))
        bytes.assign(reinterpret_cast<const char*>(data), size);
    FreeImage_CloseMemory(memory);
    return bytes;
}

// An EXIF block as cameras write it: IFD0 with the orientation, IFD1 pointing at a
// thumbnail (a JPEG stream of its own, with markers the decoder must never see).
std::string ExifWithThumbnail(const std::string& thumbnail)
{
    Out tiff;
    tiff.text("II").le16(42).le32(8);
    // Offsets count from the "II" of the TIFF header. IFD0 starts at 8 and takes a count (2), one
    // entry (12) and the link to the next directory (4), so IFD1 is at 26.
    tiff.le16(1).le16(0x0112).le16(3).le32(1).le16(6).le16(0).le32(8 + 2 + 12 + 4);
    // IFD1 holds two entries, which puts the thumbnail at 26 + 2 + 24 + 4 = 56, directly behind
    // the directory. Another entry in either directory moves it by 12.
    const std::uint64_t thumbnailAt = 26 + 2 + 2 * 12 + 4;
    tiff.le16(2).le16(0x0201).le16(4).le32(1).le32(thumbnailAt);
    tiff.le16(0x0202).le16(4).le32(1).le32(thumbnail.size()).le32(0).text(thumbnail);
    return "Exif" + std::string(2, '\0') + Str(tiff.bytes);
}

// Where the library's stream has its first scan, found by the section lengths.
std::size_t ScanStart(const std::string& jpeg)
{
    std::size_t pos = 2;
    while (pos + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[pos + 1]) != 0xDA)
        pos += 2 + (static_cast<unsigned char>(jpeg[pos + 2]) << 8 | static_cast<unsigned char>(jpeg[pos + 3]));
    return pos;
}

// Streams from the library's own encoder with every kind of metadata section put in, at
// the start (before JFIF, as cameras do) and between the tables and the scan: the decoder
// must get the library's stream back byte for byte, and decode the same pixels.
TEST(JpegForDecoder, LeavesThePixelsOfEncodedPicturesUnchanged)
{
    EnsureFreeImage();
    const std::string thumbnail = EncodeJpeg(16, 12, 24, 0);
    const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/") + '\0' + "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    const std::string metadata = Section(0xE1, ExifWithThumbnail(thumbnail)) + Section(0xE1, xmp) + App2 + App13 + Com;
    const struct {
        int bpp;
        int flags;
    } encodings[] = {{24, 0}, {24, JPEG_PROGRESSIVE}, {24, JPEG_QUALITYSUPERB | JPEG_SUBSAMPLING_444}, {8, 0}};
    for (const auto& e : encodings) {
        const std::string plain = EncodeJpeg(123, 77, e.bpp, e.flags);
        ASSERT_GT(plain.size(), 2u);
        const std::size_t scan = ScanStart(plain);
        ASSERT_LT(scan, plain.size());
        // One batch goes in front of the JFIF section and another right before the first scan, so
        // both ends of the header area are covered.
        const std::string rich = plain.substr(0, 2) + metadata + plain.substr(2, scan - 2) + App15 + Com + plain.substr(scan);

        const std::string stripped = JpegForDecoder(rich);
        EXPECT_EQ(stripped, plain) << "bpp " << e.bpp << " flags " << e.flags;
        const Decoded original = Decode(rich);
        // Rules out two failed decodes passing as equal. The width stays 123 although the EXIF
        // block asks for a quarter turn, because load flags of 0 do not apply the orientation.
        EXPECT_EQ(original.width, 123u);
        EXPECT_TRUE(Decode(stripped) == original) << "bpp " << e.bpp << " flags " << e.flags;
    }
}

// Real camera files: maker notes, multi-picture sections, odd writers.
TEST(JpegForDecoder, LeavesThePixelsOfRealCameraFilesUnchanged)
{
    namespace fs = std::filesystem;
    const fs::path corpus = MORVELLAN_CORPUS_DIR;
    if (!fs::is_directory(corpus))
        GTEST_SKIP() << "no corpus at " << corpus;
    EnsureFreeImage();
    int files = 0, smaller = 0;
    for (const auto& item : fs::directory_iterator(corpus)) {
        // The comparison is case-sensitive, so files ending in .JPG are passed over.
        if (item.path().extension() != ".jpg")
            continue;
        const std::string bytes = test::ReadFile(item.path());
        const std::string stripped = JpegForDecoder(bytes);
        EXPECT_TRUE(Decode(stripped) == Decode(bytes)) << item.path();
        ++files;
        smaller += stripped.size() < bytes.size() ? 1 : 0;
    }
    // An empty folder must not pass as a success, and at least one file must have shrunk, or a
    // function that returned its input unchanged would pass too.
    EXPECT_GT(files, 0);
    EXPECT_GT(smaller, 0);
}

} // namespace
} // namespace morvellan
