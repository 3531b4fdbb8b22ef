// The picture worker: decodes, scales, stamps and encodes the pictures that a job hands it
// over standard input (a socket), inside a sandbox. Started by the jobs, not by people.
#include "convert/worker/PreparedPicture.h"
#include "convert/worker/WorkerMain.h"
#include "platform/DrawingBitmap.h"

#include <QGuiApplication>

#include <malloc.h>
#include <memory>

int main(int argc, char* argv[])
{
    // Big pictures would otherwise be handed back to the system after each picture and
    // faulted in again for the next one: no mmap for them and no trimming.
    ::mallopt(M_MMAP_MAX, 0);
    ::mallopt(M_TRIM_THRESHOLD, 1 << 30);

    std::unique_ptr<QGuiApplication> application;
    const auto warmUp = [&](const morvellan::WorkerHello& hello) {
        // Text needs fonts, and fonts an application object: made only for a stamp.
        if (!hello.copyrightText.empty())
            application = morvellan::DrawingBitmap::CreateHeadlessApplication(argc, argv);
        morvellan::WarmUpPreparation(hello.copyrightText, hello.textPosition, hello.output);
    };
    return morvellan::RunPictureWorker(0, morvellan::PreparePicture, warmUp);
}
