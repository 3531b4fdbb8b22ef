#pragma once

#include <string>
#include <string_view>

namespace morvellan {

// The JPEG stream as the decoder should see it: the same bytes without the APP1..APP13, APP15
// and COM sections before the first scan (APP0 and APP14, which the decoder reads, stay, and so
// do the APP2 "ICC_PROFILE" sections that give the copy its colour space; so does everything
// from the first SOS on, byte for byte). Our own code carries the metadata; the
// decoder then never parses EXIF thumbnails or XMP. A stream whose structure breaks before the
// first scan is kept from the break on unchanged.
std::string JpegForDecoder(std::string_view jpeg);

} // namespace morvellan
