#pragma once

// Builds EXIF blocks and JPEG files for tests, in Intel or Motorola order, instead of
// binary blobs. A TiffBuilder lays out IFD0, the EXIF, GPS and interoperability
// directories (pointer entries are added for every directory that has entries), extra
// directories reached by a pointer or by a next-directory link (IFD1), values
// inside the entry or after their directory, and any extra entries, including broken
// ones. A JpegBuilder wraps sections around it: SOI, APPn and COM sections, raw bytes,
// and a real 8 x 8 grey picture stream.
//
// Offsets are TIFF offsets (from the "II"/"MM" header). ExifSectionPos(k) gives the 1-based
// position of TIFF offset k in an EXIF section's data block (length bytes first), which is
// how the reader reports positions.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvellan::test {

using Bytes = std::vector<std::uint8_t>;

// The 1-based position in an EXIF section's data block of TIFF offset k.
inline std::int64_t ExifSectionPos(std::int64_t tiffOffset) { return 9 + tiffOffset; }

class TiffBuilder {
public:
    enum Dir { Ifd0 = 0, Exif = 1, Gps = 2, Interop = 3, Extra1 = 4, Extra2 = 5 };

    explicit TiffBuilder(bool bigEndian = false) : big_(bigEndian) {}
    bool bigEndian() const { return big_; }

    // ---- values in this builder's byte order ----
    Bytes u16s(std::initializer_list<std::uint32_t> values) const
    {
        Bytes b;
        for (auto v : values)
            put(b, v, 2);
        return b;
    }
    Bytes u32s(std::initializer_list<std::uint32_t> values) const
    {
        Bytes b;
        for (auto v : values)
            put(b, v, 4);
        return b;
    }
    Bytes rationals(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> values) const
    {
        Bytes b;
        for (auto [n, d] : values) {
            put(b, n, 4);
            put(b, d, 4);
        }
        return b;
    }

    // ---- entries ----
    // Any entry: value bytes are written inside the entry when they fit in 4 bytes,
    // else after the directory, with the offset in the entry.
    TiffBuilder& add(Dir dir, std::uint16_t tag, std::uint16_t format, std::uint32_t count,
                     Bytes value)
    {
        Entry e;
        e.tag = tag;
        e.format = format;
        e.count = count;
        e.value = std::move(value);
        dirs_[dir].push_back(std::move(e));
        return *this;
    }
    TiffBuilder& ascii(Dir dir, std::uint16_t tag, const std::string& text)
    {
        Bytes b(text.begin(), text.end());
        b.push_back(0);
        const auto n = static_cast<std::uint32_t>(b.size());
        return add(dir, tag, 2, n, std::move(b));
    }
    TiffBuilder& shortValue(Dir dir, std::uint16_t tag, std::uint32_t v)
    {
        return add(dir, tag, 3, 1, u16s({v}));
    }
    TiffBuilder& longValue(Dir dir, std::uint16_t tag, std::uint32_t v)
    {
        return add(dir, tag, 4, 1, u32s({v}));
    }
    TiffBuilder& rational(Dir dir, std::uint16_t tag, std::uint32_t num, std::uint32_t den)
    {
        return add(dir, tag, 5, 1, rationals({{num, den}}));
    }
    TiffBuilder& undefined(Dir dir, std::uint16_t tag, Bytes value)
    {
        const auto n = static_cast<std::uint32_t>(value.size());
        return add(dir, tag, 7, n, std::move(value));
    }
    // An entry whose 4-byte value field holds exactly this number (an offset or a value),
    // with no data written elsewhere: for broken or hostile entries.
    TiffBuilder& rawEntry(Dir dir, std::uint16_t tag, std::uint16_t format, std::uint32_t count,
                          std::uint32_t valueField)
    {
        Entry e;
        e.tag = tag;
        e.format = format;
        e.count = count;
        e.rawField = valueField;
        dirs_[dir].push_back(std::move(e));
        return *this;
    }
    // A LONG entry holding the TIFF offset of another directory (resolved at layout).
    TiffBuilder& pointer(Dir dir, std::uint16_t tag, Dir target)
    {
        Entry e;
        e.tag = tag;
        e.format = 4;
        e.count = 1;
        e.target = target;
        dirs_[dir].push_back(std::move(e));
        return *this;
    }
    // A value made once its own TIFF offset is known (a maker note with inner offsets).
    TiffBuilder& late(Dir dir, std::uint16_t tag, std::uint16_t format, std::uint32_t count,
                      std::size_t size, std::function<Bytes(std::uint32_t ownOffset)> make)
    {
        Entry e;
        e.tag = tag;
        e.format = format;
        e.count = count;
        e.lateSize = size;
        e.make = std::move(make);
        dirs_[dir].push_back(std::move(e));
        return *this;
    }

