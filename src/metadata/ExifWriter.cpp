#include "metadata/ExifWriter.h"

#include "metadata/ByteReader.h"
#include "metadata/ExifThumbnail.h"
#include "metadata/GpsRemoval.h"
#include "metadata/PointedDirectories.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <stdexcept>
#include <vector>

namespace morvellan {

namespace {

constexpr std::uint16_t ShortFormat = 3, LongFormat = 4, IfdFormat = 13;
constexpr std::uint16_t TagExifImageWidth = 0xA002, TagExifImageLength = 0xA003;
constexpr std::uint16_t TagSubIfds = 0x014A, TagExifOffset = 0x8769, TagInteropOffset = 0xA005;

// The kinds of section the writer chooses from the source (JFIF header, EXIF, IPTC,
// comment); the new picture's own leading ones of these kinds are cut, in this order.
constexpr std::uint8_t ChosenKinds[] = {0xE0, 0xE1, 0xED, 0xFE};

// TIFF offset k of an EXIF section lies at position 9 + k of its data block.
constexpr std::int64_t TiffBase = 9;

// Bounds for the search over a hostile block: the reader's entry cap, and more directories
// than any camera writes (IFD0, IFD1, EXIF, interoperability, a few sub-IFDs).
constexpr std::int64_t MaxEntries = 10000;
constexpr std::size_t MaxDirectories = 64;
constexpr std::uint32_t MaxSubIfds = 16;

struct SizeEntry {
    std::int64_t pos; // of the 12-byte entry, 1-based in the section's data
    bool width;
};

constexpr std::uint16_t TagImageWidth = 0x0100, TagImageLength = 0x0101;

// Whether tag is an entry that holds the main picture's size in a directory of this kind:
// ImageWidth/ImageLength only in IFD0 and the EXIF directory (in IFD1 and the sub-IFDs they
// describe the thumbnail or other pictures), ExifImageWidth/Length everywhere.
bool IsSizeTag(std::uint16_t tag, bool mainDirectory)
{
    if (tag == TagExifImageWidth || tag == TagExifImageLength)
        return true;
    return mainDirectory && (tag == TagImageWidth || tag == TagImageLength);
}

// Every size entry of an EXIF section (IsSizeTag). IFD0 and the directories chained after
// it are followed, and the sub-directories that hold TIFF or EXIF tags (EXIF,
// interoperability, SubIFDs). GPS directories number their tags from 0 and hold no size;
// the maker note is not a TIFF structure of ours to search. The walk is iterative, each
// directory is read once, and it stops at the bounds above.
std::vector<SizeEntry> findSizeEntries(const Bytes& exif, bool& bigEndian)
{
    std::vector<SizeEntry> found;
    const ByteReader header(exif, false);
    const auto exifId = header.bytes(3, 4);
    const auto order = header.bytes(TiffBase, 2);
    if (exifId.size() != 4 || std::memcmp(exifId.data(), "Exif", 4) != 0 || order.size() != 2)
        return found;
    if (order[0] == 'I' && order[1] == 'I')
        bigEndian = false;
    else if (order[0] == 'M' && order[1] == 'M')
        bigEndian = true;
    else
        return found;
    const ByteReader r(exif, bigEndian);
    const auto first = r.u32(TiffBase + 4);
    if (!first)
        return found;

    struct Directory {
        std::int64_t pos;
        bool chained; // IFD0 or a directory after it: its next-directory link is followed
        bool main;    // IFD0 or the EXIF directory: its entries describe the main picture
    };
    // A zero first-directory offset is read as 8, where the reader starts too.
    std::vector<Directory> pending{{TiffBase + (*first == 0 ? 8 : std::int64_t{*first}), true, true}};
    std::set<std::int64_t> visited;
    std::int64_t entries = 0;
    while (!pending.empty() && visited.size() < MaxDirectories) {
        const Directory dir = pending.back();
        pending.pop_back();
        if (!visited.insert(dir.pos).second)
            continue;
        // A directory whose entries run past the section is no directory to write into:
        // its count is false, and what it would call entries are other bytes.
        const auto count = r.u16(dir.pos);
        if (!count || !r.has(dir.pos + 2, 12 * std::int64_t{*count}))
            continue;
        const bool ifd0 = dir.main && dir.chained;
        for (std::int64_t i = 0; i < *count; ++i) {
            const std::int64_t e = dir.pos + 2 + 12 * i;
            if (++entries > MaxEntries)
                return found;
            const std::uint16_t tag = *r.u16(e), format = *r.u16(e + 2);
            const std::uint32_t items = *r.u32(e + 4);
            if (IsSizeTag(tag, dir.main)) {
                found.push_back({e, tag == TagExifImageWidth || tag == TagImageWidth});
                continue;
            }
            if (tag != TagExifOffset && tag != TagInteropOffset && tag != TagSubIfds)
                continue;
            if ((format != LongFormat && format != IfdFormat) || items == 0)
                continue;
            const bool exifDirectory = ifd0 && tag == TagExifOffset;
            for (const std::int64_t at : PointedDirectories(r, e, TiffBase, MaxSubIfds))
                pending.push_back({at, false, exifDirectory});
        }
        if (dir.chained) {
            const auto next = r.u32(dir.pos + 2 + 12 * std::int64_t{*count});
            if (next && *next != 0)
                pending.push_back({TiffBase + *next, true, false});
        }
    }
    return found;
}

// Writes value into the size entry at entryPos (see AdjustDimensions for the rule). A size
// entry that is not one SHORT or LONG (two values, another format) is malformed: it becomes
// one LONG in its own value field, which every entry has.
void writeSize(Bytes& exif, bool bigEndian, std::int64_t entryPos, std::int32_t value)
{
    if (value <= 0)
        return; // no picture has that size
    const ByteReader r(exif, bigEndian);
    const auto format = r.u16(entryPos + 2);
    const auto items = r.u32(entryPos + 4);
    if (!format || !items || !r.has(entryPos + 8, 4))
        return;
    const auto v = static_cast<std::uint32_t>(value);
    if (*format == ShortFormat && *items == 1 && v <= 0xFFFF) {
        ByteReader::put16(exif, entryPos + 8, static_cast<std::uint16_t>(v), bigEndian);
    } else if (*format == LongFormat && *items == 1) {
        ByteReader::put32(exif, entryPos + 8, v, bigEndian);
    } else {
        ByteReader::put16(exif, entryPos + 2, LongFormat, bigEndian);
        ByteReader::put32(exif, entryPos + 4, 1, bigEndian);
        ByteReader::put32(exif, entryPos + 8, v, bigEndian);
    }
}

// Writes the new size into an EXIF section's data block; see AdjustDimensions.
void adjustSizeFields(Bytes& exif, bool bigEndian, const TImageInfo& info,
                      std::int32_t newHeight, std::int32_t newWidth)
{
    // The entries the reader recorded last; their value fields stand 8 bytes into them.
    const auto writeRecorded = [&](std::int64_t valuePos, std::int32_t value) {
        if (valuePos > 8)
            writeSize(exif, bigEndian, valuePos - 8, value);
    };
    if (info.Height > 0 && info.Width > 0 && (info.Width != newWidth || info.Height != newHeight)) {
        writeRecorded(info.HeightPos, newHeight);
        writeRecorded(info.WidthPos, newWidth);
    }
    bool order = bigEndian;
    for (const SizeEntry& entry : findSizeEntries(exif, order))
        writeSize(exif, order, entry.pos, entry.width ? newWidth : newHeight);
}

// A held section is written as FF, its marker and its data. Only a section that reads as a
// JPEG section can stand in a JPEG file: its length field matches its data, and it fits the
// 16-bit length. Metadata read from a TIFF-family file is a raw block of that file.
bool isJpegSection(const tSection* section)
{
    if (section == nullptr || section->Marker <= 0 || section->Marker >= 0xFF)
        return false;
    const Bytes& d = section->Data;
    if (d.size() < 2 || d.size() > 0xFFFF)
        return false;
    return static_cast<std::size_t>(d[0] << 8 | d[1]) == d.size();
}

// A JFIF header's data (length bytes first) without the thumbnail it may carry, which shows
// the source's pixels, not the copy's: version and density stay, the thumbnail size is 0 x 0.
// Any other APP0 (JFXX, or one too short to be JFIF) is written as it is.
Bytes WithoutJfifThumbnail(const Bytes& app0)
{
    static constexpr std::uint8_t signature[5] = {'J', 'F', 'I', 'F', 0};
    constexpr std::size_t headerSize = 16; // length, signature, version, units, densities, thumbnail size
    if (app0.size() <= headerSize || !std::equal(std::begin(signature), std::end(signature), app0.begin() + 2))
        return app0;
    Bytes header(app0.begin(), app0.begin() + headerSize);
    header[0] = 0;
    header[1] = headerSize;
    header[14] = header[15] = 0;
    return header;
}

bool exifFromTiff(const TimgData& data)
{
    return data.ExifInfo && data.ExifInfo->TiffMode;
}

void appendSection(std::string& out, int marker, const Bytes& sectionData)
{
    out.push_back(static_cast<char>(0xFF));
    out.push_back(static_cast<char>(marker));
    out.append(reinterpret_cast<const char*>(sectionData.data()), sectionData.size());
}

bool payloadStarts(const tSection& section, std::string_view signature)
{
    const Bytes& d = section.Data;
    return d.size() >= 2 + signature.size() &&
           std::equal(signature.begin(), signature.end(), d.begin() + 2,
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

void appendExtras(std::string& out, const CopyExtras& extras)
{
    if (extras.segments == nullptr)
        return;
    for (const std::string& section : extras.segments->colourProfile)
        out.append(section);
    if (!extras.removeGps) {
        for (const std::string& section : extras.segments->xmp)
            out.append(section);
        return;
    }
    for (const std::string& section : XmpWithoutGps(extras.segments->xmp))
        out.append(section);
}

bool carriesProfile(const CopyExtras& extras)
{
    return extras.segments != nullptr && !extras.segments->colourProfile.empty();
}

// exif stands in for the EXIF section's data (a copy with the new size), or is null;
// dropExif leaves the EXIF section out (its position could not be removed).
// pictureJfif: the picture's own APP0 section, written when the source gives no first section.
std::uint32_t writeSections(const TimgData& data, const Bytes* exif, bool dropExif, const CopyExtras& extras,
                            std::string& out, std::string_view pictureJfif = {})
{
    out.push_back(static_cast<char>(0xFF));
    out.push_back(static_cast<char>(0xD8));
    const std::size_t start = out.size();
    const CopySections copy = SectionsForCopy(data);
    if (copy.exif && !dropExif)
        appendSection(out, copy.exif->Marker, exif ? *exif : copy.exif->Data);
    else if (copy.jfif)
        appendSection(out, copy.jfif->Marker, WithoutJfifThumbnail(copy.jfif->Data));
    else if (copy.exif && isJpegSection(data.App0Section))
        appendSection(out, data.App0Section->Marker, WithoutJfifThumbnail(data.App0Section->Data));
    else if (!pictureJfif.empty())
        out.append(pictureJfif);
    else
        out.append(reinterpret_cast<const char*>(FixedJfifHeader), sizeof FixedJfifHeader);
    appendExtras(out, extras);
    if (copy.iptc)
        appendSection(out, copy.iptc->Marker, copy.iptc->Data);
    if (copy.comment)
        appendSection(out, copy.comment->Marker, copy.comment->Data);
    return static_cast<std::uint32_t>(out.size() - start);
}

// The whole APP0 section that follows a JPEG stream's FF D8, or nothing.
std::string_view LeadingApp0(std::string_view jpeg)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(jpeg[i]); };
    if (jpeg.size() < 6 || byte(2) != 0xFF || byte(3) != 0xE0)
        return {};
    const std::size_t length = std::size_t{byte(4)} << 8 | byte(5);
    if (length < 2 || length + 4 > jpeg.size())
        return {};
    return jpeg.substr(2, length + 2);
}

// The length of the section at pos of a JPEG stream that is a colour profile chunk, or 0.
std::size_t profileChunkAt(std::string_view jpeg, std::size_t pos)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(jpeg[i]); };
    if (jpeg.size() - pos < 4 || byte(pos) != 0xFF || byte(pos + 1) != 0xE2)
        return 0;
    const std::size_t length = std::size_t{byte(pos + 2)} << 8 | byte(pos + 3);
    if (length < 2 + IccSignature.size() || length + 2 > jpeg.size() - pos ||
        jpeg.substr(pos + 4, IccSignature.size()) != IccSignature)
        return 0;
    return length + 2;
}

