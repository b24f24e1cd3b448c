// Where ledger files live and how the template books are put in place:
// folder and file names, storage locations, portable deployment, the books a
// build ships, and short reads and writes of the demo books from outside.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "shared/database/row.hpp"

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
// In the development build, demo books that do not exist yet start as a copy
// of the demo database the build would ship (the sample books it wrote into
// publication/), so that the demo books show the sample company. True when
// it copied.
bool seed_development_demo_books();
std::optional<DeployStatus> get_portable_deploy_status();
// Forgets the status (a new process starts without one).
void _reset_portable_deploy_status();

// Counts the rows of chart_of_accounts with a short connection of its own.
// Throws the SQLite layer's exception when the file cannot be counted.
long long count_accounts(const std::filesystem::path& db_file);

// What a template step decides about an existing ledger file.
enum class ExistingLedger { missing, usable, replace, in_use };
// Counts the file's accounts: usable with at least MIN_ACCOUNTS_FOR_EXISTING;
// too few: the file is deleted (replace); unreadable: the file is moved aside
// to "<name>.unreadable-<seconds>" so that nothing it holds is lost (replace);
// locked by another program, or unreadable and impossible to move aside:
// in_use, and it must be left alone.
ExistingLedger examine_existing_ledger(const std::filesystem::path& file);

// ---- Build-time database selection -------------------------------------------
// The live database to ship: the first candidate of at least min_size bytes.
std::optional<std::filesystem::path> get_live_db_for_build(
    const std::optional<std::filesystem::path>& project_root = std::nullopt,
    long long min_size = MIN_LIVE_TEMPLATE_BYTES);
// The demo database to ship: the first candidate that exists.
std::optional<std::filesystem::path> get_demo_db_for_build(
    const std::optional<std::filesystem::path>& project_root = std::nullopt);

// ---- Demo-database side access ------------------------------------------------
// Each opens a short connection of its own and closes it before returning.
std::optional<Row> get_email_settings_from_db_path(const std::optional<std::filesystem::path>& db_path,
                                                   const std::string& mode);
std::optional<Blob> get_branding_from_demo_db(const std::string& asset_key);
Value get_app_setting_from_demo_db(const std::string& key, const Value& default_value = nullptr);
bool set_app_setting_to_demo_db(const std::string& key, const std::optional<std::string>& value);
bool set_branding_to_demo_db(const std::string& asset_key, const Blob& blob_data);

}  // namespace tamsadle::database
