// Where the program keeps its ledger files. Nothing here touches the disk:
// every answer is composed afresh from the current platform.
#include "shared/database.hpp"
#include "shared/file_utils.hpp"
#include "shared/platform.hpp"
#include "shared/text_utils.hpp"

namespace fs = std::filesystem;

namespace tamsadle::database {

fs::path get_app_data_dir() {
    const auto& p = platform::current();
    if (p.os_name == "Darwin") {
        return p.home / "Library" / "Application Support";
    }
    if (p.os_name == "Linux") {
        // An empty value counts as unset; taken as it stands, it would make the paths built on it
        // relative to the working directory.
        if (auto xdg = platform::get_env_non_empty("XDG_DATA_HOME")) {
            return fs::path(*xdg);
        }
        return p.home / ".local" / "share";
    }
    // Windows and any other platform name arrive here; without APPDATA the home folder itself is
    // used.
    if (auto appdata = platform::get_env_non_empty("APPDATA")) {
        return fs::path(*appdata);
    }
    return p.home;
}

fs::path get_data_root() { return get_app_data_dir() / APP_FOLDER_NAME; }

fs::path get_exe_data_root() { return get_data_root() / EXE_FOLDER_NAME; }

namespace {
// The two run modes keep separate books: exe mode adds a folder level, so its live file is
// Tamsadle/EXE/Live Data/bookkeeping.db under the app data folder rather than Tamsadle/Live
// Data/bookkeeping.db.
fs::path run_mode_root() {
    return platform::is_exe_mode() ? get_exe_data_root() : get_data_root();
}
}  // namespace

fs::path _get_live_db_path() { return run_mode_root() / LIVE_DATA_FOLDER / LIVE_DB_NAME; }

fs::path _get_demo_db_path() { return run_mode_root() / DEMO_DATA_FOLDER / DEMO_DB_NAME; }

// Not tied to the run mode: both modes look for this template in the same place.
fs::path get_saved_default_path() { return get_data_root() / LIVE_TEMPLATE_NAME; }

bool is_inside_program_files(const std::string& folder) {
    const bool windows = platform::is_windows();
    auto lower = [](const std::string& s) { return text::to_lower(s); };
    // A set-but-empty variable is used as it stands (it normalises to ".").
    const std::string program_files =
        platform::get_env("ProgramFiles").value_or("C:\\Program Files");
    const std::string program_files_x86 =
        platform::get_env("ProgramFiles(x86)").value_or("C:\\Program Files (x86)");

    // The folder and each candidate go through the same normalising and lower-casing, so a
    // difference in letter case cannot hide a match.
    const std::string dir = lower(files::normalize_path_text(folder, windows));
    for (const auto& candidate : {program_files, program_files_x86}) {
        const std::string prefix = lower(files::normalize_path_text(candidate, windows));
        if (dir.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

}  // namespace tamsadle::database
