#pragma once

// The quick header checks of the unattended run's tree jobs: a JPEG file must have a frame
// header (baseline, extended or progressive) before its scan, with a height above 1; a BMP
// file must begin with "BM" and have a zero first reserved field. Invalid files are sorted out
// before anything is decoded.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace morvellan {

class Dialogs;

// What a header check found. The callers create it empty and read only valid.
struct ValidationInfoStruct {
    bool checked = false;  // set by every check, read by nobody
    bool valid = false;
    bool examined = false; // set by every check, read by nobody
    bool spare = false;    // left as it is
    std::string text;      // left as it is
};

// The verdict on the start of a JPEG stream, over the bytes held of it.
struct JpegStreamCheck {
    enum class Verdict { Valid, Invalid, NeedMore };
    Verdict verdict = Verdict::Invalid;
    // NeedMore: the walk reached a byte that lies inside the file but not inside the bytes
    // given; the start must hold this many bytes for the walk to go on.
    std::uint64_t needBytes = 0;
    // The message boxes the check shows, in order (none, or two).
    std::vector<std::string> messageBoxes;
};

// Walks the marker segments of a JPEG stream from its start-of-image marker to its frame
// header (markers C0, C1, C2) and judges the height found there: valid when above 1. start
// holds the first bytes of a file of fileSize bytes. A scan before any frame header, or a
// byte where a marker must stand, makes the stream invalid with two message boxes. Every
// byte the walk reads must lie inside the file: a stream that ends before (or inside) its
// frame header is invalid.
JpegStreamCheck CheckJpegStream(std::span<const std::uint8_t> start, std::uint64_t fileSize);

// True when the first 8 bytes of a file are those of a BMP file header of version 3: "BM" and a
// zero first reserved field (bytes 6 and 7). Fewer than 8 bytes are no header.
bool IsBmpV3Start(std::span<const std::uint8_t> first);

// Dispatches by the file name's extension, compared without case: "jpg", "jpeg", "jpe", "jfif"
// and "jif" are checked by get_jpeg_size, "bmp" by CheckBmpHeader; any other extension leaves
// the file invalid. Throws std::system_error when the file cannot be opened.
void CheckFileTypes(const std::string& fileName, ValidationInfoStruct& info, Dialogs& dialogs);

// The JPEG check over the file: reads its start as far as the marker segments reach, shows the
// check's message boxes, and sets the flags. A read error after the file was opened shows its
// own box and leaves the file invalid. Throws std::system_error when the file cannot be opened.
void get_jpeg_size(const std::string& fileName, ValidationInfoStruct& info, Dialogs& dialogs);

// The BMP check over the file's first 8 bytes. Throws std::system_error when the file cannot
// be opened or read.
void CheckBmpHeader(const std::string& fileName, ValidationInfoStruct& info);

// Reads the first n + 1 bytes of the file into buffer (no more than it holds; fewer when the
// file is shorter) and answers how many it read. Throws std::system_error when the file
// cannot be opened or read.
std::size_t ReadFileStart(const std::string& fileName, std::span<std::uint8_t> buffer, int n);

} // namespace morvellan