    // The header's first-directory offset; 8 unless set (0 is allowed: readers start at 8).
    TiffBuilder& firstDirectoryOffset(std::uint32_t offset)
    {
        ifd0Offset_ = offset;
        return *this;
    }
    // No automatic pointer entries (ExifOffset, GPSInfo, InteroperabilityOffset).
    TiffBuilder& noAutoPointers()
    {
        autoPointers_ = false;
        return *this;
    }
    // Chains directory `to` after `from` through from's next-directory offset, as IFD1
    // follows IFD0 (the offset is 0 otherwise).
    TiffBuilder& next(Dir from, Dir to)
    {
        next_[from] = to;
        return *this;
    }
    // An entry count that differs from the entries written (a lying directory).
    TiffBuilder& claimedCount(Dir dir, std::uint16_t count)
    {
        claimed_[dir] = count;
        return *this;
    }

    // The TIFF offset of a directory, after layout (nothing when it is empty).
    std::optional<std::uint32_t> offsetOf(Dir dir) const
    {
        const Layout l = layout();
        const auto it = l.dirOffset.find(dir);
        if (it == l.dirOffset.end())
            return std::nullopt;
        return it->second;
    }
    // The TIFF offset of the value field (entry start + 8) of the first entry with this tag.
    std::optional<std::uint32_t> valueFieldOf(Dir dir, std::uint16_t tag) const
    {
        const Layout l = layout();
        const auto it = l.dirOffset.find(dir);
        if (it == l.dirOffset.end())
            return std::nullopt;
        const auto& entries = l.entries.at(dir);
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].tag == tag)
                return it->second + 2 + 12 * static_cast<std::uint32_t>(i) + 8;
        return std::nullopt;
    }
    // The TIFF offset where the value of the first entry with this tag lies.
    std::optional<std::uint32_t> valueOffsetOf(Dir dir, std::uint16_t tag) const
    {
        const Layout l = layout();
        const auto it = l.valueOffset.find({dir, tag});
        if (it == l.valueOffset.end())
            return std::nullopt;
        return it->second;
    }

    // The TIFF structure: header, directories, values.
    Bytes tiff() const
    {
        const Layout l = layout();
        Bytes out(l.size, 0);
        out[0] = out[1] = big_ ? 'M' : 'I';
        putAt(out, 2, 42, 2);
        putAt(out, 4, ifd0Offset_.value_or(l.dirOffset.count(Ifd0) ? l.dirOffset.at(Ifd0) : 8), 4);
        for (const auto& [dir, off] : l.dirOffset) {
            const auto& entries = l.entries.at(dir);
            const auto cit = claimed_.find(dir);
            putAt(out, off, cit != claimed_.end() ? cit->second : entries.size(), 2);
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const Entry& e = entries[i];
                const std::size_t at = off + 2 + 12 * i;
                putAt(out, at, e.tag, 2);
                putAt(out, at + 2, e.format, 2);
                putAt(out, at + 4, e.count, 4);
                if (e.rawField) {
                    putAt(out, at + 8, *e.rawField, 4);
                } else if (e.target) {
                    putAt(out, at + 8, l.dirOffset.at(*e.target), 4);
                } else {
                    const std::size_t vpos = l.valueAt.at(Key(dir, i));
                    const Bytes value = e.make ? e.make(static_cast<std::uint32_t>(vpos)) : e.value;
                    const std::size_t n = std::min(value.size(), e.make ? e.lateSize : e.value.size());
                    if (vpos != at + 8)
                        putAt(out, at + 8, vpos, 4);
                    std::copy(value.begin(), value.begin() + static_cast<long>(n),
                              out.begin() + static_cast<long>(vpos));
                }
            }
            const auto nit = next_.find(dir);
            const bool chained = nit != next_.end() && l.dirOffset.count(nit->second);
            putAt(out, off + 2 + 12 * entries.size(), chained ? l.dirOffset.at(nit->second) : 0, 4);
        }
        return out;
    }

    // "Exif\0\0" + the TIFF structure: the payload of an APP1 section.
    Bytes exifPayload() const
    {
        Bytes b{'E', 'x', 'i', 'f', 0, 0};
        const Bytes t = tiff();
        b.insert(b.end(), t.begin(), t.end());
        return b;
    }

