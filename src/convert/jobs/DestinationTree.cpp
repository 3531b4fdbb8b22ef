/*
 * Turns a destination path into an open folder plus a file name, so that the checks, the write and
 * the mode change act on that folder and not on a path resolved again. place() walks down from the
 * root's descriptor one name at a time and keeps the last folder reached open, which spares the
 * walk for neighbouring copies. The static methods work on the Place it returned, whose descriptor
 * stays owned by the tree and may be closed by the next place().
 */
#include "convert/jobs/DestinationTree.h"

#include "platform/FileSystem.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace morvellan {

namespace {

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// The path's names between its "/"s, without empty ones.
std::vector<std::string> Names(const std::string& path)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// Looks at the name itself and not at what it points to. A failed look counts as no link.
bool IsLink(int folder, const std::string& name)
{
    struct stat info {};
    return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

} // namespace

DestinationTree::DestinationTree(const std::string& root)
{
    // "/out/a" gives "/out/", and a name without a slash gives "./". Since place() compares
    // prefixes as text, destinations must be spelled the same way as this root.
    const std::size_t slash = root.rfind('/');
    root_ = slash == std::string::npos ? std::string("./") : root.substr(0, slash + 1);
}

DestinationTree::~DestinationTree()
{
    // For copies directly in the root both members hold the same descriptor, which must be closed
    // only once.
    if (cachedFd_ >= 0 && cachedFd_ != rootFd_)
        ::close(cachedFd_);
    if (rootFd_ >= 0)
        ::close(rootFd_);
}

int DestinationTree::checkWritable() const
{
    // The root itself, else the nearest folder above it that exists, which will hold it.
    std::filesystem::path folder = std::filesystem::path(root_).lexically_normal();
    while (true) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return ENOTDIR;
            // Making an entry in a folder needs both write and search permission. AT_EACCESS asks
            // for the effective user, as the later writes will.
            return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
        }
        if (errno != ENOENT)
            return errno;
        // A path ending in "/" has an empty last part, so one parent_path() only drops the slash:
        // "/a/b/" needs two steps to reach "/a", and "/a" then needs one to reach "/". At "/" the
        // parent is the folder itself, which ends the climb.
        std::filesystem::path above = folder.has_filename() ? folder.parent_path() : folder.parent_path().parent_path();
        if (above.empty() || above == folder)
            return ENOENT;
        folder = above;
    }
}

// Opens the root once and keeps it for the tree's lifetime. A failure is not remembered, so a
// later call with make can still create the root. On failure errno is that of the last open, and
// place() reads it.
int DestinationTree::openRoot(bool make)
{
    if (rootFd_ >= 0)
        return rootFd_;
    rootFd_ = OpenPath(root_, FolderFlags);
    if (rootFd_ < 0 && errno == ENOENT && make) {
        std::error_code error;
        std::filesystem::create_directories(root_, error);
        rootFd_ = OpenPath(root_, FolderFlags);
    }
    return rootFd_;
}

DestinationTree::Place DestinationTree::place(const std::string& destination, bool make)
{
    Place place;
    if (!destination.starts_with(root_)) {
        place.error = EINVAL;
        return place;
    }
    // With the root "/out/", "/out/a/b/c.jpg" gives the folder "a/b/" and the name c.jpg. Doubled
    // slashes vanish, so equal folders compare equal in the cache. No names left means the
    // destination is the root itself.
    std::vector<std::string> names = Names(destination.substr(root_.size()));
    if (names.empty()) {
        place.error = EISDIR;
        return place;
    }
    place.name = names.back();
    names.pop_back();
    std::string folder;
    for (const std::string& name : names)
        folder += name + "/";

    if (folder != cachedFolder_ || cachedFd_ < 0) {
        if (cachedFd_ >= 0 && cachedFd_ != rootFd_)
            ::close(cachedFd_);
        // Reset before the walk, so that a walk that fails leaves no closed descriptor behind. The
        // next call then walks again, even for the root, whose cached name is also empty.
        cachedFd_ = -1;
        cachedFolder_.clear();
        int fd = openRoot(make);
        if (fd < 0) {
            place.error = errno;
            return place;
        }
        std::string reached = root_;
        for (const std::string& name : names) {
            // ".." would climb out of the tree without any link, so such names are refused before
            // anything is opened or made.
            if (name == "." || name == "..") {
                place.error = EINVAL;
                break;
            }
            int next = ::openat(fd, name.c_str(), FolderFlags | O_NOFOLLOW);
            if (next < 0 && errno == ENOENT && make) {
                // EEXIST means someone else made the name since the open failed, which is just as
                // good. The second open still refuses it if it is a link or no folder.
                if (::mkdirat(fd, name.c_str(), 0777) == 0 || errno == EEXIST)
                    next = ::openat(fd, name.c_str(), FolderFlags | O_NOFOLLOW);
            }
            if (next < 0) {
                place.error = errno;
                // The errno of the open does not reliably tell a link from a plain file (it can be
                // ENOTDIR for both), so the name is looked at separately while its parent is still
                // open.
                if (IsLink(fd, name)) {
                    place.error = ELOOP;
                    place.link = reached + name;
                }
            }
            // Each step closes the folder it came from, except the root, which stays open for
            // later walks.
            if (fd != rootFd_)
                ::close(fd);
            if (next < 0)
                return place;
            fd = next;
            reached += name + "/";
        }
        if (place.error != 0) {
            if (fd != rootFd_)
                ::close(fd);
            return place;
        }
        cachedFd_ = fd;
        cachedFolder_ = folder;
    }
    place.folder = cachedFd_;
    // insert() reports true only for a folder not yet in the set, so the clean-up runs once per
    // folder, before this job writes its first copy there.
    if (cleaned_.insert(cachedFolder_).second)
        RemoveStaleTemporaryFilesAt(cachedFd_, std::chrono::system_clock::now()); // left by killed writers

    struct stat info {};
    if (::fstatat(place.folder, place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        place.kind = Kind::Missing;
    } else {
        place.kind = S_ISLNK(info.st_mode)   ? Kind::Link
                     : S_ISREG(info.st_mode) ? Kind::File
                     : S_ISDIR(info.st_mode) ? Kind::Folder
                                             : Kind::Other;
        place.device = info.st_dev;
        place.inode = info.st_ino;
        if (place.kind == Kind::Link)
            place.link = destination;
    }
    return place;
}

bool DestinationTree::write(const Place& place, const std::string& bytes, std::optional<FileTime> mtime)
{
    return WriteFileAtomicallyAt(place.folder, place.name, bytes, mtime);
}

bool DestinationTree::writable(const Place& place)
{
    return ::faccessat(place.folder, place.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

// O_NONBLOCK keeps the open from waiting when a FIFO stands at the copy's place, and the S_ISREG
// test then turns it down. The mask drops the file type and keeps the other mode bits: 0444
// becomes 0644.
bool DestinationTree::giveOwnerWritePermission(const Place& place)
{
    // Opened without following a link, so that only the copy itself changes its mode.
    const int fd = ::openat(place.folder, place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                    ::fchmod(fd, (info.st_mode & 07777) | S_IWUSR) == 0;
    // close() may change errno, which the caller reads after a false.
    const int error = errno;
    ::close(fd);
    errno = error;
    return ok;
}

} // namespace morvellan
