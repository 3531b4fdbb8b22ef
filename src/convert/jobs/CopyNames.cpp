/*
 * Gives every copy of a run a path that no earlier claim holds, using one map from claimed path to
 * source. A claim depends on those before it, so the order of the calls decides which source keeps
 * its usual name. The disk is not looked at.
 */
#include "convert/jobs/CopyNames.h"

#include "platform/FileList.h"
#include "convert/vocabulary/JobOptions.h"
#include "convert/vocabulary/PictureExtensions.h"

namespace morvellan {

CopyNames::Claim CopyNames::claim(const std::string& source, const std::string& usual, const std::string& mapped)
{
    Claim claim{usual, usual, {}};
    const auto taken = owners_.find(usual);
    if (taken != owners_.end()) {
        claim.takenBy = taken->second;
        std::string extension = LowerExtension(mapped);
        if (!extension.empty())
            extension.erase(0, 1);
        // LowerExtension has already folded the case, so a.png and a.PNG both yield PNG here, and
        // only the number below can part them.
        for (char& c : extension)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - ('a' - 'A'));
        // The copies' own extension stays last: ".jpg", or ".webp", ".avif" in another format.
        std::string copyExtension = LowerExtension(usual);
        if (copyExtension.empty())
            copyExtension = ".jpg";
        // At most one number per name claimed so far: the search ends.
        claim.name = ReplaceExt(mapped, "ex." + extension + copyExtension);
        for (int number = 2; owners_.count(claim.name) > 0; ++number)
            claim.name = ReplaceExt(mapped, "ex." + extension + "." + std::to_string(number) + copyExtension);
    }
    // The substitute name is recorded too, so a later source whose usual name is a.ex.PNG.jpg
    // finds it taken.
    owners_.emplace(claim.name, source);
    return claim;
}

std::string RenamedCopyLine(const std::string& source, const CopyNames::Claim& claim)
{
    return "File " + source + " is written to " + claim.name + ": " + claim.usual + " is the copy of " +
           claim.takenBy;
}

} // namespace morvellan
