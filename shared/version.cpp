#include "shared/version.hpp"

namespace tamsadle {

const char* program_version() { return TAMSADLE_VERSION; }

}  // namespace tamsadle
