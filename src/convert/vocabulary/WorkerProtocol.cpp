#include "convert/vocabulary/WorkerProtocol.h"

#include "platform/FullIo.h"

#include <algorithm>
#include <cerrno>
#include <concepts>
#include <cstring>
#include <limits>
#include <sys/socket.h>
#include <sys/uio.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace morvellan {

namespace {

// Every field on the wire is 8 bytes, little-endian: a number, a flag (0 or 1), an enum's
// value, or the length of the text or list that follows it.
using Wire = std::int64_t;

constexpr Wire NoLimit = std::numeric_limits<Wire>::max();

// Writes a frame's fields as its field list names them.
class FieldWriter {
public:
    void number(Wire value)
    {
        for (int i = 0; i < 8; ++i)
            bytes_.push_back(static_cast<char>(static_cast<std::uint64_t>(value) >> (8 * i)));
    }
    template <class T>
    void ranged(T value, Wire /*low*/, Wire /*high*/)
    {
        number(static_cast<Wire>(value));
    }
    void flag(bool value) { number(value ? 1 : 0); }
    void text(const std::string& value)
    {
        number(static_cast<Wire>(value.size()));
        bytes_ += value;
    }
    template <class T, class ItemFields>
    void list(const std::vector<T>& items, Wire /*most*/, ItemFields fields)
    {
        number(static_cast<Wire>(items.size()));
        for (const T& item : items)
            fields(item, *this);
    }

    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

// Reads a frame's fields back as its field list names them, refusing a field that runs past
// the frame or holds a value out of its range. After the first refusal it reads nothing more.
class FieldReader {
public:
    explicit FieldReader(const std::string& bytes) : bytes_(bytes) {}

    void number(Wire& value) { ranged(value, std::numeric_limits<Wire>::min(), NoLimit); }
    void number(int& value)
    {
        ranged(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    }
    template <class T>
    void ranged(T& value, Wire low, Wire high)
    {
        Wire v = 0;
        if (!raw(v) || v < low || v > high)
            return refuse();
        value = static_cast<T>(v);
    }
    void flag(bool& value)
    {
        int v = 0;
        ranged(v, 0, 1);
        value = v != 0;
    }
    void text(std::string& value)
    {
        Wire size = 0;
        if (!raw(size) || size < 0 || static_cast<std::uint64_t>(size) > bytes_.size() - pos_)
            return refuse();
        value.assign(bytes_, pos_, static_cast<std::size_t>(size));
        pos_ += static_cast<std::size_t>(size);
    }
    template <class T, class ItemFields>
    void list(std::vector<T>& items, Wire most, ItemFields fields)
    {
        std::size_t count = 0;
        ranged(count, 0, most);
        if (!ok_)
            return;
        items.resize(count);
        for (T& item : items)
            fields(item, *this);
    }

    // Every field read and within its range, and nothing left over.
    bool complete() const { return ok_ && pos_ == bytes_.size(); }

private:
    bool raw(Wire& value)
    {
        if (!ok_ || bytes_.size() - pos_ < 8)
            return false;
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes_[pos_ + i])) << (8 * i);
        pos_ += 8;
        value = static_cast<Wire>(v);
        return true;
    }
    void refuse() { ok_ = false; }

