#pragma once

#include <map>
#include <string>

namespace morvellan {

// The copy names of one run. A source gets its job's usual name for its copy unless an
// earlier source of the same run has taken that name (a.jpg and a.png both make a.jpg); the
// later one then gets the name the file-size job gives a source that is no JPEG
// (a.ex.PNG.jpg; a.ex.PNG.webp for WebP copies), numbered (a.ex.PNG.2.jpg) when that is taken
// as well. So no picture's copy
// is ever written over another's. Copies left by earlier runs play no part here: for them the
// job's own rules (skip, or replace with overwrite) hold.
class CopyNames {
public:
    struct Claim {
        std::string name;    // the copy's path
        std::string usual;   // the job's usual name for it
        std::string takenBy; // empty, or the earlier source whose copy has the usual name
    };

    // usual: the job's name for the copy of source; mapped: source's path mapped into the copy
    // tree with its own extension.
    Claim claim(const std::string& source, const std::string& usual, const std::string& mapped);

private:
    std::map<std::string, std::string> owners_; // copy path -> its source
};

// The log line of a copy that did not get its usual name.
std::string RenamedCopyLine(const std::string& source, const CopyNames::Claim& claim);

} // namespace morvellan
