// The database module: where ledger files live, putting the template
// databases in place, and (later) the ledger store itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tamsadle::database {

// ---- Folder and file names ---------------------------------------------------
inline constexpr const char* APP_FOLDER_NAME = "Tamsadle";
inline constexpr const char* EXE_FOLDER_NAME = "EXE";
inline constexpr const char* LIVE_DATA_FOLDER = "Live Data";
inline constexpr const char* DEMO_DATA_FOLDER = "Demo Data";
inline constexpr const char* ORIGINAL_DBS_FOLDER = "OriginalDBs";
inline constexpr const char* EXE_PUBLISHED_DB_FOLDER = "EXE published DB";
inline constexpr const char* LIVE_DB_NAME = "bookkeeping.db";
inline constexpr const char* DEMO_DB_NAME = "bookkeeping_demo.db";
inline constexpr const char* LIVE_TEMPLATE_NAME = "bookkeeping_live_default.db";
inline constexpr const char* DEMO_TEMPLATE_NAME = "bookkeeping_demo_default.db";
inline constexpr const char* DEMO_PACKAGED_NAME = "bookkeeping_demo_packaged.db";
inline constexpr const char* PUBLICATION_FOLDER = "publication";

// Fewest accounts for a deployed or opened ledger to count as usable.
inline constexpr long long MIN_ACCOUNTS_FOR_EXISTING = 10;
// Smallest saved default / live template that counts as a real ledger.
inline constexpr long long MIN_LIVE_TEMPLATE_BYTES = 400000;

// ---- Storage locations -------------------------------------------------------
std::filesystem::path get_app_data_dir();
std::filesystem::path get_data_root();
std::filesystem::path get_exe_data_root();
// The live and demo databases of the current run mode.
std::filesystem::path _get_live_db_path();
std::filesystem::path _get_demo_db_path();
// The saved default: a live template placed in the data root.
std::filesystem::path get_saved_default_path();
// Whether a folder lies inside Program Files (a case-blind text prefix test).
bool is_inside_program_files(const std::string& folder);

// ---- Portable deployment -----------------------------------------------------
struct DeployStatus {
    bool had_existing_demo = false;
    bool had_existing_live = false;
    bool deployed_demo = false;
    bool deployed_live = false;
    bool operator==(const DeployStatus&) const = default;
};

void deploy_portable_dbs();
std::optional<DeployStatus> get_portable_deploy_status();
// Forgets the status (a new process starts without one).
void _reset_portable_deploy_status();

// Counts the rows of chart_of_accounts with a short connection of its own.
// Throws the SQLite layer's exception when the file cannot be counted.
long long count_accounts(const std::filesystem::path& db_file);

// ---- Build-time database selection -------------------------------------------
// The live database to ship: the first candidate of at least min_size bytes.
std::optional<std::filesystem::path> get_live_db_for_build(
    const std::optional<std::filesystem::path>& project_root = std::nullopt,
    long long min_size = MIN_LIVE_TEMPLATE_BYTES);
// The demo database to ship: the first candidate that exists.
std::optional<std::filesystem::path> get_demo_db_for_build(
    const std::optional<std::filesystem::path>& project_root = std::nullopt);

}  // namespace tamsadle::database
