/*
 * Holds one process-wide sink behind a mutex; print copies it under the lock and calls the copy
 * after release, so a sink may itself print or replace the sink without a deadlock.
 */
#include "shared/diagnostics.hpp"

#include <iostream>
#include <mutex>

namespace tamsadle::diagnostics {

namespace {
std::mutex& guard() {
    static std::mutex m;
    return m;
}
Sink& current() {
    static Sink sink;
    return sink;
}
}  // namespace

void print(std::string_view line) {
    Sink sink;
    {
        std::lock_guard lock(guard());
        sink = current();
    }
    if (sink) {
        sink(line);
    } else {
        std::cout << line << std::endl;
    }
}

Sink set_sink(Sink sink) {
    std::lock_guard lock(guard());
    Sink previous = std::move(current());
    current() = std::move(sink);
    return previous;
}

Sink discard() {
    return [](std::string_view) {};
}

}  // namespace tamsadle::diagnostics
