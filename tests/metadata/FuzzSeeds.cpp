// Writes the seed inputs of the metadata reader's fuzz target into a folder:
//   metadata_fuzz_seeds fuzz/corpus
// Every seed is made by the test fixture builder, so the corpus can be remade at any time.

#include "metadata/ExifBuilder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using morvellan::test::Bytes;
using morvellan::test::JpegBuilder;
using morvellan::test::TiffBuilder;

namespace {

// Goes through std::string so that zero bytes inside the text survive, as long as the string
// itself was built with an explicit length.
Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Builds one well-filled set of tags over four directories. big picks the byte order, and make
// goes into 0x010F, 0x0110 and the front of 0x927C, so two calls with different makes differ in
// nothing else.
TiffBuilder Camera(bool big, const std::string& make)
{
    TiffBuilder t(big);
    // In add() the count is passed apart from the bytes and has to agree with them: count 3 goes
    // with three pairs. Raw numbers come from t.rationals so that they follow the builder's byte
    // order. The 0x9286 text needs its explicit length of 16 (8 bytes of padded "ASCII", 7 of
    // text, one zero), because a bare literal would end at its first zero.
    t.ascii(TiffBuilder::Ifd0, 0x010F, make)
        .ascii(TiffBuilder::Ifd0, 0x0110, make + " Model")
        .shortValue(TiffBuilder::Ifd0, 0x0112, 6)
        .rational(TiffBuilder::Ifd0, 0x011A, 72, 1)
        .shortValue(TiffBuilder::Ifd0, 0x0128, 2)
        .ascii(TiffBuilder::Ifd0, 0x0132, "2011:01:10 21:09:00")
        .rational(TiffBuilder::Exif, 0x829A, 1, 250)
        .rational(TiffBuilder::Exif, 0x829D, 28, 10)
        .undefined(TiffBuilder::Exif, 0x9000, Str("0221"))
        .ascii(TiffBuilder::Exif, 0x9003, "2010:12:12 12:41:35")
        .undefined(TiffBuilder::Exif, 0x9101, {1, 2, 3, 0})
        .add(TiffBuilder::Exif, 0x9201, 10, 1, t.rationals({{7, 1}}))
        .shortValue(TiffBuilder::Exif, 0x9209, 0x19)
        .rational(TiffBuilder::Exif, 0x920A, 50, 1)
        .undefined(TiffBuilder::Exif, 0x9286, Str(std::string("ASCII\0\0\0Comment\0", 16)))
        .add(TiffBuilder::Exif, 0x9C9B, 1, 6, {'H', 0, 'i', 0, 0, 0})
        .longValue(TiffBuilder::Exif, 0xA002, 4000)
        .longValue(TiffBuilder::Exif, 0xA003, 3000)
        .rational(TiffBuilder::Exif, 0xA20E, 4000, 1)
        .rational(TiffBuilder::Exif, 0xA20F, 4000, 1)
        .shortValue(TiffBuilder::Exif, 0xA210, 2)
        .undefined(TiffBuilder::Exif, 0x927C, Str(make + "\0\x01\x00\x02\x00\x03\x00\x01\x00\x00\x00\x05\x00\x00\x00"))
        .ascii(TiffBuilder::Interop, 0x0001, "R98")
        .ascii(TiffBuilder::Gps, 0x0001, "N")
        .add(TiffBuilder::Gps, 0x0002, 5, 3, t.rationals({{48, 1}, {815, 100}, {0, 1}}))
        .add(TiffBuilder::Gps, 0x0007, 5, 3, t.rationals({{14, 1}, {33, 1}, {3562, 100}}))
        .shortValue(TiffBuilder::Gps, 0x001E, 1);
    return t;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: metadata_fuzz_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    // Missing parent folders are made too, and a folder that already exists is accepted, so the
    // tool can be run again over an old corpus.
    std::filesystem::create_directories(dir);
    int written = 0;
    // The stream is a temporary, so the file is closed before the count goes up. Binary mode keeps
    // 0x0A bytes from being translated on Windows.
    auto put = [&](const std::string& name, const Bytes& bytes) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ++written;
    };

    // Each pass writes 11 files, and the order suffix keeps the second pass from overwriting the
    // first. With the five seeds after the loop, the count ends at 27.
    for (const bool big : {false, true}) {
        const std::string order = big ? "mm" : "ii";
        put("camera-" + order + ".jpg", JpegBuilder().jfif().exif(Camera(big, "Canon")).comment("c").iptc().picture().bytes());
        put("camera-" + order + ".tif", Camera(big, "NIKON").tiff());
        for (const char* make : {"NIKON", "OLYMPUS", "CASIO", "FUJIFILM", "SEIKO", "SANYO", "MINOLTA"})
            put(std::string("make-") + make + "-" + order + ".jpg", JpegBuilder().exif(Camera(big, make)).bytes());

        // The EXIF directory points to itself and back to IFD0. A reader that follows pointers
        // without remembering where it has been would never finish.
        TiffBuilder loop(big);
        loop.ascii(TiffBuilder::Ifd0, 0x010F, "Loop")
            .longValue(TiffBuilder::Exif, 0xA002, 1)
            .pointer(TiffBuilder::Exif, 0xA005, TiffBuilder::Exif)
            .pointer(TiffBuilder::Exif, 0x014A, TiffBuilder::Ifd0);
        put("loop-" + order + ".jpg", JpegBuilder().exif(loop).bytes());

        // Offsets and counts that lie far outside the block, next to one valid make entry. Five
        // entries are added but seven are claimed, so a reader that believes the count runs two
        // 12-byte entries too far.
        TiffBuilder hostile(big);
        hostile.rawEntry(TiffBuilder::Ifd0, 0x010E, 2, 20, 0x7FFF0000)
            .rawEntry(TiffBuilder::Ifd0, 0x0131, 2, 6, 0xFFFFFFF0)
            .rawEntry(TiffBuilder::Ifd0, 0x013B, 7, 0xFFFFFFFF, 0)
            .rawEntry(TiffBuilder::Ifd0, 0x8769, 4, 1, 0x7FFFFFF0)
            .ascii(TiffBuilder::Ifd0, 0x010F, "Canon")
            .claimedCount(TiffBuilder::Ifd0, 7);
        put("hostile-" + order + ".jpg", JpegBuilder().exif(hostile).bytes());
    }
    // XMP and EXIF both travel in APP1 sections, so a reader that looks only at the first APP1
    // would miss the EXIF here.
    put("xmp-first.jpg", JpegBuilder().jfif().xmp().exif(Camera(false, "Canon")).picture().bytes());
    put("app2-first.jpg", JpegBuilder().jfif().app(2).app(2).app(2).exif(Camera(false, "Canon")).picture().bytes());
    put("comment-only.jpg", JpegBuilder().comment("only a comment").comment("second").picture().bytes());
    // The last section states a length of 0x43, which is 67 bytes with its own two length bytes.
    // Of the 65 that should follow, one is there.
    put("truncated.jpg", JpegBuilder().jfif().exif(Camera(true, "Canon")).raw({0xFF, 0xDB, 0x00, 0x43, 0x00}).bytes());
    // Extra 0xFF bytes may stand before a JPEG marker and have to be skipped. The IPTC section
    // also comes twice.
    put("fill-bytes.jpg", JpegBuilder().raw({0xFF, 0xFF}).iptc().iptc().picture().bytes());
    std::printf("wrote %d seeds into %s\n", written, dir.string().c_str());
    return 0;
}
