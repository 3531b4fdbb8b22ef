#pragma once

#include <string>
#include <vector>

namespace morvellan {

class Dialogs;

// The job log: one element per line, each ending in carriage return and line feed.
using LogLines = std::vector<std::string>;

// Appends text + "\r\n" as a new last line.
void AddLogLine(const std::string& text, LogLines& logLines);

// The error report of a guarded step: a modal box naming the place and line number.
void DbgMsg(Dialogs& dialogs, const std::string& where, int line);

// The text DbgMsg shows.
std::string DbgMsgText(const std::string& where, int line);

} // namespace morvellan
