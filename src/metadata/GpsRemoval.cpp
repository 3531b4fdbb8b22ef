#include "metadata/GpsRemoval.h"

#include "metadata/ByteReader.h"
#include "metadata/ExifData.h"
#include "metadata/PointedDirectories.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>

namespace morvellan {

namespace {

// TIFF offset k of an EXIF section lies at position 9 + k of its data block.
constexpr std::int64_t TiffBase = 9;
constexpr std::uint16_t TagGpsOffset = 0x8825;
constexpr std::int64_t MaxGpsEntries = 1000;

// The vocabularies whose properties hold a position, and how a position property is named
// in each. Place names (city, country, locality) are no coordinates and stay.
enum class Vocabulary {
    GpsPrefixed, // EXIF's own namespaces and the IPTC Extension's location structures: GPS...
    DarwinCore,  // the biodiversity terms: the names in DarwinCoreCoordinates
};

struct PositionNamespace {
    std::string_view uri;
    Vocabulary vocabulary;
};

constexpr PositionNamespace PositionNamespaces[] = {
    {"http://ns.adobe.com/exif/1.0/", Vocabulary::GpsPrefixed},
    {"http://cipa.jp/exif/1.0/", Vocabulary::GpsPrefixed},
    {"http://cipa.jp/exif/2.32/", Vocabulary::GpsPrefixed},
    {"http://iptc.org/std/Iptc4xmpExt/2008-02-29/", Vocabulary::GpsPrefixed},
    {"http://rs.tdwg.org/dwc/terms/", Vocabulary::DarwinCore},
    {"http://rs.tdwg.org/dwc/index.htm", Vocabulary::DarwinCore},
};

// The Darwin Core terms that say where, in coordinates or a shape: the decimal and verbatim
// coordinates, their datum, precision and uncertainty, the footprint and the elevation and
// depth in metres.
constexpr std::string_view DarwinCoreCoordinates[] = {
    "decimalLatitude", "decimalLongitude", "geodeticDatum", "coordinateUncertaintyInMeters",
    "coordinatePrecision", "pointRadiusSpatialFit", "verbatimCoordinates", "verbatimLatitude",
    "verbatimLongitude", "verbatimCoordinateSystem", "verbatimSRS", "footprintWKT", "footprintSRS",
    "footprintSpatialFit", "verbatimElevation", "minimumElevationInMeters", "maximumElevationInMeters",
    "verbatimDepth", "minimumDepthInMeters", "maximumDepthInMeters",
};

// The prefixes a packet binds to position namespaces, with their vocabulary.
using PositionPrefixMap = std::map<std::string, Vocabulary, std::less<>>;

bool IsPositionProperty(Vocabulary vocabulary, std::string_view localName)
{
    if (vocabulary == Vocabulary::GpsPrefixed)
        return localName.starts_with("GPS");
    return std::find(std::begin(DarwinCoreCoordinates), std::end(DarwinCoreCoordinates), localName) !=
           std::end(DarwinCoreCoordinates);
}

struct Range {
    std::int64_t begin; // 1-based, inclusive
    std::int64_t end;   // exclusive
    bool overlaps(const Range& other) const { return begin < other.end && other.begin < end; }
};

void Zero(std::vector<std::uint8_t>& block, Range range)
{
    const std::int64_t begin = std::max<std::int64_t>(range.begin, TiffBase);
    const std::int64_t end = std::min<std::int64_t>(range.end, static_cast<std::int64_t>(block.size()) + 1);
    for (std::int64_t pos = begin; pos < end; ++pos)
        block[static_cast<std::size_t>(pos - 1)] = 0;
}

bool OverlapsAny(const Range& range, const std::vector<Range>& others)
{
    return std::any_of(others.begin(), others.end(), [&](const Range& other) { return range.overlaps(other); });
}

// A directory as 12-byte entries: its own bytes (count, entries, link) and the values stored
// outside its entries, as far as they lie in the block.
struct DirectoryBytes {
    Range own;
    std::vector<Range> values;
    std::vector<std::int64_t> entries; // positions of the entries
};

std::optional<DirectoryBytes> ReadDirectory(const ByteReader& r, std::int64_t pos, std::int64_t maxEntries)
{
    const auto count = r.u16(pos);
    if (!count)
        return std::nullopt;
    DirectoryBytes dir;
    const std::int64_t entries = std::min<std::int64_t>(*count, maxEntries);
    for (std::int64_t i = 0; i < entries; ++i) {
        const std::int64_t e = pos + 2 + 12 * i;
        const auto format = r.u16(e + 2);
        const auto items = r.u32(e + 4);
        const auto offset = r.u32(e + 8);
        if (!format || !items || !offset)
            break;
        dir.entries.push_back(e);
        const std::int64_t size = std::int64_t{BytesPerFormat(*format)} * *items;
        if (size > 4)
            dir.values.push_back({TiffBase + *offset, TiffBase + *offset + size});
    }
    dir.own = {pos, pos + 2 + 12 * static_cast<std::int64_t>(dir.entries.size()) + 4};
    return dir;
}

// The bytes that belong to the block's directories other than the GPS ones: IFD0 and the
// directories chained after it, the EXIF, interoperability and sub-IFD directories, their
// values (the maker note among them) and the thumbnail that IFD1 points to. A GPS directory
// that shares bytes with one of them is not the GPS's alone.
std::vector<Range> BytesOfOtherDirectories(const ByteReader& r, std::int64_t ifd0)
{
    constexpr std::uint16_t TagSubIfds = 0x014A, TagExifOffset = 0x8769, TagInteropOffset = 0xA005,
                            TagThumbnailOffset = 0x0201, TagThumbnailLength = 0x0202;
    constexpr std::size_t MaxDirectories = 64;
    std::vector<Range> owned;
    std::vector<std::pair<std::int64_t, bool>> pending{{ifd0, true}}; // (position, chained)
    std::set<std::int64_t> visited;
    while (!pending.empty() && visited.size() < MaxDirectories) {
        const auto [pos, chained] = pending.back();
        pending.pop_back();
        if (!visited.insert(pos).second)
            continue;
        const auto dir = ReadDirectory(r, pos, MaxGpsEntries);
        if (!dir)
            continue;
        owned.push_back(dir->own);
        owned.insert(owned.end(), dir->values.begin(), dir->values.end());
        std::optional<std::uint32_t> thumbnail, thumbnailLength;
        for (const std::int64_t e : dir->entries) {
            const std::uint16_t tag = *r.u16(e);
            if (tag == TagThumbnailOffset)
                thumbnail = r.u32(e + 8);
            if (tag == TagThumbnailLength)
                thumbnailLength = r.u32(e + 8);
            if (tag != TagExifOffset && tag != TagInteropOffset && tag != TagSubIfds)
                continue;
            for (const std::int64_t at : PointedDirectories(r, e, TiffBase, 16))
                pending.push_back({at, false});
        }
        if (thumbnail && thumbnailLength)
            owned.push_back({TiffBase + *thumbnail, TiffBase + *thumbnail + *thumbnailLength});
        if (chained) {
            const auto next = r.u32(dir->own.end - 4);
            if (next && *next != 0)
                pending.push_back({TiffBase + *next, true});
        }
    }
    return owned;
}

// Overwrites the GPS directory at pos and the values it points to, but no byte that another
// directory owns: a GPS pointer that aliases another directory (count 0 and the EXIF
// directory's offset, as one camera writes it) leaves that directory whole, only unlinked.
void ZeroGpsDirectory(std::vector<std::uint8_t>& exif, bool bigEndian, std::int64_t pos,
                      const std::vector<Range>& owned)
{
    const ByteReader r(exif, bigEndian);
    const auto dir = ReadDirectory(r, pos, MaxGpsEntries);
    if (!dir || OverlapsAny(dir->own, owned))
        return;
    for (const Range& range : dir->values)
        if (!OverlapsAny(range, owned))
            Zero(exif, range);
    Zero(exif, dir->own);
}

// One element or attribute of the packet, as found by the scan below.
struct Attribute {
    std::size_t begin; // the white space before the name
    std::size_t end;   // after the closing quote
    std::string_view name;
    std::string_view value;
};

struct Tag {
    std::size_t begin; // at '<'
    std::size_t end;   // after '>'
    bool closing = false;
    bool empty = false; // "<name ... />"
    std::string_view name;
    std::vector<Attribute> attributes;
};

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsNameChar(char c)
{
    return !IsSpace(c) && c != '<' && c != '>' && c != '/' && c != '=' && c != '"' && c != '\'';
}

// The tags of an XML text, enough of XML to tell markup from text: comments, processing
// instructions and CDATA are passed over whole. Nothing when the text is not well-formed in
// that sense, or declares a document type (whose entities could say anything).
std::optional<std::vector<Tag>> ScanTags(std::string_view xml)
{
    std::vector<Tag> tags;
    std::size_t pos = 0;
    const auto skipTo = [&](std::string_view end) {
        const std::size_t found = xml.find(end, pos);
        if (found == std::string_view::npos)
            return false;
        pos = found + end.size();
        return true;
    };
    const auto skipSpace = [&] {
        while (pos < xml.size() && IsSpace(xml[pos]))
            ++pos;
    };
    const auto name = [&] {
        const std::size_t start = pos;
        while (pos < xml.size() && IsNameChar(xml[pos]))
            ++pos;
        return xml.substr(start, pos - start);
    };
    while ((pos = xml.find('<', pos)) != std::string_view::npos) {
        const std::string_view rest = xml.substr(pos);
        if (rest.starts_with("<!--")) {
            if (!skipTo("-->"))
                return std::nullopt;
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            if (!skipTo("]]>"))
                return std::nullopt;
            continue;
        }
        if (rest.starts_with("<?")) {
            if (!skipTo("?>"))
                return std::nullopt;
            continue;
        }
        if (rest.starts_with("<!"))
            return std::nullopt;
        Tag tag;
        tag.begin = pos++;
        if (pos < xml.size() && xml[pos] == '/') {
            tag.closing = true;
            ++pos;
        }
        tag.name = name();
        if (tag.name.empty())
            return std::nullopt;
        for (;;) {
            const std::size_t before = pos;
            skipSpace();
            if (pos >= xml.size())
                return std::nullopt;
            if (xml[pos] == '>') {
                ++pos;
                break;
            }
            if (xml[pos] == '/' && !tag.closing && pos + 1 < xml.size() && xml[pos + 1] == '>') {
                tag.empty = true;
                pos += 2;
                break;
            }
            if (tag.closing || pos == before)
                return std::nullopt; // attributes in an end tag, or none of the space between them
            Attribute attribute;
            attribute.begin = before;
            attribute.name = name();
            skipSpace();
            if (attribute.name.empty() || pos >= xml.size() || xml[pos] != '=')
                return std::nullopt;
            ++pos;
            skipSpace();
            if (pos >= xml.size() || (xml[pos] != '"' && xml[pos] != '\''))
                return std::nullopt;
            const char quote = xml[pos++];
            const std::size_t close = xml.find(quote, pos);
            if (close == std::string_view::npos)
                return std::nullopt;
            attribute.value = xml.substr(pos, close - pos);
            if (attribute.value.find('<') != std::string_view::npos)
                return std::nullopt;
            pos = close + 1;
            attribute.end = pos;
            tag.attributes.push_back(attribute);
        }
        tag.end = pos;
        tags.push_back(std::move(tag));
    }
    return tags;
}

// The prefixes bound to a position namespace. False when one is the default namespace.
bool PositionPrefixes(const std::vector<Tag>& tags, PositionPrefixMap& prefixes)
{
    for (const Tag& tag : tags) {
        for (const Attribute& attribute : tag.attributes) {
            const auto bound = std::find_if(std::begin(PositionNamespaces), std::end(PositionNamespaces),
                                            [&](const PositionNamespace& ns) { return ns.uri == attribute.value; });
            if (bound == std::end(PositionNamespaces))
                continue;
            if (attribute.name == "xmlns")
                return false;
            if (attribute.name.starts_with("xmlns:"))
                prefixes.emplace(attribute.name.substr(6), bound->vocabulary);
        }
    }
    return true;
}

bool IsPositionName(std::string_view name, const PositionPrefixMap& prefixes)
{
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos)
        return false;
    const auto prefix = prefixes.find(name.substr(0, colon));
    return prefix != prefixes.end() && IsPositionProperty(prefix->second, name.substr(colon + 1));
}

// Whether text still names a position property of one of the prefixes anywhere, markup or not.
bool MentionsPosition(std::string_view text, const PositionPrefixMap& prefixes)
{
    for (const auto& [prefix, vocabulary] : prefixes) {
        if (vocabulary == Vocabulary::GpsPrefixed) {
            if (text.find(prefix + ":GPS") != std::string_view::npos)
                return true;
            continue;
        }
        for (const std::string_view term : DarwinCoreCoordinates)
            if (text.find(prefix + ":" + std::string(term)) != std::string_view::npos)
                return true;
    }
    return false;
}

std::string_view ExtendedChunkData(std::string_view section)
{
    // After the signature: the digest (32 characters), the full length and this chunk's offset.
    constexpr std::size_t header = ExtendedXmpSignature.size() + 32 + 4 + 4;
    const std::string_view payload = SectionPayload(section);
    return payload.size() < header ? std::string_view() : payload.substr(header);
}

} // namespace

