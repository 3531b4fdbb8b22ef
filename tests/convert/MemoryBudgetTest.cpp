#include "convert/jobs/MemoryBudget.h"
#include "PictureHeaderBuilder.h"
#include "support/Files.h"
#include "support/ResizeJob.h"
#include "support/SavedPicture.h"
#include "support/TempFolder.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace morvellan {
namespace {

constexpr std::int64_t MiB = 1 << 20;

TEST(MemoryBudget, APictureCountsAtEightBytesAPixelOfItsDeclaredSizeAtMostTheCap)
{
    const std::int64_t cap = 512 * MiB;
    EXPECT_EQ(MemoryBudget::ShareOf(1000, 1000, cap), 8'000'000);
    EXPECT_EQ(MemoryBudget::ShareOf(65500, 65500, cap), cap);
    EXPECT_EQ(MemoryBudget::ShareOf(std::int64_t{1} << 32, std::int64_t{1} << 32, cap), cap); // no overflow
    const auto header = [](const test::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); };
    EXPECT_EQ(MemoryBudget::ShareOfFile(header(test::Png(2000, 1000)), cap), 16'000'000);
    EXPECT_EQ(MemoryBudget::ShareOfFile(header(test::Jpeg(65500, 65500)), cap), cap);
    // A size that cannot be told counts as much as a worker may take.
    EXPECT_EQ(MemoryBudget::ShareOfFile("not a picture", cap), cap);
}

TEST(MemoryBudget, APictureWaitsUntilItsShareFitsAndOneLargerThanTheWholeBudgetIsRefused)
{
    MemoryBudget budget(100);
    std::atomic<bool> cancel{false};
    EXPECT_EQ(budget.acquire(101, &cancel), MemoryBudget::Admission::TooLarge);
    ASSERT_EQ(budget.acquire(60, &cancel), MemoryBudget::Admission::Admitted);
    ASSERT_EQ(budget.acquire(40, &cancel), MemoryBudget::Admission::Admitted);
    std::atomic<bool> admitted{false};
    std::thread waiting([&] {
        EXPECT_EQ(budget.acquire(50, &cancel), MemoryBudget::Admission::Admitted);
        admitted = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(admitted) << "started beside 100 of 100 in flight";
    budget.release(40);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(admitted) << "50 does not fit beside 60";
    budget.release(60);
    waiting.join();
    EXPECT_TRUE(admitted);

    // A cancel ends the wait.
    auto cancelled = std::async(std::launch::async, [&] { return budget.acquire(80, &cancel); });
    cancel = true;
    EXPECT_EQ(cancelled.get(), MemoryBudget::Admission::Cancelled);
    EXPECT_EQ(MemoryBudget(0).acquire(std::int64_t{1} << 62, &cancel), MemoryBudget::Admission::Admitted);
}

// Through a job: a picture larger than the whole budget is refused with a line, the others are
// written; the workers' cap follows the budget.
TEST(MemoryBudget, AJobRefusesAPictureLargerThanItsBudgetAndWritesTheRest)
{
    test::TempFolder temp;
    const auto src = temp.path() / "src";
    test::WriteFile(src / "big.png", test::SavedAndUnloaded(FreeImage_Allocate(3000, 2000, 24), FIF_PNG));
    test::WriteFile(src / "small.png", test::SavedAndUnloaded(FreeImage_Allocate(300, 200, 24), FIF_PNG));
    ResizeJobOptions options;
    options.memoryBudget = 40 * MiB; // big.png's share is 48 MB
    const test::ResizeJobRun run = test::RunResizeJob(src, temp.path() / "dst", 100, DefaultMaxPicturePixels, options);
    EXPECT_EQ(run.outcomes.at("big.png"), Outcome::TooLarge);
    EXPECT_EQ(run.outcomes.at("small.png"), Outcome::Written);
    ASSERT_EQ(run.log.size(), 2u);
    // Its workers may take no more than the budget: 40 MiB at 8 bytes a pixel.
    EXPECT_EQ(run.log[1], "File " + src.string() + "/big.png was not converted: 3000 x 2000 Pixel are more than the "
                          "5242880 Pixel allowed\r\n");
}

} // namespace
} // namespace morvellan
