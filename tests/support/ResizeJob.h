#pragma once

#include "convert/jobs/VaveDov.h"
#include "platform/JobLog.h"
#include "support/RecordingReceiver.h"
#include "support/ScriptedDialogs.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace morvellan::test {

// What a resize job over a folder ended with: each entry's outcome by its path relative to
// the source folder (a folder without its closing slash), and the job's log.
struct ResizeJobRun {
    std::map<std::string, Outcome> outcomes;
    LogLines log;
};

// The resize job of src into dst at the limits (maxWidth or maxHeight 0: that edge free), with
// the options given, through the real picture workers; dialogs answer by default.
inline ResizeJobRun RunResizeJobWith(const std::filesystem::path& src, const std::filesystem::path& dst, int maxWidth,
                                     int maxHeight, ResizeJobOptions options)
{
    ResizeJobRun run;
    RecordingReceiver receiver;
    ScriptedDialogs dialogs;
    std::atomic<bool> cancel{false};
    options.onOutcome = [&](const std::string& path, Outcome outcome) {
        std::string name = path;
        if (name.ends_with('/'))
            name.pop_back(); // a folder
        run.outcomes[std::filesystem::path(name).lexically_relative(src).string()] = outcome;
    };
    ConvertPICsWholeTree(receiver, dialogs, cancel, src.string() + "/", dst.string() + "/", maxWidth, maxHeight, "",
                         3, WM_PROGRESS, WM_FILENAME, false, true, run.log, options);
    return run;
}

// The resize job of src into dst at limit pixels both ways, with the pixel limit given,
// through the real picture workers, with further options; dialogs answer by default.
inline ResizeJobRun RunResizeJob(const std::filesystem::path& src, const std::filesystem::path& dst, int limit,
                                 std::int64_t maxPixels = DefaultMaxPicturePixels, ResizeJobOptions options = {})
{
    options.maxPicturePixels = maxPixels;
    return RunResizeJobWith(src, dst, limit, limit, std::move(options));
}

} // namespace morvellan::test
