#include "convert/MetadataCarryOver.h"

#include "metadata/ExifData.h"
#include "metadata/ExifWriter.h"

#include <span>

namespace morvellan {

MetadataCarryOver::MetadataCarryOver() = default;
MetadataCarryOver::~MetadataCarryOver() = default;

bool MetadataCarryOver::read(const std::string& source, const std::string& sourceBytes)
{
    hasExif_ = false;
    try {
        data_ = std::make_unique<TimgData>(255);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(sourceBytes.data());
        data_->ReadMemoryMetadata(source, std::span<const std::uint8_t>(bytes, sourceBytes.size()));
        hasExif_ = WritesSourceSections(*data_);
    } catch (...) {
        hasExif_ = false;
    }
    return hasExif_;
}

bool MetadataCarryOver::WritesSourceSections(const TimgData& data)
{
    return SectionsForCopy(data).exif != nullptr;
}

std::string MetadataCarryOver::wrap(int width, int height, std::string picture) const
{
    if (!hasExif_)
        return picture;
    try {
        AssembledJpeg file = AssembleJpegWithMetadata(*data_, EncodedPicture{width, height, picture}, true);
        if (file.ok())
            return std::move(file.bytes);
    } catch (...) {
    }
    return picture; // as when the metadata step fails: the copy keeps the picture alone
}

} // namespace morvellan
