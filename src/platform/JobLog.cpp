/*
 * Turns text into log lines that cannot break in the middle, and builds and shows the text of an
 * error box. AddLogLine escapes first and adds the line end after, so that "\r\n" is the only
 * unescaped line break in an element. DbgMsg goes to the dialogs alone and leaves the log as it
 * is.
 */
#include "platform/JobLog.h"

#include "platform/Dialogs.h"

namespace morvellan {

void AddLogLine(const std::string& text, LogLines& logLines)
{
    logLines.push_back(ShownEscaped(text) + "\r\n");
}

std::string ShownEscaped(const std::string& text)
{
    const auto octal = [](std::string& out, unsigned char byte) {
        out += '\\';
        // The digits take the top two, middle three and low three bits: byte 0x1B gives \033.
        out += static_cast<char>('0' + (byte >> 6));
        out += static_cast<char>('0' + ((byte >> 3) & 7));
        out += static_cast<char>('0' + (byte & 7));
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // U+0080..U+009F, the C1 controls (CSI among them), are C2 80..C2 9F in UTF-8.
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            octal(out, byte);
            octal(out, static_cast<unsigned char>(text[++i]));
            continue;
        }
        // Bytes from 0x80 up pass here one by one, so UTF-8 letters and stray bytes stay as they
        // were; so does a C2 that ends the text.
        if (byte >= 0x20 && byte != 0x7F) {
            out += static_cast<char>(byte);
            continue;
        }
        switch (byte) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\v': out += "\\v"; break;
        default: octal(out, byte); break;
        }
    }
    return out;
}

std::string DbgMsgText(const std::string& where, int line)
{
    return "DbgMsg:  Exception in " + where + " in line " + std::to_string(line);
}

void DbgMsg(Dialogs& dialogs, const std::string& where, int line)
{
    dialogs.showMessage(DbgMsgText(where, line));
}

} // namespace morvellan
