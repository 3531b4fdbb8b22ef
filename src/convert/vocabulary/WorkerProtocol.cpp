#include "convert/vocabulary/WorkerProtocol.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace morvellan {

namespace {

class FieldWriter {
public:
    void number(std::int64_t value)
    {
        for (int i = 0; i < 8; ++i)
            bytes_.push_back(static_cast<char>(static_cast<std::uint64_t>(value) >> (8 * i)));
    }
    void text(const std::string& value)
    {
        number(static_cast<std::int64_t>(value.size()));
        bytes_ += value;
    }

    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

class FieldReader {
public:
    explicit FieldReader(const std::string& bytes) : bytes_(bytes) {}
    bool number(std::int64_t& value)
    {
        if (bytes_.size() - pos_ < 8 || pos_ > bytes_.size())
            return false;
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes_[pos_ + i])) << (8 * i);
        pos_ += 8;
        value = static_cast<std::int64_t>(v);
        return true;
    }
    bool number(int& value)
    {
        std::int64_t v = 0;
        if (!number(v) || v < INT32_MIN || v > INT32_MAX)
            return false;
        value = static_cast<int>(v);
        return true;
    }
    bool text(std::string& value)
    {
        std::int64_t size = 0;
        if (!number(size) || size < 0 || static_cast<std::uint64_t>(size) > bytes_.size() - pos_)
            return false;
        value.assign(bytes_, pos_, static_cast<std::size_t>(size));
        pos_ += static_cast<std::size_t>(size);
        return true;
    }
    bool atEnd() const { return pos_ == bytes_.size(); }

private:
    const std::string& bytes_;
    std::size_t pos_ = 0;
};

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string EncodeHello(const WorkerHello& hello)
{
    FieldWriter out;
    out.text(hello.copyrightText);
    out.number(hello.textPosition);
    out.number(hello.memoryCap);
    out.number(static_cast<std::int64_t>(hello.output.format));
    out.number(hello.output.srgb ? 1 : 0);
    return out.take();
}

std::optional<WorkerHello> DecodeHello(const std::string& body)
{
    WorkerHello hello;
    std::int64_t format = 0;
    std::int64_t srgb = 0;
    FieldReader in(body);
    if (!in.text(hello.copyrightText) || !in.number(hello.textPosition) || !in.number(hello.memoryCap) ||
        !in.number(format) || !in.number(srgb) || !in.atEnd())
        return std::nullopt;
    if (format < 0 || format > static_cast<std::int64_t>(OutputFormat::Avif) || (srgb != 0 && srgb != 1))
        return std::nullopt;
    hello.output.format = static_cast<OutputFormat>(format);
    hello.output.srgb = srgb != 0;
    return hello;
}

std::string EncodeRequest(const PictureRequest& request, std::uint64_t fileSize)
{
    FieldWriter out;
    out.text(request.source);
    out.number(request.maxWidth);
    out.number(request.maxHeight);
    out.text(request.copyrightText);
    out.number(request.textPosition);
    out.number(request.carryMetadata ? 1 : 0);
    out.number(request.maxPicturePixels);
    out.number(static_cast<std::int64_t>(request.job));
    out.number(request.targetKB);
    out.number(request.removeGps ? 1 : 0);
    out.number(static_cast<std::int64_t>(request.output.format));
    out.number(request.output.quality);
    out.number(request.output.strip ? 1 : 0);
    out.number(request.output.srgb ? 1 : 0);
    out.number(request.keepOrientation ? 1 : 0);
    out.number(request.noEnlarge ? 1 : 0);
    out.number(static_cast<std::int64_t>(request.moreCopies.size()));
    for (const CopyLimit& limit : request.moreCopies) {
        out.number(limit.maxWidth);
        out.number(limit.maxHeight);
    }
    out.number(static_cast<std::int64_t>(fileSize));
    return out.take();
}