// Where the picture's own data begin: after FF D8 and its leading APP0, APP1, APP13 and
// COM sections, each cut once and only at its turn in that order, then (cutProfile) the
// colour profile chunks that follow them. Empty text on success.
std::string findPictureData(std::string_view jpeg, std::size_t& pos, bool cutProfile)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(jpeg[i]); };
    if (jpeg.size() < 2 || byte(0) != 0xFF || byte(1) != 0xD8)
        return "the picture is not a JPEG stream";
    pos = 2;
    for (const std::uint8_t marker : ChosenKinds) {
        if (jpeg.size() - pos < 4 || byte(pos + 1) != marker)
            continue;
        const std::size_t length = std::size_t{byte(pos + 2)} << 8 | byte(pos + 3);
        if (length < 2 || length + 2 > jpeg.size() - pos)
            return "the picture's JPEG stream ends inside one of its header sections";
        pos += length + 2;
    }
    if (cutProfile)
        while (const std::size_t length = profileChunkAt(jpeg, pos))
            pos += length;
    if (pos == jpeg.size())
        return "the picture's JPEG stream holds no picture data";
    return {};
}

} // namespace

CopySections SectionsForCopy(const TimgData& data)
{
    CopySections copy;
    if (isJpegSection(data.ExifSection) && !exifFromTiff(data) && !payloadStarts(*data.ExifSection, XmpSignature))
        copy.exif = data.ExifSection;
    else if (isJpegSection(data.App0Section))
        copy.jfif = data.App0Section;
    if (isJpegSection(data.IptcSection))
        copy.iptc = data.IptcSection;
    if (isJpegSection(data.CommentSection))
        copy.comment = data.CommentSection;
    return copy;
}

