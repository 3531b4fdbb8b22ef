#include "convert/codec/RowPipeline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace morvellan {
namespace {

constexpr std::size_t RowBytes = 5;

// Each row made carries its number; what was taken, in the order taken.
struct Rows {
    int failAt = -1;  // make returns false for this row
    int throwAt = -1; // make throws for this row
    int refuseAt = -1; // take throws for this row
    std::vector<int> taken;

    bool run(int rows, bool twoThreads)
    {
        return PipeRows(
            rows, RowBytes, twoThreads,
            [&, y = 0](std::uint8_t* row) mutable {
                if (y == failAt)
                    return false;
                if (y == throwAt)
                    throw std::runtime_error("make");
                std::memset(row, y % 251, RowBytes);
                row[0] = static_cast<std::uint8_t>(y & 0xFF);
                row[1] = static_cast<std::uint8_t>(y >> 8);
                ++y;
                return true;
            },
            [&](const std::uint8_t* row) {
                const int y = row[0] | row[1] << 8;
                if (y == refuseAt)
                    throw std::runtime_error("take");
                EXPECT_EQ(row[RowBytes - 1], y % 251);
                taken.push_back(y);
            });
    }
};

std::vector<int> Upto(int rows)
{
    std::vector<int> all;
    for (int y = 0; y < rows; ++y)
        all.push_back(y);
    return all;
}

// Around the ring's size and its handovers, so that every wait of either side is met.
TEST(PipeRows, HandsEveryRowOverOnceInOrder)
{
    for (const bool two : {false, true})
        for (const int rows : {0, 1, 8, 9, 63, 64, 65, 129, 3001}) {
            Rows r;
            EXPECT_TRUE(r.run(rows, two)) << rows;
            EXPECT_EQ(r.taken, Upto(rows)) << rows << (two ? " on two threads" : "");
        }
}

// A row the maker cannot make ends both sides (no hang); whatever was taken came in order.
TEST(PipeRows, AFailureOrAnExceptionOnEitherSideStopsBoth)
{
    for (const bool two : {false, true})
        for (const int at : {0, 5, 64, 200}) {
            Rows failing;
            failing.failAt = at;
            EXPECT_FALSE(failing.run(1000, two)) << at;
            EXPECT_LE(failing.taken.size(), static_cast<std::size_t>(at));
            EXPECT_EQ(failing.taken, Upto(static_cast<int>(failing.taken.size())));

            Rows throwing;
            throwing.throwAt = at;
            EXPECT_THROW(throwing.run(1000, two), std::runtime_error) << at;

            Rows refusing;
            refusing.refuseAt = at;
            EXPECT_THROW(refusing.run(1000, two), std::runtime_error) << at;
            EXPECT_EQ(refusing.taken, Upto(at));
        }
}

} // namespace
} // namespace morvellan
