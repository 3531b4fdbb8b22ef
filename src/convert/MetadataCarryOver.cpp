#include "convert/MetadataCarryOver.h"

#include "metadata/ExifData.h"

#include <span>

#include "metadata/ExifWriter.h"

namespace morvellan {

std::string WithSourceMetadata(const std::string& source, const std::string& sourceBytes,
                               int width, int height, std::string picture)
{
    try {
        TimgData metadata(255);
        const auto* data = reinterpret_cast<const std::uint8_t*>(sourceBytes.data());
        metadata.ReadMemoryMetadata(source, std::span<const std::uint8_t>(data, sourceBytes.size()));
        if (!metadata.HasExif())
            return picture;
        const EncodedPicture encoded{width, height, picture};
        AssembledJpeg file = AssembleJpegWithMetadata(metadata, encoded, true);
        if (!file.ok())
            return picture; // the copy keeps the picture alone, as when the metadata step fails
        return std::move(file.bytes);
    } catch (...) {
        return picture;
    }
}

} // namespace morvellan
