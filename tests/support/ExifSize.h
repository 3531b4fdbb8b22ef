#pragma once

#include "convert/vocabulary/PictureSize.h"
#include "metadata/ExifData.h"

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
