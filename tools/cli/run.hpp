// The whole tool as one call, so that it can also be driven in-process.
#pragma once

namespace tamsadle::cli {

// Parses the arguments, runs the command and prints its result on standard
// output (failures on standard error). Returns the exit status: 0 success,
// 1 the operation failed, 2 a usage error.
int run(int argc, char** argv);

}  // namespace tamsadle::cli
