#pragma once

#include "convert/PreparedPicture.h"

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
};

// The frames between a job and its picture workers, over a stream socket. Each frame is its
// type, its length and its fields; every length is checked against the frame's own size.
enum class FrameType : std::uint32_t { Hello = 1, Ready = 2, Request = 3, Result = 4 };

// Frame bodies.
std::string EncodeHello(const WorkerHello& hello);
std::optional<WorkerHello> DecodeHello(const std::string& body);
std::string EncodeRequest(const PictureRequest& request, const std::string& fileBytes);
std::optional<PictureRequest> DecodeRequest(const std::string& body, std::string& fileBytes);
std::string EncodeResult(const PreparedPicture& picture);
std::optional<PreparedPicture> DecodeResult(const std::string& body);

// Whole frames on a blocking descriptor (the worker's side). False on error or end of stream.
bool SendFrame(int fd, FrameType type, const std::string& body);
bool ReceiveFrame(int fd, FrameType& type, std::string& body);

// The largest frame either side accepts: a source file or a finished copy.
inline constexpr std::uint64_t MaxFrameBytes = std::uint64_t{1} << 31;

// The most size tests a result may list (the file-size job makes at most 20).
inline constexpr std::int64_t MaxSizeTests = 64;

} // namespace morvellan
