#include "app/batch/BatchCommands.h"

#include <cstdio>

namespace morvellan {

// Placeholder until the command is built; fails loudly.
int RunResizeCommand(int, char*[])
{
    std::fprintf(stderr, "morvellan-batch: this command is not built yet\n");
    return 3;
}

} // namespace morvellan
