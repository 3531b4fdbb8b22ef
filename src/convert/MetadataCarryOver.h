#pragma once

#include "convert/PictureEncoder.h"
#include "metadata/CarriedSegments.h"

#include <memory>
#include <string>
#include <string_view>

namespace morvellan {

class TimgData;

// The metadata of a source that goes into its copy: read once, before the picture is
// encoded (so that the encoder can leave out what the carried sections replace), then
// wrapped around the encoded picture. Never throws.
//
// A copy's sections, in order: the EXIF section (else the JFIF header), the colour profile,
// the XMP packet, the IPTC section and the comment. The colour profile goes into every copy
// of a source that has one (the picture's colours mean nothing without it); the other
// sections only into copies of sources whose metadata the job carries.
class MetadataCarryOver {
public:
    MetadataCarryOver();
    ~MetadataCarryOver();

    // Reads the source's metadata from its file bytes: its EXIF, IPTC and comment sections and
    // its XMP packet. True when it carries EXIF, which is when the copy gets the source's
    // sections.
    bool read(const std::string& source, const std::string& sourceBytes);
    // Reads a bare EXIF block (from its TIFF header "II*\0" or "MM\0*" on), as picture
    // files other than JPEG hold it: the copy gets it as its EXIF section. pixelsUpright:
    // the decoder has already turned the pixels as the block's Orientation said, so the copy
    // says Orientation 1. True when the copy gets the block; a block too large for one JPEG
    // section is not carried.
    bool readExifBlock(std::string_view tiff, bool pixelsUpright);
    bool hasExif() const { return hasExif_; }

    // The colour profile chunks of a JPEG source's bytes, whether its metadata is carried or
    // not: the decoder does not see them (JpegForDecoder), so the copy has them from here.
    void readColourProfile(const std::string& sourceBytes);
    // The profile the decoder found in another kind of source (PNG, TIFF, WebP, HEIF); a
    // JPEG source's own chunks win.
    void setColourProfile(std::string_view profile);
    bool hasColourProfile() const { return !segments_.colourProfile.empty(); }

    // The copy without the position: no GPS directory in its EXIF, no GPS properties in its XMP.
    void setRemoveGps(bool remove) { removeGps_ = remove; }

    // The copy carries no metadata but its colour profile.
    void setStrip(bool strip) { strip_ = strip; }
    // The source's colour profile, whole (empty when it has none).
    std::string colourProfile() const;
    // The copy goes without the source's colour profile (its pixels were converted to sRGB).
    void dropColourProfile() { segments_.colourProfile.clear(); }

    // Whether wrap adds anything to a picture.
    bool hasSections() const { return hasExif_ || !segments_.empty(); }

    // Whether a copy gets the sections of a source with this metadata: only when the writer
    // writes its EXIF section. Otherwise the copy is the picture as the library encodes it,
    // with the colour profile and XMP (when there are) after its own JFIF header.
    static bool WritesSourceSections(const TimgData& data);

    // The destination file: the source's sections with the new width and height around
    // the picture's JPEG data, or the colour profile and XMP alone in the picture; the
    // picture alone when there is nothing to carry or that fails.
    std::string wrap(int width, int height, std::string picture) const;
    // What a WebP or AVIF copy of width x height carries: the same EXIF block, XMP packet and
    // colour profile as a JPEG copy's sections (the IPTC section and the comment have no place
    // there).
    ContainerMetadata forContainer(int width, int height) const;
    // The picture with the colour profile alone (the file-size job's copy kept at full size,
    // which takes none of the source's metadata).
    std::string withColourProfile(std::string picture) const;

private:
    std::unique_ptr<TimgData> data_;
    CarriedSegments segments_;
    bool hasExif_ = false;
    bool removeGps_ = false;
    bool strip_ = false;
};

} // namespace morvellan
