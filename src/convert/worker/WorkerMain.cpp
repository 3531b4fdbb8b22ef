#include "convert/worker/WorkerMain.h"

#include "convert/worker/Sandbox.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <cstring>
#include <ctime>
#include <new>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace morvellan {

int RunPictureWorker(int fd, const PrepareFunction& prepare,
                     const std::function<void(const WorkerHello&)>& warmUp)
{
    // A worker never outlives the job that started it, even when it hangs in a decoder (and
    // one whose job ended while it was starting ends now).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (const char* parent = std::getenv("MORVELLAN_WORKER_PARENT");
        parent != nullptr && std::to_string(::getppid()) != parent)
        return 2;
    FrameType type{};
    std::string body;
    if (!ReceiveFrame(fd, type, body) || type != FrameType::Hello)
        return 2;
    const std::optional<WorkerHello> hello = DecodeHello(body);
    if (!hello)
        return 2;
    warmUp(*hello);

    // A decoder that asks for more than the cap gets nothing (std::bad_alloc, or a null
    // from malloc) instead of pushing the machine into swap.
    if (hello->memoryCap > 0) {
        const rlimit cap{static_cast<rlim_t>(hello->memoryCap), static_cast<rlim_t>(hello->memoryCap)};
        ::setrlimit(RLIMIT_AS, &cap);
    }
    // The time zone is read now, while /etc/localtime can still be opened: the TIFF decoder
    // turns dates into times (mktime) for every file that carries one.
    ::tzset();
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
