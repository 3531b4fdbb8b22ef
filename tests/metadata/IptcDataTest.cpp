/*
 * Checks when a JPEG read creates the IPTC object, what it points back to, and that the next read
 * destroys it.
 */
#include "metadata/IptcData.h"

#include "metadata/ExifBuilder.h"

#include <gtest/gtest.h>

namespace morvellan {
namespace {

using test::JpegBuilder;
using test::TiffBuilder;

TEST(IptcData, IsMadeForTheFirstApp13SectionWithItsParentAndAnEmptyTagList)
{
    TimgData md(255);
    // jfif() takes Sections[0], so the first IPTC section is Sections[1]; the second one, with
    // other content, must not take its place.
    const auto jpeg = JpegBuilder().jfif().iptc().iptc({'s', 'e', 'c', 'o', 'n', 'd'}).picture().bytes();
    ASSERT_TRUE(md.ReadMemoryMetadata("a.jpg", jpeg));
    ASSERT_TRUE(md.IptcInfo);
    EXPECT_EQ(md.IptcInfo->Parent, &md);
    EXPECT_EQ(md.IptcInfo->TagCount, 0);
    EXPECT_TRUE(md.IptcInfo->Tags.empty());
    EXPECT_EQ(md.IptcSection, &md.Sections[1]);
}

TEST(IptcData, IsFreedWithTheParentsMetadataOnTheNextRead)
{
    TimgData md(255);
    ASSERT_TRUE(md.ReadMemoryMetadata("a.jpg", JpegBuilder().iptc().picture().bytes()));
    // A weak_ptr keeps nothing alive, so it expires as soon as the reader lets go of the object.
    const std::weak_ptr<TIPTCdata> first = md.IptcInfo;
    ASSERT_FALSE(first.expired());
    ASSERT_TRUE(md.ReadMemoryMetadata("b.jpg", JpegBuilder().comment("no IPTC").picture().bytes()));
    EXPECT_FALSE(md.IptcInfo);
    EXPECT_TRUE(first.expired());
}

} // namespace
} // namespace morvellan
