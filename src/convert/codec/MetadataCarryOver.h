#pragma once

#include "convert/codec/PictureEncoder.h"
#include "metadata/CarriedSegments.h"

#include <memory>
#include <optional>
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

    // Reads the source's metadata from its file bytes: its EXIF, JFIF header, IPTC and comment
    // sections and its XMP packet. True when it carries EXIF. The copy gets the source's
    // sections whenever it has one of these (WritesSourceSections), EXIF or not.
    bool read(const std::string& source, const std::string& sourceBytes);
    // Reads a bare EXIF block (from its TIFF header "II*\0" or "MM\0*" on), as picture
    // files other than JPEG hold it: the copy gets it as its EXIF section. pixelsUpright:
    // the decoder has already turned the pixels as the block's Orientation said, so the copy
    // says Orientation 1. True when the copy gets the block; a block too large for one JPEG
    // section is not carried.
    bool readExifBlock(std::string_view tiff, bool pixelsUpright);
    bool hasExif() const { return hasExif_; }
    // The pixels were turned upright as the EXIF said: the copy's Orientation entries (the
    // picture's and its thumbnail's) say 1. After read.
    void markUpright();

    // The colour profile chunks of a JPEG source's bytes, whether its metadata is carried or
    // not: the decoder does not see them (JpegForDecoder), so the copy has them from here.
    void readColourProfile(const std::string& sourceBytes);
    // The profile the decoder found in another kind of source (PNG, TIFF, WebP, HEIF); a
    // JPEG source's own chunks win.
    void setColourProfile(std::string_view profile);
    bool hasColourProfile() const { return !segments_.colourProfile.empty(); }
    // The XMP packet that another kind of source holds (a PNG's text chunk, a TIFF's tag), as
    // the copy's XMP section, edited and left out as the rules above say; a packet too large
    // for one section, or a source with XMP sections of its own, keeps what there is.
    void setXmpPacket(std::string_view packet);

    // The copy without the position: no GPS directory in its EXIF, no GPS properties in its XMP.
    void setRemoveGps(bool remove) { removeGps_ = remove; }

    // The copy carries no metadata but its colour profile.
    void setStrip(bool strip) { strip_ = strip; }
    // The source's colour profile, whole (empty when it has none).
    std::string colourProfile() const;
    // The copy goes without the source's colour profile (its pixels were converted to sRGB).
    void dropColourProfile() { segments_.colourProfile.clear(); }

    // Whether wrap adds anything to a picture.
    bool hasSections() const { return sourceSections_ || !segments_.empty(); }

    // Whether a copy gets the held sections of a source with this metadata: its EXIF section,
    // else its JFIF header, then its IPTC and comment sections, when it has any of them.
    // Otherwise the copy is the picture as the library encodes it, with the colour profile
    // and XMP (when there are) after its own JFIF header.
    static bool WritesSourceSections(const TimgData& data);

    // What a copy that must fit a file size goes without, the largest parts first: the
    // colour profile, then the XMP as well. The rest goes only as a whole.
    enum class Leave { Nothing, ColourProfile, ColourProfileAndXmp };
    static constexpr Leave LeaveInTurn[] = {Leave::Nothing, Leave::ColourProfile, Leave::ColourProfileAndXmp};

    // The destination file: the source's sections with the new width and height around
    // the picture's JPEG data (an IFD1 thumbnail made anew of the picture's pixels), or the colour profile and XMP alone in the picture; the
    // picture alone when there is nothing to carry or that fails. leave: what stays out.
    // With setStrip, the colour profile alone goes in.
    std::string wrap(int width, int height, std::string picture, Leave leave = Leave::Nothing) const;
    // What a WebP or AVIF copy of width x height carries: the EXIF block, XMP packet and colour
    // profile of a JPEG copy's sections (the IPTC section, the comment and the JFIF header have
    // no place there). preview: a JPEG of the copy's pixels, of which the EXIF thumbnail is made
    // (without one the thumbnail is not the copy's). leave: what stays out.
    ContainerMetadata forContainer(int width, int height, Leave leave = Leave::Nothing,
                                   std::string_view preview = {}) const;
    // The picture with an EXIF section that holds nothing but the source's Orientation, for a
    // copy too small for the rest: so that it does not display turned. Nothing when the source
    // says no turn (or nothing) or that fails.
    std::optional<std::string> withOrientationAlone(const std::string& picture) const;

private:
    std::unique_ptr<TimgData> data_;
    CarriedSegments segments_;
    bool hasExif_ = false;
    bool sourceSections_ = false; // WritesSourceSections of the source read
    bool removeGps_ = false;
    bool strip_ = false;
};

} // namespace morvellan
