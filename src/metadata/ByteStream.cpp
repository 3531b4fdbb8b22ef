/*
 * Implements front-to-back reading from a memory block and from a C file handle, which the
 * destructor closes.
 */
#include "metadata/ByteStream.h"

#include <algorithm>
#include <cstring>

namespace morvellan {

std::size_t MemoryByteStream::Read(std::span<std::uint8_t> into)
{
    // pos_ grows only by what was copied, so it cannot pass the end and the subtraction cannot
    // wrap.
    const std::size_t n = std::min(into.size(), data_.size() - pos_);
    if (n > 0)
        std::memcpy(into.data(), data_.data() + pos_, n);
    pos_ += n;
    return n;
}

FileByteStream::FileByteStream(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {}

FileByteStream::~FileByteStream()
{
    if (file_)
        std::fclose(file_);
}

std::size_t FileByteStream::Read(std::span<std::uint8_t> into)
{
    if (!file_ || into.empty())
        return 0;
    return std::fread(into.data(), 1, into.size(), file_);
}

} // namespace morvellan
