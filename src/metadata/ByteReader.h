#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace morvellan {

// Checked reads from a data block at 1-based positions, in a given byte order.
// The size test stands on the trusted side (pos <= size - n) and positions are 64-bit,
// so no offset from a file can wrap or reach outside the block.
class ByteReader {
public:
    ByteReader(std::span<const std::uint8_t> data, bool bigEndian)
        : data_(data), bigEndian_(bigEndian) {}

    std::size_t size() const { return data_.size(); }
    bool bigEndian() const { return bigEndian_; }

    // True when positions pos..pos+count-1 all lie inside the block.
    bool has(std::int64_t pos, std::int64_t count) const;

    std::optional<std::uint8_t> u8(std::int64_t pos) const;
    std::optional<std::uint16_t> u16(std::int64_t pos) const;
    std::optional<std::uint32_t> u32(std::int64_t pos) const;

    // count bytes from pos on, cut to the part inside the block; a start before
    // position 1 counts as position 1. Empty when nothing remains.
    std::span<const std::uint8_t> bytes(std::int64_t pos, std::int64_t count) const;

    // Writes into a block at 1-based positions; false (and nothing written) when the
    // field does not lie inside it.
    static bool put16(std::span<std::uint8_t> block, std::int64_t pos, std::uint16_t value,
                      bool bigEndian);
    static bool put32(std::span<std::uint8_t> block, std::int64_t pos, std::uint32_t value,
                      bool bigEndian);

private:
    std::span<const std::uint8_t> data_;
    bool bigEndian_;
};

} // namespace morvellan
