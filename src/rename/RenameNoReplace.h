#pragma once

#include <string>

namespace morvellan {

// Renames from to to, but never over an existing to: the check and the rename are one
// step, so a file that appears at to meanwhile is not lost either. Answers 0, or the
// errno of the failure (EEXIST when to exists); on failure from keeps its name.
// Both paths should lie in the same folder.
int RenameNoReplace(const std::string& from, const std::string& to);

namespace detail {

// The way used on file systems that refuse the no-replace flag of a rename: a hard link
// to the new name (which fails on an existing name just as safely), then the old name
// removed. Answers 0 or the errno of the failure; on failure from keeps its name.
int LinkThenUnlink(const std::string& from, const std::string& to);

} // namespace detail

} // namespace morvellan
