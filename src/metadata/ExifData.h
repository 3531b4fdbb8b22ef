#pragma once

// The metadata of one source picture: the metadata-bearing JPEG sections, byte for byte,
// and the decoded EXIF directories with the value text of every tag.
//
// Byte positions are 1-based positions in a data block, as the directory walk counts them:
// in an EXIF section's Data the two length bytes stand at 1 and 2, "Exif" at 3..6 and the
// TIFF header at 9, so TIFF offset k lies at position 9 + k. Every read and write goes
// through ByteReader and is bounds-checked; nothing outside a block is ever touched.

#include "metadata/TagEntry.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvellan {

class ByteStream;
class TIPTCdata; // the IPTC object of the maker-note unit (IptcData.h)
class TImageInfo;

// TIFF data formats; bytes per item of each, 0 for format 0 and numbers above 12.
enum ExifFormat : std::uint16_t {
    FmtByte = 1, FmtAscii = 2, FmtShort = 3, FmtLong = 4, FmtRational = 5, FmtSByte = 6,
    FmtUndefined = 7, FmtSShort = 8, FmtSLong = 9, FmtSRational = 10, FmtFloat = 11,
    FmtDouble = 12,
};
int BytesPerFormat(int format);

// Byte order and data block shared by the metadata object and the EXIF information.
class tEndInd {
public:
    bool BigEndian = false; // true for "MM" (Motorola order)
    Bytes Data;             // the block that GetU16/GetU32 read

    virtual ~tEndInd() = default;

    // Reads at a 1-based position in Data, in this object's byte order; nothing when the
    // bytes do not all lie inside Data.
    std::optional<std::uint16_t> GetU16(std::int64_t pos) const;
    // The 32-bit value taken as signed: offsets of 2^31 and above come out negative.
    std::optional<std::int32_t> GetU32(std::int64_t pos) const;
    // Writes into block at 1-based positions pos..pos+3 (pos..pos+1) in this object's byte
    // order. Writes nothing and answers false when the field does not lie inside block.
    bool PutU32(Bytes& block, std::uint32_t value, std::int64_t pos) const;
    bool PutU16(Bytes& block, std::uint16_t value, std::int64_t pos) const;

    // Bytes combined most significant first (in the given order when BigEndian, reversed
    // otherwise) in 64 bits; the low 32 bits taken as signed. No sign extension.
    std::int32_t BytesToInt(std::span<const std::uint8_t> bytes) const;
    // The number an item stands for (first rational, integer over all bytes, IEEE float).
    double NumericValue(std::span<const std::uint8_t> raw, int format) const;
    // Up to 128 items of raw as text, joined by ", ", through pattern and code list.
    std::string RenderValue(std::span<const std::uint8_t> raw, int format,
                            const std::string& pattern, const std::string& codes) const;
};

// One JPEG section as it stood in the file after its marker.
struct tSection {
    Bytes Data;             // the two length bytes (big-endian) and the payload
    std::int32_t Marker = 0; // 0xE0 APP0, 0xE1 APP1, 0xED APP13, 0xFE COM, ...
    std::int32_t Length = 0; // the length field: payload length + 2
};

// The metadata object of one source file; one serves a whole job.
// Not copyable: the section references point into its own Sections.
class TimgData : public tEndInd {
public:
    static constexpr int MaxSections = 20;

    // Sections[0] is the first section of the file; a scan fills at most 20 of the 21.
    std::array<tSection, 21> Sections;
    std::int32_t SectionCount = 0;
    tSection* ExifSection = nullptr;    // first "Exif" APP1, else first APP1 in positions 1..5
    tSection* IptcSection = nullptr;    // first APP13
    tSection* CommentSection = nullptr; // last COM
    tSection* App0Section = nullptr;    // last APP0
    bool TiffMode = false;              // true only while a TIFF-family file is read
    std::int32_t BuildCode = 255;
    std::string FileName;
    std::int64_t FileDateTime = 0;      // last write, seconds since the epoch
    std::int64_t FileSize = 0;
    std::string ErrorText;              // outcome of the last read
    std::unique_ptr<TImageInfo> ExifInfo;
    std::shared_ptr<TIPTCdata> IptcInfo; // made by the IPTC unit for the first APP13