SectionFate FateInCopy(const TimgData& data, const tSection& section)
{
    const CopySections copy = SectionsForCopy(data);
    if (&section == copy.exif)
        return SectionFate::Exif;
    if (&section == copy.jfif)
        return SectionFate::JfifHeader;
    if (&section == copy.iptc)
        return SectionFate::Iptc;
    if (&section == copy.comment)
        return SectionFate::Comment;
    if (section.Marker == 0xE2 && payloadStarts(section, IccSignature))
        return SectionFate::ColourProfile;
    if (section.Marker == 0xE1 && (payloadStarts(section, XmpSignature) || payloadStarts(section, ExtendedXmpSignature)))
        return SectionFate::Xmp;
    const bool chosenKind = std::find(std::begin(ChosenKinds), std::end(ChosenKinds), section.Marker)
                            != std::end(ChosenKinds);
    return chosenKind ? SectionFate::Dropped : SectionFate::Replaced;
}

void AdjustDimensions(TImageInfo& info, std::int32_t newHeight, std::int32_t newWidth)
{
    TimgData* parent = info.Parent;
    if (parent == nullptr || parent->ExifSection == nullptr)
        return;
    adjustSizeFields(parent->ExifSection->Data, parent->BigEndian, info, newHeight, newWidth);
}

