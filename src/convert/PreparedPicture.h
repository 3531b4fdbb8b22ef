#pragma once

#include "convert/VaveDov.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace morvellan {

// What the resize job needs to know to prepare one picture.
struct PictureRequest {
    std::string source;
    int maxWidth = 0;
    int maxHeight = 0;
    std::string copyrightText; // empty: no stamp
    int textPosition = 0;
    bool carryMetadata = false; // a ".jpg"/".jpeg" source: its EXIF goes into the copy
    std::int64_t maxPicturePixels = DefaultMaxPicturePixels;
};

// One picture prepared in memory, ready to be committed: the outcome of every step that
// does not touch the destination, and the complete destination file.
struct PreparedPicture {
    bool loadException = false; // the loader threw; treated as unreadable
    bool hasPicture = false;    // a picture was loaded (or its header read, when refused)
    std::int64_t width = 0;     // the picture's own size, whatever size it was decoded at
    std::int64_t height = 0;

    // Refused before decoding because this size is above the pixel limit.
    bool tooLarge = false;
    PixelSize refusedSize;

    bool trueColorFailed = false; // a 256-colour picture could not be made 24-bit
    bool resizeFailed = false;    // the picture has another size than asked for
    std::int64_t resultWidth = 0;
    std::int64_t resultHeight = 0;

    std::optional<std::int64_t> sourceTime; // even-second modification time of the source

    bool encoded = false; // false: no JPEG could be made; nothing is written
    std::string bytes;    // the whole destination file

    bool failed = false;  // an error escaped the conversion after loading
};

// Loads, converts, scales, stamps and encodes the picture and assembles its file. Pure:
// reads the source, writes nothing. Never throws. Safe to run on several threads at once
// for different pictures. When cancel is set, stops once the picture's size is known: the
// job then leaves its loop before it converts the picture.
PreparedPicture PreparePicture(const PictureRequest& request,
                               const std::atomic<bool>* cancel = nullptr);

// The long edge to ask of the JPEG loader for a width x height picture whose copy will be
// target: the loader then decodes at the largest reduction of 1/2, 1/4 or 1/8 that keeps the
// long edge at or above the target's, which JpegReduction tells. 0 when no reduction is
// possible (the decoder never enlarges) or wanted (the target has an empty edge).
int JpegLoadRequest(PixelSize source, PixelSize target);

int JpegReduction(PixelSize source, int request);

} // namespace morvellan
