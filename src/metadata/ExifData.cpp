/*
 * Reads the metadata of a JPEG or TIFF-family picture and turns its EXIF directories into tags
 * with value text. A read clears the old state, picks a reader by file extension and fills the
 * Sections array; the JPEG scan stores one section per slot, while the TIFF reader puts one large
 * block into slot 0. The EXIF block is then copied into a fresh TImageInfo, whose WalkDirectory
 * follows the directories recursively and whose ComputeDerivedValues runs last, because it looks
 * up the collected tags. Section pointers refer into Sections, and the walk reads value bytes
 * through its parent's ExifSection, so that pointer, Data and the byte order must be set before a
 * walk starts.
 */
#include "metadata/ExifData.h"

#include "metadata/ByteReader.h"
#include "metadata/ByteStream.h"
#include "metadata/ExifTagTables.h"
#include "metadata/ExifValueText.h"
#include "metadata/MakerNoteHook.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>

namespace morvellan {

namespace {

// Indexed by TIFF format number. The 0 at index 0 gives such an entry a total size of 0, which
// makes the directory walk skip it.
constexpr int kBytesPerFormat[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

// A TIFF-family file is read in one block of this size, from file offset 8 on.
constexpr std::size_t kTiffBlockSize = 256000;

// Pointer chains deeper than any camera writes are abandoned like a broken sub-directory,
// so a crafted chain cannot exhaust the stack.
constexpr int kMaxDirectoryDepth = 32;

// Directory entries read per EXIF block. Cameras write a few hundred; overlapping crafted
// directories could otherwise make millions of tags out of a 64 kB section.
constexpr std::int64_t kMaxEntriesPerBlock = 10000;

// WalkDirectory switches on these numbers without looking at the tag kind, so they act the same in
// whichever directory they turn up.
constexpr std::uint16_t kTagImageWidth = 256, kTagImageLength = 257, kTagMake = 271,
                        kTagModel = 272, kTagDateTime = 306, kTagSubIfds = 330,
                        kTagExifOffset = 34665, kTagGpsInfo = 34853, kTagExifVersion = 36864,
                        kTagDateTimeOriginal = 36867, kTagDateTimeDigitized = 36868,
                        kTagFlash = 37385, kTagMakerNote = 37500, kTagUserComment = 0x9286,
                        kTagExifImageWidth = 40962, kTagExifImageLength = 40963,
                        kTagInteropOffset = 40965;

std::string Cut(std::string text, std::size_t length)
{
    if (text.size() > length)
        text.resize(length);
    return text;
}

// Keeps zero bytes inside the text, unlike the undefined-format branch of ValueText, which stops
// at the first one.
std::string AsText(std::span<const std::uint8_t> bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Nearest integer, halves to the even neighbour, kept inside 32 bits.
std::int32_t RoundToInt32(double v)
{
    // NaN and infinity have no integer value, and converting them would be undefined, so they
    // become 0.
    if (!std::isfinite(v))
        return 0;
    // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(v);
    // The limits are compared as doubles before the cast, since converting an out-of-range double
    // to an integer is undefined.
    if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

// Changes ASCII letters only, so tag name comparison does not depend on the locale.
std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string LowerExtension(const std::string& fileName)
{
    const std::size_t slash = fileName.find_last_of('/');
    const std::size_t dot = fileName.find_last_of('.');
    // A dot before the last slash belongs to a directory name: "/a.b/photo" has no extension,
    // while "/a.b/photo.JPG" gives ".jpg" with its dot.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = fileName.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

enum class FileKind { Jpeg, Tiff, Other };

// Judges by the name alone; the readers check the leading bytes themselves afterwards.
FileKind KindOf(const std::string& fileName)
{
    const std::string ext = LowerExtension(fileName);
    if (ext == ".jpg" || ext == ".jpeg" || ext == ".jpe")
        return FileKind::Jpeg;
    if (ext == ".tif" || ext == ".tiff" || ext == ".nef")
        return FileKind::Tiff;
    return FileKind::Other;
}

// Reading past the end of the stream gives 0, as the section scan expects.
std::uint8_t ReadByte(ByteStream& stream)
{
    std::uint8_t b = 0;
    return stream.Read({&b, 1}) == 1 ? b : 0;
}

// An APP1 section's data (length bytes first) that holds an EXIF block.
bool IsExifPayload(const Bytes& data)
{
    static constexpr std::uint8_t signature[6] = {'E', 'x', 'i', 'f', 0, 0};
    // The signature is compared from index 2, behind the length bytes, so at least 8 bytes are
    // needed before the comparison may run.
    return data.size() >= 2 + sizeof signature && std::equal(std::begin(signature), std::end(signature), data.begin() + 2);
}

// An APP1 that keeps its slot though it is not the EXIF section: an XMP packet, which the
// section listing shows and the copy carries as XMP.
bool IsKeptApp1(const Bytes& data)
{
    // The length is spelled out because a view built from the bare literal would end before the
    // zero byte, which belongs to the 29-byte signature.
    static constexpr std::string_view xmp{"http://ns.adobe.com/xap/1.0/\0", 29};
    return data.size() >= 2 + xmp.size() && std::equal(xmp.begin(), xmp.end(), data.begin() + 2,
                                                        [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

} // namespace

int BytesPerFormat(int format)
{
    // The format number comes straight from the file, so the range test has to come before the
    // table access.
    return format >= 0 && format <= 12 ? kBytesPerFormat[format] : 0;
}

// ---- tEndInd ----

std::optional<std::uint16_t> tEndInd::GetU16(std::int64_t pos) const
{
    return ByteReader(Data, BigEndian).u16(pos);
}

std::optional<std::int32_t> tEndInd::GetU32(std::int64_t pos) const
{
    const auto v = ByteReader(Data, BigEndian).u32(pos);
    if (!v)
        return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

bool tEndInd::PutU32(Bytes& block, std::uint32_t value, std::int64_t pos) const
{
    return ByteReader::put32(block, pos, value, BigEndian);
}

bool tEndInd::PutU16(Bytes& block, std::uint16_t value, std::int64_t pos) const
{
    return ByteReader::put16(block, pos, value, BigEndian);
}

// The bytes 01 02 give 258 in Motorola order and 513 in Intel order. With more than four bytes the
// upper part is dropped by the final cast; the unsigned arithmetic makes any wrap-around well
// defined.
std::int32_t tEndInd::BytesToInt(std::span<const std::uint8_t> bytes) const
{
    std::uint64_t v = 0;
    if (BigEndian) {
        for (std::uint8_t b : bytes)
            v = v * 256 + b;
    } else {
        for (auto it = bytes.rbegin(); it != bytes.rend(); ++it)
            v = v * 256 + *it;
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

double tEndInd::NumericValue(std::span<const std::uint8_t> raw, int format) const
{
    switch (format) {
    case FmtByte: case FmtShort: case FmtLong: case FmtSByte: case FmtSShort: case FmtSLong:
        return BytesToInt(raw);
    case FmtRational: case FmtSRational: {
        const auto num = BytesToInt(raw.subspan(0, std::min<std::size_t>(4, raw.size())));
        // A value too short to hold a denominator is treated like one with denominator 0, and both
        // answer 0 rather than dividing.
        const auto den = raw.size() > 4 ? BytesToInt(raw.subspan(4, std::min<std::size_t>(4, raw.size() - 4))) : 0;
        return den == 0 ? 0.0 : static_cast<double>(num) / static_cast<double>(den);
    }
    case FmtFloat:
        // BytesToInt has already applied the byte order, so its 32 bits can be reinterpreted
        // directly as the float's bit pattern.
        if (raw.size() >= 4)
            return std::bit_cast<float>(static_cast<std::uint32_t>(BytesToInt(raw.subspan(0, 4))));
        return 0;
    case FmtDouble:
        if (raw.size() >= 8) {
            const auto first = static_cast<std::uint32_t>(BytesToInt(raw.subspan(0, 4)));
            const auto second = static_cast<std::uint32_t>(BytesToInt(raw.subspan(4, 4)));
            // The more significant half comes first in Motorola order, second in Intel order.
            const std::uint64_t bits = BigEndian ? (std::uint64_t{first} << 32 | second)
                                                 : (std::uint64_t{second} << 32 | first);
            return std::bit_cast<double>(bits);
        }
        return 0;
    default:
        return 0;
    }
}

std::string tEndInd::RenderValue(std::span<const std::uint8_t> raw, int format,
                                 const std::string& pattern, const std::string& codes) const
{
    const int b = BytesPerFormat(format);
    // Without an item size the bytes cannot be split into items, and the division below would be
    // by zero.
    if (b == 0)
        return "0";
    // A trailing partial item is ignored: 5 bytes of a 2-byte format render as 2 items.
    const std::size_t n = std::min<std::size_t>(raw.size() / static_cast<std::size_t>(b), 128);
    std::string text;
    for (std::size_t k = 0; k < n; ++k) {
        if (k > 0)
            text += ", ";
        // Each item spans exactly the format's size, so the two 4-byte halves taken from a
        // rational below stay inside it.
        const auto item = raw.subspan(k * static_cast<std::size_t>(b), static_cast<std::size_t>(b));
        switch (format) {
        case FmtByte: case FmtShort: case FmtLong: case FmtSByte: case FmtSShort: case FmtSLong: {
            const std::string v = std::to_string(BytesToInt(item));
            text += codes.empty() ? v : DecodeCode(codes, v);
            break;
        }
        case FmtRational: case FmtSRational:
            text += std::to_string(BytesToInt(item.subspan(0, 4))) + "/" +
                    std::to_string(BytesToInt(item.subspan(4, 4)));
            if (!codes.empty())
                text += DecodeCode(codes, text);
            break;
        case FmtFloat: case FmtDouble:
            text += "-9999.99";
            break;
        default:
            text += "?";
            break;
        }
    }
    if (pattern.empty())
        return text;
    // A pattern "%s mm" turns the text "50/1" into "50/1 mm". A pattern without "%s" discards the
    // joined text and formats the result of NumericValue instead.
    if (const std::size_t at = pattern.find("%s"); at != std::string::npos)
        return pattern.substr(0, at) + text + pattern.substr(at + 2);
    return FormatFloat(pattern, NumericValue(raw, format));
}

// ---- TimgData ----

TimgData::TimgData(std::int32_t buildCode) : BuildCode(buildCode)
{
    ClearMetadata();
}

// Defined here, where TImageInfo is a complete type, because the unique_ptr member needs that to
// delete its object.
TimgData::~TimgData() = default;

bool TimgData::HasMetadata() const
{
    return ExifSection || CommentSection || IptcSection;
}

bool TimgData::HasExif() const
{
    return ExifSection != nullptr;
}

bool TimgData::HasRealExif() const
{
    return ExifSection != nullptr && IsExifPayload(ExifSection->Data);
}

// The bytes in Sections and Data are left in place. SectionCount and the section pointers alone
// say what is valid, so a slot must not be read on the strength of its contents.
void TimgData::ClearMetadata()
{
    SectionCount = 0;
    ExifSection = IptcSection = CommentSection = App0Section = nullptr;
    FileName.clear();
    ErrorText.clear();
    FileDateTime = 0;
    FileSize = 0;
    ExifInfo.reset();
    IptcInfo.reset();
    BigEndian = false;
}

// Compares addresses, so a pointer to a copy of a section, or a null pointer, gives -1.
int TimgData::SectionIndex(const tSection* section) const
{
    for (std::size_t i = 0; i < Sections.size(); ++i)
        if (&Sections[i] == section)
            return static_cast<int>(i);
    return -1;
}

bool TimgData::ReadFileMetadata(const std::string& fileName)
{
    ClearMetadata();
    try {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path path(fileName);
        // A missing file leaves FileName and ErrorText empty, which tells it apart from a file
        // that was found but could not be read.
        if (fileName.empty() || !fs::exists(path, ec))
            return false;
        FileName = fileName;
        // The error_code overloads keep a failing size or time query from throwing; the field then
        // stays 0 and the read goes on.
        const auto size = fs::file_size(path, ec);
        FileSize = ec ? 0 : static_cast<std::int64_t>(size);
        const auto written = fs::last_write_time(path, ec);
        if (!ec)
            FileDateTime = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::file_clock::to_sys(written).time_since_epoch())
                               .count();
        // The extension is checked before the file is opened; name, size and time are already
        // recorded and stay available after this failure.
        if (KindOf(fileName) == FileKind::Other) {
            ErrorText = "Not an EXIF file";
            return false;
        }
        FileByteStream stream(fileName);
        if (!stream.IsOpen()) {
            ErrorText = "Illegal Exif construction";
            return false;
        }
        return ReadBytes(fileName, &stream);
    } catch (...) {
        ErrorText = "Illegal Exif construction";
        return false;
    }
}

// There is no file behind the bytes, so FileDateTime keeps the 0 set by ClearMetadata.
bool TimgData::ReadMemoryMetadata(const std::string& fileName,
                                  std::span<const std::uint8_t> bytes)
{
    ClearMetadata();
    try {
        FileName = fileName;
        FileSize = static_cast<std::int64_t>(bytes.size());
        MemoryByteStream stream(bytes);
        return ReadBytes(fileName, &stream);
    } catch (...) {
        ErrorText = "Illegal Exif construction";
        return false;
    }
}

bool TimgData::ReadBytes(const std::string& fileName, ByteStream* stream)
{
    // The failure text is set in advance so that early returns need not set it. The parser may
    // replace it with a more specific one, and success overwrites whichever is there.
    ErrorText = "Not an EXIF file";
    switch (KindOf(fileName)) {
    case FileKind::Jpeg:
        if (!ScanJpegFile(*stream))
            return false;
        break;
    case FileKind::Tiff:
        if (!ReadTiffFile(*stream))
            return false;
        break;
    case FileKind::Other:
        return false;
    }
    ErrorText = "<none>";
    return true;
}

// The read's own result is ignored in favour of what is held: a JPEG that breaks off after its
// EXIF section makes ReadFileMetadata answer false, yet counts as having metadata here.
bool TimgData::ReadFileHasMetadata(const std::string& fileName)
{
    ReadFileMetadata(fileName);
    return HasMetadata();
}

// An exception during the scan, such as a failed allocation, becomes a plain false; sections
// recorded up to then stay held.
bool TimgData::ScanJpegFile(ByteStream& stream)
{
    TiffMode = false;
    try {
        return ScanJpegSections(stream);
    } catch (...) {
        return false;
    }
}

bool TimgData::ScanJpegSections(ByteStream& stream)
{
    const std::uint8_t b0 = ReadByte(stream);
    const std::uint8_t b1 = ReadByte(stream);
    // A JPEG starts with the start-of-image marker FF D8, which has no length field and takes no
    // slot.
    if (b0 != 0xFF || b1 != 0xD8)
        return false;
    SectionCount = 0;
    while (SectionCount < MaxSections) {
        std::uint8_t marker;
        // A marker may be preceded by several FF fill bytes. At the end of the stream ReadByte
        // answers 0, so this loop cannot run forever.
        do {
            marker = ReadByte(stream);
        } while (marker == 0xFF);

        // The slot is claimed before the section is known to be complete. The loop condition keeps
        // the index within 0 to 19.
        SectionCount += 1;
        tSection& s = Sections[static_cast<std::size_t>(SectionCount - 1)];
        const std::uint8_t hi = ReadByte(stream);
        const std::uint8_t lo = ReadByte(stream);
        // JPEG lengths are big-endian whatever the EXIF byte order: 01 10 means 272, that is 270
        // payload bytes after the length field.
        const int length = hi * 256 + lo;
        s.Marker = marker;
        s.Length = length;
        s.Data.assign({hi, lo});
        // The length counts its own two bytes, so a smaller value is invalid. This is also how the
        // scan stops at the end of the stream, where both bytes read as 0.
        if (length < 2)
            return false;
        s.Data.resize(static_cast<std::size_t>(length));
        const std::size_t got = stream.Read(std::span(s.Data).subspan(2));
        if (got < static_cast<std::size_t>(length - 2)) {
            // A section cut off by the end of the file stays counted but is not used.
            s.Data.resize(2 + got);
            // The stream is exhausted, so unless the slot limit ends the loop first, the next
            // round reads a zero length and the scan answers false.
            continue;
        }

        // After the start-of-scan header comes compressed image data, which cannot be split into
        // sections. The header itself stays counted as the last slot.
        if (marker == 0xD9 || marker == 0xDA)
            break;
        switch (marker) {
        case 0xE0:
            App0Section = &s;
            break;
        case 0xE1:
            // The EXIF section is the first APP1 that says "Exif\0\0", wherever it stands:
            // editors write their XMP (or other APP1s) before it. Without one, the first
            // APP1 of the first five sections is held in its place, as it always was; a
            // real EXIF section after it still takes over.
            if (IsExifPayload(s.Data) && !HasRealExif()) {
                ExifSection = &s;
            } else if (SectionCount > 5 || ExifSection) {
                if (!IsKeptApp1(s.Data))
                    SectionCount -= 1; // the next section reuses the slot
                break;
            } else {
                ExifSection = &s;
            }
            // A real EXIF section that takes over from another APP1 gets a new object, so nothing
            // decoded from the earlier holder remains.
            ExifInfo = std::make_unique<TImageInfo>(this, BuildCode);
            // Must come before the parse, which reads the first directory offset from Data and
            // then copies Data into ExifInfo.
            Data = s.Data;
            ParseExifSection();
            break;
        case 0xED:
            if (!IptcSection) {
                IptcSection = &s;
                // The factory is optional; without one the section is still held and IptcInfo
                // stays null.
                if (const auto make = GetMetadataExtensions().NewIptcData)
                    IptcInfo = make(*this);
            }
            break;
        case 0xFE:
            CommentSection = &s;
            break;
        default:
            break;
        }
    }
    return HasMetadata();
}

// The flag is cleared on success, failure and exception alike. ExifInfo keeps its own TiffMode,
// which stays set after the read.
bool TimgData::ReadTiffFile(ByteStream& stream)
{
    TiffMode = true;
    bool result = false;
    try {
        result = ReadTiffHeader(stream);
    } catch (...) {
        result = false;
    }
    TiffMode = false;
    return result;
}

bool TimgData::ReadTiffHeader(ByteStream& stream)
{
    const std::uint8_t b0 = ReadByte(stream);
    const std::uint8_t b1 = ReadByte(stream);
    const bool intel = b0 == 'I' && b1 == 'I';
    const bool motorola = b0 == 'M' && b1 == 'M';
    if (!intel && !motorola)
        return false;

    // The version and first-directory offset are skipped: the first directory is taken
    // to start at file offset 8. The block is the file from offset 8 on, zero-padded.
    tSection& s = Sections[0];
    std::uint8_t skipped[6];
    // With the two order bytes already read, these six bring the stream to file offset 8.
    stream.Read(skipped);
    s.Data.assign(kTiffBlockSize, 0);
    std::size_t filled = 0;
    // A read may deliver less than was asked for, so it is repeated until the block is full or the
    // stream gives nothing more.
    while (filled < kTiffBlockSize) {
        const std::size_t got = stream.Read(std::span(s.Data).subspan(filled));
        if (got == 0)
            break;
        filled += got;
    }
    SectionCount = 1;
    // Has to be set before the walk, which fetches value bytes through the parent's ExifSection.
    ExifSection = &s;

    ExifInfo = std::make_unique<TImageInfo>(this, BuildCode);
    ExifInfo->TiffMode = true;
    ExifInfo->TagListing.clear();
    ExifInfo->Data = s.Data;
    ExifInfo->BigEndian = motorola;
    BigEndian = motorola;
    Data = s.Data;
    // File offset 8 is position 1 of the block, hence the base of -7: a value at file offset 200
    // lies at position 193.
    ExifInfo->WalkDirectory(1, -7, static_cast<std::int64_t>(kTiffBlockSize), 1);
    ExifInfo->ComputeDerivedValues();
    // The byte-order mark alone decides success; a file whose walk yields no tags still answers
    // true.
    return true;
}

void TimgData::ParseExifSection()
{
    if (!ExifInfo)
        ExifInfo = std::make_unique<TImageInfo>(this, BuildCode);
    if (!ExifSection)
        return;
    // The byte order given here does not matter, because this reader is used for raw bytes alone.
    const ByteReader section(ExifSection->Data, false);
    const auto header = section.bytes(3, 4);
    if (header.size() != 4 || std::memcmp(header.data(), "Exif", 4) != 0) {
        ErrorText = "Incorrect Exif header";
        return;
    }
    // The TIFF header's order mark stands at position 9, after the two length bytes and the six
    // signature bytes.
    const auto order = section.bytes(9, 2);
    if (order.size() == 2 && order[0] == 'I' && order[1] == 'I') {
        BigEndian = false;
    } else if (order.size() == 2 && order[0] == 'M' && order[1] == 'M') {
        BigEndian = true;
    } else {
        ErrorText = "Invalid Exif alignment marker";
        return;
    }
    ExifInfo->TagListing.clear();
    ExifInfo->Data = Data;
    ExifInfo->BigEndian = BigEndian;

    // Position 13 is TIFF offset 4, the first directory's offset. It is read in the order just
    // determined, so BigEndian must be set by now.
    const auto first = GetU32(13);
    if (!first)
        return; // too short to name a first directory
    // An offset of 0 is taken as the usual 8, which also leads to position 17: 9 + 8.
    const std::int64_t start = *first == 0 ? 17 : 9 + std::int64_t{*first};
    ExifInfo->WalkDirectory(start, 9, std::int64_t{ExifSection->Length} - 6, 1);
    ExifInfo->ComputeDerivedValues();
}

// ---- TImageInfo ----

TImageInfo::TImageInfo(TimgData* parent, std::int32_t buildCode)
    : Parent(parent), BuildCode(buildCode)
{
    // The display names of both tables are made once per run, here at the latest.
    MainTagTable();
    GpsTagTable();
}

// Returns a copy, so the caller can fill in the value without changing the table. The main table's
// last row is the fallback for unknown tags of either kind, which is why the search stops before
// it.
TTagEntry TImageInfo::LookupTag(std::uint16_t tag, int tagKind)
{
    const auto& main = MainTagTable();
    if (tagKind == 1) {
        for (std::size_t i = 0; i + 1 < main.size(); ++i)
            if (main[i].Tag == tag)
                return main[i];
    } else if (tagKind == 2) {
        for (const TTagEntry& row : GpsTagTable())
            if (row.Tag == tag)
                return row;
    }
    return main.back();
}

std::int32_t TImageInfo::AddTag(const TTagEntry& entry)
{
    if (entry.Tag == 0)
        return -1;
    Tags.push_back(entry);
    return static_cast<std::int32_t>(Tags.size()) - 1;
}

// ASCII text loses one trailing zero, and undefined data is quoted up to its first zero, so the
// bytes 30 32 32 31 become "0221" with the quotes. Other formats go through RenderValue.
std::string TImageInfo::ValueText(std::span<const std::uint8_t> raw, int format,
                                  const TTagEntry& row) const
{
    std::string text;
    if (format == FmtAscii) {
        text = AsText(raw);
        if (!text.empty() && text.back() == '\0')
            text.pop_back();
    } else if (format == FmtUndefined) {
        const auto zero = std::find(raw.begin(), raw.end(), std::uint8_t{0});
        text = "\"" + std::string(raw.begin(), zero) + "\"";
    } else {
        text = RenderValue(raw, format, row.FormatString, row.ValueCodes);
    }
    // A decoder that returns nothing leaves the text as it is. Text from a row with a decoder
    // skips Printable either way.
    if (row.Tag != 0 && row.Decoder) {
        if (auto decoded = row.Decoder(text))
            text = std::move(*decoded);
        return text;
    }
    return Printable(text);
}

// Goes through the 12-byte entries in file order: locates the value, makes its text, fills the
// matching field, and descends into pointer tags before moving on. Entry fields are read from this
// object's Data, value bytes from the parent's EXIF section, so both must hold the same block.
// Results accumulate over the nested calls.
void TImageInfo::WalkDirectory(std::int64_t dirStart, std::int64_t offsetBase,
                               std::int64_t exifLength, int tagKind)
{
    if (depth_ >= kMaxDirectoryDepth)
        return;
    // Restores the depth on every way out, including an exception that the calling level catches
    // before continuing its own entries.
    struct DepthGuard {
        int& d;
        explicit DepthGuard(int& depth) : d(depth) { ++d; }
        ~DepthGuard() { --d; }
    } guard(depth_);

    // Recorded before the entries are read, so a directory that points to itself or back to an
    // ancestor is not entered again.
    VisitedDirectories.insert({offsetBase, dirStart});
    const auto count = GetU16(dirStart);
    if (!count)
        return;
    const std::int64_t n = *count;
    // The count field and the entries need 2 + 12 * n bytes, 122 for ten entries. This is a coarse
    // check; the individual reads below are still tested against the block.
    if (2 + 12 * n > offsetBase + exifLength) {
        if (Parent)
            Parent->ErrorText = "Illegally sized directory";
        return;
    }
    // A static empty block lets the reference bind without copying the section when there is no
    // parent or no section.
    static const Bytes kNoBytes;
    const Bytes& block = Parent && Parent->ExifSection ? Parent->ExifSection->Data : kNoBytes;
    // With another build code the walk still fills the named fields, but adds nothing to Tags or
    // TagListing.
    const bool full = BuildCode == 255;

    for (std::int64_t i = 0; i < n; ++i) {
        // The counter belongs to the object and is not reset per directory, so once the limit is
        // hit the enclosing levels stop as well.
        if (entriesRead_ >= kMaxEntriesPerBlock)
            return;
        ++entriesRead_;
        // An entry holds the tag (2 bytes), format (2), item count (4) and value or offset (4).
        // For a directory at 17, the first entry starts at 19 and the second at 31.
        const std::int64_t e = dirStart + 2 + 12 * i;
        const auto tag = GetU16(e);
        const auto format = GetU16(e + 2);
        const auto itemCount = GetU32(e + 4);
        if (!tag || !format || !itemCount)
            return; // the directory runs past the end of the block
        // A 32-bit product, as the directory format defines it.
        const auto size = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(BytesPerFormat(*format)) * static_cast<std::uint32_t>(*itemCount));
        // Covers unknown formats, an item count of 0, and a product that wraps to 0, such as 2^29
        // rationals of 8 bytes.
        if (size == 0)
            continue;
        std::int64_t valuePos = e + 8;
        // Up to 4 bytes are stored in the entry itself. Longer values are reached by offset: with
        // base 9, offset 158 means position 167.
        if (size > 4) {
            const auto offset = GetU32(e + 8);
            if (!offset)
                return;
            valuePos = offsetBase + *offset;
        }
        const auto rawSpan = ByteReader(block, BigEndian).bytes(valuePos, size);
        const Bytes raw(rawSpan.begin(), rawSpan.end());

        const TTagEntry row = LookupTag(*tag, tagKind);
        std::string text = ValueText(raw, *format, row);
        // The first 8 bytes name the character code and the last byte is dropped, so a 20-byte
        // value leaves 11 characters. Blanks and control bytes are then trimmed from both ends.
        // The recorded position is that of the whole value, prefix included, and the recorded
        // length is the untrimmed one.
        if (*tag == kTagUserComment) {
            const std::string body = raw.size() > 9 ? std::string(raw.begin() + 8, raw.end() - 1) : std::string();
            std::size_t a = 0, b = body.size();
            while (a < b && static_cast<unsigned char>(body[a]) < 33)
                ++a;
            while (b > a && static_cast<unsigned char>(body[b - 1]) < 33)
                --b;
            UserCommentText = body.substr(a, b - a);
            text = UserCommentText;
            UserCommentPos = valuePos;
            UserCommentLength = size - 9;
        }
        if (full)
            TagListing += "\r\n" + row.Description + " = " + text;

        switch (*tag) {
        case kTagImageWidth:
        case kTagExifImageWidth:
            WidthPos = e + 8;
            Width = RoundToInt32(NumericValue(raw, *format));
            break;
        case kTagImageLength:
        case kTagExifImageLength:
            HeightPos = e + 8;
            Height = RoundToInt32(NumericValue(raw, *format));
            break;
        case kTagMake:
            CameraMake = Cut(text, 32);
            break;
        case kTagModel:
            CameraModel = Cut(text, 40);
            break;
        case kTagDateTime:
            DateTimePos = valuePos;
            // Shared with the original date below; whichever entry is walked later wins. When the
            // main directory's date comes before the EXIF pointer, the original date replaces it.
            DateTimeText = Cut(text, 20);
            break;
        case kTagExifVersion:
            // Taken from the raw bytes because the value text of an undefined-format entry carries
            // quotes.
            ExifVersionText = Cut(AsText(raw), 6);
            break;
        case kTagDateTimeOriginal:
            DateTimeOriginalPos = valuePos;
            DateTimeText = Cut(text, 20);
            break;
        case kTagDateTimeDigitized:
            DateTimeDigitizedPos = valuePos;
            break;
        case kTagFlash:
            FlashValue = RoundToInt32(NumericValue(raw, *format));
            break;
        case kTagMakerNote:
            // The note, its position and the cleared flag are set before the decoder runs, since
            // the decoder is handed this object.
            MakerNote = raw;
            MakerNotePos = valuePos;
            MakerNoteDecoded = false;
            if (const auto decode = GetMetadataExtensions().DecodeMakerNote) {
                const bool order = BigEndian;
                // A decoder that throws costs only the decoded note; the remaining entries are
                // still walked.
                try {
                    MakerNoteDecoded = decode(TiffMode, *this);
                } catch (...) {
                    MakerNoteDecoded = false;
                }
                // The decoder reads the maker note through this object; the walk goes on
                // over the EXIF block in its own byte order.
                BigEndian = order;
                // Both readers fill this object's Data from the parent's, so the parent's copy can
                // restore it if the decoder put another block in place.
                if (Parent && Data != Parent->Data)
                    Data = Parent->Data;
            }
            break;
        case kTagSubIfds:
        case kTagExifOffset:
        case kTagInteropOffset:
        case kTagGpsInfo:
            // Reads one offset at the value position, so from a list of several sub-directories
            // the first is followed.
            if (const auto offset = GetU32(valuePos)) {
                const std::int64_t sub = offsetBase + *offset;
                if (!VisitedDirectories.contains({offsetBase, sub})) {
                    try {
                        // The kind selects the name table for the whole sub-directory: GPS numbers
                        // are looked up in their own table.
                        WalkDirectory(sub, offsetBase, exifLength, *tag == kTagGpsInfo ? 2 : 1);
                    } catch (...) {
                        // that sub-directory is abandoned; this one goes on
                    }
                }
            }
            break;
        default:
            break;
        }

        // This comes after the switch, so the tags of a sub-directory stand in Tags before the
        // pointer entry that led to them, whereas TagListing has the pointer's line first.
        if (full) {
            try {
                TTagEntry entry = row;
                // The text is moved away here, so the listing and the fields above must have used
                // it already.
                entry.Value = std::move(text);
                entry.RawValue = raw;
                entry.Size = static_cast<std::int32_t>(raw.size());
                entry.RawPos = valuePos;
                entry.Format = *format;
                AddTag(entry);
            } catch (...) {
                // the entry is lost; the walk goes on
            }
        }
    }
}

// Ignores ASCII letter case. When a name occurs in several directories, the first in walk order is
// found.
int TImageInfo::FindTagIndex(const std::string& name) const
{
    const std::string wanted = Upper(name);
    for (std::size_t i = 0; i < Tags.size(); ++i)
        if (Upper(Tags[i].Name) == wanted)
            return static_cast<int>(i);
    return -1;
}

std::string TImageInfo::TagValueText(const std::string& name) const
{
    const int i = FindTagIndex(name);
    return i < 0 ? std::string() : Tags[static_cast<std::size_t>(i)].Value;
}

TTagEntry TImageInfo::TagByName(const std::string& name) const
{
    const int i = FindTagIndex(name);
    return i < 0 ? TTagEntry{} : Tags[static_cast<std::size_t>(i)];
}

// A missing tag and a stored 0 both answer 0; ComputeDerivedValues relies on this to treat absent
// tags as unusable.
double TImageInfo::TagNumber(const std::string& name) const
{
    const int i = FindTagIndex(name);
    if (i < 0)
        return 0;
    const TTagEntry& t = Tags[static_cast<std::size_t>(i)];
    return t.Tag == 0 ? 0 : NumericValue(t.RawValue, t.Format);
}

std::int32_t TImageInfo::TagInteger(const std::string& name) const
{
    return RoundToInt32(TagNumber(name));
}

// Scales the focal length by the ratio of frame diagonals. With 6000 by 4000 pixels, 6350 pixels
// per inch both ways and a 50 mm lens, the sensor is 24 by 16 mm, its diagonal 28.84 mm, the crop
// factor 1.5 and the result "75.00".
void TImageInfo::ComputeDerivedValues()
{
    if (FindTagIndex("FocalLengthin35mmFilm") >= 0)
        return;
    // The focal plane unit has priority; the general resolution unit stands in when it is absent
    // or not positive.
    std::int32_t unit = TagInteger("FocalPlaneResolutionUnit");
    if (unit <= 0)
        unit = TagInteger("ResolutionUnit");
    // Millimetres per unit: 2 is inch and 3 is centimetre. Other units give 0, which ends the
    // calculation below.
    const double factor = unit == 2 ? 25.4 : unit == 3 ? 10.0 : 0.0;
    const double focal = TagNumber("FocalLength");
    if (factor == 0 || focal == 0)
        return;
    double w = 0, h = 0;
    if (const std::int32_t xr = TagInteger("FocalPlaneXResolution"); xr > 0)
        w = Width * factor / xr;
    if (const std::int32_t yr = TagInteger("FocalPlaneYResolution"); yr > 0)
        h = Height * factor / yr;
    // A missing resolution or picture size leaves one side at 0, and then there is no diagonal to
    // compare with.
    if (!(w * h > 0))
        return;
    // The constant is the diagonal of a 36 by 24 mm frame in millimetres.
    const double crop = 43.26661531 / std::sqrt(w * w + h * h);
    const double value = crop * focal;

    const int rowIndex = TableRowByName("FocalLengthIn35mmFilm");
    if (rowIndex < 0)
        return;
    TTagEntry entry = MainTagTable()[static_cast<std::size_t>(rowIndex)];
    entry.Value = FormatFloat("%5.2f", value);
    // No file bytes stand behind this entry, so TagNumber answers 0 for it; the figure is found in
    // Value, without its unit.
    entry.RawValue.clear();
    entry.FormatString = "%s mm";
    entry.Format = FmtSRational;
    AddTag(entry);
    if (BuildCode == 255)
        TagListing += "\r\n" + entry.Description + " = " + entry.Value;
}

} // namespace morvellan
