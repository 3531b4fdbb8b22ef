/*
 * Prints each message after a line break and flushes the stream so it appears at once.
 */
#include "platform/StreamDialogs.h"

#include <algorithm>

namespace morvellan {

void StreamDialogs::showMessage(const std::string& text)
{
    std::string shown = text;
    std::replace(shown.begin(), shown.end(), '\r', '\n');
    std::fprintf(out_, "\n%s\n", shown.c_str());
    std::fflush(out_);
}

} // namespace morvellan
