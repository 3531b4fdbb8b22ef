#pragma once

#include <string>
#include <vector>

namespace morvellan {

class Dialogs;

// The job log: one element per line, each ending in carriage return and line feed.
using LogLines = std::vector<std::string>;

// Appends text + "\r\n" as a new last line, its control characters shown escaped
// (ShownEscaped), so that a file name cannot break a line or make a line of its own.
void AddLogLine(const std::string& text, LogLines& logLines);

// The text with its control characters written out as ls -b shows them in names: \n, \r,
// \t, \a, \b, \f, \v, and the others (also DEL and the C1 controls) as \ and three octal
// digits per byte. Everything else, invalid UTF-8 included, is kept.
std::string ShownEscaped(const std::string& text);

// The error report of a guarded step: a modal box naming the place and line number.
void DbgMsg(Dialogs& dialogs, const std::string& where, int line);

// The text DbgMsg shows.
std::string DbgMsgText(const std::string& where, int line);

} // namespace morvellan
