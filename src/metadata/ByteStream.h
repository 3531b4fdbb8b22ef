#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace morvellan {

// A source of bytes read front to back: a file or a block in memory.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Reads up to into.size() bytes; the number read (fewer only at the end).
    virtual std::size_t Read(std::span<std::uint8_t> into) = 0;
};

// Reads from a block the caller keeps alive.
class MemoryByteStream final : public ByteStream {
public:
    explicit MemoryByteStream(std::span<const std::uint8_t> data) : data_(data) {}
    std::size_t Read(std::span<std::uint8_t> into) override;

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

// Reads a file opened for reading only; the file is closed with the object.
class FileByteStream final : public ByteStream {
public:
    explicit FileByteStream(const std::string& path);
    ~FileByteStream() override;
    FileByteStream(const FileByteStream&) = delete;
    FileByteStream& operator=(const FileByteStream&) = delete;

    bool IsOpen() const { return file_ != nullptr; }
    std::size_t Read(std::span<std::uint8_t> into) override;

private:
    std::FILE* file_ = nullptr;
};

} // namespace morvellan
