#pragma once

#include "convert/codec/MetadataCarryOver.h"
#include "convert/vocabulary/OutputFormat.h"
#include "convert/vocabulary/PictureRequest.h"
#include "convert/vocabulary/PictureExtensions.h"
#include "convert/vocabulary/PictureSize.h"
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

// Decodes, converts, scales, stamps and encodes the picture held in fileBytes and assembles
// its file (the tree jobs' copies: PrepareTreeCopy; the file-size job's: PrepareShrunkPicture).
// Touches no file: the job hands over the source and writes the copy; this runs in a picture
// worker process (it parses hostile data). Never throws. A resize request for several copies
// (PictureRequest::moreCopies) decodes the picture once, at the reduction its largest copy
// needs, and scales each copy from that decode.
PreparedPicture PreparePicture(const PictureRequest& request, std::string fileBytes);

// The resize job's copy made row by row, no decoded picture held whole: a JPEG decoded at a
// reduced scale, a PNG or TIFF that the row decoders take (PngRows, TiffRows). Nothing for
// any other source, or when the decoder stops: PreparePicture then gives it to the library's
// path. The same copy as that path makes (a test compares them).
std::optional<PreparedPicture> PrepareResizeByRows(const PictureRequest& request, const std::string& fileBytes);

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

// Loads what PreparePicture will need while files can still be opened, before a worker's
// sandbox closes the file system: the library, the toolkit's readers and its JPEG reader and
// writer, and for a stamp the fonts of its text (the text is drawn once on a small picture);
// the WebP or AVIF encoder and the sRGB conversion when the copies need them.
void WarmUpPreparation(const std::string& stampText, int textPosition, const OutputChoice& output = {});

} // namespace morvellan
