// Writes the seed inputs of the picture header fuzz target into a folder:
//   picture_header_fuzz_seeds fuzz/corpus-header
// Every seed is made by the test builder, so the corpus can be remade at any time: one small
// header of each format, and JPEG streams with metadata sections for the decoder's copy.

#include "convert/PictureHeaderBuilder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace morvellan::test;

namespace {

Bytes Section(int marker, std::string_view payload)
{
    return Out().u8(0xFF).u8(static_cast<std::uint64_t>(marker)).be16(payload.size() + 2).text(payload);
}

// A JPEG stream with metadata sections before and among its tables.
Bytes JpegWithMetadata()
{
    const Bytes jpeg = Jpeg(64, 48);
    Out o;
    o.u8(0xFF).u8(0xD8)
        .add(Section(0xE1, std::string_view("Exif\0\0II*\0\x08\0\0\0\0\0", 16)))
        .add(Section(0xE2, "ICC_PROFILE"))
        .add(Section(0xED, "Photoshop 3.0"))
        .u8(0xFF).add(Section(0xFE, "comment"))
        .add(Section(0xEE, std::string_view("Adobe\0\144\0\0\0\0\1", 12)));
    o.bytes.insert(o.bytes.end(), jpeg.begin() + 2, jpeg.end());
    return o;
}

// A JPEG stream whose scan comes before any frame header the tree jobs' check reads (a
// lossless frame), and one with a stray byte where a marker must stand.
Bytes JpegScanFirst()
{
    Bytes jpeg = Jpeg(64, 48);
    jpeg[2 + 18 + 12 + 1] = 0xC3; // the frame marker after the JFIF and EXIF sections
    return jpeg;
}

Bytes JpegStrayByte()
{
    Bytes jpeg = Jpeg(64, 48);
    jpeg[2 + 18] = 0x12; // where the EXIF section's marker stands
    return jpeg;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    const std::vector<std::pair<std::string, Bytes>> seeds = {
        {"jpeg.jpg", Jpeg(640, 480)},
        {"jpeg-metadata.jpg", JpegWithMetadata()},
        {"jpeg-scan-first.jpg", JpegScanFirst()},
        {"jpeg-stray-byte.jpg", JpegStrayByte()},
        {"jpeg-height-1.jpg", Jpeg(640, 1)},
        {"png.png", Png(640, 480)},
        {"mng.mng", Mng(320, 240, 640, 100)},
        {"jng.jng", Jng(640, 480)},
        {"gif.gif", Gif(100, 100, {{0, 0, 10, 10, true}, {50, 60, 200, 300}})},
        {"bmp.bmp", Bmp(124, 640, -480)},
        {"bmp-core.bmp", Bmp(12, 640, 480)},
        {"tiff-ii.tif", Tiff(false, 4, 640, 480)},
        {"tiff-mm.tif", Tiff(true, 3, 640, 480)},
        {"bigtiff.tif", BigTiff(640, 480)},
        {"webp-lossy.webp", Riff(Vp8(640, 480))},
        {"webp-lossless.webp", Riff(Vp8l(640, 480))},
        {"webp-animated.webp", WebpExtended(100, 100, 50, 60, 200, 300)},
        {"psd.psd", Psd(1, 640, 480)},
        {"psb.psb", Psd(2, 640, 480)},
        {"dds.dds", Dds(640, 480)},
        {"j2k.j2k", J2k(1000, 800, 360, 320)},
        {"jp2.jp2", Jp2(640, 480, J2k(640, 480))},
        {"iff.iff", Iff(320, 200)},
        {"ico.ico", Icon(1, {{16, 16, IconBitmap(16, 16)}, {0, 0, Png(256, 256)}})},
        {"cur.cur", Icon(2, {{32, 32, IconBitmap(32, 32)}})},
        {"pcx.pcx", Pcx(0, 0, 639, 479)},
        {"ppm.ppm", Text("P3\n# comment\n640 480\n255\n")},
        {"pfm.pfm", Text("PF\n640 480\n-1.0\n")},
        {"hdr.hdr", Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 480 +X 640\n")},
        {"exr.exr", Exr({Box2i(0, 0, 99, 99), Box2i(-10, -10, 999, 1999)})},
        {"sgi.sgi", Sgi(640, 480)},
        {"sun.ras", SunRaster(640, 480)},
        {"pict.pct", Pict(0, 0, 480, 640)},
        {"xpm.xpm", Text("/* XPM */\nstatic char *x[] = {\n/* w h */\n\"640 480 2 1\",\n")},
        {"xbm.xbm", Text("#define x_width 640\n#define x_height 480\nstatic char x_bits[] = {\n")},
    };
    for (const auto& [name, bytes] : seeds)
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::printf("wrote %zu seeds to %s\n", seeds.size(), dir.c_str());
    return 0;
}
