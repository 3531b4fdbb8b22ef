#include "convert/vocabulary/SizeSearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace morvellan {
namespace {

constexpr std::int64_t NoLimit = std::int64_t{1} << 40;

TEST(RoundedQuotient, RoundsHalvesToTheEvenNeighbour)
{
    struct Case {
        std::int64_t numerator, denominator, expected;
    };
    for (const Case c : {Case{5, 2, 2}, Case{7, 2, 4}, Case{6, 4, 2}, Case{10, 4, 2}, Case{11, 4, 3},
                         Case{9, 4, 2}, Case{0, 3, 0}, Case{1, 3, 0}, Case{2, 3, 1},
                         Case{std::numeric_limits<std::int64_t>::max(), 1, std::numeric_limits<std::int64_t>::max()}}) {
        EXPECT_EQ(RoundedQuotient(c.numerator, c.denominator), c.expected) << c.numerator << " / " << c.denominator;
    }
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(3.5), 4);
    EXPECT_EQ(RoundHalfEven(2121.32), 2121);
    EXPECT_EQ(RoundHalfEven(-0.5), 0);
    EXPECT_EQ(RoundHalfEven(INFINITY), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(RoundHalfEven(NAN), 0);
}

struct FirstTestCase {
    PixelSize picture;
    std::uint32_t targetKB;
    std::int64_t fullSizeBytes;
    std::int64_t maxTestPixels;
    PixelSize expected;
};

TEST(SizeSearch, StartsAtTheAreaTimesTheTargetOverTheFullSizeBytes)
{
    const FirstTestCase cases[] = {
        // 4000 x 3000 x 500 / 2 000 000 = 3000; 3000 x 3000 / 4000 = 2250.
        {{4000, 3000}, 500, 2000000, NoLimit, {3000, 2250}},
        // Halves go to the even neighbour: 14 / 4 = 3.5 -> 4; 10 / 4 = 2.5 -> 2.
        {{7, 2}, 1, 4, NoLimit, {4, 1}},
        {{10, 1}, 1, 4, NoLimit, {2, 1}},
        // Heights too: 5 x 1 / 2 = 2.5 -> 2, 7 x 1 / 2 = 3.5 -> 4.
        {{2, 5}, 1, 10, NoLimit, {1, 2}},
        {{2, 7}, 1, 14, NoLimit, {1, 4}},
        // A width that computes to 0 is tested at 1 pixel.
        {{10, 10}, 1, 1000, NoLimit, {1, 1}},
        // A file just above the target gives an enlarged first test: 6e9 / 513000 = 11695.9.
        {{4000, 3000}, 500, 513000, NoLimit, {11696, 8772}},
        // ... made as large as the process can hold instead.
        {{4000, 3000}, 500, 513000, std::int64_t{1} << 26, {9459, 7094}},
    };
    for (const FirstTestCase& c : cases) {
        const SizeSearch search(c.picture, c.targetKB, c.fullSizeBytes, c.maxTestPixels);
        EXPECT_EQ(search.nextSize(), c.expected) << c.picture.width << " x " << c.picture.height;
        EXPECT_EQ(search.testNumber(), 1);
    }
}

TEST(SizeSearch, ATooLargeTestGoesToTheRootMeanSquareOfTheBounds)
{
    SizeSearch search({4000, 3000}, 500, 2000000, NoLimit);
    ASSERT_TRUE(search.measured(700000, {3000, 2250}));
    // round(sqrt((3000^2 + 1^2) x 0.5)) = 2121, its height 3000 x 2121 / 4000 = 1590.75.
    EXPECT_EQ(search.nextSize(), (PixelSize{2121, 1591}));
    EXPECT_EQ(search.testNumber(), 2);
}

TEST(SizeSearch, EndsWhenATestIsWithinOnePercentOr1024BytesAboveOrBelow)
{
    struct Case {
        std::int64_t bytes;
        bool goesOn;
    };
    // Target 500 kB = 512 000 bytes.
    for (const Case c : {Case{517000, false}, Case{517200, true}, Case{511000, false}, Case{512000, false},
                         Case{506932, false}, Case{506931, true}}) {
        SizeSearch search({4000, 3000}, 500, 2000000, NoLimit);
        EXPECT_EQ(search.measured(c.bytes, {3000, 2250}), c.goesOn) << c.bytes;
    }
    // Small files: 1024 bytes either way.
    for (const Case c : {Case{10240 + 1023, false}, Case{10240 + 1024, true}, Case{10240 - 1023, false},
                         Case{10240 - 1024, true}}) {
        SizeSearch search({400, 300}, 10, 50000, NoLimit);
        EXPECT_EQ(search.measured(c.bytes, search.nextSize()), c.goesOn) << c.bytes;
    }
}

// Runs a search against a file-size model; the widths tested, in order.
std::vector<std::int64_t> Widths(SizeSearch search, const std::function<std::int64_t(PixelSize)>& bytesOf)
{
    std::vector<std::int64_t> widths;
    for (;;) {
        const PixelSize size = search.nextSize();
        widths.push_back(size.width);
        if (!search.measured(bytesOf(size), size))
            return widths;
    }
}

TEST(SizeSearch, ATooSmallTestGrowsByAFifthOfItsRootOrByOneTwentyFifth)
{
    // Far below: about 1.01 x sqrt(target / bytes) wider. 500 000 bytes of 1 024 000 give P = 49:
    // 1.01 x 100 / 0.7 = 144.29.
    SizeSearch far({1000, 1000}, 1000, 10000000, NoLimit);
    ASSERT_EQ(far.nextSize().width, 100);
    ASSERT_TRUE(far.measured(500000, far.nextSize()));
    EXPECT_EQ(far.nextSize().width, 144);
    // Less than 2048 bytes below (but not close enough): X + X / 25, at least 1 pixel.
    SizeSearch near({1000, 1000}, 100, 1000000, NoLimit);
    ASSERT_EQ(near.nextSize().width, 100);
    ASSERT_TRUE(near.measured(102400 - 1500, near.nextSize()));
    EXPECT_EQ(near.nextSize().width, 104);
    // A width at or above the upper bound falls back to the middle of the bounds.
    SizeSearch bounded({120, 100}, 1000, 1100000, NoLimit);
    ASSERT_EQ(bounded.nextSize().width, 11);
    ASSERT_TRUE(bounded.measured(1000, bounded.nextSize())); // P = 0: no finite estimate
    EXPECT_EQ(bounded.nextSize().width, 66);                 // (120 + 11) / 2 = 65.5 -> 66
}

TEST(SizeSearch, AWidthTestedTwiceInARowIsNudgedWhileTheOppositeBoundMovesByTwo)
{
    // 30 px gives too little, 31 px too much: 31 comes twice, then is nudged to 30 while the
    // lower bound jumps from 30 to 32, so the search drifts upwards.
    const auto bytesOf = [](PixelSize size) -> std::int64_t { return size.width <= 30 ? 29000 : 32000; };
    const std::vector<std::int64_t> widths = Widths(SizeSearch({200, 200}, 30, 40000, NoLimit), bytesOf);
    ASSERT_GE(widths.size(), 8u);
    EXPECT_EQ(std::vector<std::int64_t>(widths.begin(), widths.begin() + 8),
              (std::vector<std::int64_t>{30, 31, 31, 31, 31, 32, 33, 33}));
}

TEST(SizeSearch, StopsAfterTwentyTestsWhateverTheLastOneGave)
{
    // Twice the target above 1000 px, half of it at or below: never close enough.
    const auto bytesOf = [](PixelSize size) -> std::int64_t { return size.width > 1000 ? 400 * 1024 : 100 * 1024; };
    SizeSearch search({4000, 3000}, 200, 5000000, NoLimit);
    int tests = 0;
    for (;;) {
        ++tests;
        ASSERT_EQ(search.testNumber(), tests);
        if (!search.measured(bytesOf(search.nextSize()), search.nextSize()))
            break;
    }
    EXPECT_EQ(tests, SizeSearch::MaxTests);
}

TEST(SizeSearch, EndsWhenAOnePixelTestIsStillTooLarge)
{
    const std::vector<std::int64_t> widths =
        Widths(SizeSearch({100, 100}, 10, 1000000, NoLimit), [](PixelSize) { return std::int64_t{100000}; });
    EXPECT_EQ(widths, std::vector<std::int64_t>{1});
    // A 1-pixel-high test ends it as well, whatever its width.
    SizeSearch flat({1000, 2}, 10, 1000000, NoLimit);
    EXPECT_FALSE(flat.measured(100000, {flat.nextSize().width, 1}));
}

TEST(SizeSearch, CarriesMetadataOnlyWhileTheTargetLeavesMoreThanNineKBBesideIt)
{
    struct Case {
        std::uint32_t targetKB;
        std::int64_t growth;
        bool allowed;
    };
    for (const Case c : {Case{9, 0, false}, Case{5, 0, false}, Case{10, 0, true}, Case{20, 10 * 1024, true},
                         Case{20, 11 * 1024 - 1, true}, Case{20, 11 * 1024, false}, Case{20, -5000, true}}) {
        SizeSearch search({400, 300}, c.targetKB, 1000000, NoLimit);
        search.noteMetadataGrowth(c.growth);
        EXPECT_EQ(search.metadataAllowed(), c.allowed) << c.targetKB << " kB, " << c.growth << " bytes";
    }
}

TEST(SizeTestStatus, NamesTheFileTheNumberAndTheSize)
{
    EXPECT_EQ(SizeTestStatus("a.jpg", 1, {3000, 2250}), "a.jpg  No 1 - test Size:  3000 x 2250");
}

} // namespace
} // namespace morvellan
