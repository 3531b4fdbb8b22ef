#include "convert/jobs/PictureWorker.h"

#include "platform/FullIo.h"
#include "platform/InstallLayout.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace morvellan {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds StartTimeLimit{30};

// How much of a source the job reads for the size its header declares: every header that the
// pictures we meet put first (a JPEG's frame header comes after its EXIF and colour profile).
constexpr std::uint64_t HeadBytes = 1 << 20;

enum class Io { Done, Closed, TimedOut, Cancelled };

// How long a picture that is being prepared when the job is cancelled may still take: the job
// stops at its check points as usual, after the picture, unless its decoder is slow.
constexpr std::chrono::seconds CancelGrace{2};

// The job's cancel flag, seen while a worker is waited for, and when it was first seen set.
thread_local const std::atomic<bool>* waitCancel = nullptr;
thread_local std::optional<Clock::time_point> cancelSeen;

// Waits until fd is ready for events; TimedOut when the deadline passes first, Cancelled
// when the job was cancelled and the grace has passed (looked at every 100 ms).
Io WaitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        if (waitCancel != nullptr && waitCancel->load()) {
            if (!cancelSeen)
                cancelSeen = Clock::now();
            else if (Clock::now() - *cancelSeen >= CancelGrace)
                return Io::Cancelled;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return Io::TimedOut;
        pollfd entry{fd, events, 0};
        const int n = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
        if (n > 0)
            return Io::Done;
        if (n < 0 && errno != EINTR)
            return Io::Done; // let the read or write report the error
    }
}

// The bytes on a non-blocking transfer: as many as the socket takes or holds each time it is
// ready, until all have moved (step: one send or recv of the rest, MSG_DONTWAIT).
template <class Step>
Io TransferAll(int fd, short events, std::size_t size, Clock::time_point deadline, Step step)
{
    std::size_t done = 0;
    while (done < size) {
        if (const Io ready = WaitFor(fd, events, deadline); ready != Io::Done)
            return ready;
        const IoDone moved = TransferFull(size - done, [&](std::size_t from, std::size_t left) {
            return step(done + from, left);
        });
        done += moved.bytes;
        if (done < size && moved.error != EAGAIN)
            return Io::Closed;
    }
    return Io::Done;
}

Io SendAll(int fd, const char* data, std::size_t size, Clock::time_point deadline)
{
    return TransferAll(fd, POLLOUT, size, deadline, [&](std::size_t from, std::size_t left) {
        return ::send(fd, data + from, left, MSG_NOSIGNAL | MSG_DONTWAIT);
    });
}

// The frame's header with the descriptor riding on its first byte, then the rest of it.
Io SendWithDescriptor(int socket, const std::string& head, int passed, Clock::time_point deadline)
{
    if (const Io ready = WaitFor(socket, POLLOUT, deadline); ready != Io::Done)
        return ready;
    iovec part{const_cast<char*>(head.data()), head.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &passed, sizeof passed);
    const ssize_t n = RetryInterrupted([&] { return ::sendmsg(socket, &message, MSG_NOSIGNAL); });
    if (n <= 0)
        return Io::Closed;
    return SendAll(socket, head.data() + n, head.size() - static_cast<std::size_t>(n), deadline);
}

Io ReceiveAll(int fd, char* data, std::size_t size, Clock::time_point deadline)
{
    return TransferAll(fd, POLLIN, size, deadline, [&](std::size_t from, std::size_t left) {
        return ::recv(fd, data + from, left, MSG_DONTWAIT);
    });
}

Io SendFrameBy(int fd, FrameType type, const std::string& body, Clock::time_point deadline)
{
    const std::string head = EncodeFrameHeader(type, body.size());
    Io io = SendAll(fd, head.data(), head.size(), deadline);
    return io == Io::Done ? SendAll(fd, body.data(), body.size(), deadline) : io;
}

Io ReceiveFrameBy(int fd, FrameType& type, std::string& body, Clock::time_point deadline)
{
    std::string head(FrameHeaderBytes, '\0');
    Io io = ReceiveAll(fd, head.data(), head.size(), deadline);
    if (io != Io::Done)
        return io;
    std::size_t size = 0;
    if (!DecodeFrameHeader(head, type, size))
        return Io::Closed;
    body.resize(size);
    return ReceiveAll(fd, body.data(), body.size(), deadline);
}

