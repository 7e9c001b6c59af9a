// The whole program behind main(): the platform layer linked into it, the two
// services and the page bridge, run through the start-up sequence. A test
// build of the program passes bridge extras; the product passes none.
#pragma once

#include "app/bridge_setup.h"

namespace marlo::app {

// Returns the process's exit code.
int runProgram(int argc, char** argv, BridgeExtras extras = {});

}  // namespace marlo::app