bool RemoveExifGps(std::vector<std::uint8_t>& exif)
{
    const ByteReader header(exif, false);
    const auto exifId = header.bytes(3, 4);
    const auto order = header.bytes(TiffBase, 2);
    if (exifId.size() != 4 || std::memcmp(exifId.data(), "Exif", 4) != 0 || order.size() != 2)
        return false;
    bool bigEndian = false;
    if (order[0] == 'M' && order[1] == 'M')
        bigEndian = true;
    else if (order[0] != 'I' || order[1] != 'I')
        return false;
    const ByteReader r(exif, bigEndian);
    const auto first = r.u32(TiffBase + 4);
    if (!first)
        return false;
    // A zero first-directory offset is read as 8, where the reader starts too.
    const std::int64_t ifd0 = TiffBase + (*first == 0 ? 8 : std::int64_t{*first});
    const auto count = r.u16(ifd0);
    if (!count || !r.has(ifd0 + 2, 12 * std::int64_t{*count}))
        return false;
    const bool hasLink = r.has(ifd0 + 2 + 12 * std::int64_t{*count}, 4);
    const Range directory{ifd0, ifd0 + 2 + 12 * std::int64_t{*count} + (hasLink ? 4 : 0)};

    // What the other directories own is found before IFD0 changes; IFD0's own bytes are
    // the whole directory as it stands.
    std::vector<Range> owned = BytesOfOtherDirectories(r, ifd0);
    owned.push_back(directory);

    std::vector<std::int64_t> gpsDirectories;
    std::uint16_t kept = 0;
    for (std::int64_t i = 0; i < *count; ++i) {
        const std::int64_t e = ifd0 + 2 + 12 * i;
        if (*r.u16(e) == TagGpsOffset) {
            gpsDirectories.push_back(TiffBase + *r.u32(e + 8));
            continue;
        }
        const std::int64_t to = ifd0 + 2 + 12 * std::int64_t{kept++};
        if (to != e)
            std::copy_n(exif.begin() + (e - 1), 12, exif.begin() + (to - 1));
    }
    if (gpsDirectories.empty())
        return true;
    // The link to the next directory follows the last entry that stays; the bytes freed
    // after it are zeros.
    const std::int64_t linkFrom = ifd0 + 2 + 12 * std::int64_t{*count};
    const std::int64_t linkTo = ifd0 + 2 + 12 * std::int64_t{kept};
    if (hasLink)
        std::copy_n(exif.begin() + (linkFrom - 1), 4, exif.begin() + (linkTo - 1));
    ByteReader::put16(exif, ifd0, kept, bigEndian);
    Zero(exif, {linkTo + (hasLink ? 4 : 0), directory.end});
    for (const std::int64_t gps : gpsDirectories)
        ZeroGpsDirectory(exif, bigEndian, gps, owned);
    return true;
}

