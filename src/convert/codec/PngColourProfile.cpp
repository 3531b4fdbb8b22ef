/*
 * Pulls the embedded colour profile out of a PNG held in memory. The chunks are walked from the
 * signature on, and the first iCCP chunk found before the image data has its payload inflated
 * under a size cap. Every failure, from a wrong signature to a broken zlib stream, gives the same
 * empty string, so callers cannot tell a missing profile from a damaged one.
 */
#include "convert/codec/PngColourProfile.h"

#include "metadata/ByteReader.h"

#include <zlib.h>

#include <cstring>

namespace morvellan {

namespace {

// The zlib stream inflated, or empty when it is broken or inflates to more than limit.
std::string Inflate(std::span<const std::uint8_t> data, std::size_t limit)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return {};
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buffer[16384];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        out.append(buffer, sizeof buffer - stream.avail_out);
        // Checked after the append, so out may pass the limit by up to one buffer; the changed
        // status discards it even if the stream has just ended.
        if (out.size() > limit) {
            status = Z_MEM_ERROR;
            break;
        }
        // With avail_out at 0, inflate may still hold output, so only spare room proves the input
        // ran short.
        if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
            status = Z_DATA_ERROR; // the stream ends before its end
            break;
        }
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END ? out : std::string();
}

} // namespace

std::string PngColourProfile(std::span<const std::uint8_t> png)
{
    constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The 32-bit cap keeps the cast to avail_in in Inflate lossless.
    if (png.size() < 8 || std::memcmp(png.data(), signature, 8) != 0 || png.size() > UINT32_MAX)
        return {};
    const ByteReader r(png, true);
    std::int64_t pos = 9; // 1-based, after the signature
    while (r.has(pos, 12)) {
        const std::uint32_t length = *r.u32(pos);
        const auto type = r.bytes(pos + 4, 4);
        if (!r.has(pos + 8, std::int64_t{length} + 4))
            return {};
        const auto is = [&](const char* name) { return std::memcmp(type.data(), name, 4) == 0; };
        if (is("IDAT") || is("IEND"))
            return {};
        if (is("iCCP")) {
            // The profile's name (1 to 79 bytes), a NUL, the compression method (0: zlib), the data.
            const auto data = r.bytes(pos + 8, length);
            const void* nul = std::memchr(data.data(), 0, std::min<std::size_t>(data.size(), 80));
            if (nul == nullptr)
                return {};
            const std::size_t nameEnd = static_cast<const std::uint8_t*>(nul) - data.data();
            // For the name "icc", nameEnd is 3, the method is data[4] and the stream starts at
            // data[5].
            if (nameEnd == 0 || nameEnd + 2 > data.size() || data[nameEnd + 1] != 0)
                return {};
            return Inflate(data.subspan(nameEnd + 2), MaxPngColourProfile);
        }
        // A 13-byte IHDR at 9 puts the next chunk at 34; 64-bit sums keep a huge length from
        // wrapping.
        pos += 12 + std::int64_t{length};
    }
    return {};
}

} // namespace morvellan
