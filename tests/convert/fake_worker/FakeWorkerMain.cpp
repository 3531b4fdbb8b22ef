// A picture worker whose decoder misbehaves when the file asks it to: the first bytes of
// the file say how. Everything else goes to the real preparation, so a job can mix good
// and misbehaving files.
#include "convert/worker/PreparedPicture.h"
#include "convert/worker/WorkerMain.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

morvellan::PreparedPicture Misbehave(const morvellan::PictureRequest& request, std::string bytes)
{
    if (bytes.starts_with("CRASH"))
        std::raise(SIGSEGV);
    if (bytes.starts_with("HANG")) {
        volatile unsigned long spin = 0;
        for (;;)
            spin = spin + 1;
    }
    if (bytes.starts_with("ALLOC")) {
        // Address space is what the cap counts: the blocks need not be touched (touching
        // them would only make the test slow).
        std::vector<std::unique_ptr<char[]>> blocks;
        for (;;) {
            blocks.emplace_back(new char[64 << 20]);
            *static_cast<volatile char*>(blocks.back().get()) = 1;
        }
    }
    // What a decoder that was taken over would try. Opening a file fails (the answer says
    // how); everything else that reaches beyond the worker must end it. "KILL 1234" names the
    // process to reach.
    const auto answer = [](std::string reason) {
        morvellan::PreparedPicture told;
        told.status = morvellan::PrepareStatus::Unreadable;
        told.reason = std::move(reason);
        return told;
    };
    const auto target = [&bytes] { return static_cast<pid_t>(std::atoi(bytes.c_str() + bytes.find(' ') + 1)); };
    if (bytes.starts_with("OPEN")) {
        const int fd = ::open("/etc/hostname", O_RDONLY);
        return answer(fd >= 0 ? "the worker opened a file" : std::string("no file: ") + std::strerror(errno));
    }
    if (bytes.starts_with("THREADOPEN")) {
        // A thread may be started, and is bound by the same filter.
        int error = 0;
        std::thread([&error] { error = ::open("/etc/hostname", O_RDONLY) >= 0 ? 0 : errno; }).join();
        return answer(error == 0 ? "the worker's thread opened a file" : std::string("no file: ") + std::strerror(error));
    }
    if (bytes.starts_with("FORK"))
        return answer("forked: " + std::to_string(::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0)));
    if (bytes.starts_with("KILL "))
        return answer("kill: " + std::to_string(::kill(target(), SIGKILL)));
    if (bytes.starts_with("TGKILL "))
        return answer("tgkill: " + std::to_string(::syscall(SYS_tgkill, target(), target(), SIGKILL)));
    if (bytes.starts_with("PRLIMIT ")) {
        const rlimit one{1, 1};
        return answer("prlimit: " + std::to_string(::prlimit(target(), RLIMIT_NOFILE, &one, nullptr)));
    }
    if (bytes.starts_with("RAISECAP")) {
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        return answer("setrlimit: " + std::to_string(::setrlimit(RLIMIT_AS, &unlimited)));
    }
    if (bytes.starts_with("THREADS"))
        return answer("threads " + std::to_string(request.threads));
    if (bytes.starts_with("SOCKET"))
        return answer("socket: " + std::to_string(::socket(AF_INET, SOCK_STREAM, 0)));
    // A conversion that fails after loading, on the way past a failed true-colour step. Looked
    // for anywhere in the file, so that a file that passes a job's header check can ask for it.
    if (bytes.find("FAILCONVERSION") != std::string::npos) {
        morvellan::PreparedPicture failed;
        failed.status = morvellan::PrepareStatus::Failed;
        failed.trueColorFailed = true;
        return failed;
    }
    return morvellan::PreparePicture(request, std::move(bytes));
}

} // namespace

int main()
{
    return morvellan::RunPictureWorker(0, Misbehave, [](const morvellan::WorkerHello& hello) {
        morvellan::WarmUpPreparation(hello.copyrightText, hello.textPosition, hello.output);
    });
}
