#pragma once

namespace morvellan {

// Each command gets the arguments after its own name.
int RunInfoCommand(int argc, char* argv[]);
int RunResizeCommand(int argc, char* argv[]);
int RunRenameCommand(int argc, char* argv[]);
int RunTreeCommand(int argc, char* argv[]);
int RunShrinkCommand(int argc, char* argv[]);
int RunReportCommand(int argc, char* argv[]);

} // namespace morvellan
