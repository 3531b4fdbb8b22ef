#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace morvellan {

class TimgData;

// The metadata of a JPEG source that goes into its copy: read once, before the picture is
// encoded (so that the encoder can leave out what the carried sections replace), then
// wrapped around the encoded picture. Never throws.
class MetadataCarryOver {
public:
    MetadataCarryOver();
    ~MetadataCarryOver();

    // Reads the source's metadata from its file bytes; true when it carries EXIF, which
    // is when the copy gets the source's sections.
    bool read(const std::string& source, const std::string& sourceBytes);
    // Reads a bare EXIF block (from its TIFF header "II*\0" or "MM\0*" on), as picture
    // files other than JPEG hold it: the copy gets it as its EXIF section. pixelsUpright:
    // the decoder has already turned the pixels as the block's Orientation said, so the copy
    // says Orientation 1. True when the copy gets the block; a block too large for one JPEG
    // section is not carried.
    bool readExifBlock(std::string_view tiff, bool pixelsUpright);
    bool hasExif() const { return hasExif_; }

    // Whether a copy gets the sections of a source with this metadata: only when the writer
    // writes its EXIF section. Otherwise the copy is the picture as the library encodes it.
    static bool WritesSourceSections(const TimgData& data);

    // The destination file: the source's sections with the new width and height around
    // the picture's JPEG data; the picture alone without EXIF or when that fails.
    std::string wrap(int width, int height, std::string picture) const;

private:
    std::unique_ptr<TimgData> data_;
    bool hasExif_ = false;
};

} // namespace morvellan
