#pragma once

#include "convert/vocabulary/SourceSelection.h"

#include <functional>
#include <optional>
#include <string>

namespace morvellan {

// The arguments of the commands.

// The exit statuses, the same for every command.
inline constexpr int ExitDone = 0;
inline constexpr int ExitRefused = 1;        // refused to start: SOURCE or a list cannot be read
inline constexpr int ExitWrongArguments = 2;
inline constexpr int ExitFilesFailed = 3;    // some files or folders failed; each was reported
inline constexpr int ExitCancelled = 130;    // Ctrl-C, as the shell reports a program it ended
// Their table, as every command's help ends.
extern const char* const ExitStatusHelp;

// Walks a command's arguments. An option may carry its value as "--name=value"; otherwise an
// option that needs a value takes the next argument. "--" ends the options: every argument
// after it is an operand, so that a folder named "-x" can be given.
class ArgumentReader {
public:
    ArgumentReader(int argc, char* argv[]) : argc_(argc), argv_(argv) {}
    // Moves to the next argument; false after the last.
    bool next();
    // The argument, without a "=value" of its own.
    const std::string& name() const { return name_; }
    bool hasValue() const { return value_.has_value(); }
    // An argument that is no option: after "--", or not beginning with "-" (or just "-").
    bool isOperand() const { return optionsEnded_ || !name_.starts_with("-") || name_ == "-"; }
    // The option's value: its own, else the next argument (then taken); nothing at the end.
    std::optional<std::string> takeValue();

private:
    int argc_;
    char** argv_;
    int index_ = -1;
    bool optionsEnded_ = false;
    std::string name_;
    std::optional<std::string> value_;
};

// A whole decimal number from low to high (digits only), or nothing.
std::optional<int> ParseNumber(const std::string& text, int low, int high);
bool IsFolder(const std::string& path);
// The folder as an absolute, clean path ending in "/", the form the window's folder choosers
// give. A relative "." would otherwise name its copy tree "._MAXSIZE..." inside the source.
std::string WithSlash(const std::string& folder);
// Prints the usage error of a command and answers the exit status for wrong arguments (2).
int UsageError(const std::string& command, const std::string& text);
// Prints why a command cannot start and answers its exit status (1).
int RefusedToStart(const std::string& command, const std::string& text);

// The options that choose a part of the tree: "--shard K/N" and "--files-from FILE" (FILE "-":
// standard input). 0 when option was one of them and taken, the exit status after an error
// (printed: 2 for a wrong value, 1 for a FILE that cannot be read), -1 when it is not one of them.
int TakeSelectionOption(const std::string& command, const std::string& option,
                        const std::function<std::optional<std::string>()>& takeValue, SourceSelection& selection);
// Their help lines.
extern const char* const SelectionHelp;

} // namespace morvellan
