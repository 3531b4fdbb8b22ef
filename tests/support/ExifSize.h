#pragma once

#include "convert/vocabulary/PictureSize.h"
#include "metadata/ExifBuilder.h"
#include "metadata/ExifData.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace morvellan::test {

namespace detail {

inline std::optional<PixelSize> ExifSizeFound(const TimgData& data)
{
    if (!data.HasExif() || !data.ExifInfo)
        return std::nullopt;
    return PixelSize{data.ExifInfo->Width, data.ExifInfo->Height};
}

} // namespace detail

// The JPEG file jpeg with an Intel-order EXIF section right after its start marker, whose EXIF
// directory gives the pixel size as a camera writes it (ExifImageWidth and ExifImageHeight as
// LONG values), then a comment section when one is given, then the file's own sections.
inline std::string WithExifSize(const std::string& jpeg, int width, int height, const std::string& comment = {})
{
    TiffBuilder tiff;
    tiff.longValue(TiffBuilder::Exif, 0xA002, static_cast<std::uint32_t>(width))
        .longValue(TiffBuilder::Exif, 0xA003, static_cast<std::uint32_t>(height));
    JpegBuilder file;
    file.exif(tiff);
    if (!comment.empty())
        file.comment(comment);
    file.raw(Bytes(jpeg.begin() + std::min<std::ptrdiff_t>(2, std::ssize(jpeg)), jpeg.end()));
    return std::string(file.bytes().begin(), file.bytes().end());
}

// The EXIF image size the metadata reader finds in a written file, or nothing when it has no
// EXIF.
inline std::optional<PixelSize> ExifSizeOf(const std::filesystem::path& file)
{
    TimgData data(255);
    data.ReadFileMetadata(file.string());
    return detail::ExifSizeFound(data);
}

// The same for a file's bytes in memory (read as a JPEG file).
inline std::optional<PixelSize> ExifSizeOfBytes(const std::string& bytes)
{
    TimgData data(255);
    data.ReadMemoryMetadata("copy.jpg", std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    return detail::ExifSizeFound(data);
}

} // namespace morvellan::test
