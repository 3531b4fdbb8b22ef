#pragma once

// Where the maker-note and IPTC unit plugs into the EXIF reader. The reader calls these
// for tag 0x927C and for the first APP13 section; until a unit registers itself, maker
// notes decode nothing (MakerNoteDecoded false) and no IPTC object is made.
//
// The unit registers from a static object in its own .cpp; the metadata library is linked
// as a whole archive (src/metadata/CMakeLists.txt), so that object is always in the program.

#include <memory>

namespace morvellan {

class TImageInfo;
class TimgData;
class TIPTCdata;

struct MetadataExtensions {
    // Decodes Info.MakerNote (at Info.MakerNotePos) into Info's tag list and
    // MakerNoteListing; true when the camera make was recognised. Runs during the walk,
    // with Info.Data holding the EXIF block; must leave Info.Data and BigEndian as found.
    bool (*DecodeMakerNote)(bool TiffMode, TImageInfo& Info) = nullptr;
    // Makes the IPTC object for the first APP13 section of Parent.
    std::shared_ptr<TIPTCdata> (*NewIptcData)(TimgData& Parent) = nullptr;
};

// Set once at start-up (from a static initialiser); read by every walk afterwards.
void SetMetadataExtensions(const MetadataExtensions& extensions);
const MetadataExtensions& GetMetadataExtensions();

} // namespace morvellan
