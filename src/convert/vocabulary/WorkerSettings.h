#pragma once

#include <cstdint>
#include <string>

namespace morvellan {

// How a job's picture workers run.
struct WorkerSettings {
    std::string program;       // the worker program; empty: DefaultWorkerProgram()
    int timeLimitSeconds = 60; // per picture
    std::int64_t memoryCap = DefaultWorkerMemoryCap(); // address space of one worker, bytes

    static constexpr std::int64_t DefaultWorkerMemoryCap() { return std::int64_t{2} << 30; }
};

} // namespace morvellan