// The worker's environment: the program's own, with the toolkit drawing off-screen (the
// worker never shows a window, and has no display once its sandbox is closed).
std::vector<std::string> WorkerEnvironment()
{
    std::vector<std::string> variables;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "QT_QPA_PLATFORM=", 16) != 0 &&
            std::strncmp(*entry, "MORVELLAN_WORKER_PARENT=", 24) != 0)
            variables.emplace_back(*entry);
    variables.emplace_back("QT_QPA_PLATFORM=offscreen");
    // Transparent huge pages for the worker's heap (unless the user tunes the allocator
    // himself): a picture's buffers (the file, a full-size working copy, coefficients) are
    // written once on fresh pages; huge pages cut the page faults of that (measured: a 24 MP
    // picture resized alone, baseline or progressive, takes 10 to 15 % less time).
    if (std::getenv("GLIBC_TUNABLES") == nullptr)
        variables.emplace_back("GLIBC_TUNABLES=glibc.malloc.hugetlb=1");
    // So that a worker can tell that its job ended while it was starting (its parent is then
    // another process), whatever process id the job has (1 in a container).
    variables.emplace_back("MORVELLAN_WORKER_PARENT=" + std::to_string(::getpid()));
    return variables;
}

PreparedPicture Stopped(std::string reason)
{
    PreparedPicture picture;
    picture.status = PrepareStatus::DecoderStopped;
    picture.reason = std::move(reason);
    return picture;
}

} // namespace

std::string DefaultWorkerProgram()
{
    if (const char* program = std::getenv("MORVELLAN_WORKER"); program != nullptr && *program != '\0')
        return program;
    return HelperProgram("morvellan-worker");
}

PictureWorker::PictureWorker(WorkerSettings settings, WorkerHello hello, const std::atomic<bool>* cancel)
    : settings_(std::move(settings)), hello_(std::move(hello)), cancel_(cancel)
{
    if (settings_.program.empty())
        settings_.program = DefaultWorkerProgram();
    hello_.memoryCap = settings_.memoryCap;
}

PictureWorker::~PictureWorker()
{
    if (pid_ <= 0)
        return;
    // Closing the socket is the worker's signal to end; one that is busy is not waited for.
    ::close(socket_);
    socket_ = -1;
    int status = 0;
    for (int i = 0; i < 50; ++i) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill();
}

bool PictureWorker::start(std::string& error)
{
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        error = std::string("no socket for the worker: ") + std::strerror(errno);
        return false;
    }
    // The worker gets its end of the socket as standard input, nothing else of ours: every
    // other descriptor is closed in the child, whatever its close-on-exec flag says.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (std::getenv("MORVELLAN_WORKER_STDERR") == nullptr)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    std::vector<std::string> environment = WorkerEnvironment();
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program = settings_.program;
    char* argv[] = {program.data(), nullptr};

    // A process group of its own: the terminal's Ctrl-C goes to the job, which cancels and
    // ends its workers itself, instead of killing a worker in the middle of a picture (which
    // would be logged as a decoder that stopped).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(sockets[1]);
    if (rc != 0) {
        ::close(sockets[0]);
        error = "the picture worker " + program + " could not be started: " + std::strerror(rc);
        return false;
    }
    pid_ = pid;
    socket_ = sockets[0];

    const auto deadline = Clock::now() + StartTimeLimit;
    FrameType type{};
    std::string body;
    Io io = SendFrameBy(socket_, FrameType::Hello, EncodeHello(hello_), deadline);
    if (io == Io::Done)
        io = ReceiveFrameBy(socket_, type, body, deadline);
    if (io == Io::Done && type == FrameType::Ready && body.empty())
        return true;
    if (io == Io::Done) {
        error = "the picture worker could not start: " + (body.empty() ? std::string("no answer") : body);
        kill();
    } else if (io == Io::TimedOut || io == Io::Cancelled) {
        error = io == Io::Cancelled ? "cancelled" : "the picture worker did not start in time";
        kill();
    } else {
        error = "the picture worker could not start: " + reap();
    }
    return false;
}

void PictureWorker::kill()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        RetryInterrupted([&] { return ::waitpid(pid_, &status, 0); });
    }
    if (socket_ >= 0)
        ::close(socket_);
    pid_ = -1;
    socket_ = -1;
}

