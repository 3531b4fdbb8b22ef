#include "convert/jobs/CopyNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvellan {
namespace {

// Sources claimed in list order, each with the resize job's usual name (the extension made
// "jpg"): who gets which name, and who is told why.
TEST(CopyNames, ALaterSourceNeverTakesAnEarlierOnesCopyName)
{
    const struct {
        const char* source;
        const char* name;
        const char* takenBy;
    } cases[] = {
        {"/s/a.ex.PNG.jpg", "/d/a.ex.PNG.jpg", ""},
        {"/s/a.jpg", "/d/a.jpg", ""},
        {"/s/a.png", "/d/a.ex.PNG.2.jpg", "/s/a.jpg"}, // a.ex.PNG.jpg is taken too
        {"/s/a.tga", "/d/a.ex.TGA.jpg", "/s/a.jpg"},
        {"/s/b.JPEG", "/d/b.jpg", ""},
        {"/s/b.jpg", "/d/b.ex.JPG.jpg", "/s/b.JPEG"},
        {"/s/B.jpg", "/d/B.jpg", ""}, // another name on this system
        {"/s/x.gif", "/d/x.jpg", ""},
        {"/s/x.tga", "/d/x.ex.TGA.jpg", "/s/x.gif"},
        {"/s/x.tga.png", "/d/x.tga.jpg", ""},
    };
    CopyNames names;
    for (const auto& c : cases) {
        const std::string source = c.source;
        const std::string mapped = "/d/" + source.substr(3);
        const std::string usual = mapped.substr(0, mapped.rfind('.')) + ".jpg";
        const CopyNames::Claim claim = names.claim(source, usual, mapped);
        EXPECT_EQ(claim.name, c.name) << c.source;
        EXPECT_EQ(claim.takenBy, c.takenBy) << c.source;
        EXPECT_EQ(claim.usual, usual);
    }
    const CopyNames::Claim again = names.claim("/s/a.bmp", "/d/a.jpg", "/d/a.bmp");
    EXPECT_EQ(RenamedCopyLine("/s/a.bmp", again),
              "File /s/a.bmp is written to /d/a.ex.BMP.jpg: /d/a.jpg is the copy of /s/a.jpg");
}

// WebP and AVIF copies keep their own extension last when the usual name is taken.
TEST(CopyNames, ATakenNameInAnotherFormatKeepsThatFormatsExtension)
{
    CopyNames names;
    EXPECT_EQ(names.claim("/s/a.jpg", "/d/a.webp", "/d/a.jpg").name, "/d/a.webp");
    EXPECT_EQ(names.claim("/s/a.png", "/d/a.webp", "/d/a.png").name, "/d/a.ex.PNG.webp");
    EXPECT_EQ(names.claim("/s/a.tif", "/d/a.webp", "/d/a.tif").name, "/d/a.ex.TIF.webp");
}

} // namespace
} // namespace morvellan
