#pragma once

#include "convert/codec/JpegEncoder.h"
#include "convert/vocabulary/OutputFormat.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace morvellan {

class SrgbConversion;

// The metadata a WebP or AVIF copy carries, as its container holds it: the EXIF block from
// its TIFF header on (with the copy's size), the XMP packet and the ICC profile. Empty parts
// are left out.
struct ContainerMetadata {
    std::string exif;
    std::string xmp;
    std::string iccProfile;
    bool empty() const { return exif.empty() && xmp.empty() && iccProfile.empty(); }
    std::size_t bytes() const { return exif.size() + xmp.size() + iccProfile.size(); }
};

// Rows of a copy to its file in the chosen format and quality, top row first. Pixels are
// 3-byte RGB (or BGR, as the bitmap library keeps them) or 1-byte grey.
//  - JPEG: libjpeg row by row (JpegEncoder: at quality 75 the library's own encoding, above
//    90 with full-resolution colour); finish gives the stream, around which the metadata
//    carry-over puts the sections.
//  - WebP: libwebp, lossy, its default method; AVIF: libheif's AV1 encoder (libaom), 4:2:0.
//    The rows are held until finish, which gives the whole file with its metadata.
// A failure makes the call that met it return false (error() says why); later calls do nothing.
class PictureEncoder {
public:
    PictureEncoder(const OutputChoice& choice, int width, int height, int components, JpegDensity density,
                   JpegEncoder::Order order = JpegEncoder::Order::Rgb);
    ~PictureEncoder();
    PictureEncoder(const PictureEncoder&) = delete;
    PictureEncoder& operator=(const PictureEncoder&) = delete;

    // Every colour row is converted to sRGB first (conversion must outlive the encoder).
    void convertToSrgb(const SrgbConversion* conversion) { srgb_ = conversion; }

    bool start();
    bool writeRow(const std::uint8_t* row);
    // After the last row. JPEG: the stream alone (metadata is not looked at); WebP and AVIF:
    // the whole file with metadata.
    bool finish(std::string& bytes, const ContainerMetadata& metadata = {});

    // WebP and AVIF, after the last row: a JPEG of the rows so far, reduced by a whole factor to
    // at most 640 pixels an edge, for the EXIF thumbnail the container's metadata holds. Empty
    // for JPEG (its own stream is the picture) and before the rows are there.
    std::string previewJpeg() const;

    OutputFormat format() const { return format_; }
    const std::string& error() const;

    // Makes libwebp or libheif's AV1 encoder ready while files can still be opened (a worker's
    // sandbox closes them): a tiny picture is encoded in the format.
    static void WarmUp(OutputFormat format);

private:
    bool fail(std::string reason);

    OutputFormat format_;
    int quality_;
    int width_;
    int height_;
    int components_;
    JpegEncoder::Order order_;
    const SrgbConversion* srgb_ = nullptr;
    std::unique_ptr<JpegEncoder> jpeg_;
    std::vector<std::uint8_t> rgb_; // WebP, AVIF: the rows so far, as RGB
    std::vector<std::uint8_t> scratch_;
    int rows_ = 0;
    bool started_ = false;
    bool failed_ = false;
    std::string error_;
};

// The largest edge a WebP picture can have.
inline constexpr int MaxWebpEdge = 16383;

} // namespace morvellan
