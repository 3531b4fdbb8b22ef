#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvellan {

// The folder that holds the program file, ending in "/". MORVELLAN_HOME overrides it.
std::string ProgramFolder();

// The modification time of a file in seconds since the epoch, or nothing.
std::optional<std::int64_t> FileModificationTime(const std::string& path);
// Sets the modification (and access) time; false on error.
bool SetFileModificationTime(const std::string& path, std::int64_t seconds);
// The even-second step that the classic file time keeps (rounds down).
std::int64_t EvenSecond(std::int64_t seconds);

// True when the file name ends in "." + one of the extensions, compared without case.
// Extensions are given without the dot, e.g. {"jpg", "jpeg"}.
bool HasExtension(const std::string& fileName, const std::vector<std::string>& extensions);

// Writes bytes to a temporary file beside path, then renames it into place, so a
// failure never leaves a partial file at path. When mtime is given, the file gets
// that modification time before the rename. False on error (nothing left behind).
// The temporary file is ".name.XXXXXX.tmp" in the destination's folder; it gets the
// permissions a new file would get (or those of the file it replaces). With sync the
// data reach the disk before the rename (slower; off by default).
bool WriteFileAtomically(const std::string& path, const std::string& bytes,
                         std::optional<std::int64_t> mtime = std::nullopt, bool sync = false);

} // namespace morvellan
