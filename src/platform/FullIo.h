#pragma once

// Whole reads and writes on a descriptor: the system moves fewer bytes than asked whenever it
// likes (a pipe or socket hands over what it holds, a signal cuts a call short), and every
// caller wants the rest too. Header-only and plain POSIX (read, write, pread and the caller's
// own call): the header readers' fuzz target and the sandboxed worker use it without linking
// anything more, and the worker's sandbox sees no call it does not already allow.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <unistd.h>

namespace morvellan {

// How far a whole transfer got: bytes moved, and the error number that stopped it. Fewer
// bytes than asked with no error: the end of the file or stream (a read), or a call that
// moved nothing (a write). A non-blocking descriptor stops with EAGAIN when it is not ready.
struct IoDone {
    std::size_t bytes = 0;
    int error = 0;
};

// A call retried as long as a signal interrupts it (-1 with EINTR).
template <class Call>
auto RetryInterrupted(Call call)
{
    for (;;) {
        const auto result = call();
        if (!(result < 0 && errno == EINTR))
            return result;
    }
}

// Runs step(done, left) (one read- or write-like call for the bytes from done on: how many it
// moved, 0 at the end, -1 with errno) until size bytes are moved, the end is reached or an
// error other than EINTR stops it.
template <class Step>
IoDone TransferFull(std::size_t size, Step step)
{
    IoDone done;
    while (done.bytes < size) {
        const ssize_t n = RetryInterrupted([&] { return step(done.bytes, size - done.bytes); });
        if (n < 0) {
            done.error = errno;
            break;
        }
        if (n == 0)
            break;
        done.bytes += static_cast<std::size_t>(n);
    }
    return done;
}

inline IoDone ReadFull(int fd, void* data, std::size_t size)
{
    char* bytes = static_cast<char*>(data);
    return TransferFull(size, [&](std::size_t done, std::size_t left) { return ::read(fd, bytes + done, left); });
}

inline IoDone WriteFull(int fd, const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    return TransferFull(size, [&](std::size_t done, std::size_t left) { return ::write(fd, bytes + done, left); });
}

// From offset on, without moving the descriptor's own position.
inline IoDone PreadFull(int fd, void* data, std::size_t size, std::uint64_t offset)
{
    char* bytes = static_cast<char*>(data);
    return TransferFull(size, [&](std::size_t done, std::size_t left) {
        return ::pread(fd, bytes + done, left, static_cast<off_t>(offset + done));
    });
}

} // namespace morvellan
