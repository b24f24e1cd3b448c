// Helpers shared by the tests: temporary folders, a platform of our choosing,
// and small ledger files.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "shared/platform.hpp"

namespace tamsadle::test {

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& part) const { return path_ / part; }

private:
    fs::path path_;
};

// Restores the platform seam when the test ends.
class PlatformGuard {
public:
    PlatformGuard() : saved_(platform::current()) {}
    ~PlatformGuard() { platform::set_current(saved_); }

private:
    platform::Platform saved_;
};

// A platform whose home, executable and bundle folders lie inside root, with
// an environment of its own (empty unless given).
platform::Platform make_platform(const fs::path& root, const std::string& os_name, platform::RunMode mode,
                                 std::map<std::string, std::string> env = {});

// Writes a file of the given bytes, creating its folder.
void write_file(const fs::path& path, const std::string& content);
std::string read_file(const fs::path& path);
// The text of a PDF file as poppler's pdftotext reads it (with -layout).
std::string pdf_text(const fs::path& pdf);

// A SQLite file with a chart_of_accounts of n rows (and, when asked, a
// company_settings table), padded with a blob table to at least pad_to bytes.
void make_ledger(const fs::path& path, int accounts, long long pad_to = 0, bool with_company_settings = true);

// Runs a command, returns its exit status, and its standard output and error.
struct ProcessResult {
    int status = -1;
    std::string out;
    std::string err;
};
ProcessResult run_process(const std::string& command_line, const std::map<std::string, std::string>& env = {});

}  // namespace tamsadle::test