bool SetOrientation(TImageInfo& info, std::uint16_t value)
{
    constexpr std::uint16_t orientationTag = 0x0112;
    TimgData* parent = info.Parent;
    if (parent == nullptr || parent->ExifSection == nullptr)
        return false;
    bool set = false;
    for (const TTagEntry& entry : info.Tags) {
        // Maker-note tags (table 1) count their positions in the maker's own block.
        if (entry.TableId != 0 || entry.Tag != orientationTag || entry.Format != FmtShort || entry.Size != 2)
            continue;
        set = parent->PutU16(parent->ExifSection->Data, value, entry.RawPos) || set;
    }
    return set;
}

std::uint32_t WriteMetadataSections(const TimgData& data, std::string& out)
{
    return writeSections(data, nullptr, false, {}, out);
}

AssembledJpeg AssembleJpegWithMetadata(const TimgData& data, const EncodedPicture& picture,
                                       bool adjustSize, const CopyExtras& extras)
{
    AssembledJpeg result;
    std::size_t pos = 0;
    result.error = findPictureData(picture.jpeg, pos, carriesProfile(extras));
    if (!result.ok())
        return result;

    Bytes exif;
    const bool adjust = adjustSize && data.ExifInfo && data.ExifSection && !exifFromTiff(data);
    const bool removeGps = extras.removeGps && SectionsForCopy(data).exif != nullptr;
    const bool newThumbnail = !extras.thumbnail.jpeg.empty() && SectionsForCopy(data).exif != nullptr;
    if (adjust || removeGps || newThumbnail)
        exif = data.ExifSection->Data;
    if (adjust)
        adjustSizeFields(exif, data.BigEndian, *data.ExifInfo, picture.height, picture.width);
    if (newThumbnail)
        ReplaceExifThumbnail(exif, extras.thumbnail.jpeg, extras.thumbnail.width, extras.thumbnail.height);
    // After the sizes: the positions the reader recorded are those of the source's IFD0,
    // whose entries move when the GPS pointer leaves it.
    const bool dropExif = removeGps && !RemoveExifGps(exif);
    const std::string_view pictureJfif = extras.keepPictureJfif ? LeadingApp0(picture.jpeg) : std::string_view();
    result.bytes.reserve(picture.jpeg.size() + (data.ExifSection ? data.ExifSection->Data.size() : 0)
                         + (extras.segments ? extras.segments->colourProfileBytes() + extras.segments->xmpBytes() : 0)
                         + 1024);
    writeSections(data, adjust || removeGps || newThumbnail ? &exif : nullptr, dropExif, extras, result.bytes, pictureJfif);
    result.bytes.append(picture.jpeg.substr(pos));
    return result;
}

