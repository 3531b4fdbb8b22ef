// A picture worker whose decoder misbehaves when the file asks it to: the first bytes of
// the file say how. Everything else goes to the real preparation, so a job can mix good
// and misbehaving files.
#include "convert/PreparedPicture.h"
#include "convert/WorkerMain.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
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
    if (bytes.starts_with("OPEN")) {
        // What a decoder that was taken over would try: the sandbox must end the process.
        const int fd = ::open("/etc/hostname", O_RDONLY);
        morvellan::PreparedPicture opened;
        opened.status = morvellan::PrepareStatus::Unreadable;
        opened.reason = fd >= 0 ? "the worker opened a file" : "the worker could not open a file";
        return opened;
    }
    return morvellan::PreparePicture(request, std::move(bytes));
}

} // namespace

int main()
{
    return morvellan::RunPictureWorker(0, Misbehave, [](const morvellan::WorkerHello& hello) {
        morvellan::WarmUpPreparation(hello.copyrightText, hello.textPosition);
    });
}
