#pragma once

// Maker notes: the camera's private directory inside EXIF tag 0x927C. The make picks a
// layout (where the directory starts, what value offsets count from) and a tag table; the
// walk adds the known entries to the tag list of the TImageInfo (TableId 1) and writes
// one line per entry into its MakerNoteListing.
//
// The unit plugs into the EXIF reader through SetMetadataExtensions (MakerNoteHook.h)
// from a static object in MakerNotes.cpp; the IPTC object (IptcData.h) comes with it.

#include "metadata/ExifData.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace morvellan {

enum class MakerNoteDecoder : std::uint8_t {
    None,
    NikonColorMode,
    NikonLens,
    CanonCameraSettings, // the three Canon decoders give lines of their own
    CanonShotInfo,
    CanonCustomFunctions,
};

// One row of a maker-note table; the description is the display name, "Skip" (any case)
// leaves the entry out.
struct MakerNoteRow {
    std::uint16_t Tag;
    const char* Description;
    const char* ValueCodes = "";
    MakerNoteDecoder Decoder = MakerNoteDecoder::None;
};

enum class MakerNoteTable {
    NikonFirst,
    NikonSecond,
    Olympus,
    CasioFirst,
    CasioSecond,
    Fujifilm,
    Canon,
    Seiko,
    Sanyo,
    Minolta,
};

std::span<const MakerNoteRow> MakerNoteRows(MakerNoteTable table);

// A row as a tag-list entry: the name is the description without blanks.
TTagEntry MakerNoteEntry(const MakerNoteRow& row);

// The decoder of a row as a text function; nothing for MakerNoteDecoder::None.
TTagDecoder MakerNoteDecoderFunction(MakerNoteDecoder decoder);

// Where a maker note's directory lies. Start is a byte offset in the maker note (the entry
// count stands at 1-based position Start + 1); an item offset k of an entry stands at
// position ValueBase + k of the maker note; a value that does not lie inside the maker
// note is taken from the EXIF block at position k + FallbackBase.
struct MakerNoteLayout {
    MakerNoteTable Table;
    std::int64_t Start;
    std::int64_t ValueBase;
    std::int64_t FallbackBase;
    bool IntelOrder = false; // read in Intel order whatever the EXIF block says
};

// The layout for the make of info (CameraMake, CameraModel, ExifVersionText, MakerNote,
// MakerNotePos); nothing for a make without one.
std::optional<MakerNoteLayout> ChooseMakerNoteLayout(const TImageInfo& info, bool tiffMode);

// The decoder of one maker note; made for one note and freed right after.
class TmsInfo {
public:
    bool TiffMode;
    TImageInfo* Info;       // not owned; valid during one decode
    std::string MakerText;  // the camera make, once a layout was found

    TmsInfo(bool tiffMode, TImageInfo& info);

    // Walks info.MakerNote into info's tag list and MakerNoteListing. True when the make
    // has a layout. A broken note ends its walk with "Error Detected = ..." in the parent's
    // ErrorText; info's Data and BigEndian are as before.
    bool Decode(TImageInfo& info);

private:
    void Walk(const MakerNoteLayout& layout);
};

} // namespace morvellan
