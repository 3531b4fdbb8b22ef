/*
 * Gathers a source's EXIF, XMP and colour profile and puts them into its encoded copy, either as
 * JPEG sections around the picture or as separate blocks for a container. The reading methods fill
 * data_, segments_ and hasExif_; the const methods build on them, so reading comes first, as do
 * the strip and GPS choices. data_ is dereferenced for writing only while hasExif_ is true. A
 * failure while assembling gives back the bare picture or empty blocks instead of an exception.
 */
#include "convert/MetadataCarryOver.h"

#include "convert/JpegEncoder.h"
#include "metadata/ExifData.h"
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
    // The explicit length keeps the two zero bytes; built from the literal alone, the view would
    // end after "Exif".
    const std::string_view signature("Exif\0\0", 6);
    if (tiff.empty() || tiff.size() > MaxSectionPayload - signature.size())
        return {};
    // The length field counts its own two bytes but not the marker: a 100-byte block gives 2 + 6 +
    // 100 = 108, written as 00 6C. The largest block let through, 65527 bytes, gives 65535, which
    // just fits.
    const std::size_t length = 2 + signature.size() + tiff.size();
    std::string stream = "\xFF\xD8\xFF\xE1";
    stream += static_cast<char>(length >> 8);
    stream += static_cast<char>(length & 0xFF);
    stream += signature;
    stream += tiff;
    stream += "\xFF\xD9";
    return stream;
}

// A small grey JPEG stream: the picture the sections of a WebP or AVIF copy are assembled
// around (the writer takes the copy's size separately).
const std::string& PlaceholderJpeg()
{
    // Encoded on the first call and shared afterwards. A failed encoding leaves an empty string
    // that stays for the life of the process, so callers check for it.
    static const std::string stream = [] {
        JpegEncoder encoder(8, 8, 1, {});
        const std::uint8_t row[8] = {128, 128, 128, 128, 128, 128, 128, 128};
        std::string bytes;
        bool written = encoder.start();
        for (int y = 0; written && y < 8; ++y)
            written = encoder.writeRow(row);
        if (!written || !encoder.finish(bytes))
            bytes.clear();
        return bytes;
    }();
    return stream;
}

// The payload of the EXIF section (after "Exif\0\0") of a JPEG stream, up to its first scan.
std::string ExifPayload(std::string_view jpeg)
{
    const std::string_view signature("Exif\0\0", 6);
    std::size_t pos = 2;
    // Four bytes must remain, two of marker and two of length. This also keeps the subtraction in
    // the length check below from wrapping.
    while (pos + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[pos]) == 0xFF) {
        const auto marker = static_cast<unsigned char>(jpeg[pos + 1]);
        if (marker == 0xDA || marker == 0xD9)
            break;
        const std::size_t length = (std::size_t{static_cast<unsigned char>(jpeg[pos + 2])} << 8) |
                                   static_cast<unsigned char>(jpeg[pos + 3]);
        // A length below 2 would wrap in length - 2, and one past the end would claim bytes the
        // stream does not have.
        if (length < 2 || length > jpeg.size() - pos - 2)
            break;
        const std::string_view payload = jpeg.substr(pos + 4, length - 2);
        // APP1 also holds XMP, so the marker alone does not identify the EXIF section.
        if (marker == 0xE1 && payload.starts_with(signature))
            return std::string(payload.substr(signature.size()));
        pos += 2 + length;
    }
    return {};
}

} // namespace

// Both are defined here because the header only declares TimgData, and unique_ptr needs the full
// type to delete it.
MetadataCarryOver::MetadataCarryOver() = default;
MetadataCarryOver::~MetadataCarryOver() = default;

bool MetadataCarryOver::read(const std::string& source, const std::string& sourceBytes)
{
    hasExif_ = false;
    try {
        data_ = std::make_unique<TimgData>(255);
        data_->ReadMemoryMetadata(source, View(sourceBytes));
        hasExif_ = WritesSourceSections(*data_);
        // Only the XMP is taken, so a colour profile already held stays. The XMP is kept even when
        // the result is false for want of EXIF.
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
    // The first profile wins here, but readColourProfile overwrites whatever is held, so it has to
    // run before this.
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
        // Without the corrected Orientation, viewers would turn upright pixels a second time, so
        // the whole EXIF block is given up.
        hasExif_ = false;
    }
    return hasExif_;
}

bool MetadataCarryOver::WritesSourceSections(const TimgData& data)
{
    return SectionsForCopy(data).exif != nullptr;
}

std::string MetadataCarryOver::colourProfile() const
{
    try {
        return ColourProfileOf(segments_.colourProfile);
    } catch (...) {
        return {};
    }
}

ContainerMetadata MetadataCarryOver::forContainer(int width, int height) const
{
    ContainerMetadata metadata;
    try {
        if (strip_ || (!hasExif_ && segments_.xmp.empty())) {
            metadata.iccProfile = colourProfile();
            return metadata;
        }
        const std::string& placeholder = PlaceholderJpeg();
        if (placeholder.empty())
            return metadata;
        // Going through wrap applies the new size and the GPS removal just as for a JPEG copy; the
        // blocks are then cut out of the result.
        const std::string file = wrap(width, height, placeholder);
        metadata.exif = ExifPayload(file);
        const CarriedSegments carried =
            FindCarriedSegments({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
        metadata.iccProfile = ColourProfileOf(carried.colourProfile);
        for (const std::string& section : carried.xmp) {
            const std::string_view payload = SectionPayload(section);
            if (payload.starts_with(XmpSignature)) {
                // The payload is a view into the section, hence the copy. The first section with
                // this signature is taken and the rest are ignored.
                metadata.xmp = std::string(payload.substr(XmpSignature.size()));
                break;
            }
        }
    } catch (...) {
        return {};
    }
    return metadata;
}

std::string MetadataCarryOver::wrap(int width, int height, std::string picture) const
{
    // Tested before hasSections, since EXIF and XMP may have been read and must still stay out.
    if (strip_)
        return withColourProfile(std::move(picture));
    if (!hasSections())
        return picture;
    try {
        const CopyExtras extras{&segments_, removeGps_};
        // Without EXIF, data_ may be null or half read, so the segments are inserted into the
        // picture's own stream instead.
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
        // A fresh set holding the profile alone keeps the XMP in segments_ out of the copy; with
        // no position in it, GPS removal is off.
        profile.colourProfile = segments_.colourProfile;
        AssembledJpeg file = InsertCarriedSegments(picture, CopyExtras{&profile, false});
        if (file.ok())
            return std::move(file.bytes);
    } catch (...) {
    }
    return picture;
}

} // namespace morvellan
