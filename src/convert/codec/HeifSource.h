#pragma once

#include "convert/vocabulary/PictureExtensions.h"
#include "convert/vocabulary/PictureSize.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

struct FIBITMAP;

namespace morvellan {


// A HEIF or AVIF picture (HEVC or AV1 coded images in an ISO base media file), read through
// libheif. Runs only in a picture worker: libheif and its codecs parse hostile data.
// Usage: open (the boxes and the primary image's header), check size(), then decode.
class HeifSource {
public:
    HeifSource();
    ~HeifSource();
    HeifSource(const HeifSource&) = delete;
    HeifSource& operator=(const HeifSource&) = delete;

    // True when the file begins with an 'ftyp' box that names a HEIF or AVIF brand (as its
    // major brand or a compatible one).
    static bool IsHeifFile(std::span<const std::uint8_t> bytes);
    // ".heic", ".heif" or ".avif", any letter case.
    static bool HasHeifExtension(const std::string& path);

    // Reads the file's boxes and the primary image's header, no pixels. libheif refuses no
    // edge that maxPixels allows (the caller checks the pixel count itself). bytes must
    // outlive the object. False with reason() set when the file is no HEIF it can read.
    bool open(std::span<const std::uint8_t> bytes, std::int64_t maxPixels);
    // The primary image's size as decode gives it: turned as the file says.
    PixelSize size() const { return size_; }
    // The primary image's EXIF block from its TIFF header on ("II*\0" or "MM\0*"); empty when
    // there is none or its offset leads outside it.
    std::string exifBlock() const;
    // The primary image's ICC profile ('prof' or 'rICC' colour box); empty when it has none.
    std::string iccProfile() const;
    // The primary image as a 24-bit bitmap (the caller owns it): rotated and mirrored as the
    // file says, colours in 8 bits, alpha dropped (the colours are kept as they are, as for a
    // PNG source); the ICC profile is left to iccProfile(). Null with reason() set when it
    // cannot be decoded.
    FIBITMAP* decode();
    const std::string& reason() const { return reason_; }

    // Makes libheif and its decoders ready while files can still be opened: a worker's
    // sandbox allows no opening afterwards. Decodes a tiny HEIC and AVIF picture.
    static void WarmUp();

private:
    struct Handles;
    std::unique_ptr<Handles> handles_;
    PixelSize size_;
    std::string reason_;
};

} // namespace morvellan
