#pragma once

#include "convert/vocabulary/PictureRequest.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace morvellan {

// What a picture worker is told once, when it starts: enough to load everything it will
// need before its sandbox closes the file system.
struct WorkerHello {
    std::string copyrightText; // the job's stamp: its glyphs are drawn once at start-up
    int textPosition = 0;
    std::int64_t memoryCap = 0; // bytes of address space; 0: no cap
    OutputChoice output{};      // the encoder (and colour conversion) to make ready
};

// The frames between a job and its picture workers, over a stream socket. Each frame is its
// type, its length and its fields; every length is checked against the frame's own size.
enum class FrameType : std::uint32_t { Hello = 1, Ready = 2, Request = 3, Result = 4 };

// Frame bodies.
std::string EncodeHello(const WorkerHello& hello);
std::optional<WorkerHello> DecodeHello(const std::string& body);
// A request carries the source file itself as a read-only descriptor beside its header (the
// worker opens nothing, and a file of megabytes is read once, by the worker, instead of being
// copied through the job); the fields say how large the job found it.
std::string EncodeRequest(const PictureRequest& request, std::uint64_t fileSize);
std::optional<PictureRequest> DecodeRequest(const std::string& body, std::uint64_t& fileSize);
// A result lists the further copies a request asked for (at most MaxCopySizes - 1), each as a
// result of its own.
std::string EncodeResult(const PreparedPicture& picture);
std::optional<PreparedPicture> DecodeResult(const std::string& body);

// A frame's header: its type and the length of its body, 16 bytes. Decoding refuses a body
// longer than MaxFrameBytes.
inline constexpr std::size_t FrameHeaderBytes = 16;
std::string EncodeFrameHeader(FrameType type, std::size_t bodySize);
bool DecodeFrameHeader(const std::string& head, FrameType& type, std::size_t& bodySize);

// Whole frames on a blocking socket (the worker's side). False on error or end of stream.
// A descriptor that came with the frame is put in passedFd (-1: none; the caller closes it).
bool SendFrame(int fd, FrameType type, const std::string& body);
bool ReceiveFrame(int fd, FrameType& type, std::string& body, int* passedFd = nullptr);

// The whole content of a passed source file, read from its start; at most limit bytes (a file
// that grew beyond them is refused). 0 or the error number.
int ReadPassedFile(int fd, std::uint64_t expectedSize, std::uint64_t limit, std::string& bytes);

// The largest frame either side accepts: a finished copy.
inline constexpr std::uint64_t MaxFrameBytes = std::uint64_t{1} << 31;
// The largest source file a worker reads.
inline constexpr std::uint64_t MaxSourceBytes = std::uint64_t{1} << 30;

// The most size tests a result may list (the file-size job makes at most 20).
inline constexpr std::int64_t MaxSizeTests = 64;

// The most threads a request may give a worker for one picture.
inline constexpr std::int64_t MaxPictureThreads = 256;

} // namespace morvellan
