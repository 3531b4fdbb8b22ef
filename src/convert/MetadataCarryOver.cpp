#include "convert/MetadataCarryOver.h"

#include "metadata/ExifData.h"
#include "metadata/ExifWriter.h"

#include <span>

namespace morvellan {

namespace {

std::span<const std::uint8_t> View(const std::string& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

} // namespace

MetadataCarryOver::MetadataCarryOver() = default;
MetadataCarryOver::~MetadataCarryOver() = default;

bool MetadataCarryOver::read(const std::string& source, const std::string& sourceBytes)
{
    hasExif_ = false;
    try {
        data_ = std::make_unique<TimgData>(255);
        data_->ReadMemoryMetadata(source, View(sourceBytes));
        hasExif_ = WritesSourceSections(*data_);
        segments_.xmp = FindCarriedSegments(View(sourceBytes)).xmp;
    } catch (...) {
        hasExif_ = false;
        segments_.xmp.clear();
    }
    return hasExif_;
}

void MetadataCarryOver::readColourProfile(const std::string& sourceBytes)
{
    try {
        segments_.colourProfile = FindCarriedSegments(View(sourceBytes)).colourProfile;
    } catch (...) {
        segments_.colourProfile.clear();
    }
}

void MetadataCarryOver::setColourProfile(std::string_view profile)
{
    if (!segments_.colourProfile.empty())
        return;
    try {
        segments_.colourProfile = ColourProfileSections(profile);
    } catch (...) {
        segments_.colourProfile.clear();
    }
}

bool MetadataCarryOver::WritesSourceSections(const TimgData& data)
{
    return SectionsForCopy(data).exif != nullptr;
}

std::string MetadataCarryOver::wrap(int width, int height, std::string picture) const
{
    if (!hasSections())
        return picture;
    try {
        const CopyExtras extras{&segments_, removeGps_};
        AssembledJpeg file = hasExif_
                                 ? AssembleJpegWithMetadata(*data_, EncodedPicture{width, height, picture}, true, extras)
                                 : InsertCarriedSegments(picture, extras);
        if (file.ok())
            return std::move(file.bytes);
    } catch (...) {
    }
    return picture; // as when the metadata step fails: the copy keeps the picture alone
}

std::string MetadataCarryOver::withColourProfile(std::string picture) const
{
    if (segments_.colourProfile.empty())
        return picture;
    try {
        CarriedSegments profile;
        profile.colourProfile = segments_.colourProfile;
        AssembledJpeg file = InsertCarriedSegments(picture, CopyExtras{&profile, false});
        if (file.ok())
            return std::move(file.bytes);
    } catch (...) {
    }
    return picture;
}

} // namespace morvellan