    explicit TimgData(std::int32_t buildCode = 255);
    ~TimgData() override;
    TimgData(const TimgData&) = delete;
    TimgData& operator=(const TimgData&) = delete;

    // Forgets the previous file and reads this one (".jpg", ".jpeg", ".jpe", ".tif",
    // ".tiff", ".nef", any letter case). True when metadata was found. Never throws.
    bool ReadFileMetadata(const std::string& fileName);
    // The same over bytes in memory: fileName only chooses JPEG or TIFF by its extension
    // and is kept as FileName; no file is touched.
    bool ReadMemoryMetadata(const std::string& fileName, std::span<const std::uint8_t> bytes);
    bool ReadFileHasMetadata(const std::string& fileName);

    bool HasMetadata() const; // an EXIF, COM or IPTC section is held
    bool HasExif() const;
    // The held EXIF section begins with "Exif\0\0" (HasExif is also true for another APP1
    // held in its place).
    bool HasRealExif() const;
    void ClearMetadata();

    bool ScanJpegSections(ByteStream& stream);
    bool ReadTiffHeader(ByteStream& stream);
    void ParseExifSection();

    // The index of a held section in Sections, or -1.
    int SectionIndex(const tSection* section) const;

private:
    bool ReadBytes(const std::string& fileName, ByteStream* stream);
    bool ScanJpegFile(ByteStream& stream);
    bool ReadTiffFile(ByteStream& stream);
};

// Decoded EXIF directories of one EXIF section (or the first directory of a TIFF file).
class TImageInfo : public tEndInd {
public:
    TimgData* Parent;                 // not owned
    std::vector<TTagEntry> Tags;      // in walk order
    std::int32_t BuildCode;
    bool TiffMode = false;
    std::string ExifVersionText;      // at most 6 characters
    std::string CameraMake;           // at most 32
    std::string CameraModel;          // at most 40
    std::string DateTimeText;         // at most 20
    std::int32_t Height = 0, Width = 0;
    // Positions of the value fields (entry start + 8) of the size entries walked last;
    // the entry's format field stands 6 bytes before (GetU16(pos - 6)).
    std::int64_t HeightPos = 0, WidthPos = 0;
    std::int32_t FlashValue = 0;
    Bytes MakerNote;
    std::int64_t MakerNotePos = 0;
    bool MakerNoteDecoded = false;
    std::string UserCommentText;
    std::int64_t UserCommentPos = 0;
    std::int32_t UserCommentLength = 0;
    std::int64_t DateTimePos = 0, DateTimeOriginalPos = 0, DateTimeDigitizedPos = 0;
    std::string TagListing;           // "\r\n" + description + " = " + value, per tag
    std::string MakerNoteListing;     // filled by the maker-note decoder

    TImageInfo(TimgData* parent, std::int32_t buildCode);
    ~TImageInfo() override = default;

    // Walks one directory and, through pointer tags, the directories below it.
    // tagKind 1: EXIF or TIFF directory, 2: GPS directory.
    void WalkDirectory(std::int64_t dirStart, std::int64_t offsetBase, std::int64_t exifLength,
                       int tagKind);
    // Appends a copy; the index, or -1 for an entry with tag number 0 (not added).
    std::int32_t AddTag(const TTagEntry& entry);
    static TTagEntry LookupTag(std::uint16_t tag, int tagKind);

    // The value text of one item for its table row (special decoder or Printable).
    std::string ValueText(std::span<const std::uint8_t> raw, int format,
                          const TTagEntry& row) const;

    virtual int FindTagIndex(const std::string& name) const;
    virtual std::string TagValueText(const std::string& name) const;
    TTagEntry TagByName(const std::string& name) const;
    double TagNumber(const std::string& name) const;
    std::int32_t TagInteger(const std::string& name) const;

    // The focal length in 35 mm film terms, added when the file does not carry it.
    void ComputeDerivedValues();

    // The directories walked so far, as (offset base, start); a pointer to one of them is
    // not followed again. Held per object so that files can be read on several threads.
    std::set<std::pair<std::int64_t, std::int64_t>> VisitedDirectories;

private:
    int depth_ = 0;                 // nesting of the walk
    std::int64_t entriesRead_ = 0;  // entries read from this block so far
};

} // namespace morvellan