std::optional<PictureRequest> DecodeRequest(const std::string& body, std::uint64_t& fileSize)
{
    PictureRequest request;
    std::int64_t carry = 0;
    std::int64_t job = 0;
    std::int64_t targetKB = 0;
    std::int64_t removeGps = 0;
    std::int64_t format = 0;
    std::int64_t quality = 0;
    std::int64_t strip = 0;
    std::int64_t srgb = 0;
    std::int64_t keepOrientation = 0;
    std::int64_t noEnlarge = 0;
    std::int64_t copies = 0;
    std::int64_t size = 0;
    FieldReader in(body);
    if (!in.text(request.source) || !in.number(request.maxWidth) || !in.number(request.maxHeight) ||
        !in.text(request.copyrightText) || !in.number(request.textPosition) || !in.number(carry) ||
        !in.number(request.maxPicturePixels) || !in.number(job) || !in.number(targetKB) ||
        !in.number(removeGps) || !in.number(format) || !in.number(quality) || !in.number(strip) ||
        !in.number(srgb) || !in.number(keepOrientation) || !in.number(noEnlarge) || !in.number(copies) ||
        copies < 0 || copies >= static_cast<std::int64_t>(MaxCopySizes))
        return std::nullopt;
    request.moreCopies.resize(static_cast<std::size_t>(copies));
    for (CopyLimit& limit : request.moreCopies)
        if (!in.number(limit.maxWidth) || !in.number(limit.maxHeight) || limit.maxWidth < 0 || limit.maxHeight < 0)
            return std::nullopt;
    if (!in.number(size) || size < 0 || !in.atEnd())
        return std::nullopt;
    if (job < 0 || job > static_cast<std::int64_t>(PictureJob::Shrink) || targetKB < 0 || targetKB > UINT32_MAX ||
        (removeGps != 0 && removeGps != 1) || (keepOrientation != 0 && keepOrientation != 1) ||
        (noEnlarge != 0 && noEnlarge != 1))
        return std::nullopt;
    if (format < 0 || format > static_cast<std::int64_t>(OutputFormat::Avif) || quality < 0 || quality > 100 ||
        (strip != 0 && strip != 1) || (srgb != 0 && srgb != 1))
        return std::nullopt;
    request.output.format = static_cast<OutputFormat>(format);
    request.output.quality = static_cast<int>(quality);
    request.output.strip = strip != 0;
    request.output.srgb = srgb != 0;
    request.removeGps = removeGps != 0;
    request.keepOrientation = keepOrientation != 0;
    request.noEnlarge = noEnlarge != 0;
    request.carryMetadata = carry != 0;
    request.job = static_cast<PictureJob>(job);
    request.targetKB = static_cast<std::uint32_t>(targetKB);
    fileSize = static_cast<std::uint64_t>(size);
    return request;
}

namespace {

std::string EncodeResultBody(const PreparedPicture& picture, bool withCopies)
{
    FieldWriter out;
    out.number(static_cast<std::int64_t>(picture.status));
    out.text(picture.reason);
    out.text(picture.damage);
    out.number(picture.width);
    out.number(picture.height);
    out.number(picture.refusedSize.width);
    out.number(picture.refusedSize.height);
    out.number(picture.resultWidth);
    out.number(picture.resultHeight);
    out.number(picture.trueColorFailed ? 1 : 0);
    out.number(picture.fullSizeBytes);
    out.number(static_cast<std::int64_t>(picture.sizeTests.size()));
    for (const SizeTest& test : picture.sizeTests) {
        out.number(test.width);
        out.number(test.height);
        out.number(test.bytes);
    }
    out.text(picture.bytes);
    // The further copies, each as a result of its own (which lists none).
    out.number(withCopies ? static_cast<std::int64_t>(picture.moreCopies.size()) : 0);
    if (withCopies)
        for (const PreparedPicture& copy : picture.moreCopies)
            out.text(EncodeResultBody(copy, false));
    return out.take();
}

std::optional<PreparedPicture> DecodeResultBody(const std::string& body, bool withCopies)
{
    PreparedPicture picture;
    std::int64_t status = 0;
    std::int64_t trueColorFailed = 0;
    std::int64_t tests = 0;
    FieldReader in(body);
    if (!in.number(status) || !in.text(picture.reason) || !in.text(picture.damage) || !in.number(picture.width) ||
        !in.number(picture.height) || !in.number(picture.refusedSize.width) ||
        !in.number(picture.refusedSize.height) || !in.number(picture.resultWidth) ||
        !in.number(picture.resultHeight) || !in.number(trueColorFailed) ||
        !in.number(picture.fullSizeBytes) || !in.number(tests) || tests < 0 || tests > MaxSizeTests)
        return std::nullopt;
    picture.sizeTests.resize(static_cast<std::size_t>(tests));
    for (SizeTest& test : picture.sizeTests)
        if (!in.number(test.width) || !in.number(test.height) || !in.number(test.bytes))
            return std::nullopt;
    std::int64_t copies = 0;
    if (!in.text(picture.bytes) || !in.number(copies) || copies < 0 ||
        copies >= (withCopies ? static_cast<std::int64_t>(MaxCopySizes) : 1))
        return std::nullopt;
    picture.moreCopies.resize(static_cast<std::size_t>(copies));
    for (PreparedPicture& copy : picture.moreCopies) {
        std::string copyBody;
        std::optional<PreparedPicture> decoded;
        if (!in.text(copyBody) || !(decoded = DecodeResultBody(copyBody, false)))
            return std::nullopt;
        copy = std::move(*decoded);
    }
    if (!in.atEnd())
        return std::nullopt;
    if (status < 0 || status > static_cast<std::int64_t>(PrepareStatus::Failed))
        return std::nullopt;
    picture.status = static_cast<PrepareStatus>(status);
    picture.trueColorFailed = trueColorFailed != 0;
    return picture;
}

} // namespace

