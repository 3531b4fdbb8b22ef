#pragma once

#include "convert/vocabulary/PictureOutcome.h"

#include <string>

namespace morvellan {

// The line a command's run ends with, counting the entries of its jobs by outcome.
class OutcomeTally {
public:
    void add(Outcome outcome);
    // A damaged picture's copy is written, but the run says that not all is well.
    bool anyFailed() const { return failed_ > 0 || folders_ > 0 || damaged_ > 0; }
    // "58 pictures: 53 written, 2 already there, 3 failed", with the copies of damaged pictures
    // ("2 damaged" after the written ones, when there are any), the folders that could not be
    // read and a cancel.
    std::string summary(bool cancelled) const;

private:
    int written_ = 0;
    int damaged_ = 0;
    int there_ = 0;
    int upToDate_ = 0;
    int failed_ = 0;
    int folders_ = 0;
};

} // namespace morvellan
