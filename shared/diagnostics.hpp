// The core's diagnostic lines (migrations, warnings, the net-income
// breakdown) go through one function. They are printed on standard output
// unless the program, the tool or a benchmark sends them elsewhere.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <string_view>

namespace tamsadle::diagnostics {

using Sink = std::function<void(std::string_view line)>;

// Prints one line (without its line end) where diagnostics go.
void print(std::string_view line);

// The parts written one after another as one line.
template <typename... Parts>
void say(const Parts&... parts) {
    std::ostringstream line;
    (line << ... << parts);
    print(line.str());
}

// Sends the lines to a sink; an empty sink sends them to standard output
// again. Returns the sink that was in place.
Sink set_sink(Sink sink);

// A sink that drops every line.
Sink discard();

// Sends the lines to a sink for as long as it lives.
class Redirect {
public:
    explicit Redirect(Sink sink) : previous_(set_sink(std::move(sink))) {}
    ~Redirect() { set_sink(std::move(previous_)); }
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;

private:
    Sink previous_;
};

}  // namespace tamsadle::diagnostics
