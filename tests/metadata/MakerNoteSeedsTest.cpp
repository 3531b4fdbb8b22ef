// One well-formed maker note of every layout, each checked to decode cleanly. With
// MORVELLAN_FUZZ_SEED_DIR set, the test also writes them there as fuzz seeds
// ("makernote-*.jpg" / ".tif"), so the fuzz corpus reaches every make:
//   MORVELLAN_FUZZ_SEED_DIR=fuzz/corpus metadata_tests --gtest_filter='MakerNoteSeeds.*'

#include "metadata/ByteStream.h"
#include "metadata/ExifData.h"

#include "metadata/MakerNoteBuilder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace morvellan {
namespace {

using test::Bytes;
using test::JpegWithMakerNote;
using test::MakerNoteBuilder;
using test::Signature;
using test::TiffBuilder;

// The name doubles as the output file name, and its .tif ending tells the test that the bytes are
// a bare TIFF and not a JPEG.
struct Seed {
    std::string name;
    Bytes bytes;
};

// Pads the signature to six bytes and adds two version bytes, so the directory starts at byte 8,
// where the layouts that use this prefix expect it.
Bytes WithVersion(const char* signature)
{
    Bytes b = Signature(signature, 6);
    b.insert(b.end(), {0x01, 0x00});
    return b;
}

// For offsets counted from the EXIF TIFF header: a value at byte 40 of a note placed at TIFF
// offset 100 is written as 140.
std::int64_t Own(std::uint32_t own) { return own; }

std::vector<Seed> Seeds()
{
    std::vector<Seed> seeds;
    // Canon and the second Nikon layout are made in both byte orders, with the note in the same
    // order as the EXIF block around it.
    for (const bool big : {false, true}) {
        const std::string order = big ? "mm" : "ii";
        MakerNoteBuilder canon(big, {});
        canon.shorts(0x0000, {0, 0, 0});
        // The first number is the length in bytes: 34 shorts make 68.
        canon.shorts(0x0001, {68, 1, 0, 1, 0, 1, 0, 0, 0, 0, 2, 0, 0, 65535, 0, 1, 16, 3, 0, 12289,
                              1, 0, 0, 70, 18, 1, 0, 0, 0, 0, 0, 0, 1, 0});
        // Twenty shorts make the leading 40.
        canon.shorts(0x0004, {40, 0, 0, 0, 0, 0, 0, 4, 0, 0, 5, 0, 0, 0, 0, 65504, 0, 0, 250, 0});
        canon.ascii(0x0006, "IMG:EOS D30 JPEG");
        canon.ascii(0x0009, "Owner");
        // After the first number, the high byte is a function and the low byte its setting. 0x1000
        // is function 16, which the decoder does not know; it leaves no line, so the search for
        // "Unknown" still finds nothing.
        canon.shorts(0x000F, {32, 0x0101, 0x0200, 0x0301, 0x0700, 0x0801, 0x0F01, 0x1000});
        seeds.push_back({"makernote-canon-" + order + ".jpg",
                         JpegWithMakerNote(big, "Canon", "Canon EOS D30", "0210", canon, Own)});

        // The prefix is 18 bytes long with an inner TIFF header at byte 10, and value offsets
        // count from that header. With six entries the first value outside its entry sits at byte
        // 18 + 2 + 72 + 4 = 96 and is written as offset 86, hence the -10 below.
        MakerNoteBuilder nikon(big, test::NikonInnerTiffPrefix(big));
        nikon.add(0x0001, 7, 4, {'0', '2', '0', '0'});
        nikon.shorts(0x0002, {0, 200});
        nikon.ascii(0x0004, "FINE   ");
        nikon.rationals(0x0084, {{180, 10}, {700, 10}, {35, 10}, {45, 10}});
        nikon.ascii(0x008D, "MODE1   ");
        // 0x0F00 is a "Skip" row: the table knows it, so it is not listed as unknown.
        nikon.shorts(0x0F00, {1});
        seeds.push_back({"makernote-nikon2-" + order + ".jpg",
                         JpegWithMakerNote(big, "NIKON CORPORATION", "NIKON D70", "0221", nikon,
                                           [](std::uint32_t) { return -10; })});
    }

    MakerNoteBuilder nikon1(false, WithVersion("Nikon"));
    nikon1.add(0x0002, 7, 4, {'0', '1', '0', '0'});
    nikon1.shorts(0x0003, {5});
    nikon1.shorts(0x0004, {1});
    nikon1.shorts(0x0006, {2});
    // A zero denominator must not end the walk.
    nikon1.rationals(0x0008, {{1, 0}});
    nikon1.shorts(0x000B, {0});
    seeds.push_back({"makernote-nikon1.jpg", JpegWithMakerNote(false, "NIKON", "E950", "0210", nikon1, Own)});

    // With no signature the directory starts at byte 0 and offsets count from the EXIF header,
    // though the tags are those of the second Nikon table.
    MakerNoteBuilder nikonOld(false, {});
    nikonOld.shorts(0x0002, {0, 100});
    nikonOld.ascii(0x0003, "COLOR");
    seeds.push_back({"makernote-nikon2-plain.jpg", JpegWithMakerNote(false, "NIKON", "E885", "0210", nikonOld, Own)});

    {
        // A TIFF-family file of a D model without an EXIF version: the second layout.
        MakerNoteBuilder note(false, test::NikonInnerTiffPrefix(false));
        note.add(0x0001, 7, 4, {'0', '2', '0', '0'});
        note.rationals(0x0084, {{240, 10}, {1200, 10}, {35, 10}, {56, 10}});
        note.ascii(0x008D, "MODE3   ");
        TiffBuilder t(false);
        t.ascii(TiffBuilder::Ifd0, 0x010F, "NIKON CORPORATION");
        t.ascii(TiffBuilder::Ifd0, 0x0110, "NIKON D1");
        // late() is given the size before the note's position is known, so size() and build() must
        // agree on the length. The position is ignored here because the offsets count from the
        // note's own inner header.
        t.late(TiffBuilder::Exif, 0x927C, 7, static_cast<std::uint32_t>(note.size()), note.size(),
               [&note](std::uint32_t) { return note.build(-10); });
        seeds.push_back({"makernote-nikon-tiff.tif", t.tiff()});
    }

    MakerNoteBuilder olympus(false, WithVersion("OLYMP"));
    // add() copies the bytes as given, so numbers must be spelled out in the note's own order:
    // here three little-endian longs, 0, 1 and 0.
    olympus.add(0x0200, 4, 3, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
    olympus.shorts(0x0201, {2});
    olympus.shorts(0x0202, {0});
    olympus.rationals(0x0204, {{100, 100}});
    olympus.ascii(0x0207, "SX552");
    olympus.add(0x0209, 7, 8, {'O', 'L', 'Y', 'M', 'P', 'U', 'S', 0});
    seeds.push_back({"makernote-olympus.jpg",
                     JpegWithMakerNote(false, "OLYMPUS OPTICAL CO.,LTD", "C2040Z", "0210", olympus, Own)});

    // The QVC signature selects the second Casio table, and its six bytes put the directory at
    // byte 6.
    MakerNoteBuilder qvc(true, Signature("QVC", 6));
    qvc.shorts(0x0002, {320, 240});
    qvc.shorts(0x0008, {2});
    qvc.shorts(0x0014, {6});
    qvc.add(0x0E00, 7, 8, {'P', 'r', 'i', 'n', 't', 'I', 'M', 0});
    qvc.shorts(0x2012, {12});
    qvc.shorts(0x3000, {2});
    qvc.shorts(0x3016, {3});
    seeds.push_back({"makernote-casio-qvc.jpg",
                     JpegWithMakerNote(true, "CASIO COMPUTER CO.,LTD.", "EX-S1", "0221", qvc, Own)});

    MakerNoteBuilder casio(true, {});
    casio.shorts(0x0001, {1});
    casio.shorts(0x0002, {3});
    casio.shorts(0x0003, {2});
    // One big-endian long, 65536.
    casio.add(0x000A, 4, 1, {0x00, 0x01, 0x00, 0x00});
    casio.shorts(0x0014, {64});
    seeds.push_back({"makernote-casio.jpg", JpegWithMakerNote(true, "CASIO", "QV-3000EX", "0210", casio, Own)});

    // The note is little-endian although the EXIF block around it is big-endian, and its offsets
    // count from the note's first byte, hence the adjustment of 0.
    MakerNoteBuilder fuji(false, test::FujifilmPrefix());
    fuji.add(0x0000, 7, 4, {'0', '1', '3', '0'});
    fuji.ascii(0x1000, "NORMAL ");
    fuji.shorts(0x1001, {3});
    fuji.shorts(0x1002, {256});
    fuji.shorts(0x1010, {1});
    fuji.shorts(0x1031, {0});
    fuji.shorts(0x1300, {1});
    seeds.push_back({"makernote-fujifilm-mm.jpg",
                     JpegWithMakerNote(true, "FUJIFILM", "FinePix40i", "0210", fuji,
                                       [](std::uint32_t) { return 0; })});

    MakerNoteBuilder epson(false, WithVersion("EPSON"));
    // Little-endian longs 256, 208 and 0.
    epson.add(0x0200, 4, 3, {0, 1, 0, 0, 208, 0, 0, 0, 0, 0, 0, 0});
    epson.shorts(0x0201, {3});
    epson.add(0x0209, 7, 8, {'E', 'P', 'S', 'O', 'N', 0, 0, 0});
    epson.shorts(0x020B, {2048});
    seeds.push_back({"makernote-seiko.jpg",
                     JpegWithMakerNote(false, "SEIKO EPSON CORP.", "PhotoPC 3000Z", "0210", epson, Own)});

    MakerNoteBuilder sanyo(false, WithVersion("SANYO"));
    sanyo.add(0x0200, 4, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    sanyo.shorts(0x0201, {4});
    sanyo.shorts(0x0202, {0});
    sanyo.add(0x0F00, 4, 2, {1, 0, 0, 0, 2, 0, 0, 0});
    seeds.push_back({"makernote-sanyo.jpg",
                     JpegWithMakerNote(false, "SANYO Electric Co.,Ltd.", "SR662", "0210", sanyo, Own)});

    // Fills both rows of the Minolta table. There is no signature, so the directory starts at byte
    // 0.
    MakerNoteBuilder minolta(false, {});
    minolta.add(0x0000, 7, 4, {'M', 'L', 'T', '0'});
    minolta.add(0x0E00, 7, 8, {'P', 'r', 'i', 'n', 't', 'I', 'M', 0});
    seeds.push_back({"makernote-minolta.jpg",
                     JpegWithMakerNote(false, "Minolta Co., Ltd.", "DiMAGE 5", "0210", minolta, Own)});
    return seeds;
}

TEST(MakerNoteSeeds, EveryLayoutDecodesItsWellFormedNoteWithoutAnError)
{
    // Null when the variable is unset, and then no file is written.
    const char* dir = std::getenv("MORVELLAN_FUZZ_SEED_DIR");
    for (const Seed& seed : Seeds()) {
        TimgData md(255);
        const bool tiff = seed.name.ends_with(".tif");
        EXPECT_TRUE(md.ReadMemoryMetadata(seed.name, seed.bytes)) << seed.name;
        // The checks below dereference ExifInfo, so a missing one has to end the test here.
        ASSERT_TRUE(md.ExifInfo) << seed.name;
        const TImageInfo& info = *md.ExifInfo;
        EXPECT_TRUE(info.MakerNoteDecoded) << seed.name;
        EXPECT_NE(info.MakerNoteListing.find(" = "), std::string::npos) << seed.name;
        // A tag without a row in the chosen table is listed as "Unknown", so a seed must use tags
        // its table holds.
        EXPECT_EQ(info.MakerNoteListing.find("Unknown"), std::string::npos) << seed.name;
        // Nothing ends a walk early: a failure would put its text in ErrorText (a JPEG read
        // replaces it with "<none>", so the sections are scanned once more for it).
        if (!tiff) {
            TimgData scan(255);
            MemoryByteStream stream(seed.bytes);
            scan.ScanJpegSections(stream);
            EXPECT_EQ(scan.ErrorText.find("Error Detected"), std::string::npos) << seed.name;
        }
        if (dir) {
            // The directory must exist already, as ofstream does not create it. Binary mode keeps
            // the bytes unchanged on platforms that translate line ends.
            std::ofstream out(std::filesystem::path(dir) / seed.name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.bytes.data()),
                      static_cast<std::streamsize>(seed.bytes.size()));
        }
    }
}

} // namespace
} // namespace morvellan
