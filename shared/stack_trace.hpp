// Prints the current call stack on standard error, for the operations that
// follow a failure's diagnostic line with its trace.
#pragma once

#include <iosfwd>

namespace tamsadle {

void print_stack_trace();
void print_stack_trace(std::ostream& out);

}  // namespace tamsadle
