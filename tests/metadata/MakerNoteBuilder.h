#pragma once

// Builds maker notes for tests: a prefix (a maker's signature), a directory of entries in
// a given byte order, and the values that do not fit in their entries after it. Value
// offsets are written as (position in the note) + offsetAdjust, so one builder serves
// every layout: the note's own TIFF offset for notes whose offsets count from the EXIF
// header, -10 for Nikon's inner TIFF header, 0 for Fujifilm's offsets from the note start.

#include "metadata/ExifBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvellan::test {

class MakerNoteBuilder {
public:
    MakerNoteBuilder(bool bigEndian, Bytes prefix) : big_(bigEndian), prefix_(std::move(prefix)) {}

    MakerNoteBuilder& add(std::uint16_t tag, std::uint16_t format, std::uint32_t count, Bytes value)
    {
        entries_.push_back({tag, format, count, std::move(value), std::nullopt});
        return *this;
    }
    MakerNoteBuilder& shorts(std::uint16_t tag, std::initializer_list<std::uint32_t> values)
    {
        Bytes b;
        for (auto v : values)
            put(b, v, 2);
        return add(tag, 3, static_cast<std::uint32_t>(values.size()), std::move(b));
    }
    MakerNoteBuilder& ascii(std::uint16_t tag, const std::string& text)
    {
        Bytes b(text.begin(), text.end());
        b.push_back(0);
        const auto n = static_cast<std::uint32_t>(b.size());
        return add(tag, 2, n, std::move(b));
    }
    MakerNoteBuilder& rationals(std::uint16_t tag,
                                std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> values)
    {
        Bytes b;
        for (auto [n, d] : values) {
            put(b, n, 4);
            put(b, d, 4);
        }
        return add(tag, 5, static_cast<std::uint32_t>(values.size()), std::move(b));
    }
    // An entry whose value field holds exactly this number, with no value written.
    MakerNoteBuilder& rawEntry(std::uint16_t tag, std::uint16_t format, std::uint32_t count,
                               std::uint32_t field)
    {
        entries_.push_back({tag, format, count, {}, field});
        return *this;
    }
    // A directory count that differs from the entries written.
    MakerNoteBuilder& claimedCount(std::uint16_t count)
    {
        claimed_ = count;
        return *this;
    }

    std::size_t size() const
    {
        std::size_t n = prefix_.size() + 2 + 12 * entries_.size() + 4;
        for (const Entry& e : entries_)
            if (!e.field && e.value.size() > 4)
                n += e.value.size() + (e.value.size() % 2);
        return n;
    }

    Bytes build(std::int64_t offsetAdjust) const
    {
        Bytes out = prefix_;
        putAt(out, claimed_.value_or(static_cast<std::uint16_t>(entries_.size())), 2);
        std::size_t valuePos = prefix_.size() + 2 + 12 * entries_.size() + 4;
        Bytes values;
        for (const Entry& e : entries_) {
            putAt(out, e.tag, 2);
            putAt(out, e.format, 2);
            putAt(out, e.count, 4);
            if (e.field) {
                putAt(out, *e.field, 4);
            } else if (e.value.size() <= 4) {
                Bytes field = e.value;
                field.resize(4, 0);
                out.insert(out.end(), field.begin(), field.end());
            } else {
                putAt(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(valuePos + values.size()) + offsetAdjust), 4);
                values.insert(values.end(), e.value.begin(), e.value.end());
                if (values.size() % 2)
                    values.push_back(0);
            }
        }
        putAt(out, 0, 4);
        out.insert(out.end(), values.begin(), values.end());
        return out;
    }

private:
    struct Entry {
        std::uint16_t tag, format;
        std::uint32_t count;
        Bytes value;
        std::optional<std::uint32_t> field;
    };

    void put(Bytes& b, std::uint64_t v, int n) const
    {
        for (int k = 0; k < n; ++k)
            b.push_back(static_cast<std::uint8_t>(v >> (big_ ? 8 * (n - 1 - k) : 8 * k)));
    }
    void putAt(Bytes& b, std::uint64_t v, int n) const { put(b, v, n); }

    bool big_;
    Bytes prefix_;
    std::vector<Entry> entries_;
    std::optional<std::uint16_t> claimed_;
};

inline Bytes Signature(const std::string& text, std::size_t length)
{
    Bytes b(text.begin(), text.end());
    b.resize(length, 0);
    return b;
}

// Maker-note prefixes as the cameras write them.
inline Bytes NikonInnerTiffPrefix(bool bigEndian)
{
    Bytes b = Signature("Nikon", 6);
    b.insert(b.end(), {0x02, 0x10, 0x00, 0x00});
    if (bigEndian)
        b.insert(b.end(), {'M', 'M', 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08});
    else
        b.insert(b.end(), {'I', 'I', 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00});
    return b;
}
inline Bytes FujifilmPrefix()
{
    Bytes b = Signature("FUJIFILM", 8);
    b.insert(b.end(), {12, 0, 0, 0});
    return b;
}

// A JPEG whose EXIF block carries make, model, an optional EXIF version and the maker
// note made by note(ownTiffOffset), followed by ExifImageWidth 640 in the EXIF directory.
inline Bytes JpegWithMakerNote(bool bigEndian, const std::string& make, const std::string& model,
                               const std::string& exifVersion, const MakerNoteBuilder& note,
                               std::function<std::int64_t(std::uint32_t ownOffset)> adjust)
{
    TiffBuilder t(bigEndian);
    t.ascii(TiffBuilder::Ifd0, 0x010F, make);
    t.ascii(TiffBuilder::Ifd0, 0x0110, model);
    if (!exifVersion.empty())
        t.undefined(TiffBuilder::Exif, 0x9000, Bytes(exifVersion.begin(), exifVersion.end()));
    t.late(TiffBuilder::Exif, 0x927C, 7, static_cast<std::uint32_t>(note.size()), note.size(),
           [&note, adjust](std::uint32_t own) { return note.build(adjust(own)); });
    t.longValue(TiffBuilder::Exif, 0xA002, 640);
    return JpegBuilder().exif(t).picture().bytes();
}

} // namespace morvellan::test