AssembledJpeg InsertCarriedSegments(std::string_view picture, const CopyExtras& extras)
{
    AssembledJpeg result;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(picture[i]); };
    if (picture.size() < 2 || byte(0) != 0xFF || byte(1) != 0xD8) {
        result.error = "the picture is not a JPEG stream";
        return result;
    }
    std::size_t pos = 2;
    if (picture.size() >= 6 && byte(2) == 0xFF && byte(3) == 0xE0) {
        const std::size_t length = std::size_t{byte(4)} << 8 | byte(5);
        if (length >= 2 && length + 2 <= picture.size() - 2)
            pos += length + 2;
    }
    result.bytes.reserve(picture.size() + (extras.segments ? extras.segments->colourProfileBytes() + extras.segments->xmpBytes() : 0));
    result.bytes.append(picture.substr(0, pos));
    appendExtras(result.bytes, extras);
    if (carriesProfile(extras))
        while (const std::size_t length = profileChunkAt(picture, pos))
            pos += length;
    result.bytes.append(picture.substr(pos));
    return result;
}

void WriteJpegWithMetadata(TimgData& data, const EncodedPicture& picture,
                           const std::string& fileName, bool adjustSize,
                           const FileWriter& writeFile)
{
    AssembledJpeg file = AssembleJpegWithMetadata(data, picture, adjustSize);
    if (!file.ok())
        throw std::runtime_error("cannot write " + fileName + ": " + file.error);
    // The held section carries the new size from now on, as the file does.
    if (adjustSize && data.ExifInfo && !exifFromTiff(data))
        AdjustDimensions(*data.ExifInfo, picture.height, picture.width);
    if (!writeFile || !writeFile(fileName, file.bytes))
        throw std::runtime_error("cannot write " + fileName);
}

} // namespace morvellan
