// The one seam through which the core learns about the machine it runs on:
// run mode, where the executable and its bundle lie, the operating system's
// name, the home folder and the environment. The program fills it once at
// start; tests replace it to play any system in either mode.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tamsadle::platform {

enum class RunMode { development, exe };

struct Platform {
    RunMode run_mode = RunMode::development;
    // Folder of the running executable.
    std::filesystem::path executable_dir;
    // Folder the packaged executable carries its data in; absent for a
    // development build.
    std::optional<std::filesystem::path> bundle_dir;
    // "Linux", "Darwin", or anything else (taken as Windows).
    std::string os_name;
    std::filesystem::path home;
    // Top of the program's own source tree (the folder holding shared/).
    std::filesystem::path project_root;
    // When set, the environment is this map instead of the process's own.
    std::optional<std::map<std::string, std::string>> environment;
};

// Name of the bundle folder beside the packaged executable.
inline constexpr const char* BUNDLE_DIR_NAME = "bundle";

// The platform as the running process sees it.
Platform detect(RunMode mode);

// The current platform; detected in development mode until set.
const Platform& current();
void set_current(Platform platform);

bool is_exe_mode();
bool is_windows();

// Environment lookup: absent when unset; a set-but-empty variable is "".
std::optional<std::string> get_env(const std::string& name);
// A value that is absent or empty.
std::optional<std::string> get_env_non_empty(const std::string& name);
void set_env(const std::string& name, const std::string& value);

}  // namespace tamsadle::platform