private:
    struct Entry {
        std::uint16_t tag = 0, format = 0;
        std::uint32_t count = 0;
        Bytes value;
        std::optional<std::uint32_t> rawField;
        std::optional<Dir> target;
        std::size_t lateSize = 0;
        std::function<Bytes(std::uint32_t)> make;
    };
    struct Layout {
        std::size_t size = 8;
        std::map<int, std::uint32_t> dirOffset;
        std::map<int, std::vector<Entry>> entries;
        std::map<std::pair<int, std::size_t>, std::size_t> valueAt; // (dir, index) -> TIFF offset of the value
        std::map<std::pair<int, std::uint16_t>, std::uint32_t> valueOffset;
    };

    Layout layout() const
    {
        Layout l;
        std::map<int, std::vector<Entry>> dirs = dirs_;
        auto hasEntries = [&](int d) { return dirs.count(d) && !dirs.at(d).empty(); };
        if (autoPointers_) {
            // Sub-directories first, so a directory's pointer exists before its parent is laid out.
            if (hasEntries(Interop))
                dirs[Exif].push_back(pointerEntry(0xA005, Interop));
            if (hasEntries(Exif))
                dirs[Ifd0].push_back(pointerEntry(0x8769, Exif));
            if (hasEntries(Gps))
                dirs[Ifd0].push_back(pointerEntry(0x8825, Gps));
        }
        std::size_t pos = 8;
        for (auto& [dir, entries] : dirs) {
            if (entries.empty())
                continue;
            if (pos % 2)
                ++pos;
            l.dirOffset[dir] = static_cast<std::uint32_t>(pos);
            pos += 2 + 12 * entries.size() + 4;
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const Entry& e = entries[i];
                if (e.rawField || e.target)
                    continue;
                const std::size_t valueSize = e.make ? e.lateSize : e.value.size();
                if (valueSize <= 4) {
                    l.valueAt[Key(dir, i)] = l.dirOffset[dir] + 2 + 12 * i + 8;
                } else {
                    if (pos % 2)
                        ++pos;
                    l.valueAt[Key(dir, i)] = pos;
                    pos += valueSize;
                }
                l.valueOffset.emplace(std::pair{dir, e.tag},
                                      static_cast<std::uint32_t>(l.valueAt[Key(dir, i)]));
            }
            l.entries[dir] = entries;
        }
        l.size = pos;
        return l;
    }

    static std::pair<int, std::size_t> Key(int dir, std::size_t index) { return {dir, index}; }

    static Entry pointerEntry(std::uint16_t tag, Dir target)
    {
        Entry e;
        e.tag = tag;
        e.format = 4;
        e.count = 1;
        e.target = target;
        return e;
    }

    void put(Bytes& b, std::uint64_t v, int n) const
    {
        for (int k = 0; k < n; ++k) {
            const int shift = big_ ? 8 * (n - 1 - k) : 8 * k;
            b.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    }
    void putAt(Bytes& b, std::size_t at, std::uint64_t v, int n) const
    {
        for (int k = 0; k < n; ++k) {
            const int shift = big_ ? 8 * (n - 1 - k) : 8 * k;
            b[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> shift);
        }
    }

    bool big_;
    bool autoPointers_ = true;
    std::optional<std::uint32_t> ifd0Offset_;
    std::map<int, std::vector<Entry>> dirs_;
    std::map<int, std::uint16_t> claimed_;
    std::map<int, int> next_;
};

