#include "platform/StreamDialogs.h"

#include "platform/JobLog.h"

#include <algorithm>

namespace morvellan {

void StreamDialogs::showMessage(const std::string& text)
{
    // A carriage return is the box's own line break; any other control character (one in a
    // file name) is shown escaped.
    std::string shown;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\r', start)) != std::string::npos; start = end + 1)
        shown += ShownEscaped(text.substr(start, end - start)) + '\n';
    shown += ShownEscaped(text.substr(start));
    std::fprintf(out_, "\n%s\n", shown.c_str());
    std::fflush(out_);
}

} // namespace morvellan
