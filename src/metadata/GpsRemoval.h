#pragma once

// Taking the position out of a copy's metadata: the GPS directory of the EXIF section and the
// GPS properties of the XMP packet. Everything else stays byte for byte where it was.

#include "metadata/CarriedSegments.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvellan {

// Removes the GPS directory from an EXIF section's data (the length field, "Exif\0\0", then
// the TIFF structure): the GPS pointer entry (0x8825) leaves IFD0 (the entries after it move
// up, the directory's link with them) and the GPS directory and the values it points to are
// overwritten with zeros, so that no other offset in the block changes. Only bytes that
// belong to the GPS alone are cleared: a GPS directory that shares bytes with another
// directory (a pointer that aliases the EXIF directory) is unlinked and left as it is, and
// a GPS value that another directory's entry, value or thumbnail shares stays. False when
// IFD0 cannot be read as a whole directory: then the section cannot be shown to be free of
// the position.
bool RemoveExifGps(std::vector<std::uint8_t>& exif);

// The XMP packet without its position properties: the attributes and elements named GPS... in
// the EXIF namespaces and the IPTC Extension namespace (its location structures), and the
// coordinate terms of Darwin Core (decimalLatitude, verbatimCoordinates, footprintWKT, ...),
// whatever prefix the packet binds them to; place names stay. Zero bytes after the packet stay
// as they are. Nothing when the packet cannot be edited safely (not well-formed enough to tell
// tags from text, a document type, a position namespace as the default namespace, a text not
// in UTF-8); the packet must then be left out.
std::optional<std::string> RemoveXmpGps(std::string_view packet);

// The XMP sections of a copy without the position: each packet edited by RemoveXmpGps (a
// packet with nothing to remove carried byte for byte), or left out when it cannot be; the
// extended-XMP chunks (which an edit would invalidate, as they are named after a digest of
// their whole) kept only when the packet they make holds no position property.
std::vector<std::string> XmpWithoutGps(const std::vector<std::string>& xmpSections);

} // namespace morvellan
