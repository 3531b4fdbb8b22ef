#pragma once

#include "convert/VaveDov.h"

#include <cstdint>
#include <optional>
#include <string>

namespace morvellan {

// The job a picture is prepared for: the resize job, or one of the two tree jobs of the
// unattended run (a BMP written as JPEG, a JPEG written smaller), which prepare their copies
// with the toolkit's bitmap and JPEG picture (see TreeCopy.h).
enum class PictureJob { Resize = 0, BmpTree = 1, JpegTree = 2 };

// What a job needs to know to prepare one picture.
struct PictureRequest {
    std::string source;        // the source's path: its name helps to tell the format
    int maxWidth = 0;
    int maxHeight = 0;
    std::string copyrightText; // empty: no stamp
    int textPosition = 0;
    bool carryMetadata = false; // a ".jpg"/".jpeg" source: its EXIF goes into the copy
    std::int64_t maxPicturePixels = DefaultMaxPicturePixels;
    PictureJob job = PictureJob::Resize;
};

// How far the preparation of one picture got.
enum class PrepareStatus {
    Ready,           // bytes holds the whole destination file
    Unreadable,      // no decoder could read it; reason says why
    LoadException,   // the loader threw; treated as unreadable
    DecoderStopped,  // the decoder's process stopped or ran out of time or memory; reason says how
    TooLarge,        // refused before decoding: refusedSize is above the pixel limit
    Empty,           // width or height 0
    OnePixel,        // width or height 1: nothing to scale
    ScaleFailed,     // the scaled picture has another size (resultWidth x resultHeight)
    NotEncoded,      // no JPEG could be made of it
    SourceUnreadable, // the job could not read the source file; reason says why
    SourceTooLarge,  // the file itself is too large to be handed to a worker
    Abandoned,       // the job was cancelled while the picture was being prepared
    Failed,          // an error escaped the conversion after loading
};

// One picture prepared in memory, ready to be committed.
struct PreparedPicture {
    PrepareStatus status = PrepareStatus::Unreadable;
    std::string reason;        // the decoder's words, or how its process stopped
    std::int64_t width = 0;    // the picture's own size, whatever size it was decoded at
    std::int64_t height = 0;
    PixelSize refusedSize;     // TooLarge: the size that was refused
    std::int64_t resultWidth = 0;
    std::int64_t resultHeight = 0;
    bool trueColorFailed = false; // a palette picture could not be made 24-bit
    std::string bytes;         // Ready: the whole destination file
    // Set by the job, which reads the source: its even-second modification time.
    std::optional<std::int64_t> sourceTime;
};

// Decodes, converts, scales, stamps and encodes the picture held in fileBytes and assembles
// its file (the tree jobs' copies: PrepareTreeCopy). Touches no file: the job reads the source
// and writes the copy; this runs in a picture worker process (it parses hostile data). Never
// throws.
PreparedPicture PreparePicture(const PictureRequest& request, std::string fileBytes);

// The long edge to ask of the JPEG loader for a width x height picture whose copy will be
// target: the loader then decodes at the largest reduction of 1/2, 1/4 or 1/8 that keeps the
// long edge at or above the target's, which JpegReduction tells. 0 when no reduction is
// possible (the decoder never enlarges) or wanted (the target has an empty edge).
int JpegLoadRequest(PixelSize source, PixelSize target);
int JpegReduction(PixelSize source, int request);

// The target size that is really made: FitSize, with an edge that computes to 0 pixels
// (a long thin picture) made 1 pixel, so that nothing escapes the limit unscaled.
PixelSize TargetSize(int maxWidth, int maxHeight, std::int64_t width, std::int64_t height);

// Loads what PreparePicture will need while files can still be opened, before a worker's
// sandbox closes the file system: the library, the toolkit's readers and its JPEG reader and
// writer, and for a stamp the fonts of its text (the text is drawn once on a small picture).
void WarmUpPreparation(const std::string& stampText, int textPosition);

} // namespace morvellan
