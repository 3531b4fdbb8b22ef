// The jobs look for their picture worker beside the running program; a test program runs
// elsewhere, so it points them at the one the build made (unless the caller chose one).
#include <cstdlib>

namespace {

const bool workerProgramSet = [] {
    ::setenv("MORVELLAN_WORKER", MORVELLAN_WORKER_PROGRAM, 0);
    return true;
}();

} // namespace
