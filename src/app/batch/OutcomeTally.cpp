#include "app/batch/OutcomeTally.h"

namespace morvellan {

void OutcomeTally::add(Outcome outcome)
{
    if (outcome == Outcome::NotAPicture)
        return;
    if (outcome == Outcome::FolderUnreadable)
        ++folders_;
    else if (outcome == Outcome::Written)
        ++written_;
    else if (outcome == Outcome::Damaged)
        ++damaged_;
    else if (outcome == Outcome::ExistsNoOverwrite)
        ++there_;
    else if (outcome == Outcome::UpToDate)
        ++upToDate_;
    else
        ++failed_;
}

std::string OutcomeTally::summary(bool cancelled) const
{
    const int pictures = written_ + damaged_ + there_ + upToDate_ + failed_;
    std::string text = std::to_string(pictures) + (pictures == 1 ? " picture: " : " pictures: ") +
                       std::to_string(written_) + " written, ";
    if (damaged_ > 0)
        text += std::to_string(damaged_) + " damaged, ";
    text += std::to_string(there_) + " already there, ";
    if (upToDate_ > 0)
        text += std::to_string(upToDate_) + " up to date, ";
    text += std::to_string(failed_) + " failed";
    if (folders_ > 0)
        text += ", " + std::to_string(folders_) + (folders_ == 1 ? " folder" : " folders") + " could not be read";
    if (cancelled)
        text += "; cancelled";
    return text;
}

} // namespace morvellan