std::string PictureWorker::reap()
{
    std::string how = "the decoder stopped";
    int status = 0;
    pid_t done = 0;
    // The socket closes as the process ends; give it a moment to be gone before asking.
    for (int i = 0; i < 500 && done == 0; ++i) {
        done = ::waitpid(pid_, &status, WNOHANG);
        if (done == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (done == pid_) {
        if (WIFSIGNALED(status))
            how += " (signal " + std::to_string(WTERMSIG(status)) + ")";
        else if (WIFEXITED(status))
            how += " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
        ::close(socket_);
        pid_ = -1;
        socket_ = -1;
    } else {
        kill(); // it closed its socket but goes on living
    }
    return how;
}

PreparedPicture PictureWorker::prepare(const PictureRequest& request, int sourceFd, std::uint64_t fileSize)
{
    waitCancel = cancel_;
    cancelSeen.reset();
    const auto abandoned = [] {
        PreparedPicture picture;
        picture.status = PrepareStatus::Abandoned;
        return picture;
    };
    if (pid_ <= 0) {
        std::string error;
        if (!start(error))
            return cancel_ != nullptr && cancel_->load() ? abandoned() : Stopped(error);
    }
    const auto deadline = Clock::now() + std::chrono::seconds(settings_.timeLimitSeconds);
    FrameType type{};
    std::string body;
    const std::string fields = EncodeRequest(request, fileSize);
    const std::string head = EncodeFrameHeader(FrameType::Request, fields.size());
    Io io = SendWithDescriptor(socket_, head, sourceFd, deadline);
    if (io == Io::Done)
        io = SendAll(socket_, fields.data(), fields.size(), deadline);
    if (io == Io::Done)
        io = ReceiveFrameBy(socket_, type, body, deadline);
    if (io == Io::Cancelled) {
        kill();
        return abandoned();
    }
    if (io == Io::TimedOut) {
        kill();
        return Stopped("the decoder took longer than " + std::to_string(settings_.timeLimitSeconds) + " s");
    }
    if (io == Io::Closed)
        return Stopped(reap());
    std::optional<PreparedPicture> picture;
    if (type == FrameType::Result)
        picture = DecodeResult(body);
    if (!picture) {
        kill();
        return Stopped("the decoder gave a broken answer");
    }
    if (picture->status == PrepareStatus::DecoderStopped)
        kill(); // it ran out of memory: a fresh process for the next picture
    return std::move(*picture);
}

PreparedPicture PrepareBytes(const std::string& bytes,
                             const std::function<PreparedPicture(int, std::uint64_t)>& prepare)
{
    const int fd = ::memfd_create("picture", MFD_CLOEXEC);
    if (fd < 0)
        return Stopped(std::string("no memory file for the picture: ") + std::strerror(errno));
    if (const IoDone written = WriteFull(fd, bytes.data(), bytes.size()); written.bytes != bytes.size()) {
        ::close(fd);
        return Stopped(std::string("no memory file for the picture: ") +
                       (written.error != 0 ? std::strerror(written.error) : "nothing was written"));
    }
    PreparedPicture picture = prepare(fd, bytes.size());
    ::close(fd);
    return picture;
}

PreparedPicture PictureWorker::prepare(const PictureRequest& request, const std::string& bytes)
{
    return PrepareBytes(bytes, [&](int fd, std::uint64_t size) { return prepare(request, fd, size); });
}

WorkerSet::WorkerSet(WorkerSettings settings, WorkerHello hello, const std::atomic<bool>* cancel, int limit,
                     std::int64_t budgetBytes)
    : settings_(std::move(settings)), hello_(std::move(hello)), cancel_(cancel), limit_(std::max(limit, 1)),
      budget_(budgetBytes)
{
}

PreparedPicture WorkerSet::prepare(const PictureRequest& request, int sourceFd, std::uint64_t fileSize)
{
    if (budget_.bytes() == 0)
        return prepareAdmitted(request, sourceFd, fileSize);
    // The declared size is read from the first bytes by our own checked header readers (a
    // header that lies is still bounded by the worker's cap, which is never above the budget).
    std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, HeadBytes)), '\0');
    const IoDone read = PreadFull(sourceFd, head.data(), head.size(), 0);
    head.resize(read.error != 0 ? 0 : read.bytes);
    const std::int64_t share = MemoryBudget::ShareOfFile(head, settings_.memoryCap);
    switch (budget_.acquire(share, cancel_)) {
    case MemoryBudget::Admission::Cancelled: {
        PreparedPicture picture;
        picture.status = PrepareStatus::Abandoned;
        return picture;
    }
    case MemoryBudget::Admission::TooLarge: {
        PreparedPicture picture;
        picture.status = PrepareStatus::SourceTooLarge;
        picture.reason = "its picture needs about " + std::to_string(share >> 20) +
                         " MiB to decode, more than the job's memory budget of " +
                         std::to_string(budget_.bytes() >> 20) + " MiB";
        return picture;
    }
    case MemoryBudget::Admission::Admitted:
        break;
    }
    struct Share {
        MemoryBudget& budget;
        std::int64_t bytes;
        ~Share() { budget.release(bytes); }
    } held{budget_, share};
    return prepareAdmitted(request, sourceFd, fileSize);
}

PreparedPicture WorkerSet::prepareAdmitted(const PictureRequest& request, int sourceFd, std::uint64_t fileSize)
{
    std::unique_ptr<PictureWorker> worker;
    {
        std::unique_lock lock(mutex_);
        returned_.wait(lock, [&] { return !free_.empty() || started_ < limit_; });
        if (!free_.empty()) {
            worker = std::move(free_.back());
            free_.pop_back();
        } else {
            ++started_;
        }
    }
    if (!worker)
        worker = std::make_unique<PictureWorker>(settings_, hello_, cancel_);
    PreparedPicture picture = worker->prepare(request, sourceFd, fileSize);
    {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(worker));
    }
    returned_.notify_one();
    return picture;
}

} // namespace morvellan