class JpegBuilder {
public:
    JpegBuilder() : out_{0xFF, 0xD8} {}

    // A section: 0xFF, marker, big-endian length (payload + 2), payload.
    JpegBuilder& section(std::uint8_t marker, const Bytes& payload)
    {
        out_.push_back(0xFF);
        out_.push_back(marker);
        const std::size_t length = payload.size() + 2;
        out_.push_back(static_cast<std::uint8_t>(length >> 8));
        out_.push_back(static_cast<std::uint8_t>(length));
        out_.insert(out_.end(), payload.begin(), payload.end());
        return *this;
    }
    JpegBuilder& jfif(std::uint16_t dotsPerInch = 72)
    {
        const auto hi = static_cast<std::uint8_t>(dotsPerInch >> 8), lo = static_cast<std::uint8_t>(dotsPerInch);
        return section(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 1, hi, lo, hi, lo, 0, 0});
    }
    JpegBuilder& exif(const TiffBuilder& tiff) { return section(0xE1, tiff.exifPayload()); }
    JpegBuilder& xmp(const std::string& packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>")
    {
        const std::string id = "http://ns.adobe.com/xap/1.0/";
        Bytes b(id.begin(), id.end());
        b.push_back(0);
        b.insert(b.end(), packet.begin(), packet.end());
        return section(0xE1, b);
    }
    JpegBuilder& comment(const std::string& text) { return section(0xFE, Bytes(text.begin(), text.end())); }
    JpegBuilder& iptc(const Bytes& payload = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0})
    {
        return section(0xED, payload);
    }
    JpegBuilder& app(int n, const Bytes& payload = {0})
    {
        return section(static_cast<std::uint8_t>(0xE0 + n), payload);
    }
    // Bytes as they are: fill bytes, broken lengths, a cut-off section.
    JpegBuilder& raw(const Bytes& bytes)
    {
        out_.insert(out_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // A real 8 x 8 grey baseline picture: DQT, SOF0, DHT, SOS, scan data, EOI.
    JpegBuilder& picture()
    {
        return raw(Picture());
    }
    JpegBuilder& eoi() { return raw({0xFF, 0xD9}); }

    const Bytes& bytes() const { return out_; }

    static Bytes Picture()
    {
        return {
    0xFF, 0xDB, 0x00, 0x43, 0x00, 0x10, 0x0B, 0x0C, 0x0E, 0x0C, 0x0A, 0x10, 0x0E, 0x0D, 0x0E, 0x12,
    0x11, 0x10, 0x13, 0x18, 0x28, 0x1A, 0x18, 0x16, 0x16, 0x18, 0x31, 0x23, 0x25, 0x1D, 0x28, 0x3A,
    0x33, 0x3D, 0x3C, 0x39, 0x33, 0x38, 0x37, 0x40, 0x48, 0x5C, 0x4E, 0x40, 0x44, 0x57, 0x45, 0x37,
    0x38, 0x50, 0x6D, 0x51, 0x57, 0x5F, 0x62, 0x67, 0x68, 0x67, 0x3E, 0x4D, 0x71, 0x79, 0x70, 0x64,
    0x78, 0x5C, 0x65, 0x67, 0x63, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01,
    0x11, 0x00, 0xFF, 0xC4, 0x00, 0x1F, 0x00, 0x00, 0x01, 0x05, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
    0x09, 0x0A, 0x0B, 0xFF, 0xC4, 0x00, 0xB5, 0x10, 0x00, 0x02, 0x01, 0x03, 0x03, 0x02, 0x04, 0x03,
    0x05, 0x05, 0x04, 0x04, 0x00, 0x00, 0x01, 0x7D, 0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12,
    0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08,
    0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0A, 0x16,
    0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,
    0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79,
    0x7A, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98,
    0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6,
    0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4,
    0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA,
    0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01,
    0x00, 0x00, 0x3F, 0x00, 0x2B, 0xFF, 0xD9
        };
    }

private:
    Bytes out_;
};

} // namespace morvellan::test
