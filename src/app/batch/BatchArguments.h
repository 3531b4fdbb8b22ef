#pragma once

#include <optional>
#include <string>

namespace morvellan {

// The arguments of the commands.

// A whole decimal number from low to high (digits only), or nothing.
std::optional<int> ParseNumber(const std::string& text, int low, int high);
bool IsFolder(const std::string& path);
// The folder as an absolute, clean path ending in "/", the form the window's folder choosers
// give. A relative "." would otherwise name its copy tree "._MAXSIZE..." inside the source.
std::string WithSlash(const std::string& folder);
// Prints the usage error of a command and answers the exit status for wrong arguments (2).
int UsageError(const std::string& command, const std::string& text);

} // namespace morvellan
