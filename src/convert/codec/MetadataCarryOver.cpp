#include "convert/codec/MetadataCarryOver.h"

#include "convert/codec/CopyThumbnail.h"
#include "convert/codec/JpegEncoder.h"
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

// A small grey JPEG stream: the picture the sections of a WebP or AVIF copy are assembled
// around when there is no preview of its own (the writer takes the copy's size separately).
const std::string& PlaceholderJpeg()
{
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
    while (pos + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[pos]) == 0xFF) {
        const auto marker = static_cast<unsigned char>(jpeg[pos + 1]);
        if (marker == 0xDA || marker == 0xD9)
            break;
        const std::size_t length = (std::size_t{static_cast<unsigned char>(jpeg[pos + 2])} << 8) |
                                   static_cast<unsigned char>(jpeg[pos + 3]);
        if (length < 2 || length > jpeg.size() - pos - 2)
            break;
        const std::string_view payload = jpeg.substr(pos + 4, length - 2);
        if (marker == 0xE1 && payload.starts_with(signature))
            return std::string(payload.substr(signature.size()));
        pos += 2 + length;
    }
    return {};
}

} // namespace

MetadataCarryOver::MetadataCarryOver() = default;
MetadataCarryOver::~MetadataCarryOver() = default;

bool MetadataCarryOver::read(const std::string& source, const std::string& sourceBytes)
{
    hasExif_ = sourceSections_ = false;
    try {
        data_ = std::make_unique<TimgData>(255);
        data_->ReadMemoryMetadata(source, View(sourceBytes));
        hasExif_ = SectionsForCopy(*data_).exif != nullptr;
        sourceSections_ = WritesSourceSections(*data_);
        segments_.xmp = FindCarriedSegments(View(sourceBytes)).xmp;
    } catch (...) {
        hasExif_ = sourceSections_ = false;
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

void MetadataCarryOver::setXmpPacket(std::string_view packet)
{
    if (packet.empty() || !segments_.xmp.empty())
        return;
    try {
        std::string section = MakeSection(0xE1, std::string(XmpSignature) + std::string(packet));
        if (!section.empty())
            segments_.xmp.push_back(std::move(section));
    } catch (...) {
        segments_.xmp.clear();
    }
}

bool MetadataCarryOver::readExifBlock(std::string_view tiff, bool pixelsUpright)
{
    hasExif_ = sourceSections_ = false;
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
        hasExif_ = sourceSections_ = false;
    }
    return hasExif_;
}

void MetadataCarryOver::markUpright()
{
    if (!data_ || data_->ExifSection == nullptr)
        return;
    SetExifSectionOrientation(data_->ExifSection->Data, OrientationUpright);
    // The entries read from it say so too (withOrientationAlone reads them).
    if (data_->ExifInfo)
        for (TTagEntry& entry : data_->ExifInfo->Tags)
            if (entry.TableId == 0 && entry.Tag == 0x0112 && entry.Format == FmtShort && entry.RawValue.size() == 2)
                entry.RawValue = data_->BigEndian ? Bytes{0, 1} : Bytes{1, 0};
}

bool MetadataCarryOver::WritesSourceSections(const TimgData& data)
{
    const CopySections copy = SectionsForCopy(data);
    return copy.exif || copy.jfif || copy.iptc || copy.comment;
}

std::string MetadataCarryOver::colourProfile() const
{
    try {
        return ColourProfileOf(segments_.colourProfile);
    } catch (...) {
        return {};
    }
}

ContainerMetadata MetadataCarryOver::forContainer(int width, int height, Leave leave, std::string_view preview) const
{
    ContainerMetadata metadata;
    try {
        if (strip_) {
            metadata.iccProfile = colourProfile();
            return metadata;
        }
        const std::string picture = preview.empty() ? PlaceholderJpeg() : std::string(preview);
        if (picture.empty())
            return metadata;
        const std::string file = wrap(width, height, picture, leave);
        metadata.exif = ExifPayload(file);
        const CarriedSegments carried = FindCarriedSegments(View(file));
        metadata.iccProfile = ColourProfileOf(carried.colourProfile);
        for (const std::string& section : carried.xmp) {
            const std::string_view payload = SectionPayload(section);
            if (payload.starts_with(XmpSignature)) {
                metadata.xmp = std::string(payload.substr(XmpSignature.size()));
                break;
            }
        }
    } catch (...) {
        return {};
    }
    return metadata;
}

std::string MetadataCarryOver::wrap(int width, int height, std::string picture, Leave leave) const
{
    CarriedSegments kept;
    const CarriedSegments* segments = &segments_;
    if (strip_) {
        // The profile alone: no section of the source's, no XMP.
        if (segments_.colourProfile.empty())
            return picture;
        kept.colourProfile = segments_.colourProfile;
        try {
            AssembledJpeg file = InsertCarriedSegments(picture, CopyExtras{&kept, false});
            if (file.ok())
                return std::move(file.bytes);
        } catch (...) {
        }
        return picture;
    }
    if (leave != Leave::Nothing) {
        if (leave == Leave::ColourProfile)
            kept.xmp = segments_.xmp;
        segments = &kept;
    }
    if (!sourceSections_ && segments->empty())
        return picture;
    try {
        CopyExtras extras{segments, removeGps_};
        // A source with IPTC or a comment but no JFIF header of its own keeps the density
        // the encoder wrote rather than the fixed header's.
        extras.keepPictureJfif = true;
        const std::optional<CopyThumbnail> thumbnail = hasExif_ ? ThumbnailForCopy(*data_, picture) : std::nullopt;
        if (thumbnail)
            extras.thumbnail = {thumbnail->jpeg, thumbnail->width, thumbnail->height};
        AssembledJpeg file = sourceSections_
                                 ? AssembleJpegWithMetadata(*data_, EncodedPicture{width, height, picture}, true, extras)
                                 : InsertCarriedSegments(picture, extras);
        if (file.ok())
            return std::move(file.bytes);
    } catch (...) {
    }
    return picture; // as when the metadata step fails: the copy keeps the picture alone
}

std::optional<std::string> MetadataCarryOver::withOrientationAlone(const std::string& picture) const
{
    constexpr std::uint16_t orientationTag = 0x0112;
    if (!hasExif_ || !data_ || !data_->ExifInfo)
        return std::nullopt;
    try {
        std::optional<std::uint16_t> turn;
        for (const TTagEntry& entry : data_->ExifInfo->Tags)
            if (entry.TableId == 0 && entry.Tag == orientationTag && entry.Format == FmtShort && entry.Size == 2)
                turn = static_cast<std::uint16_t>(data_->ExifInfo->BytesToInt(entry.RawValue));
        if (!turn || *turn <= 1 || *turn > 8)
            return std::nullopt;
        // A TIFF header and one directory of one entry, in the source's byte order.
        const bool big = data_->BigEndian;
        std::string tiff;
        const auto put = [&](std::uint32_t value, int bytes) {
            for (int k = 0; k < bytes; ++k)
                tiff += static_cast<char>(value >> (big ? 8 * (bytes - 1 - k) : 8 * k));
        };
        tiff += big ? "MM" : "II";
        put(42, 2);
        put(8, 4);
        put(1, 2);
        put(orientationTag, 2);
        put(FmtShort, 2);
        put(1, 4);
        put(*turn, 2);
        put(0, 2);
        put(0, 4); // no next directory
        TimgData alone;
        const std::string stream = JpegStreamWithExif(tiff);
        alone.ReadMemoryMetadata("orientation.jpg", View(stream));
        AssembledJpeg file = AssembleJpegWithMetadata(alone, EncodedPicture{0, 0, picture}, false);
        if (file.ok())
            return std::move(file.bytes);
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace morvellan
