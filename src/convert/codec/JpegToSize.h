#pragma once

#include "convert/vocabulary/PictureSize.h"

#include <cstdint>
#include <span>
#include <string>

class QImage;

namespace morvellan {

// A JPEG stream of source size (its frame header's) decoded at the reduction that
// JpegLoadRequest gives for target and scaled to target by our resampler as its rows come, so
// that no picture larger than the target is held: image gets it as RGB32. False when there is
// no reduction to make or our decoder does not take the stream; the caller decodes it another
// way then. damage gets the decoder's warning when it went past damaged data.
bool DecodeJpegToSize(std::span<const std::uint8_t> jpeg, PixelSize source, PixelSize target, QImage& image,
                      std::string* damage = nullptr);

} // namespace morvellan
