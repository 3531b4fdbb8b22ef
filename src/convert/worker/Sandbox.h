#pragma once

#include <string>

namespace morvellan {

// Closes the calling process off from everything but the work of a picture worker: from
// now on it may read and write the descriptors it holds, manage its memory, read clocks,
// start threads, signal its own threads and end itself. Calls that open or name a file fail
// with EACCES; any other system call (fork, kill of another process, socket, exec, ...)
// kills the process with SIGSYS, so a file that takes over a decoder still cannot reach the
// user's files, other processes or the network. Applies to every thread of the process and
// cannot be undone. False, with the reason, when the filter could not be installed.
bool EnterSandbox(std::string& error);

} // namespace morvellan
