// tamsadle-cli: the scriptable face of the Tamsadle core.
//
//   tamsadle-cli [--db FILE | --demo] [--format table|json|csv] COMMAND [ARGS]
//
// Exit status: 0 success, 1 the operation failed, 2 usage error.
#include "shared/platform.hpp"
#include "tools/cli/run.hpp"

using namespace tamsadle;

int main(int argc, char** argv) {
#ifdef TAMSADLE_EXE_MODE
    platform::set_current(platform::detect(platform::RunMode::exe));
#else
    platform::set_current(platform::detect(platform::RunMode::development));
#endif
    return cli::run(argc, argv);
}
