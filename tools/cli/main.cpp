// tamsadle-cli: the scriptable face of the Tamsadle core.
//
//   tamsadle-cli [--db FILE | --demo] [--user NAME] [--format table|json|csv] COMMAND [ARGS]
//
// Exit status: 0 success, 1 the operation failed, 2 usage error.
#include "shared/platform.hpp"
#include "tools/cli/run.hpp"

using namespace tamsadle;

// Qt's platform plugin and font libraries, which render the PDFs that e-mail
// attaches, keep a few allocations for the life of the process; the leak
// checker of the sanitizer build is told so (other builds ignore this).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt5Gui\nleak:libQt5Core\nleak:libfontconfig\nleak:qt_plugin_instance\nleak:QOffscreen\n"
           "leak:libqoffscreen\n";
}

int main(int argc, char** argv) {
#ifdef TAMSADLE_EXE_MODE
    platform::set_current(platform::detect(platform::RunMode::exe));
#else
    platform::set_current(platform::detect(platform::RunMode::development));
#endif
    return cli::run(argc, argv);
}
