#include "convert/jobs/MemoryBudget.h"

#include "convert/codec/PictureHeader.h"
#include "platform/MachineResources.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace morvellan {

namespace {

constexpr std::int64_t BytesPerPixel = 8;

} // namespace

MemoryBudget::MemoryBudget(std::int64_t bytes) : bytes_(std::max<std::int64_t>(bytes, 0)) {}

MemoryBudget::Admission MemoryBudget::acquire(std::int64_t need, const std::atomic<bool>* cancel)
{
    if (bytes_ == 0)
        return Admission::Admitted;
    if (need > bytes_)
        return Admission::TooLarge;
    std::unique_lock lock(mutex_);
    // The cancel flag is a plain flag, not a notification: looked at every 100 ms.
    while (inFlight_ + need > bytes_) {
        if (cancel != nullptr && cancel->load())
            return Admission::Cancelled;
        released_.wait_for(lock, std::chrono::milliseconds(100));
    }
    inFlight_ += need;
    return Admission::Admitted;
}

void MemoryBudget::release(std::int64_t need)
{
    if (bytes_ == 0)
        return;
    {
        std::lock_guard lock(mutex_);
        inFlight_ -= need;
    }
    released_.notify_all();
}

std::int64_t MemoryBudget::DefaultBytes()
{
    const std::optional<std::int64_t> available = MachineResources::AvailableMemoryBytes();
    return available ? *available / 4 * 3 : 0;
}

std::int64_t MemoryBudget::ShareOf(std::int64_t width, std::int64_t height, std::int64_t workerCap)
{
    const std::int64_t cap = workerCap > 0 ? workerCap : std::numeric_limits<std::int64_t>::max();
    if (width <= 0 || height <= 0)
        return std::min<std::int64_t>(cap, 1 << 20); // nothing to decode: the file's own bytes
    // Edges are at most 2^32: the quotient keeps the product from overflowing.
    if (width > cap / BytesPerPixel / height)
        return cap;
    return std::min(cap, width * height * BytesPerPixel);
}

std::int64_t MemoryBudget::ShareOfFile(std::string_view head, std::int64_t workerCap)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(head.data());
    const std::optional<PixelSize> size = DeclaredPictureSize({bytes, head.size()});
    if (!size)
        return workerCap > 0 ? workerCap : std::numeric_limits<std::int64_t>::max();
    return ShareOf(size->width, size->height, workerCap);
}

} // namespace morvellan
