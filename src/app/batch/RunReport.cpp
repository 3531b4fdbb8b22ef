#include "app/batch/RunReport.h"

#include "platform/FullIo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace morvellan {

namespace {

// The length of the valid UTF-8 sequence at the start of text (lead byte >= 0x80), 0 if none:
// no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t Utf8SequenceLength(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

// The entry's path relative to the run's SOURCE, as the runs of other parts name it too.
std::string RelativeTo(const std::string& root, const std::string& path)
{
    if (!root.empty() && path.starts_with(root) && path.size() > root.size())
        return path.substr(root.size());
    return path;
}

} // namespace

std::string JsonString(std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    std::string json = "\"";
    json.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            if (const std::size_t length = Utf8SequenceLength(text.substr(i))) {
                json.append(text.substr(i, length));
                i += length;
            } else {
                json += "\\udc";
                json += hex[c >> 4];
                json += hex[c & 15];
                ++i;
            }
            continue;
        }
        switch (c) {
        case '"': json += "\\\""; break;
        case '\\': json += "\\\\"; break;
        case '\n': json += "\\n"; break;
        case '\r': json += "\\r"; break;
        case '\t': json += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                json += "\\u00";
                json += hex[c >> 4];
                json += hex[c & 15];
            } else {
                json += static_cast<char>(c);
            }
        }
        ++i;
    }
    json += '"';
    return json;
}

std::unique_ptr<RunReport> RunReport::Create(const std::string& path, std::string& error)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<RunReport>(new RunReport(fd));
}

RunReport::RunReport(int fd) : fd_(fd), start_(std::chrono::steady_clock::now()) {}

RunReport::~RunReport()
{
    ::close(fd_);
}

void RunReport::describe(std::string command, std::string source, int shard, int shards)
{
    command_ = std::move(command);
    source_ = std::move(source);
    shard_ = shard;
    shards_ = shards;
}

void RunReport::add(const EntryRecord& record)
{
    ++entries_;
    ++outcomes_[OutcomeName(record.outcome)];
    failed_ += IsFailure(record.outcome) ? 1 : 0;
    bytes_ += record.bytesWritten;
    writeLine("{\"source\":" + JsonString(RelativeTo(source_, record.source)) + ",\"copy\":" +
              JsonString(record.outcome == Outcome::NotAPicture ? std::string() : record.copy) + ",\"outcome\":" + JsonString(OutcomeName(record.outcome)) +
              ",\"reason\":" + JsonString(record.reason) + ",\"bytes_written\":" +
              std::to_string(record.bytesWritten) + ",\"milliseconds\":" + std::to_string(record.milliseconds) +
              "}\n");
}

void RunReport::finish(bool cancelled)
{
    const auto wall =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
    std::string outcomes;
    for (const auto& [name, count] : outcomes_)
        outcomes += (outcomes.empty() ? "" : ",") + JsonString(name) + ":" + std::to_string(count);
    writeLine("{\"summary\":{\"command\":" + JsonString(command_) + ",\"source\":" + JsonString(source_) +
              ",\"part\":[" + std::to_string(shard_) + "," + std::to_string(shards_) +
              "],\"entries\":" + std::to_string(entries_) + ",\"failed\":" + std::to_string(failed_) +
              ",\"bytes_written\":" + std::to_string(bytes_) + ",\"milliseconds\":" + std::to_string(wall) +
              ",\"cancelled\":" + (cancelled ? "true" : "false") + ",\"outcomes\":{" + outcomes + "}}}\n");
}

void RunReport::writeLine(const std::string& line)
{
    // The kernel copies a write into the file page by page and stops between two pages when
    // the process is killed: a line that would cross into the next page of the file starts
    // on that page instead, after blanks (JSON allows them before a value).
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t used = static_cast<std::size_t>(size_ % static_cast<std::int64_t>(page));
    if (used != 0 && line.size() <= page && used + line.size() > page)
        writeWhole(std::string(page - used, ' '));
    writeWhole(line);
}

void RunReport::writeWhole(std::string_view rest)
{
    // One write: O_APPEND puts it at the end in one piece. Only a full disk or the like
    // writes less, and then the rest follows.
    const IoDone written = WriteFull(fd_, rest.data(), rest.size());
    size_ += static_cast<std::int64_t>(written.bytes);
    if (written.bytes < rest.size()) {
        if (!writeFailed_)
            std::fprintf(stderr, "morvellan-batch: the report could not be written: %s\n",
                         written.error != 0 ? std::strerror(written.error) : "nothing was written");
        writeFailed_ = true;
    }
}

} // namespace morvellan
