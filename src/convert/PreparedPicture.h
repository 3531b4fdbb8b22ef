#pragma once

#include "convert/MetadataCarryOver.h"
#include "convert/OutputFormat.h"
#include "convert/VaveDov.h"
#include "platform/FileSystem.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct FIBITMAP;
class QImage;

namespace morvellan {

class PictureEncoder;
class TFreeWinBitmap;

// The job a picture is prepared for: the resize job, one of the two tree jobs of the unattended
// run (a BMP written as JPEG, a JPEG written smaller), which prepare their copies with the
// toolkit's bitmap and JPEG picture (see TreeCopy.h), or the file-size job.
enum class PictureJob { Resize = 0, BmpTree = 1, JpegTree = 2, Shrink = 3 };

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
};

// Decodes, converts, scales, stamps and encodes the picture held in fileBytes and assembles
// its file (the tree jobs' copies: PrepareTreeCopy; the file-size job's: PrepareShrunkPicture).
// Touches no file: the job hands over the source and writes the copy; this runs in a picture
// worker process (it parses hostile data). Never throws.
PreparedPicture PreparePicture(const PictureRequest& request, std::string fileBytes);

// The file-size job's preparation (ShrinkPicture.cpp): the copy's file is searched for in
// memory, every test measured as the file it would be.
PreparedPicture PrepareShrunkPicture(const PictureRequest& request, std::string fileBytes);

// The steps that the preparations share.
//
// Decodes fileBytes into bitmap (first reading the metadata into metadata when the request
// carries it: a JPEG's bytes are left without it), with the size checks first: the size from the header alone
// where it can be read, refused above the request's pixel limit before decoding; a JPEG at
// the largest reduction that keeps targetFor(its size) whole. result gets the picture's own
// size. False with result's status and reason set when no picture came of it. target: the
// size targetFor gives for the picture's own size.
bool DecodeSource(const PictureRequest& request, std::string& fileBytes, MetadataCarryOver& metadata,
                  const std::function<PixelSize(std::int64_t width, std::int64_t height)>& targetFor,
                  PreparedPicture& result, TFreeWinBitmap& bitmap, PixelSize& target);
// A decode step that gave no picture: result gets the status and reason; always false.
bool DecodeFailed(PreparedPicture& result, PrepareStatus status, std::string reason = {});
// Makes a palette picture 24-bit (a grey ramp 8-bit grey) so that scaling and the JPEG
// encoder keep its colours; false when the conversion failed.
bool MakeScalableColours(TFreeWinBitmap& bitmap);
// Turns the bitmap upright as orientation says (UprightTurn.h); a picture of fewer than 8 bits
// a pixel is made 24-bit first. False when it could not be turned (the bitmap is then unchanged).
bool TurnBitmapUpright(TFreeWinBitmap& bitmap, int orientation);
// The library's JPEG encoding with its default flags (quality 75): as the picture is, else
// converted to the standard type, else to 24 bits. False when none could be saved.
bool EncodeLibraryJpeg(TFreeWinBitmap& bitmap, std::string& bytes);
// The picture stamped with text and encoded by the JPEG picture object (quality 75); empty
// when the stamp cannot be drawn.
std::string StampedJpegOf(FIBITMAP* dib, const std::string& text, int position);
// Whether a copy's file gets the carried metadata (less what leave says).
enum class CopyMetadata { None, All };
// The finished encoding as the copy's file: a JPEG stream with the carried sections around it
// (MetadataCarryOver::wrap), or a WebP or AVIF file with its metadata inside. Empty when the
// encoder failed (its error() says why).
std::string FinishedCopy(PictureEncoder& encoder, const MetadataCarryOver& metadata, CopyMetadata which, int width,
                         int height, MetadataCarryOver::Leave leave = MetadataCarryOver::Leave::Nothing);
// The picture (24-bit or 8-bit grey, or made so) in the request's chosen format and quality,
// stamped with the request's text when it has one, as the copy's file with the metadata
// which says. Empty when no file could be made (reason says why).
std::string EncodeChosen(TFreeWinBitmap& bitmap, const PictureRequest& request, const MetadataCarryOver& metadata,
                         CopyMetadata which, std::string& reason,
                         MetadataCarryOver::Leave leave = MetadataCarryOver::Leave::Nothing);
// With the request's sRGB choice: the 24-bit picture's pixels converted from the source's
// colour profile to sRGB, and the profile dropped from the copy. Nothing for a picture
// without an RGB profile.
void ConvertToSrgb(TFreeWinBitmap& bitmap, const PictureRequest& request, MetadataCarryOver& metadata);

// width x height above limit (no product is formed that could overflow).
bool ExceedsPixelLimit(PixelSize size, std::int64_t limit);

// The long edge to ask of the JPEG loader for a width x height picture whose copy will be
// target: the loader then decodes at the largest reduction of 1/2, 1/4 or 1/8 that keeps the
// long edge at or above the target's, which JpegReduction tells. 0 when no reduction is
// possible (the decoder never enlarges) or wanted (the target has an empty edge).
int JpegLoadRequest(PixelSize source, PixelSize target);
int JpegReduction(PixelSize source, int request);

// A JPEG stream of source size (its frame header's) decoded at the reduction that
// JpegLoadRequest gives for target and scaled to target by our resampler as its rows come, so
// that no picture larger than the target is held: image gets it as RGB32. False when there is
// no reduction to make or our decoder does not take the stream; the caller decodes it another
// way then. damage gets the decoder's warning when it went past damaged data.
bool DecodeJpegToSize(std::span<const std::uint8_t> jpeg, PixelSize source, PixelSize target, QImage& image,
                      std::string* damage = nullptr);

// The target size that is really made: FitSize, with an edge that computes to 0 pixels
// (a long thin picture) made 1 pixel, so that nothing escapes the limit unscaled. Without
// enlarge, a picture that FitSize would make larger on either edge keeps its own size.
PixelSize TargetSize(int maxWidth, int maxHeight, std::int64_t width, std::int64_t height, bool enlarge = true);

// The Orientation the copy is turned by: the JPEG source's EXIF Orientation (1 to 8), 1 when
// the request keeps the stored pixels or the source is no JPEG (a HEIF source is decoded
// upright already).
int CopyOrientation(const PictureRequest& request, const std::string& fileBytes);

// The resize job's target for a stored picture of width x height that is turned by
// orientation: the limits applied to the upright picture, the result given in the stored
// picture's axes (the size to scale to before the turn).
PixelSize StoredTarget(const PictureRequest& request, std::int64_t width, std::int64_t height, int orientation);

// Loads what PreparePicture will need while files can still be opened, before a worker's
// sandbox closes the file system: the library, the toolkit's readers and its JPEG reader and
// writer, and for a stamp the fonts of its text (the text is drawn once on a small picture);
// the WebP or AVIF encoder and the sRGB conversion when the copies need them.
void WarmUpPreparation(const std::string& stampText, int textPosition, const OutputChoice& output = {});

} // namespace morvellan
