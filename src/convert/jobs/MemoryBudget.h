#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace morvellan {

// The memory that the pictures of one job may take together while they are being decoded,
// so that a folder of header bombs or of huge scans cannot push the machine into swap however
// many workers run: a picture starts only when its share fits beside the shares of the
// pictures in flight. Shared by the threads that hand pictures to workers.
class MemoryBudget {
public:
    // bytes <= 0: no budget (every picture starts at once).
    explicit MemoryBudget(std::int64_t bytes);

    std::int64_t bytes() const { return bytes_; }

    enum class Admission { Admitted, TooLarge, Cancelled };
    // Waits until need fits (Admitted; give it back with release), TooLarge at once when it
    // can never fit, Cancelled when the flag was set while waiting.
    Admission acquire(std::int64_t need, const std::atomic<bool>* cancel);
    void release(std::int64_t need);

    // The default: three quarters of the memory this process can still have (its control
    // group's limit counted); 0 (none) when that cannot be read.
    static std::int64_t DefaultBytes();

    // What a picture is counted at: 8 bytes a pixel of the size its header declares (the
    // decoded picture, its working copy and its scaled copy), at most a worker's cap (a
    // worker cannot take more); the cap when the header tells no size.
    static std::int64_t ShareOf(std::int64_t width, std::int64_t height, std::int64_t workerCap);
    // The same for a source file's first bytes.
    static std::int64_t ShareOfFile(std::string_view head, std::int64_t workerCap);

private:
    const std::int64_t bytes_;
    std::int64_t inFlight_ = 0;
    std::mutex mutex_;
    std::condition_variable released_;
};

} // namespace morvellan
