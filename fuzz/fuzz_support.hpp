// What the fuzz targets share: a scratch folder of their own, a home and data
// root inside it, files written whole, and the targets' own output silenced.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "shared/platform.hpp"

namespace tamsadle::fuzz {

namespace fs = std::filesystem;

// The process's scratch folder: made new in $TMPDIR when set, else in memory
// (/dev/shm) when the machine has it, else in the temporary folder; removed
// when the process ends normally.
inline fs::path scratch_dir(const std::string& name) {
    static fs::path made;
    if (!made.empty()) return made;
    const char* tmpdir = std::getenv("TMPDIR");
    const fs::path base = tmpdir != nullptr && *tmpdir != '\0'           ? fs::path(tmpdir)
                          : ::access("/dev/shm", W_OK | X_OK) == 0 ? fs::path("/dev/shm")
                                                                    : fs::temp_directory_path();
    std::string pattern = (base / ("tamsadle-" + name + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder in " + base.string());
    made = pattern;
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(made, ignored);
    });
    return made;
}

inline void write_file(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

inline std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Empties a folder (creating it when missing).
inline void reset_dir(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
}

// Runs the program's code in development mode, as tools/cli/main.cpp does,
// with HOME and XDG_DATA_HOME inside the scratch folder, so that the data
// root (ledgers, secret.key, the demo books) lies there too.
inline void use_private_home(const fs::path& scratch) {
    fs::create_directories(scratch / "home");
    fs::create_directories(scratch / "data");
    ::setenv("HOME", (scratch / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    ::unsetenv("APPDATA");
    platform::set_current(platform::detect(platform::RunMode::development));
}

// The program prints progress on standard output and stack traces on
// standard error; both are discarded with libFuzzer's own -close_fd_mask=3,
// which keeps libFuzzer's and the sanitizers' reports. It goes first, so that
// a -close_fd_mask given on the command line wins.
inline void silence_output(int* argc, char*** argv) {
    static std::vector<char*> args;
    static char flag[] = "-close_fd_mask=3";
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + (args.empty() ? 0 : 1), flag);
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size() - 1);
    *argv = args.data();
}

}  // namespace tamsadle::fuzz
