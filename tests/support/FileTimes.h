#pragma once

#include "platform/FileSystem.h"

#include <string>

#include <fcntl.h>
#include <sys/stat.h>

namespace morvellan::test {

// Gives a file the modification (and access) time, as a camera or an older copy left it;
// false when the file is missing. The programs themselves set a copy's time as they write it.
inline bool SetFileModificationTime(const std::string& path, FileTime time)
{
    const timespec stamp{static_cast<time_t>(time.seconds), static_cast<long>(time.nanoseconds)};
    const timespec times[2] = {stamp, stamp};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

} // namespace morvellan::test
