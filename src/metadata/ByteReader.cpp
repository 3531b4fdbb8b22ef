/*
 * Turns 1-based positions in a byte block into checked loads and stores of 8, 16 and 32 bits in
 * either byte order. The single-value reads go through has() and the two writers test their own
 * target block, so both rest on the same range test in fits(). A field that does not lie wholly
 * inside gives nullopt or false; bytes() instead cuts its range to what is there.
 */
#include "metadata/ByteReader.h"

namespace morvellan {

namespace {

bool fits(std::size_t size, std::int64_t pos, std::int64_t count)
{
    // Refusing these first keeps both casts below from turning a negative number into a huge one.
    if (pos < 1 || count < 0)
        return false;
    const auto n = static_cast<std::uint64_t>(count);
    const auto start = static_cast<std::uint64_t>(pos - 1);
    // n <= size is tested first so that size - n cannot wrap. With size 10 and count 2, position 9
    // passes (8 <= 8) and position 10 fails (9 > 8).
    return n <= size && start <= size - n;
}

} // namespace

bool ByteReader::has(std::int64_t pos, std::int64_t count) const
{
    return fits(data_.size(), pos, count);
}

std::optional<std::uint8_t> ByteReader::u8(std::int64_t pos) const
{
    if (!has(pos, 1))
        return std::nullopt;
    return data_[static_cast<std::size_t>(pos - 1)];
}

std::optional<std::uint16_t> ByteReader::u16(std::int64_t pos) const
{
    if (!has(pos, 2))
        return std::nullopt;
    const std::size_t i = static_cast<std::size_t>(pos - 1);
    const unsigned a = data_[i], b = data_[i + 1];
    return static_cast<std::uint16_t>(bigEndian_ ? (a << 8 | b) : (b << 8 | a));
}

std::optional<std::uint32_t> ByteReader::u32(std::int64_t pos) const
{
    if (!has(pos, 4))
        return std::nullopt;
    const std::size_t i = static_cast<std::size_t>(pos - 1);
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
        // Intel order reads the four bytes from the last to the first, so the same shift serves
        // both orders.
        const std::size_t at = bigEndian_ ? i + static_cast<std::size_t>(k)
                                          : i + 3 - static_cast<std::size_t>(k);
        v = v << 8 | data_[at];
    }
    return v;
}

std::span<const std::uint8_t> ByteReader::bytes(std::int64_t pos, std::int64_t count) const
{
    if (count <= 0)
        return {};
    // Only the start moves; count is not shortened by the positions skipped.
    if (pos < 1)
        pos = 1;
    const auto start = static_cast<std::uint64_t>(pos - 1);
    if (start >= data_.size())
        return {};
    const std::uint64_t left = data_.size() - start;
    const std::uint64_t n = static_cast<std::uint64_t>(count) < left
                                ? static_cast<std::uint64_t>(count) : left;
    return data_.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(n));
}

bool ByteReader::put16(std::span<std::uint8_t> block, std::int64_t pos, std::uint16_t value,
                       bool bigEndian)
{
    if (!fits(block.size(), pos, 2))
        return false;
    const std::size_t i = static_cast<std::size_t>(pos - 1);
    const auto hi = static_cast<std::uint8_t>(value >> 8), lo = static_cast<std::uint8_t>(value);
    block[i] = bigEndian ? hi : lo;
    block[i + 1] = bigEndian ? lo : hi;
    return true;
}

bool ByteReader::put32(std::span<std::uint8_t> block, std::int64_t pos, std::uint32_t value,
                       bool bigEndian)
{
    if (!fits(block.size(), pos, 4))
        return false;
    const std::size_t i = static_cast<std::size_t>(pos - 1);
    for (int k = 0; k < 4; ++k) {
        const auto byte = static_cast<std::uint8_t>(value >> (8 * (3 - k)));
        block[bigEndian ? i + static_cast<std::size_t>(k) : i + 3 - static_cast<std::size_t>(k)] = byte;
    }
    return true;
}

} // namespace morvellan
