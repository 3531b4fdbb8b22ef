/*
 * Collects the colour profile and XMP sections of a JPEG stream and converts between whole ICC
 * profiles and numbered APP2 sections. FindCarriedSegments walks the section headers and rebuilds
 * each wanted section through MakeSection, which ColourProfileSections uses as well.
 * ColourProfileOf goes the other way, from sections back to one profile, and
 * ColourProfileDescription reads the text of such a joined profile. Positions are 1-based and
 * numbers big-endian throughout, as ByteReader is set up here.
 */
#include "metadata/CarriedSegments.h"

#include "metadata/ByteReader.h"

#include <algorithm>
#include <numeric>

namespace morvellan {

namespace {

constexpr std::uint8_t App1 = 0xE1, App2 = 0xE2;

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

std::size_t TotalSize(const std::vector<std::string>& sections)
{
    return std::accumulate(sections.begin(), sections.end(), std::size_t{0},
                           [](std::size_t sum, const std::string& s) { return sum + s.size(); });
}

// Writes one code point as one to four bytes: the lead byte holds the top bits and each following
// byte six more. For example 0xE9 becomes C3 A9.
void AppendUtf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | code >> 6));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | code >> 12));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | code >> 18));
        out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Text from a profile is shown on a terminal: control characters become '?', a final NUL
// (and what follows it) is not part of the text.
std::string Printable(std::string text)
{
    if (const auto nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return text;
}

// textDescriptionType: "desc", 4 reserved bytes, the ASCII count (with its NUL), the text.
std::optional<std::string> AsciiDescription(const ByteReader& tag)
{
    const auto count = tag.u32(9);
    // The count comes from the profile, so it is checked against the tag before anything is
    // copied; the text starts at position 13, after three 4-byte fields.
    if (!count || *count == 0 || !tag.has(13, *count))
        return std::nullopt;
    const auto bytes = tag.bytes(13, *count);
    std::string text(bytes.begin(), bytes.end());
    for (char& c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            c = '?'; // the type holds 7-bit ASCII
    return Printable(std::move(text));
}

// multiLocalizedUnicodeType: "mluc", 4 reserved bytes, the record count, the record size, then
// records of language, country, length and offset (from the tag's start) of UTF-16BE text.
std::optional<std::string> UnicodeDescription(const ByteReader& tag)
{
    const auto records = tag.u32(9);
    const auto recordSize = tag.u32(13);
    // A record needs 12 bytes for its language, country, length and offset; a larger stated size
    // is accepted and used as the step between records.
    if (!records || !recordSize || *records == 0 || *recordSize < 12)
        return std::nullopt;
    std::optional<std::int64_t> chosen;
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(*records, 1024); ++i) {
        // Records start after the 16-byte head: with a record size of 12 they lie at 17, 29, 41
        // and so on. The 64-bit product cannot wrap.
        const std::int64_t at = 17 + std::int64_t{i} * *recordSize;
        const auto language = tag.u16(at);
        if (!language || !tag.has(at, 12))
            break;
        // The first record is kept as a fallback until an English one replaces it.
        if (!chosen || *language == ('e' << 8 | 'n'))
            chosen = at;
        if (*language == ('e' << 8 | 'n'))
            break;
    }
    if (!chosen)
        return std::nullopt;
    // Reading these without a test is allowed because has(at, 12) held for the chosen record.
    const std::uint32_t length = *tag.u32(*chosen + 4);
    const std::uint32_t offset = *tag.u32(*chosen + 8);
    if (!tag.has(std::int64_t{offset} + 1, length))
        return std::nullopt;
    std::string text;
    // Stops before a single odd byte at the end, so each u16 lies inside the range checked above.
    for (std::int64_t pos = std::int64_t{offset} + 1; pos + 1 < std::int64_t{offset} + 1 + length; pos += 2) {
        std::uint32_t code = *tag.u16(pos);
        if (code >= 0xD800 && code < 0xDC00 && pos + 3 < std::int64_t{offset} + 1 + length) {
            const std::uint32_t low = *tag.u16(pos + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
                // extra step of 2 skips the low half.
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                pos += 2;
            }
        }
        if (code >= 0xD800 && code < 0xE000)
            code = '?'; // a lone surrogate is no character
        AppendUtf8(text, code);
    }
    return Printable(std::move(text));
}

} // namespace

std::size_t CarriedSegments::colourProfileBytes() const
{
    return TotalSize(colourProfile);
}

std::size_t CarriedSegments::xmpBytes() const
{
    return TotalSize(xmp);
}

std::string_view SectionPayload(std::string_view section)
{
    return section.size() < 4 ? std::string_view() : section.substr(4);
}

std::string MakeSection(std::uint8_t marker, std::string_view payload)
{
    if (payload.size() > 0xFFFF - 2)
        return {};
    // The length field counts its own two bytes but not FF and the marker: a payload of 5 bytes
    // gives length 7 and a section of 9 bytes.
    const std::size_t length = payload.size() + 2;
    std::string section;
    section.reserve(length + 2);
    section.push_back(static_cast<char>(0xFF));
    section.push_back(static_cast<char>(marker));
    section.push_back(static_cast<char>(length >> 8));
    section.push_back(static_cast<char>(length & 0xFF));
    section.append(payload);
    return section;
}

