#pragma once

// The worker side of the conversion layer (src/convert/worker): what the sandboxed
// morvellan-worker process runs. It reads a request and a source's bytes from the job (the
// protocol's frames, src/convert/vocabulary/WorkerProtocol.h), closes its sandbox (Sandbox.h: no
// file, no process, no network), prepares the copy in memory (PreparedPicture.h: decode, scale,
// turn, stamp, encode, carry the metadata) with the codec layer, and sends the copy's bytes
// back. It opens no file and knows nothing of the job's tree, log or commit.

#include "convert/worker/PreparedPicture.h"
#include "convert/vocabulary/WorkerProtocol.h"

#include <functional>
#include <string>

namespace morvellan {

// How a worker prepares one picture: PreparePicture in the real worker, a stand-in that
// misbehaves on purpose in the tests of the worker machinery.
using PrepareFunction = std::function<PreparedPicture(const PictureRequest&, std::string fileBytes)>;

// The worker side of the job's picture workers, on the stream socket fd: takes the hello,
// warms up (loads what it will need while files can still be opened), caps its address
// space, enters the sandbox, answers ready, then prepares one picture per request until
// the job closes the socket. Returns the process's exit status.
int RunPictureWorker(int fd, const PrepareFunction& prepare,
                     const std::function<void(const WorkerHello&)>& warmUp);

} // namespace morvellan
