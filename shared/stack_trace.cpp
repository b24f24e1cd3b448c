#include "shared/stack_trace.hpp"

#include <boost/stacktrace.hpp>
#include <iostream>

namespace tamsadle {

void print_stack_trace(std::ostream& out) {
    // Skip this function's own frame.
    out << "Traceback (most recent call first):\n"
        << boost::stacktrace::stacktrace(1, static_cast<std::size_t>(-1)) << std::flush;
}

void print_stack_trace() { print_stack_trace(std::cerr); }

}  // namespace tamsadle
