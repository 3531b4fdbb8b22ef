#pragma once

#include <string>
#include <string_view>

namespace morvellan {

// The JPEG stream as the decoder should see it: the same bytes without the APP1..APP13, APP15
// and COM sections before the first scan (APP0 and APP14, which the decoder reads, stay; so does
// everything from the first SOS on, byte for byte). Our own code carries the metadata and the
// colour profile (MetadataCarryOver); the decoder then never parses EXIF thumbnails or XMP, and
// its saver cannot write a second copy of the profile. A stream whose structure breaks before the
// first scan is kept from the break on unchanged.
std::string JpegForDecoder(std::string_view jpeg);

} // namespace morvellan
