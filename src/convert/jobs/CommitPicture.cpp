/*
 * Takes one prepared picture to its outcome: decides whether a copy is written, writes it, and
 * gathers log lines, message boxes and flags in an EntryReport for the job to act on.
 * LookAtCopyPlace is the look before conversion; CommitPicture comes after it and looks at the
 * place again, since it may have changed meanwhile. Load failures and oversized pictures return
 * before any folder is made; the rest pass a chain of checks that ends in the write. What the
 * entries share comes in through CommitContext, and CommitRules replaces single texts and steps.
 */
#include "convert/jobs/CommitPicture.h"

#include "convert/vocabulary/WorkerProtocol.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvellan {

namespace {

// A decoder's or the system's words as one line of the log: line breaks and other control
// characters become blanks, and blanks at either end go.
std::string OneLine(std::string text)
{
    // The cast matters where char is signed: a byte of a UTF-8 letter, such as 0xC3, would be
    // negative there, count as less than 0x20 and be blanked.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    const auto first = text.find_first_not_of(' ');
    // Empty or all-blank text ends here; substr() from npos would throw std::out_of_range.
    if (first == std::string::npos)
        return {};
    // "\nbad\tdata\n" is " bad data " by now: first is 1 and the last other character is at 8, so
    // 8 - 1 + 1 = 8 characters stay, "bad data".
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string Reason(int error)
{
    return std::strerror(error);
}

} // namespace

std::string LinkNotFollowedLine(const std::string& source, const std::string& link)
{
    return "File " + source + " was not written: " + link + " is a symbolic link: not followed";
}

// The report is touched for a symbolic link alone; what Exists means for the entry is left to the
// caller, who knows whether copies are replaced.
CopyPlace LookAtCopyPlace(DestinationTree& tree, const JobEntry& entry, EntryReport& report)
{
    const DestinationTree::Place place = tree.place(entry.destination, false);
    if (!place.link.empty()) {
        report.outcome = Outcome::WriteFailed;
        report.logLines.push_back(LinkNotFollowedLine(entry.source, place.link));
        return CopyPlace::Link;
    }
    return place.kind == DestinationTree::Kind::File || place.kind == DestinationTree::Kind::Other ? CopyPlace::Exists
                                                                                                  : CopyPlace::Free;
}

EntryReport CommitPicture(const JobEntry& entry, const PreparedPicture& picture, CommitContext& context,
                          const CommitRules& rules)
{
    const std::string& source = entry.source;
    const std::string& destination = entry.destination;
    // Asked before the switch, so the job can answer for any status, even an abandoned one. An
    // empty optional hands the entry on to the shared step.
    if (rules.ownFailure)
        if (std::optional<EntryReport> own = rules.ownFailure(entry, picture))
            return std::move(*own);
    EntryReport report;
    // Fills the shared report and returns a copy of it. A caller that returns the result ends the
    // entry; one that drops it runs on to the last look at the place, where reported is set.
    const auto fail = [&](Outcome outcome, std::string line) {
        report.outcome = outcome;
        report.logLines.push_back(std::move(line));
        return report;
    };
    // The job's own words come first, then the reason. Without a rule, an exception gets the
    // standard line alone and any other failure the reason line alone.
    const auto loadFailed = [&](Outcome outcome, bool exception) {
        report.outcome = outcome;
        if (rules.loadFailed)
            rules.loadFailed(report, source, exception);
        else if (exception)
            report.logLines.push_back("File [" + source + "] caused an Exception while FBitmap.Load()");
        if (!exception)
            report.logLines.push_back("File " + source + " could not be read: " + OneLine(picture.reason));
        return report;
    };
    // A copy that could not be made or written; jobs with a box for it do not report the entry.
    bool copyMayBeReported = true; // with overwrite, a copy of an earlier run counts as today
    // Unlike fail, this may also withhold the entry from the progress count: once the job shows
    // its box, an earlier copy still lying there must not pass for a result.
    const auto notWritten = [&](Outcome outcome, std::string line) {
        if (rules.notWrittenBox) {
            report.messageBoxes.push_back(rules.notWrittenBox(destination));
            copyMayBeReported = false;
        }
        fail(outcome, std::move(line));
    };

    // Each status named here returns before place() is asked to make folders, so a source that
    // gives no picture leaves no empty folder behind.
    switch (picture.status) {
    case PrepareStatus::Abandoned:
        // An abandoned picture has no outcome: with reached false the job tells none for this
        // entry.
        report.cancelled = true;
        report.reached = false;
        return report;
    case PrepareStatus::LoadException:
        return loadFailed(Outcome::Unreadable, true);
    case PrepareStatus::Unreadable:
        return loadFailed(Outcome::Unreadable, false);
    case PrepareStatus::DecoderStopped:
        return loadFailed(Outcome::DecoderStopped, false);
    case PrepareStatus::SourceUnreadable:
        return loadFailed(Outcome::SourceUnreadable, false);
    case PrepareStatus::SourceTooLarge:
        return fail(Outcome::TooLarge, "File " + source + " was not converted: " + OneLine(picture.reason));
    case PrepareStatus::TooLarge:
        return fail(Outcome::TooLarge, "File " + source + " was not converted: " +
                                           std::to_string(picture.refusedSize.width) + " x " +
                                           std::to_string(picture.refusedSize.height) +
                                           " Pixel are more than the " +
                                           std::to_string(context.maxPicturePixels) + " Pixel allowed");
    default:
        break;
    }

    DestinationTree::Place place = context.destination.place(destination, true);
    if (!place.link.empty())
        return fail(Outcome::WriteFailed, LinkNotFollowedLine(source, place.link));
    if (place.folder < 0) {
        // A rule that returns an empty text suppresses the box; the log line is written either
        // way.
        const std::string box =
            rules.folderBox ? rules.folderBox(destination) : "VaveDov Line 1493 - ForceDirectories() failed with " + destination;
        if (!box.empty())
            report.messageBoxes.push_back(box);
        return fail(Outcome::WriteFailed, "File " + source + " was not written: the folder of " + destination +
                                              " could not be made: " + Reason(place.error));
    }
    const bool there = place.kind != DestinationTree::Kind::Missing;

    // These two failures do not return: an earlier run's copy at the destination is still found
    // below and reported.
    if (picture.status == PrepareStatus::Empty) {
        fail(Outcome::CannotBeResized, "File " + source + " was empty");
    } else if (picture.status == PrepareStatus::OnePixel) {
        fail(Outcome::CannotBeResized, source + "  cannot be resized");
    } else {
        // The last chance to stop before the chain of checks; nothing but the folder has been made
        // for this entry so far.
        if (context.cancelRequested.load()) {
            report.cancelled = true;
            report.reached = false;
            return report;
        }
        // The job's report of the failure stands alone, without the boxes of the way there.
        if (picture.status == PrepareStatus::Failed) {
            if (rules.conversionFailed)
                return rules.conversionFailed(source);
            return fail(Outcome::CannotBeResized, "File " + source + " was not written: its conversion failed");
        }
        // Only a notice: the entry goes on and its copy may still be written.
        if (picture.trueColorFailed)
            report.messageBoxes.push_back("VaveDov Line 1315 - bRes = FALSE");
        if (picture.status == PrepareStatus::ScaleFailed) {
            fail(Outcome::CannotBeResized, "File " + source + " couldn't be resized properly: " +
                                               " new Width is " + std::to_string(picture.resultWidth) +
                                               " Pixel" + " new Height is " +
                                               std::to_string(picture.resultHeight) + " Pixel");
        } else if (picture.status != PrepareStatus::Ready) {
            // The chosen encoder's words where it gave any (a WebP copy beyond that format's size).
            notWritten(Outcome::CannotBeResized,
                       "File " + source + " was not written: " +
                           (picture.status == PrepareStatus::NotEncoded && !picture.reason.empty()
                                ? "no copy could be made of it: " + picture.reason
                                : "no JPEG could be made of it"));
        } else if (there && context.sourceFiles.contains(place.device, place.inode)) {
            // Compared by device and inode, so a source reached by another path or a hard link is
            // recognised too. This has to come before the permission step, which could otherwise
            // change the mode of a source file.
            fail(Outcome::WriteFailed, "File " + source + " was not written: " + destination +
                                           " is a file of the source folder");
            copyMayBeReported = false; // the file there is no copy
        } else if (place.kind == DestinationTree::Kind::Link) {
            fail(Outcome::WriteFailed, LinkNotFollowedLine(source, place.link));
            copyMayBeReported = false;
        } else if (there && !DestinationTree::writable(place) &&
                   (!rules.replaceReadOnly || !DestinationTree::giveOwnerWritePermission(place))) {
            // A read-only copy from an earlier run stays as it is, unless the job replaces it and
            // may make it writable.
            notWritten(Outcome::WriteFailed,
                       "File " + source + " could not be written to " + destination + ": " + Reason(errno));
        } else if (rules.beforeWrite && !rules.beforeWrite(entry, picture)) {
            // Nothing has been written yet, so the entry counts as not reached, just as with a
            // cancel before the chain.
            report.cancelled = true;
            report.reached = false;
            return report;
        } else if (!DestinationTree::write(place, picture.bytes, picture.sourceTime)) {
            // Kept at once, because building the strings below may itself change errno.
            const int error = errno;
            notWritten(Outcome::WriteFailed,
                       "File " + source + " could not be written to " + destination + ": " + Reason(error));
        } else if (!picture.damage.empty()) {
            // A partial picture is better than none; the log says what is wrong with it.
            report.outcome = Outcome::Damaged;
            report.bytesWritten = static_cast<std::int64_t>(picture.bytes.size());
            report.logLines.push_back("File " + source + " is damaged: " + OneLine(picture.damage) +
                                      "; its copy shows what could be read");
        } else {
            report.outcome = Outcome::Written;
            report.bytesWritten = static_cast<std::int64_t>(picture.bytes.size());
        }
        // A copy written just now stays, complete, but is not reported.
        if (context.cancelRequested.load()) {
            // Here reached is not cleared, unlike in the cancels above: the outcome is real and is
            // still told, while the return skips setting reported.
            report.cancelled = true;
            return report;
        }
    }
    // Looked at afresh, since the write may have put a file where none was. A failed entry can be
    // reported as well when an earlier copy is there, unless copyMayBeReported was cleared on the
    // way.
    place = context.destination.place(destination, false);
    report.reported = copyMayBeReported && place.kind == DestinationTree::Kind::File;
    return report;
}

} // namespace morvellan
