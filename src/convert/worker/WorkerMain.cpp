#include "convert/worker/WorkerMain.h"

#include "convert/worker/Sandbox.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <new>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace morvellan {

namespace {

// A worker never outlives the job that started it, even when it hangs in a decoder (and one
// whose job ended while it was starting ends now). False: the job is gone.
bool TiedToTheJob()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const char* parent = std::getenv("MORVELLAN_WORKER_PARENT");
    return parent == nullptr || std::to_string(::getppid()) == parent;
}

// A copy is made only from a process of one thread: a fork copies the calling thread alone,
// and a lock that another one held would stay locked in the copy for ever.
bool HasOneThread()
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr)
        return false;
    int count = 0;
    while (const dirent* entry = ::readdir(tasks))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(tasks);
    return count == 1;
}

// The process copied with the job as the copy's parent (the launcher's own parent), so that
// the job waits for it, ends it and learns how it ended as for a worker it started itself.
// The C library's fork() cannot do that; what it redoes in a copy (its locks and the lists of
// other threads) does not matter in a process of one thread.
pid_t CopyAsSibling()
{
    return static_cast<pid_t>(::syscall(SYS_clone, CLONE_PARENT | SIGCHLD, 0, 0, 0, 0));
}

enum class Copying { InTheCopy, Ended };

// The launcher's loop: one copy for each Copy frame, until the job closes the socket. In
// the copy the socket it came with has replaced fd.
Copying MakeCopies(int fd)
{
    for (;;) {
        FrameType type{};
        std::string body;
        int socket = -1;
        if (!ReceiveFrame(fd, type, body, &socket))
            return Copying::Ended;
        if (type != FrameType::Copy || socket < 0) {
            if (socket >= 0)
                ::close(socket);
            return Copying::Ended;
        }
        const pid_t copy = CopyAsSibling();
        if (copy == 0) {
            ::dup2(socket, fd);
            ::close(socket);
            return Copying::InTheCopy;
        }
        ::close(socket);
        if (!SendFrame(fd, FrameType::Copied, copy > 0 ? std::to_string(copy) : std::string()))
            return Copying::Ended;
    }
}

} // namespace

WorkerRole WorkerRoleOf(int argc, char* argv[])
{
    return argc > 1 && std::strcmp(argv[1], LauncherArgument) == 0 ? WorkerRole::Launcher : WorkerRole::Worker;
}

int RunPictureWorker(int fd, const PrepareFunction& prepare,
                     const std::function<void(const WorkerHello&)>& warmUp, WorkerRole role)
{
    if (!TiedToTheJob())
        return 2;
    FrameType type{};
    std::string body;
    if (!ReceiveFrame(fd, type, body) || type != FrameType::Hello)
        return 2;
    const std::optional<WorkerHello> hello = DecodeHello(body);
    if (!hello)
        return 2;
    warmUp(*hello);
    // The time zone is read now, while /etc/localtime can still be opened: the TIFF decoder
    // turns dates into times (mktime) for every file that carries one.
    ::tzset();

    if (role == WorkerRole::Launcher) {
        if (!HasOneThread()) {
            SendFrame(fd, FrameType::Ready, "the launcher runs more than one thread");
            return 3;
        }
        if (!SendFrame(fd, FrameType::Ready, {}) || MakeCopies(fd) == Copying::Ended)
            return 0;
        if (!TiedToTheJob())
            return 2;
    }

    // A decoder that asks for more than the cap gets nothing (std::bad_alloc, or a null
    // from malloc) instead of pushing the machine into swap.
    if (hello->memoryCap > 0) {
        const rlimit cap{static_cast<rlim_t>(hello->memoryCap), static_cast<rlim_t>(hello->memoryCap)};
        ::setrlimit(RLIMIT_AS, &cap);
    }
    std::string error;
    if (!EnterSandbox(error)) {
        SendFrame(fd, FrameType::Ready, error);
        return 3;
    }
    if (!SendFrame(fd, FrameType::Ready, {}))
        return 2;

    for (;;) {
        int source = -1;
        if (!ReceiveFrame(fd, type, body, &source))
            return 0; // the job has closed the socket: its end
        std::uint64_t fileSize = 0;
        std::optional<PictureRequest> request;
        if (type == FrameType::Request && source >= 0)
            request = DecodeRequest(body, fileSize);
        if (!request) {
            if (source >= 0)
                ::close(source);
            return 2;
        }
        std::string fileBytes;
        const int readError = ReadPassedFile(source, fileSize, MaxSourceBytes, fileBytes);
        ::close(source);
        if (readError != 0) {
            PreparedPicture unread;
            unread.status = PrepareStatus::SourceUnreadable;
            unread.reason = std::strerror(readError);
            if (!SendFrame(fd, FrameType::Result, EncodeResult(unread)))
                return 2;
            continue;
        }
        PreparedPicture result;
        try {
            result = prepare(*request, std::move(fileBytes));
        } catch (const std::bad_alloc&) {
            result = {};
            result.status = PrepareStatus::DecoderStopped;
            result.reason = "the decoder ran out of memory (more than " +
                            std::to_string(hello->memoryCap >> 20) + " MiB)";
        } catch (...) {
            result = {};
            result.status = PrepareStatus::Failed;
        }
        if (!SendFrame(fd, FrameType::Result, EncodeResult(result)))
            return 2;
    }
}

} // namespace morvellan
