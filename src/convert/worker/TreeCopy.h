#pragma once

// The copies of the unattended run's two tree jobs, made in a picture worker: a BMP file
// written as a JPEG file (quality 90, no metadata), and a JPEG file written smaller with its
// metadata (the JPEG picture's quality, 75). Both work on the toolkit's bitmap and JPEG
// picture, as those jobs always did; the job writes the bytes (see TreeJobs.h).

#include "convert/vocabulary/PictureRequest.h"

#include <cstdint>
#include <string>

namespace morvellan {

class DrawingBitmap;

// The JPEG quality of a BMP's copy.
inline constexpr int BmpCopyQuality = 90;

// StretchBitmap's answers besides 0 (scaled).
inline constexpr int StretchSwitchedOff = -1; // the final switch was set: nothing was done
inline constexpr int StretchFailed = -2;      // the picture could not be scaled (no memory)

// Scales the bitmap to newWidth x newHeight and, when text is not empty, stamps it at position
// (StampText's bits). Answers 0; with switchedOff it does nothing and answers
// StretchSwitchedOff; StretchFailed when the size is empty or the picture could not be scaled
// (the bitmap is then unchanged). Stamping needs fonts (see DrawingBitmap).
int StretchBitmap(DrawingBitmap& bitmap, int newWidth, int newHeight, const std::string& text,
                  std::uint8_t position, bool switchedOff);

// The JPEG copy of a BMP held in bitmap, at quality: scaled first (with text stamped near the
// bottom-left corner) when the pixel size asks for another size (BmpCopySize). True when jpeg
// holds the copy; false when it could not be scaled or encoded. The job writes jpeg to the
// destination with the source's time.
bool WriteBmpAsJpeg(DrawingBitmap& bitmap, const std::string& text, int pixelSize, int quality,
                    std::string& jpeg);

// The copy of a tree job's picture: request.job says which, request.maxWidth holds the pixel
// size (BmpTree) or the longer edge (JpegTree), request.maxHeight the JPEG's height limit.
// Decodes with the toolkit's readers (a JPEG without its metadata sections, at a reduced size
// where that keeps the target's edges), refuses pictures above the pixel limit before decoding,
// and assembles a JPEG copy with the source's metadata sections and the new size. Touches no
// file; never throws but std::bad_alloc (the worker reports it as its memory cap).
PreparedPicture PrepareTreeCopy(const PictureRequest& request, std::string fileBytes);

// Loads the toolkit's JPEG reader and writer while files can still be opened (before a
// worker's sandbox closes the file system).
void WarmUpTreeCopies();

} // namespace morvellan
