// The program's name and version, as it tells them to servers it calls.
#pragma once

namespace tamsadle {

const char* program_version();  // "0.1.0"
inline constexpr const char* PROGRAM_NAME = "Tamsadle";

}  // namespace tamsadle
