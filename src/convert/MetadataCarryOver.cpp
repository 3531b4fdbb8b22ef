#include "convert/MetadataCarryOver.h"

#include "metadata/ExifData.h"
#include "metadata/ExifOrientation.h"
#include "metadata/ExifWriter.h"

#include <span>

namespace morvellan {

namespace {

std::span<const std::uint8_t> View(const std::string& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// The largest payload of one JPEG section: 65535 less its two length bytes.
constexpr std::size_t MaxSectionPayload = 65533;

// The shortest JPEG stream that holds the block as its EXIF section: SOI, APP1 "Exif\0\0"
// + block, EOI; empty when the block does not fit one section.
std::string JpegStreamWithExif(std::string_view tiff)
{
    const std::string_view signature("Exif\0\0", 6);
    if (tiff.empty() || tiff.size() > MaxSectionPayload - signature.size())
        return {};
    const std::size_t length = 2 + signature.size() + tiff.size();
    std::string stream = "\xFF\xD8\xFF\xE1";
    stream += static_cast<char>(length >> 8);
    stream += static_cast<char>(length & 0xFF);
    stream += signature;
    stream += tiff;
    stream += "\xFF\xD9";
    return stream;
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

bool MetadataCarryOver::readExifBlock(std::string_view tiff, bool pixelsUpright)
{
    hasExif_ = false;
    data_.reset();
    const std::string stream = JpegStreamWithExif(tiff);
    if (stream.empty())
        return false;
    // The reader tells JPEG from TIFF by the name alone; the name is not kept in the copy.
    if (!read("exif-block.jpg", stream))
        return false;
    try {
        if (pixelsUpright && data_->ExifInfo)
            SetOrientation(*data_->ExifInfo, 1);
    } catch (...) {
        hasExif_ = false;
    }
    return hasExif_;
}

void MetadataCarryOver::markUpright()
{
    if (data_ && data_->ExifSection != nullptr)
        SetExifSectionOrientation(data_->ExifSection->Data, OrientationUpright);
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
