#include "rename/RenameNoReplace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace morvellan {

int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    // EINVAL: the file system does not offer the flag (NFS, some FUSE ones); ENOSYS: the
    // kernel or a sandbox does not offer the call. Any other answer is the real reason.
    if (error == EINVAL || error == ENOSYS)
        return detail::LinkThenUnlink(from, to);
    return error;
}

namespace detail {

int LinkThenUnlink(const std::string& from, const std::string& to)
{
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    if (::unlink(from.c_str()) != 0) {
        const int error = errno;
        // Back to the one old name rather than leaving the file under two.
        ::unlink(to.c_str());
        return error;
    }
    return 0;
}

} // namespace detail

} // namespace morvellan
