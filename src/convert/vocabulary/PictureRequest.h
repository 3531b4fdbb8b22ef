#pragma once

// What a job asks of a picture worker for one picture, and what comes back: the values that
// cross the process boundary (the worker protocol carries them) and that the commit step reads.

#include "convert/vocabulary/OutputFormat.h"
#include "convert/vocabulary/PictureSize.h"
#include "platform/FileSystem.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvellan {

// The job a picture is prepared for: the resize job, one of the two tree jobs of the unattended
// run (a BMP written as JPEG, a JPEG written smaller), which prepare their copies with the
// toolkit's bitmap and JPEG picture (see TreeCopy.h), or the file-size job.
enum class PictureJob { Resize = 0, BmpTree = 1, JpegTree = 2, Shrink = 3 };

// The limits of one copy size of the resize job: both edges (a longest-edge limit), or the width
// or the height alone (the other 0).
struct CopyLimit {
    int maxWidth = 0;
    int maxHeight = 0;
    bool operator==(const CopyLimit&) const = default;
};

// The most copy sizes one pass makes of each picture (the first and its further ones).
inline constexpr std::size_t MaxCopySizes = 8;

// What a job needs to know to prepare one picture.
struct PictureRequest {
    std::string source;        // the source's path: its name helps to tell the format
    int maxWidth = 0;
    int maxHeight = 0;
    std::string copyrightText; // empty: no stamp
    int textPosition = 0;
    bool carryMetadata = false; // a ".jpg"/".jpeg" source: its EXIF goes into the copy
    bool removeGps = false;     // the copy's EXIF and XMP go without the GPS position
    std::int64_t maxPicturePixels = DefaultMaxPicturePixels;
    PictureJob job = PictureJob::Resize;
    std::uint32_t targetKB = 0; // Shrink: the size the copy's file comes close to, in kB of 1024 bytes
    OutputChoice output;        // Resize, Shrink: the copy's format, quality and metadata choice
    // The copy keeps the stored pixels and the source's Orientation entry instead of being
    // turned upright (the limits then apply to the stored edges).
    bool keepOrientation = false;
    // A picture within the limits keeps its own size instead of being enlarged to them.
    bool noEnlarge = false;
    // The threads the worker may use for this picture: the job counts them against its CPUs.
    int threads = 1;
    // Resize: further copies of the same picture, each at its own limits and otherwise as this
    // request asks, made from the one decode (at the reduction the largest copy needs). The
    // result holds one picture for each, in this order (PreparedPicture::moreCopies).
    std::vector<CopyLimit> moreCopies;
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
    SourceTooLarge,  // the file is too large to be handed to a worker, or its picture for the
                     // job's memory budget; reason says which
    Abandoned,       // the job was cancelled while the picture was being prepared
    Failed,          // an error escaped the conversion after loading
};

// One test of the file-size job: the size of its picture and the bytes of its file.
struct SizeTest {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t bytes = 0;
    bool operator==(const SizeTest&) const = default;
};

// One picture prepared in memory, ready to be committed.
struct PreparedPicture {
    PrepareStatus status = PrepareStatus::Unreadable;
    std::string reason;        // the decoder's words, or how its process stopped
    // Ready: the decoder's warning when it went past damaged data (a file cut short, corrupt
    // data); the copy shows what could be read. Empty for a sound picture.
    std::string damage;
    std::int64_t width = 0;    // the picture's own size, whatever size it was decoded at
    std::int64_t height = 0;
    PixelSize refusedSize;     // TooLarge: the size that was refused
    std::int64_t resultWidth = 0;
    std::int64_t resultHeight = 0;
    bool trueColorFailed = false; // a palette picture could not be made 24-bit
    std::string bytes;         // Ready: the whole destination file
    // Set by the job, which reads the source: its modification time, to the nanosecond.
    std::optional<FileTime> sourceTime;
    // The file-size job: the bytes of the picture's file at full size, and the tests of its
    // size search in the order they were made (none when the full size was small enough).
    std::int64_t fullSizeBytes = 0;
    std::vector<SizeTest> sizeTests;
    // Set by the job: the time it took to read the source and have it prepared.
    std::int64_t prepareMicroseconds = 0;
    // The further copies a request asked for (PictureRequest::moreCopies), in its order; none
    // when the picture failed before it was scaled (each copy then shares this one's outcome).
    std::vector<PreparedPicture> moreCopies;
};

// result with status and reason set (a picture that went no further).
inline PreparedPicture WithStatus(PreparedPicture result, PrepareStatus status, std::string reason = {})
{
    result.status = status;
    result.reason = std::move(reason);
    return result;
}

} // namespace morvellan
