// Real camera files, when the team's corpus folder is there: every JPEG/TIFF reads without
// a crash, and make, model, EXIF image size and byte order agree with what exiftool read
// (expected.tsv: file, make, model, pixel width/height, EXIF width/height, byte order).

#include "metadata/ExifData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace morvellan;

namespace {

namespace fs = std::filesystem;

struct Expected {
    std::string make, model, exifWidth, exifHeight, byteOrder;
};

std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    if (!line.empty() && line.back() == '\t')
        fields.emplace_back();
    return fields;
}

std::map<std::string, Expected> ReadExpected(const fs::path& file)
{
    std::map<std::string, Expected> rows;
    std::ifstream in(file);
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        auto f = SplitTabs(line);
        f.resize(8);
        rows[f[0]] = {f[1], f[2], f[5], f[6], f[7]};
    }
    return rows;
}

// The bytes of an ASCII tag up to its first zero byte, without trailing blanks: what
// exiftool shows. The value text itself keeps the padding (as dots).
std::string AsciiValue(const TImageInfo& info, const std::string& name)
{
    const Bytes raw = info.TagByName(name).RawValue;
    std::string s(raw.begin(), std::find(raw.begin(), raw.end(), std::uint8_t{0}));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

} // namespace

TEST(CameraCorpus, ReadsEveryFileAsExiftoolDoes)
{
    const fs::path dir = MORVELLAN_CORPUS_DIR;
    std::error_code ec;
    if (!fs::is_directory(dir, ec) || !fs::exists(dir / "expected.tsv"))
        GTEST_SKIP() << "no corpus at " << dir;
    const auto expected = ReadExpected(dir / "expected.tsv");

    int read = 0;
    TimgData md(255);
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string ext = Lower(entry.path().extension().string());
        if (ext != ".jpg" && ext != ".jpeg" && ext != ".tif" && ext != ".tiff" && ext != ".nef")
            continue;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        md.ReadFileMetadata(entry.path().string());
        ++read;
        const auto it = expected.find(name);
        if (it == expected.end())
            continue;
        const Expected& e = it->second;
        if (e.byteOrder.empty() && e.make.empty())
            continue;
        ASSERT_TRUE(md.HasExif());
        ASSERT_NE(md.ExifInfo, nullptr);
        const TImageInfo& info = *md.ExifInfo;
        EXPECT_EQ(AsciiValue(info, "Make"), e.make);
        EXPECT_EQ(AsciiValue(info, "Model"), e.model);
        EXPECT_EQ(info.CameraMake.substr(0, e.make.size()), e.make);
        EXPECT_EQ(info.CameraModel.substr(0, e.model.size()), e.model);
        if (!e.byteOrder.empty()) {
            EXPECT_EQ(info.BigEndian ? "MM" : "II", e.byteOrder);
        }
        if (!e.exifWidth.empty()) {
            EXPECT_EQ(std::to_string(info.Width), e.exifWidth);
            EXPECT_EQ(std::to_string(info.Height), e.exifHeight);
        }
    }
    EXPECT_GE(read, static_cast<int>(expected.size()));
}
