// The one error the core answers a failed change or read with: what kind of
// failure it was and a message that names what is wrong and where. The
// windows and the tool show the message; the kind tells them whether to
// offer a retry (in use), say the file is read-only, and so on.
#pragma once

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tamsadle::books {

enum class ErrorKind {
    refused,       // the user may not, or the books' rules forbid it; nothing was written
    read_only,     // the books can only be read
    in_use,        // another program holds the books
    interrupted,   // stopped by the user
    input_output,  // the file or the disk failed
    disk_full,
};
// "refused", "read-only", "in use", "interrupted", "input/output", "disk full".
std::string_view error_kind_name(ErrorKind kind);

class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    ErrorKind kind() const { return kind_; }

private:
    ErrorKind kind_;
};

// What a failure thrown while working on the books at that path becomes: a
// database failure by its result code, a refusal of the core as refused,
// anything else as an input/output failure with its own message.
Error error_of(std::exception_ptr failure, const std::filesystem::path& books);

// Whether a failure is the user's stop of long work.
bool is_interruption(const std::exception& failure);

// The message for books another program holds.
std::string in_use_message(const std::filesystem::path& books);

}  // namespace tamsadle::books
