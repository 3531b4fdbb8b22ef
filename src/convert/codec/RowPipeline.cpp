#include "convert/codec/RowPipeline.h"

#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace morvellan {

namespace {

// Rows in flight, and how many go at a time from one side to the other: a handover per row
// would cost a wake-up per row; the ring holds several handovers, so neither side waits for
// the other's every step.
constexpr int RingRows = 64;
constexpr int HandoverRows = 8;

} // namespace

bool PipeRows(int rows, std::size_t rowBytes, bool twoThreads, const std::function<bool(std::uint8_t*)>& make,
              const std::function<void(const std::uint8_t*)>& take)
{
    if (!twoThreads || rows <= HandoverRows) {
        std::vector<std::uint8_t> row(rowBytes);
        for (int y = 0; y < rows; ++y) {
            if (!make(row.data()))
                return false;
            take(row.data());
        }
        return true;
    }

    std::vector<std::uint8_t> ring(rowBytes * RingRows);
    const auto slot = [&](int y) { return ring.data() + rowBytes * static_cast<std::size_t>(y % RingRows); };
    std::atomic<int> made{0};  // rows the maker has handed over
    std::atomic<int> taken{0}; // rows the taker has handed back
    std::atomic<bool> stop{false};
    bool madeAll = false;
    std::exception_ptr makerError;
    // Either side that stops early wakes the other: a waiter wakes only for a new value, so
    // both counters get one that sends it past its wait.
    const auto halt = [&] {
        stop = true;
        made.store(-1);
        taken.store(rows + RingRows);
        made.notify_all();
        taken.notify_all();
    };

    std::thread maker([&] {
        try {
            int y = 0;
            for (; y < rows && !stop; ++y) {
                for (int back = taken.load(); y - back >= RingRows && !stop; back = taken.load())
                    taken.wait(back);
                if (stop || !make(slot(y)))
                    break;
                if ((y + 1) % HandoverRows == 0 || y + 1 == rows) {
                    made.store(y + 1);
                    made.notify_one();
                }
            }
            madeAll = y == rows;
        } catch (...) {
            makerError = std::current_exception();
        }
        if (!madeAll)
            halt();
    });

    std::exception_ptr takerError;
    int y = 0;
    try {
        for (; y < rows; ++y) {
            int ready = made.load();
            while (ready <= y && !stop) {
                made.wait(ready);
                ready = made.load();
            }
            if (ready <= y)
                break; // the maker stopped before this row
            take(slot(y));
            if ((y + 1) % HandoverRows == 0) {
                taken.store(y + 1);
                taken.notify_one();
            }
        }
    } catch (...) {
        takerError = std::current_exception();
    }
    if (y < rows)
        halt();
    maker.join();
    if (takerError)
        std::rethrow_exception(takerError);
    if (makerError)
        std::rethrow_exception(makerError);
    return madeAll && y == rows;
}

} // namespace morvellan
