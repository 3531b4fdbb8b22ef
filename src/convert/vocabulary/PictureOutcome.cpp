/*
 * Gives an outcome its words for a summary and its verdict, failure or not; both functions depend
 * on the value alone.
 */
#include "convert/vocabulary/PictureOutcome.h"

namespace morvellan {

const char* OutcomeName(Outcome outcome)
{
    // Without a default case, a compiler that warns about unhandled enumerators points here when
    // one is added.
    switch (outcome) {
    case Outcome::Written: return "written";
    case Outcome::Damaged: return "damaged";
    case Outcome::ExistsNoOverwrite: return "already there";
    case Outcome::NotAPicture: return "not a picture";
    case Outcome::Unreadable: return "unreadable";
    case Outcome::DecoderStopped: return "decoder stopped";
    case Outcome::TooLarge: return "too large";
    case Outcome::CannotBeResized: return "cannot be resized";
    case Outcome::WriteFailed: return "write failed";
    case Outcome::SourceUnreadable: return "source unreadable";
    case Outcome::FolderUnreadable: return "folder unreadable";
    case Outcome::UpToDate: return "up to date";
    }
    return "unknown";
}

// Names the outcomes that are not failures, so a newly added one counts as a failure until it is
// listed here.
bool IsFailure(Outcome outcome)
{
    // A damaged picture's copy is written, but the picture is not what it was: the run says so.
    return outcome != Outcome::Written && outcome != Outcome::ExistsNoOverwrite &&
           outcome != Outcome::NotAPicture && outcome != Outcome::UpToDate;
}

} // namespace morvellan
