#pragma once

#include "convert/vocabulary/PictureExtensions.h"
#include "convert/vocabulary/PictureSize.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace morvellan {

// The picture formats whose headers we read ourselves, as told by their content.
enum class PictureHeaderFormat {
    Unknown, // no signature we know (TGA, WBMP, CUT and camera RAW files have none we use)
    Jpeg,
    Png,
    Mng,
    Jng,
    Gif,
    Bmp,
    Tiff,
    BigTiff,
    WebP,
    Psd,
    Dds,
    J2k,
    Jp2,
    Iff,
    Ico,
    Cur,
    Pcx,
    Pnm,
    Pfm,
    Hdr,
    Exr,
    Sgi,
    SunRaster,
    Pict,
    Xpm,
    Xbm,
};

// The format of the file by its signature alone.
PictureHeaderFormat DetectPictureHeaderFormat(std::span<const std::uint8_t> file);

// The largest picture size that the file's own headers declare, read by our own checked code,
// without decoding; nothing when the format is not one we read or its header is missing/broken.
// Where a file declares several sizes (GIF frames, a JP2 header and its codestream, WebP
// frames, icon entries, EXR parts, MNG pictures) each edge is the largest of them; a TIFF's
// first directory is read, the picture the decoder loads. A declared 0 stays 0.
// Edges are at most 2^32: every binary field is 32 bits or less, and longer numbers (text
// headers, BigTIFF) are cut to that, so a caller's products with a 31-bit limit cannot overflow.
std::optional<PixelSize> DeclaredPictureSize(std::span<const std::uint8_t> file);

// The picture size in the frame header of a JPEG stream, found by walking its sections;
// nothing when the stream ends, or its scan begins, before a frame header, or the header
// gives no height (it would come later in the stream).
std::optional<PixelSize> JpegFrameSize(std::string_view jpeg);

} // namespace morvellan
