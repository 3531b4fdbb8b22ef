/*
 * Turns the messages of a job into terminal output. On a terminal the bar shows the counter and
 * the current status text; another stream gets a counter line with the last file name instead.
 * Since that line uses the name received last, WM_FILENAME has to precede the WM_PROGRESS it
 * belongs to. barShown_ ties the drawing together: on a terminal, a full line is printed only
 * after the bar is cleared.
 */
#include "app/batch/TerminalReceiver.h"

#include "platform/JobLog.h"

#include <algorithm>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

namespace morvellan {

namespace {

int TerminalWidth(std::FILE* out)
{
    // Asked anew for each drawing, so a resized window counts from the next one; 80 stands in when
    // no width is reported.
    winsize size {};
    if (::ioctl(::fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// The end of a text that fits width characters (bytes of UTF-8 sequences kept whole).
std::string FitEnd(const std::string& text, std::size_t width)
{
    std::size_t characters = 0;
    for (unsigned char c : text)
        characters += (c & 0xC0) != 0x80;
    if (characters <= width)
        return text;
    // Walks back until only the room for the three dots is left. It stops on a lead byte, so no
    // sequence is cut: width 10 turns "holiday/beach.jpg" into "...ach.jpg".
    std::size_t start = text.size();
    std::size_t kept = 0;
    while (start > 0 && kept + 3 < width) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80)
            ++kept;
    }
    std::string end = "...";
    end.append(text, start, std::string::npos);
    return end;
}

} // namespace

TerminalReceiver::TerminalReceiver(std::FILE* out)
    : out_(out), terminal_(::isatty(::fileno(out)) == 1)
{
}

void TerminalReceiver::post(const Message& message)
{
    switch (message.number) {
    case WM_STATUSTEXT:
        current_ = ShownEscaped(message.text); // a name's control characters must not reach the terminal
        if (showStatusTexts_)
            printLine(current_);
        else if (terminal_)
            drawBar();
        break;
    case WM_FILENAME:
        lastPath_ = ShownEscaped(message.text);
        break;
    case WM_PROGRESS:
        // Returns before the counters change, so written() keeps the last count.
        if (message.lParam == 0) { // end of the job
            clearBar();
            if (!current_.empty() && !showStatusTexts_) // else printed already
                std::fprintf(out_, "%s\n", current_.c_str());
            std::fflush(out_);
            return;
        }
        done_ = message.wParam;
        total_ = message.lParam;
        written_ = static_cast<int>(done_);
        if (terminal_)
            drawBar();
        else
            std::fprintf(out_, "%lld/%lld %s\n", static_cast<long long>(done_),
                         static_cast<long long>(total_), lastPath_.c_str());
        break;
    default:
        break;
    }
    std::fflush(out_);
}

void TerminalReceiver::printLine(const std::string& line)
{
    // Read first, because clearBar resets barShown_.
    const bool redraw = barShown_;
    clearBar();
    std::fprintf(out_, "%s\n", ShownEscaped(line).c_str());
    if (redraw)
        drawBar();
    std::fflush(out_);
}

void TerminalReceiver::drawBar()
{
    const int width = TerminalWidth(out_);
    char counter[64];
    if (total_ > 0)
        std::snprintf(counter, sizeof counter, " %lld/%lld ", static_cast<long long>(done_),
                      static_cast<long long>(total_));
    else
        std::snprintf(counter, sizeof counter, " ");
    const int barWidth = std::clamp(width / 4, 10, 40);
    // 30 of 120 in a bar of 20 fills 5 places; min keeps the result within the bar even when done_
    // passes total_.
    const int filled = total_ > 0 ? static_cast<int>(std::min<std::int64_t>(done_, total_) * barWidth / total_) : 0;
    std::string bar(static_cast<std::size_t>(barWidth + 2), '-');
    bar.front() = '[';
    bar.back() = ']';
    bar.replace(1, static_cast<std::size_t>(filled), static_cast<std::size_t>(filled), '#');
    // With 80 columns and the counter " 30/120 ", 80 - 22 - 8 - 1 leaves 49 for the name. The free
    // last column keeps the line from wrapping, because \r and \033[K act on one row only.
    const int room = width - static_cast<int>(bar.size() + std::strlen(counter)) - 1;
    const std::string name = room > 4 ? FitEnd(current_, static_cast<std::size_t>(room)) : std::string();
    std::fprintf(out_, "\r\033[K%s%s%s", bar.c_str(), counter, name.c_str());
    barShown_ = true;
}

void TerminalReceiver::clearBar()
{
    if (barShown_)
        std::fprintf(out_, "\r\033[K");
    barShown_ = false;
}

} // namespace morvellan