std::optional<std::string> RemoveXmpGps(std::string_view packet)
{
    // Zero bytes after the packet (some writers end it with one) stay as they are; a zero
    // byte inside it means UTF-16 or UTF-32, not a text this edit can read.
    const std::string_view padding = packet.substr(std::min(packet.size(), packet.find_last_not_of('\0') + 1));
    packet.remove_suffix(padding.size());
    if (packet.find('\0') != std::string_view::npos)
        return std::nullopt;
    const auto tags = ScanTags(packet);
    if (!tags)
        return std::nullopt;
    PositionPrefixMap prefixes;
    if (!PositionPrefixes(*tags, prefixes))
        return std::nullopt;

    std::vector<std::pair<std::size_t, std::size_t>> cuts; // [begin, end), in order
    for (std::size_t i = 0; i < tags->size(); ++i) {
        const Tag& tag = (*tags)[i];
        if (tag.closing)
            continue;
        if (!IsPositionName(tag.name, prefixes)) {
            for (const Attribute& attribute : tag.attributes)
                if (IsPositionName(attribute.name, prefixes))
                    cuts.emplace_back(attribute.begin, attribute.end);
            continue;
        }
        // The whole element, with the white space that indents it on its line.
        std::size_t end = tag.end;
        if (!tag.empty) {
            std::size_t depth = 1;
            std::size_t j = i + 1;
            for (; j < tags->size() && depth > 0; ++j) {
                const Tag& inner = (*tags)[j];
                if (inner.closing)
                    --depth;
                else if (!inner.empty)
                    ++depth;
            }
            if (depth != 0 || (*tags)[j - 1].name != tag.name)
                return std::nullopt;
            end = (*tags)[j - 1].end;
            i = j - 1;
        }
        std::size_t begin = tag.begin;
        while (begin > 0 && (packet[begin - 1] == ' ' || packet[begin - 1] == '\t'))
            --begin;
        if (begin > 0 && packet[begin - 1] == '\n') {
            --begin;
            if (begin > 0 && packet[begin - 1] == '\r')
                --begin;
        }
        cuts.emplace_back(begin, end);
    }

    std::string result;
    result.reserve(packet.size());
    std::size_t from = 0;
    for (const auto& [begin, end] : cuts) {
        result.append(packet.substr(from, begin - from));
        from = end;
    }
    result.append(packet.substr(from));
    // What is left must still read as XML and name no GPS property anywhere, in markup or text.
    if (!ScanTags(result) || MentionsPosition(result, prefixes))
        return std::nullopt;
    result.append(padding);
    return result;
}