std::string EncodeResult(const PreparedPicture& picture)
{
    return EncodeResultBody(picture, true);
}

std::optional<PreparedPicture> DecodeResult(const std::string& body)
{
    return DecodeResultBody(body, true);
}

std::string EncodeFrameHeader(FrameType type, std::size_t bodySize)
{
    FieldWriter header;
    header.number(static_cast<std::int64_t>(type));
    header.number(static_cast<std::int64_t>(bodySize));
    return header.take();
}

bool DecodeFrameHeader(const std::string& head, FrameType& type, std::size_t& bodySize)
{
    FieldReader in(head);
    std::int64_t kind = 0;
    std::int64_t size = 0;
    if (!in.number(kind) || !in.number(size) || !in.atEnd() || size < 0 ||
        static_cast<std::uint64_t>(size) > MaxFrameBytes)
        return false;
    type = static_cast<FrameType>(kind);
    bodySize = static_cast<std::size_t>(size);
    return true;
}

bool SendFrame(int fd, FrameType type, const std::string& body)
{
    const std::string head = EncodeFrameHeader(type, body.size());
    return WriteAll(fd, head.data(), head.size()) && WriteAll(fd, body.data(), body.size());
}

bool ReceiveFrame(int fd, FrameType& type, std::string& body, int* passedFd)
{
    if (passedFd != nullptr)
        *passedFd = -1;
    // The header is read with recvmsg: a descriptor sent with the frame rides on its first
    // byte, and a plain read would drop it.
    std::string head(FrameHeaderBytes, '\0');
    std::size_t done = 0;
    while (done < head.size()) {
        iovec part{head.data() + done, head.size() - done};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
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
        done += static_cast<std::size_t>(n);
    }
    std::size_t size = 0;
    if (!DecodeFrameHeader(head, type, size))
        return false;
    body.resize(size);
    return ReadAll(fd, body.data(), body.size());
}

int ReadPassedFile(int fd, std::uint64_t expectedSize, std::uint64_t limit, std::string& bytes)
{
    if (expectedSize > limit)
        return EFBIG;
    bytes.resize(static_cast<std::size_t>(expectedSize) + 1); // one more: a file that grew shows it
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    if (done > expectedSize) {
        // It grew since the job looked at it: read on, up to the limit.
        for (;;) {
            if (done >= limit)
                return EFBIG;
            bytes.resize(std::min<std::uint64_t>(limit, 2 * bytes.size()));
            const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errno;
            if (n == 0)
                break;
            done += static_cast<std::size_t>(n);
        }
    }
    bytes.resize(done);
    return 0;
}

} // namespace morvellan
