#pragma once

#include "convert/vocabulary/PictureOutcome.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace morvellan {

// The record of one run of a tree command in a file, as JSON lines: an object for every entry
// the job reaches, in the order it reaches them, then a summary object.
//   {"source":"sub/a.jpg","copy":"/out/sub/a.jpg","outcome":"written","reason":"",
//    "bytes_written":48211,"milliseconds":35}
//   {"summary":{"command":"resize","source":"/photos/","part":[2,8],"entries":..,"failed":..,
//    "bytes_written":..,"milliseconds":..,"cancelled":false,"outcomes":{"written":..}}}
// Each line is written whole with one write to a file opened for appending, within one page
// of the file (a line that would cross a page boundary is moved to the next page, after
// blanks), so a run that is killed leaves every line it finished and no part of another: at
// most blanks without a line. A report without its summary line is that of a run that did not
// end. Lines longer than a page (names and reasons of kilobytes) have no such guarantee. "copy" is where the entry's copy goes (also
// when it failed); empty for a file that is no picture and for a folder.
class RunReport {
public:
    // Creates or empties the file. Nothing when it cannot be written; error then says why.
    static std::unique_ptr<RunReport> Create(const std::string& path, std::string& error);
    ~RunReport();
    RunReport(const RunReport&) = delete;
    RunReport& operator=(const RunReport&) = delete;

    // What the summary says about the run: the command, its SOURCE (absolute, ending in "/"),
    // of which the entries' paths are given relative, and its part of the tree (K of N).
    void describe(std::string command, std::string source, int shard, int shards);
    void add(const EntryRecord& record);
    void finish(bool cancelled);

private:
    explicit RunReport(int fd);
    void writeLine(const std::string& line);
    void writeWhole(std::string_view text);

    int fd_;
    std::string command_;
    std::string source_;
    int shard_ = 1;
    int shards_ = 1;
    std::chrono::steady_clock::time_point start_;
    std::map<std::string, std::int64_t> outcomes_; // by OutcomeName
    std::int64_t entries_ = 0;
    std::int64_t failed_ = 0;
    std::int64_t bytes_ = 0;
    bool writeFailed_ = false; // said once
    std::int64_t size_ = 0;    // of the file, which this run alone writes
};

// text as a JSON string with its quotes. Valid UTF-8 is kept as it is, with '"', '\' and the
// control characters escaped; a byte that is not part of valid UTF-8 (file names on Linux are
// bytes) becomes the lone surrogate \udcXX, XX the byte in hex, as Python's "surrogateescape"
// reads it: the JSON stays valid and the file name can be told back byte for byte.
std::string JsonString(std::string_view text);

} // namespace morvellan
