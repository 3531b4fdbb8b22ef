#include "convert/codec/JpegHeaderCheck.h"

#include "metadata/ByteReader.h"
#include "platform/Dialogs.h"
#include "platform/FullIo.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace morvellan {

namespace {

const char* const CleanupBox = "CheckFileTypes / get_jpeg_size():   CLEANUP - End Of File";
const char* const ExceptionBox = "Exception in CheckFileTypes / get_jpeg_size()\"";

// How much of a file the JPEG check reads at a time: the marker segments before the frame
// header usually fit the first step; a large EXIF or XMP section takes another.
constexpr std::uint64_t ReadStep = 16 * 1024;

// The held start of a file at 0-based offsets, over the checked reader (which counts from 1).
// A read tells apart bytes past the end of the file from bytes not held yet.
class StreamStart {
public:
    StreamStart(std::span<const std::uint8_t> start, std::uint64_t fileSize)
        : reader_(start, true), fileSize_(std::max<std::uint64_t>(fileSize, start.size()))
    {
    }

    std::uint64_t fileSize() const { return fileSize_; }
    std::optional<std::uint8_t> u8(std::uint64_t offset)
    {
        return held(offset, 1) ? reader_.u8(position(offset)) : std::nullopt;
    }
    std::optional<std::uint16_t> be16(std::uint64_t offset)
    {
        return held(offset, 2) ? reader_.u16(position(offset)) : std::nullopt;
    }

    // After a read that gave nothing: the verdict that follows from it.
    JpegStreamCheck missing() const
    {
        JpegStreamCheck result;
        if (need_ > 0) {
            result.verdict = JpegStreamCheck::Verdict::NeedMore;
            result.needBytes = need_;
        }
        return result;
    }

private:
    bool held(std::uint64_t offset, std::uint64_t count)
    {
        if (offset >= fileSize_ || count > fileSize_ - offset)
            return false; // past the end of the file
        if (count > reader_.size() || offset > reader_.size() - count) {
            need_ = offset + count; // inside the file, not held yet
            return false;
        }
        return true;
    }
    // Only for offsets inside the held bytes, so the conversion cannot overflow.
    static std::int64_t position(std::uint64_t offset) { return static_cast<std::int64_t>(offset) + 1; }

    ByteReader reader_;
    std::uint64_t fileSize_;
    std::uint64_t need_ = 0;
};

// At least two upper-case hexadecimal digits.
std::string Hex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

JpegStreamCheck Invalid(std::vector<std::string> boxes = {})
{
    JpegStreamCheck result;
    result.messageBoxes = std::move(boxes);
    return result;
}

// A file descriptor that is closed with its object.
class OpenFile {
public:
    explicit OpenFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK))
    {
        if (fd_ < 0)
            throw std::system_error(errno, std::generic_category(), path);
    }
    ~OpenFile() { ::close(fd_); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    std::uint64_t size() const
    {
        struct stat info {};
        if (::fstat(fd_, &info) != 0)
            throw std::system_error(errno, std::generic_category(), "fstat");
        return S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
    }

    // Appends the bytes from bytes.size() on until it holds `until` bytes or the file ends.
    void readUpTo(std::vector<std::uint8_t>& bytes, std::uint64_t until) const
    {
        const std::size_t done = bytes.size();
        if (done >= until)
            return;
        bytes.resize(static_cast<std::size_t>(until));
        const IoDone read = PreadFull(fd_, bytes.data() + done, bytes.size() - done, done);
        bytes.resize(done + read.bytes);
        if (read.error != 0)
            throw std::system_error(read.error, std::generic_category(), "read");
    }

private:
    int fd_;
};

std::string LowerExtensionOfName(const std::string& fileName)
{
    const std::size_t slash = fileName.rfind('/');
    const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return {};
    std::string extension = name.substr(dot + 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    return extension;
}

} // namespace

