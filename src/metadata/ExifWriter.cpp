#include "metadata/ExifWriter.h"

#include "metadata/ByteReader.h"

#include <stdexcept>

namespace morvellan {

namespace {

constexpr std::uint16_t ShortFormat = 3;

// Writes the new size into an EXIF section's data block; see AdjustDimensions.
void adjustSizeFields(Bytes& exif, bool bigEndian, const TImageInfo& info,
                      std::int32_t newHeight, std::int32_t newWidth)
{
    if (info.Height <= 0 || info.Width <= 0)
        return;
    if (info.Width == newWidth && info.Height == newHeight)
        return;
    const auto writeField = [&](std::int64_t pos, std::int32_t value) {
        // The entry's format field stands six bytes before its value field.
        if (pos < 7)
            return;
        const auto format = ByteReader(exif, bigEndian).u16(pos - 6);
        if (!format)
            return;
        if (*format == ShortFormat)
            ByteReader::put16(exif, pos, static_cast<std::uint16_t>(value), bigEndian);
        else
            ByteReader::put32(exif, pos, static_cast<std::uint32_t>(value), bigEndian);
    };
    writeField(info.HeightPos, newHeight);
    writeField(info.WidthPos, newWidth);
}

// A held section is written as FF, its marker and its data. Only a section that reads as a
// JPEG section can stand in a JPEG file: its length field matches its data, and it fits the
// 16-bit length. Metadata read from a TIFF-family file is a raw block of that file.
bool isJpegSection(const tSection* section)
{
    if (section == nullptr || section->Marker <= 0 || section->Marker >= 0xFF)
        return false;
    const Bytes& d = section->Data;
    if (d.size() < 2 || d.size() > 0xFFFF)
        return false;
    return static_cast<std::size_t>(d[0] << 8 | d[1]) == d.size();
}

bool exifFromTiff(const TimgData& data)
{
    return data.ExifInfo && data.ExifInfo->TiffMode;
}

void appendSection(std::string& out, int marker, const Bytes& sectionData)
{
    out.push_back(static_cast<char>(0xFF));
    out.push_back(static_cast<char>(marker));
    out.append(reinterpret_cast<const char*>(sectionData.data()), sectionData.size());
}

// exif stands in for the EXIF section's data (a copy with the new size), or is null.
std::uint32_t writeSections(const TimgData& data, const Bytes* exif, std::string& out)
{
    out.push_back(static_cast<char>(0xFF));
    out.push_back(static_cast<char>(0xD8));
    const std::size_t start = out.size();
    if (isJpegSection(data.ExifSection) && !exifFromTiff(data))
        appendSection(out, data.ExifSection->Marker, exif ? *exif : data.ExifSection->Data);
    else if (isJpegSection(data.App0Section))
        appendSection(out, data.App0Section->Marker, data.App0Section->Data);
    else
        out.append(reinterpret_cast<const char*>(FixedJfifHeader), sizeof FixedJfifHeader);
    if (isJpegSection(data.IptcSection))
        appendSection(out, data.IptcSection->Marker, data.IptcSection->Data);
    if (isJpegSection(data.CommentSection))
        appendSection(out, data.CommentSection->Marker, data.CommentSection->Data);
    return static_cast<std::uint32_t>(out.size() - start);
}

// Where the picture's own data begin: after FF D8 and its leading APP0, APP1, APP13 and
// COM sections, each cut once and only at its turn in that order. Empty text on success.
std::string findPictureData(std::string_view jpeg, std::size_t& pos)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(jpeg[i]); };
    if (jpeg.size() < 2 || byte(0) != 0xFF || byte(1) != 0xD8)
        return "the picture is not a JPEG stream";
    pos = 2;
    for (const std::uint8_t marker : {0xE0, 0xE1, 0xED, 0xFE}) {
        if (jpeg.size() - pos < 4 || byte(pos + 1) != marker)
            continue;
        const std::size_t length = std::size_t{byte(pos + 2)} << 8 | byte(pos + 3);
        if (length < 2 || length + 2 > jpeg.size() - pos)
            return "the picture's JPEG stream ends inside one of its header sections";
        pos += length + 2;
    }
    if (pos == jpeg.size())
        return "the picture's JPEG stream holds no picture data";
    return {};
}

} // namespace

void AdjustDimensions(TImageInfo& info, std::int32_t newHeight, std::int32_t newWidth)
{
    TimgData* parent = info.Parent;
    if (parent == nullptr || parent->ExifSection == nullptr)
        return;
    adjustSizeFields(parent->ExifSection->Data, parent->BigEndian, info, newHeight, newWidth);
}

std::uint32_t WriteMetadataSections(const TimgData& data, std::string& out)
{
    return writeSections(data, nullptr, out);
}

AssembledJpeg AssembleJpegWithMetadata(const TimgData& data, const EncodedPicture& picture,
                                       bool adjustSize)
{
    AssembledJpeg result;
    std::size_t pos = 0;
    result.error = findPictureData(picture.jpeg, pos);
    if (!result.ok())
        return result;

    Bytes exif;
    const bool adjust = adjustSize && data.ExifInfo && data.ExifSection && !exifFromTiff(data);
    if (adjust) {
        exif = data.ExifSection->Data;
        adjustSizeFields(exif, data.BigEndian, *data.ExifInfo, picture.height, picture.width);
    }
    result.bytes.reserve(picture.jpeg.size() + (data.ExifSection ? data.ExifSection->Data.size() : 0)
                         + 1024);
    writeSections(data, adjust ? &exif : nullptr, result.bytes);
    result.bytes.append(picture.jpeg.substr(pos));
    return result;
}

void WriteJpegWithMetadata(TimgData& data, const EncodedPicture& picture,
                           const std::string& fileName, bool adjustSize,
                           const FileWriter& writeFile)
{
    AssembledJpeg file = AssembleJpegWithMetadata(data, picture, adjustSize);
    if (!file.ok())
        throw std::runtime_error("cannot write " + fileName + ": " + file.error);
    // The held section carries the new size from now on, as the file does.
    if (adjustSize && data.ExifInfo && !exifFromTiff(data))
        AdjustDimensions(*data.ExifInfo, picture.height, picture.width);
    if (!writeFile || !writeFile(fileName, file.bytes))
        throw std::runtime_error("cannot write " + fileName);
}

} // namespace morvellan