    const std::string& bytes_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// A frame's value, const when it is written, not when it is read.
template <class T, class U>
concept FrameOf = std::same_as<std::remove_const_t<T>, U>;

// The field list of each frame, in its order on the wire: the one place that says what a
// frame holds, for the writer and the reader alike.

struct FrameHeader {
    FrameType type{};
    std::size_t bodySize = 0;
};

void Fields(FrameOf<FrameHeader> auto& header, auto& f)
{
    // Any type is read (the receiver refuses one it does not expect); the length is bounded.
    f.ranged(header.type, 0, std::numeric_limits<std::uint32_t>::max());
    f.ranged(header.bodySize, 0, static_cast<Wire>(MaxFrameBytes));
}

void Fields(FrameOf<WorkerHello> auto& hello, auto& f)
{
    f.text(hello.copyrightText);
    f.number(hello.textPosition);
    f.number(hello.memoryCap);
    f.ranged(hello.output.format, 0, static_cast<Wire>(OutputFormat::Avif));
    f.flag(hello.output.srgb);
}

// A request's fields end with the size the job found its source file to be.
void Fields(FrameOf<PictureRequest> auto& request, FrameOf<std::uint64_t> auto& fileSize, auto& f)
{
    f.text(request.source);
    f.number(request.maxWidth);
    f.number(request.maxHeight);
    f.text(request.copyrightText);
    f.number(request.textPosition);
    f.flag(request.carryMetadata);
    f.number(request.maxPicturePixels);
    f.ranged(request.job, 0, static_cast<Wire>(PictureJob::Shrink));
    f.ranged(request.targetKB, 0, std::numeric_limits<std::uint32_t>::max());
    f.flag(request.removeGps);
    f.ranged(request.output.format, 0, static_cast<Wire>(OutputFormat::Avif));
    f.ranged(request.output.quality, 0, 100);
    f.flag(request.output.strip);
    f.flag(request.output.srgb);
    f.flag(request.keepOrientation);
    f.flag(request.noEnlarge);
    f.ranged(request.threads, 1, MaxPictureThreads);
    f.list(request.moreCopies, static_cast<Wire>(MaxCopySizes) - 1, [](auto& limit, auto& g) {
        g.ranged(limit.maxWidth, 0, std::numeric_limits<std::int32_t>::max());
        g.ranged(limit.maxHeight, 0, std::numeric_limits<std::int32_t>::max());
    });
    f.ranged(fileSize, 0, NoLimit);
}

// One picture's fields, without the further copies of its request.
void PictureFields(FrameOf<PreparedPicture> auto& picture, auto& f)
{
    f.ranged(picture.status, 0, static_cast<Wire>(PrepareStatus::Failed));
    f.text(picture.reason);
    f.text(picture.damage);
    f.number(picture.width);
    f.number(picture.height);
    f.number(picture.refusedSize.width);
    f.number(picture.refusedSize.height);
    f.number(picture.resultWidth);
    f.number(picture.resultHeight);
    f.flag(picture.trueColorFailed);
    f.number(picture.fullSizeBytes);
    f.list(picture.sizeTests, MaxSizeTests, [](auto& test, auto& g) {
        g.number(test.width);
        g.number(test.height);
        g.number(test.bytes);
    });
    f.text(picture.bytes);
}

// A result: the picture, then each further copy with its own fields (which list no more).
void Fields(FrameOf<PreparedPicture> auto& picture, auto& f)
{
    PictureFields(picture, f);
    f.list(picture.moreCopies, static_cast<Wire>(MaxCopySizes) - 1,
           [](auto& copy, auto& g) { PictureFields(copy, g); });
}

template <class... Parts>
std::string Encoded(const Parts&... parts)
{
    FieldWriter out;
    Fields(parts..., out);
    return out.take();
}

template <class... Parts>
bool Decoded(const std::string& body, Parts&... parts)
{
    FieldReader in(body);
    Fields(parts..., in);
    return in.complete();
}

template <class Frame>
std::optional<Frame> Decoded(const std::string& body)
{
    Frame frame;
    if (!Decoded(body, frame))
        return std::nullopt;
    return frame;
}

} // namespace

std::string EncodeHello(const WorkerHello& hello)
{
    return Encoded(hello);
}

std::optional<WorkerHello> DecodeHello(const std::string& body)
{
    return Decoded<WorkerHello>(body);
}

std::string EncodeRequest(const PictureRequest& request, std::uint64_t fileSize)
{
    return Encoded(request, fileSize);
}

std::optional<PictureRequest> DecodeRequest(const std::string& body, std::uint64_t& fileSize)
{
    PictureRequest request;
    std::uint64_t size = 0;
    if (!Decoded(body, request, size))
        return std::nullopt;
    fileSize = size;
    return request;
}

std::string EncodeResult(const PreparedPicture& picture)
{
    return Encoded(picture);
}

std::optional<PreparedPicture> DecodeResult(const std::string& body)
{
    return Decoded<PreparedPicture>(body);
}

std::string EncodeFrameHeader(FrameType type, std::size_t bodySize)
{
    return Encoded(FrameHeader{type, bodySize});
}

bool DecodeFrameHeader(const std::string& head, FrameType& type, std::size_t& bodySize)
{
    const std::optional<FrameHeader> header = Decoded<FrameHeader>(head);
    if (!header)
        return false;
    type = header->type;
    bodySize = header->bodySize;
    return true;
}

bool SendFrame(int fd, FrameType type, const std::string& body)
{
    const std::string head = EncodeFrameHeader(type, body.size());
    return WriteFull(fd, head.data(), head.size()).bytes == head.size() &&
           WriteFull(fd, body.data(), body.size()).bytes == body.size();
}

bool ReceiveFrame(int fd, FrameType& type, std::string& body, int* passedFd)
{
    if (passedFd != nullptr)
        *passedFd = -1;
    // The header's first part is read with recvmsg: a descriptor sent with the frame rides on
    // its first byte, and a plain read would drop it.
    std::string head(FrameHeaderBytes, '\0');
    iovec part{head.data(), head.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t first = RetryInterrupted([&] { return ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC); });
    if (first <= 0)
        return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS || c->cmsg_len < CMSG_LEN(sizeof(int)))
            continue;
        int passed = -1;
        std::memcpy(&passed, CMSG_DATA(c), sizeof passed);
        if (passedFd != nullptr && *passedFd < 0)
            *passedFd = passed;
        else
            ::close(passed);
    }
    const std::size_t rest = head.size() - static_cast<std::size_t>(first);
    if (ReadFull(fd, head.data() + first, rest).bytes != rest)
        return false;
    std::size_t size = 0;
    if (!DecodeFrameHeader(head, type, size))
        return false;
    body.resize(size);
    return ReadFull(fd, body.data(), body.size()).bytes == body.size();
}

int ReadPassedFile(int fd, std::uint64_t expectedSize, std::uint64_t limit, std::string& bytes)
{
    if (expectedSize > limit)
        return EFBIG;
    bytes.resize(static_cast<std::size_t>(expectedSize) + 1); // one more: a file that grew shows it
    IoDone read = PreadFull(fd, bytes.data(), bytes.size(), 0);
    if (read.error != 0)
        return read.error;
    std::size_t done = read.bytes;
    // Grown since the job looked at it: read on, up to the limit, until the file ends.
    while (done == bytes.size()) {
        if (done >= limit)
            return EFBIG;
        bytes.resize(std::min<std::uint64_t>(limit, 2 * bytes.size()));
        read = PreadFull(fd, bytes.data() + done, bytes.size() - done, done);
        if (read.error != 0)
            return read.error;
        done += read.bytes;
    }
    bytes.resize(done);
    return 0;
}

} // namespace morvellan
