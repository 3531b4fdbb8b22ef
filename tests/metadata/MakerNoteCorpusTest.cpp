#include "metadata/ExifData.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace morvellan {
namespace {

namespace fs = std::filesystem;

// The makes whose maker notes have a layout, by the first five letters of the make.
bool ListedMake(std::string make)
{
    make = make.substr(0, 5);
    for (char& c : make)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    for (const char* listed : {"NIKON", "OLYMP", "CASIO", "FUJIF", "CANON", "SEIKO", "SANYO", "MINOL"})
        if (make == listed)
            return true;
    return false;
}

// file name -> make, from the corpus's expected.tsv (first line: column names).
std::map<std::string, std::string> ExpectedMakes(const fs::path& dir)
{
    std::map<std::string, std::string> makes;
    std::ifstream in(dir / "expected.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        const std::size_t a = line.find('\t');
        if (a == std::string::npos)
            continue;
        const std::size_t b = line.find('\t', a + 1);
        makes[line.substr(0, a)] = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    }
    return makes;
}

TEST(MakerNoteCorpus, EveryRealCameraFileDecodesItsMakerNoteWhenItsMakeIsListed)
{
    const fs::path dir = MORVELLAN_CORPUS_DIR;
    if (!fs::is_directory(dir) || !fs::exists(dir / "expected.tsv"))
        GTEST_SKIP() << "no corpus at " << dir;
    const auto makes = ExpectedMakes(dir);
    int withNotes = 0, decoded = 0;
    for (const auto& [file, make] : makes) {
        TimgData md(255);
        md.ReadFileMetadata((dir / file).string());
        if (!md.ExifInfo || md.ExifInfo->FindTagIndex("MakerNote") < 0)
            continue;
        const TImageInfo& info = *md.ExifInfo;
        ++withNotes;
        EXPECT_EQ(info.MakerNoteDecoded, ListedMake(make)) << file << " (" << make << ")";
        if (info.MakerNoteDecoded) {
            ++decoded;
            EXPECT_FALSE(info.MakerNoteListing.empty()) << file;
        } else {
            EXPECT_TRUE(info.MakerNoteListing.empty()) << file;
        }
        EXPECT_EQ(info.Data, md.Data) << file;
    }
    // The corpus holds maker notes of at least Canon, Nikon, Olympus, Casio, Fujifilm,
    // Epson, Sanyo and Minolta cameras.
    EXPECT_GE(decoded, 8);
    EXPECT_GT(withNotes, decoded);
}

} // namespace
} // namespace morvellan
