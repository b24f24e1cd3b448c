#include "shared/platform.hpp"

#include <cstdlib>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "shared/assets.hpp"

namespace tamsadle::platform {

namespace {

std::filesystem::path running_executable_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return std::filesystem::current_path();
    }
    return exe.parent_path();
}

std::string system_name() {
    struct utsname info {};
    if (uname(&info) == 0) {
        return info.sysname;
    }
    return "Linux";
}

std::filesystem::path user_home() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        return pw->pw_dir;
    }
    return std::filesystem::current_path();
}

Platform& storage() {
    static Platform platform = detect(RunMode::development);
    return platform;
}

}  // namespace

Platform detect(RunMode mode) {
    Platform p;
    p.run_mode = mode;
    p.executable_dir = running_executable_dir();
    if (mode == RunMode::exe) {
        p.bundle_dir = p.executable_dir / BUNDLE_DIR_NAME;
    }
    p.os_name = system_name();
    p.home = user_home();
    p.project_root = assets::source_project_root();
    return p;
}

const Platform& current() { return storage(); }

void set_current(Platform platform) { storage() = std::move(platform); }

bool is_exe_mode() { return current().run_mode == RunMode::exe; }

bool is_windows() {
    const auto& name = current().os_name;
    return name != "Linux" && name != "Darwin";
}

std::optional<std::string> get_env(const std::string& name) {
    const auto& env = current().environment;
    if (env) {
        auto it = env->find(name);
        if (it == env->end()) {
            return std::nullopt;
        }
        return it->second;
    }
    if (const char* value = std::getenv(name.c_str()); value != nullptr) {
        return std::string(value);
    }
    return std::nullopt;
}

std::optional<std::string> get_env_non_empty(const std::string& name) {
    auto value = get_env(name);
    if (value && value->empty()) {
        return std::nullopt;
    }
    return value;
}

void set_env(const std::string& name, const std::string& value) {
    auto& env = storage().environment;
    if (env) {
        (*env)[name] = value;
        return;
    }
    ::setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace tamsadle::platform
