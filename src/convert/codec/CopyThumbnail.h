#pragma once

#include "convert/vocabulary/PictureExtensions.h"
#include "convert/vocabulary/PictureSize.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvellan {

class TimgData;

// An EXIF thumbnail made of a copy's own pixels, so that it shows what the copy shows (its
// stamp, its crop) and not the source.
struct CopyThumbnail {
    std::string jpeg; // a JPEG stream without a JFIF header, as EXIF thumbnails are
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The copy's JPEG stream decoded (at the largest reduction that keeps the box filled), scaled
// to fit box with its proportions (never enlarged) and encoded at quality 75. Nothing when the
// copy cannot be decoded or the box is empty.
std::optional<CopyThumbnail> ThumbnailOfCopy(std::string_view copyJpeg, PixelSize box);

// The thumbnail a copy of this source gets: one of the copy's pixels in the bounding size of
// the source's IFD1 JPEG thumbnail. Nothing when the source's EXIF section (as the copy carries
// it) has none, or no thumbnail can be made.
std::optional<CopyThumbnail> ThumbnailForCopy(const TimgData& source, std::string_view copyJpeg);

} // namespace morvellan