std::vector<std::string> XmpWithoutGps(const std::vector<std::string>& xmpSections)
{
    std::string extended;
    for (const std::string& section : xmpSections)
        if (SectionPayload(section).starts_with(ExtendedXmpSignature))
            extended.append(ExtendedChunkData(section));
    const auto cleanExtended = extended.empty() ? std::optional<std::string>(extended) : RemoveXmpGps(extended);
    const bool keepExtended = cleanExtended && *cleanExtended == extended;

    std::vector<std::string> kept;
    for (const std::string& section : xmpSections) {
        const std::string_view payload = SectionPayload(section);
        if (payload.starts_with(ExtendedXmpSignature)) {
            if (keepExtended)
                kept.push_back(section);
            continue;
        }
        const std::string_view original = payload.substr(XmpSignature.size());
        const auto packet = RemoveXmpGps(original);
        if (!packet)
            continue;
        if (*packet == original) {
            kept.push_back(section); // nothing to remove: carried byte for byte
            continue;
        }
        std::string newPayload(XmpSignature);
        newPayload.append(*packet);
        if (std::string rebuilt = MakeSection(static_cast<std::uint8_t>(section[1]), newPayload); !rebuilt.empty())
            kept.push_back(std::move(rebuilt));
    }
    return kept;
}

} // namespace morvellan
