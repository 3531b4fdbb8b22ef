#include "convert/jobs/UpToDate.h"

#include "platform/FileSystem.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace morvellan {

namespace {

const char* JobName(PictureJob job)
{
    switch (job) {
    case PictureJob::Resize: return "resize";
    case PictureJob::BmpTree: return "tree-bmp";
    case PictureJob::JpegTree: return "tree-jpeg";
    case PictureJob::Shrink: return "shrink";
    }
    return "unknown";
}

// Texts go in as hexadecimal, so that no character of theirs can end the line or a field.
std::string Hex(const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : text) {
        hex += digits[c >> 4];
        hex += digits[c & 0x0F];
    }
    return hex;
}

std::string JobOf(const std::string& line)
{
    return line.substr(0, line.find(' '));
}

// The record's lines; none when there is no record or it cannot be read.
std::vector<std::string> Lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    // A record is a few lines; anything far longer is no record of ours.
    for (int n = 0; n < 64 && std::getline(in, line); ++n)
        if (!line.empty() && line.size() < 4096)
            lines.push_back(line);
    return lines;
}

} // namespace

std::string CopyOptionsLine(const PictureRequest& request)
{
    std::ostringstream line;
    line << JobName(request.job) << " width=" << request.maxWidth << " height=" << request.maxHeight
         << " kB=" << request.targetKB << " stamp=" << Hex(request.copyrightText)
         << " position=" << request.textPosition << " gps=" << (request.removeGps ? "removed" : "kept")
         << " orientation=" << (request.keepOrientation ? "kept" : "upright")
         << " enlarge=" << (request.noEnlarge ? "no" : "yes");
    // The copies' format and quality, when they are not the JPEG copy at 75 with its metadata
    // (so that records of runs before there was the choice still hold for it).
    if (!(request.output == OutputChoice{}))
        line << " format=" << FormatName(request.output.format) << " quality=" << request.output.effectiveQuality()
             << " strip=" << (request.output.strip ? "yes" : "no") << " srgb=" << (request.output.srgb ? "yes" : "no");
    return line.str();
}

OptionsRecord::OptionsRecord(std::string destinationRoot) : path_(std::move(destinationRoot) + OptionsRecordName) {}

bool OptionsRecord::holds(const std::string& line) const
{
    for (const std::string& held : Lines(path_))
        if (held == line)
            return true;
    return false;
}

bool OptionsRecord::forgetOtherThan(const std::string& line)
{
    std::vector<std::string> lines = Lines(path_);
    std::string kept;
    bool changed = false;
    for (const std::string& held : lines) {
        if (JobOf(held) == JobOf(line) && held != line) {
            changed = true;
            continue;
        }
        kept += held + "\n";
    }
    if (!changed)
        return true;
    if (kept.empty())
        return ::unlink(path_.c_str()) == 0 || errno == ENOENT;
    return WriteFileAtomically(path_, kept);
}

bool OptionsRecord::remember(const std::string& line)
{
    std::string text;
    for (const std::string& held : Lines(path_))
        if (JobOf(held) != JobOf(line))
            text += held + "\n";
    text += line + "\n";
    return WriteFileAtomically(path_, text);
}

bool LeftAnOlderCopy(Outcome outcome, const std::string& destination)
{
    struct stat copy {};
    return IsFailure(outcome) && outcome != Outcome::Damaged && ::lstat(destination.c_str(), &copy) == 0;
}

bool HasSourcesTime(const std::string& source, const std::string& destination)
{
    struct stat from {};
    struct stat copy {};
    if (::stat(source.c_str(), &from) != 0 || ::lstat(destination.c_str(), &copy) != 0 || !S_ISREG(copy.st_mode))
        return false;
    // The time a copy gets (CommitPicture): the source's, to the nanosecond.
    return copy.st_mtim.tv_sec == from.st_mtim.tv_sec && copy.st_mtim.tv_nsec == from.st_mtim.tv_nsec;
}

} // namespace morvellan