CarriedSegments FindCarriedSegments(std::span<const std::uint8_t> jpeg)
{
    CarriedSegments found;
    const ByteReader r(jpeg, true);
    if (r.u8(1) != 0xFF || r.u8(2) != 0xD8)
        return found;
    std::int64_t pos = 3; // 1-based, after the start of image
    while (r.u8(pos) == 0xFF) {
        while (r.u8(pos) == 0xFF)
            ++pos; // fill bytes
        const auto marker = r.u8(pos++);
        // End of data, a stuffed zero, a second start of image, the end of image and the start of
        // a scan all end the search.
        if (!marker || *marker == 0x00 || *marker == 0xD8 || *marker == 0xD9 || *marker == 0xDA)
            break;
        if (*marker == 0x01 || (*marker >= 0xD0 && *marker <= 0xD7))
            continue; // no length
        const auto length = r.u16(pos);
        // pos stands on the length field, which counts itself, so this one test covers the field
        // and its payload.
        if (!length || *length < 2 || !r.has(pos, *length))
            break;
        const auto body = r.bytes(pos + 2, *length - 2);
        const std::string_view payload(reinterpret_cast<const char*>(body.data()), body.size());
        // The strict comparison asks for at least one profile byte after the signature, chunk
        // number and chunk count.
        if (*marker == App2 && payload.size() > IccSignature.size() + 2 && StartsWith(payload, IccSignature))
            found.colourProfile.push_back(MakeSection(App2, payload));
        else if (*marker == App1 && (StartsWith(payload, XmpSignature) || StartsWith(payload, ExtendedXmpSignature)))
            found.xmp.push_back(MakeSection(App1, payload));
        pos += *length;
    }
    return found;
}

std::vector<std::string> ColourProfileSections(std::string_view profile)
{
    // Rounds up: 65519 bytes fit one chunk, 65520 need two. An empty profile gives 0 and is
    // refused below with those needing more than 255.
    const std::size_t count = (profile.size() + MaxIccChunk - 1) / MaxIccChunk;
    if (count == 0 || count > 255)
        return {};
    std::vector<std::string> sections;
    for (std::size_t i = 0; i < count; ++i) {
        std::string payload(IccSignature);
        payload.push_back(static_cast<char>(i + 1));
        payload.push_back(static_cast<char>(count));
        payload.append(profile.substr(i * MaxIccChunk, MaxIccChunk));
        sections.push_back(MakeSection(App2, payload));
    }
    return sections;
}

std::string ColourProfileOf(const std::vector<std::string>& sections)
{
    struct Chunk {
        unsigned number;
        std::string_view data;
    };
    std::vector<Chunk> chunks;
    for (const std::string& section : sections) {
        const std::string_view payload = SectionPayload(section);
        if (payload.size() < IccSignature.size() + 2 || !StartsWith(payload, IccSignature))
            continue;
        // The chunk number is read as unsigned so that numbers above 127 sort correctly. The views
        // point into the sections, which outlive this function's use of them.
        chunks.push_back({static_cast<unsigned char>(payload[IccSignature.size()]), payload.substr(IccSignature.size() + 2)});
    }
    std::vector<Chunk> ordered = chunks;
    std::stable_sort(ordered.begin(), ordered.end(), [](const Chunk& a, const Chunk& b) { return a.number < b.number; });
    bool numbered = true;
    // Holds only if the sorted numbers are exactly 1, 2, 3 and so on; a gap or a duplicate such as
    // 1, 1, 2 makes the join fall back to the order of the sections.
    for (std::size_t i = 0; i < ordered.size(); ++i)
        numbered = numbered && ordered[i].number == i + 1;
    std::string profile;
    for (const Chunk& chunk : numbered ? ordered : chunks)
        profile.append(chunk.data);
    return profile;
}

std::optional<std::string> ColourProfileDescription(std::string_view profile)
{
    const ByteReader r({reinterpret_cast<const std::uint8_t*>(profile.data()), profile.size()}, true);
    constexpr std::uint32_t Desc = 0x64657363, Mluc = 0x6D6C7563; // 'desc', 'mluc'
    const auto tagCount = r.u32(129); // after the 128-byte header
    if (!tagCount)
        return std::nullopt;
    // The tag count is the profile's own claim, so the loop is capped as well as stopped by the
    // first entry outside the data.
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(*tagCount, 4096); ++i) {
        const std::int64_t entry = 133 + 12 * std::int64_t{i};
        const auto signature = r.u32(entry);
        if (!signature || !r.has(entry, 12))
            return std::nullopt;
        if (*signature != Desc)
            continue;
        const std::uint32_t offset = *r.u32(entry + 4);
        const std::uint32_t size = *r.u32(entry + 8);
        if (!r.has(std::int64_t{offset} + 1, size))
            return std::nullopt;
        // A reader over the tag alone makes the positions in the two description functions count
        // from the tag's start and confines their reads to it.
        const ByteReader tag(r.bytes(std::int64_t{offset} + 1, size), true);
        const auto type = tag.u32(1);
        if (type == Desc)
            return AsciiDescription(tag);
        if (type == Mluc)
            return UnicodeDescription(tag);
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace morvellan