JpegStreamCheck CheckJpegStream(std::span<const std::uint8_t> start, std::uint64_t fileSize)
{
    StreamStart s(start, fileSize);
    const auto soi = s.be16(0);
    if (!soi)
        return s.missing();
    if (*soi != 0xFFD8)
        return Invalid();
    std::uint64_t pos = 2;
    for (;;) {
        const auto b1 = s.u8(pos);
        const auto b2 = b1 ? s.u8(pos + 1) : std::nullopt;
        if (!b1 || !b2)
            return s.missing();
        const std::string at = "\r\rat Position = " + std::to_string(pos);
        if (*b1 == 0xFF && *b2 >= 0xC0 && *b2 <= 0xC2) {
            // Length and sample precision first; the width after the height is read, not used.
            const auto height = s.be16(pos + 5);
            const auto width = height ? s.be16(pos + 7) : std::nullopt;
            if (!height || !width)
                return s.missing();
            JpegStreamCheck result;
            result.verdict = *height > 1 ? JpegStreamCheck::Verdict::Valid : JpegStreamCheck::Verdict::Invalid;
            return result;
        }
        // The value shown is the two bytes read as a little-endian number.
        const unsigned value = static_cast<unsigned>(*b2) * 256 + *b1;
        if (*b1 == 0xFF && *b2 == 0xDA)
            return Invalid({"FOUND StartOfScan = $" + Hex(value) + at, CleanupBox});
        if (*b1 != 0xFF)
            return Invalid({"FOUND RestartMarker = $" + Hex(value) + at, CleanupBox});
        const auto length = s.be16(pos + 2);
        if (!length)
            return s.missing();
        // pos lies inside the bytes held, so the sum cannot overflow.
        const std::uint64_t next = pos + 2 + *length;
        // The segments end too close to the end of the file for a frame header to follow:
        // none lies before the end, so there is none.
        if (next + 7 > s.fileSize())
            return Invalid();
        pos = next;
    }
}

bool IsBmpV3Start(std::span<const std::uint8_t> first)
{
    const ByteReader reader(first, false);
    return reader.has(1, 8) && reader.u8(1) == 'B' && reader.u8(2) == 'M' && reader.u8(7) == 0 &&
           reader.u8(8) == 0;
}

std::size_t ReadFileStart(const std::string& fileName, std::span<std::uint8_t> buffer, int n)
{
    const OpenFile file(fileName);
    const std::size_t wanted = n < 0 ? 0 : std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(n) + 1);
    std::vector<std::uint8_t> bytes;
    file.readUpTo(bytes, wanted);
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    return bytes.size();
}

void CheckBmpHeader(const std::string& fileName, ValidationInfoStruct& info)
{
    std::uint8_t header[8] = {};
    const std::size_t read = ReadFileStart(fileName, header, 7);
    info.checked = true;
    info.valid = false;
    info.examined = true;
    info.valid = IsBmpV3Start(std::span<const std::uint8_t>(header, read));
}

void get_jpeg_size(const std::string& fileName, ValidationInfoStruct& info, Dialogs& dialogs)
{
    info.checked = true;
    info.valid = false;
    info.examined = true;
    const OpenFile file(fileName);
    JpegStreamCheck check;
    try {
        std::uint64_t size = file.size();
        std::uint64_t want = std::min(size, ReadStep);
        std::vector<std::uint8_t> start;
        for (;;) {
            file.readUpTo(start, want);
            if (start.size() < want)
                size = start.size(); // it shrank while it was read
            check = CheckJpegStream(start, size);
            if (check.verdict != JpegStreamCheck::Verdict::NeedMore)
                break;
            // More is needed only from inside the file and past what is held: each turn reads on.
            want = std::min(size, check.needBytes + ReadStep);
        }
    } catch (const std::system_error&) {
        dialogs.showMessage(ExceptionBox);
        return;
    }
    for (const std::string& text : check.messageBoxes)
        dialogs.showMessage(text);
    info.valid = check.verdict == JpegStreamCheck::Verdict::Valid;
}

void CheckFileTypes(const std::string& fileName, ValidationInfoStruct& info, Dialogs& dialogs)
{
    info.valid = false;
    const std::string extension = LowerExtensionOfName(fileName);
    if (extension == "jpg" || extension == "jpeg" || extension == "jpe" || extension == "jfif" || extension == "jif")
        get_jpeg_size(fileName, info, dialogs);
    else if (extension == "bmp")
        CheckBmpHeader(fileName, info);
}

} // namespace morvellan
