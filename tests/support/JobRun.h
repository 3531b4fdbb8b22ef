#pragma once

#include "convert/vocabulary/PictureOutcome.h"
#include "platform/JobLog.h"
#include "platform/MessageReceiver.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace morvellan::test {

// The messages a job posts, as the tests expect them.
inline Message Status(const std::string& text) { return {WM_STATUSTEXT, 0, 0, text}; }
inline Message Name(const std::string& path) { return {WM_FILENAME, 0, 0, path}; }
inline Message Progress(std::int64_t n, std::int64_t total) { return {WM_PROGRESS, n, total, {}}; }

// What one run of a job left: its result, every message it posted, the texts of its message
// boxes, its log, and each entry's outcome by path (for the tests that record them).
struct JobRun {
    int result = 0;
    std::vector<Message> messages;
    std::vector<std::string> boxes;
    LogLines log;
    std::map<std::string, Outcome> outcomes;
};

} // namespace morvellan::test
