/*
 * Appends lines to a job's log and words the report of an exception, which DbgMsg hands to the
 * dialogs it is given.
 */
#include "platform/JobLog.h"

#include "platform/Dialogs.h"

namespace morvellan {

void AddLogLine(const std::string& text, LogLines& logLines)
{
    logLines.push_back(text + "\r\n");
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
