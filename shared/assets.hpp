// The Assets folder: the published files the program shows and ships
// (logos, icon, names, the chart-of-accounts file and shipped databases).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tamsadle::assets {

inline constexpr const char* ASSETS_FOLDER_NAME = "Assets";
inline constexpr const char* ASSETS_DB_FOLDER_NAME = "DB";

inline constexpr const char* COA_CSV = "Import_CoA_bookkeepig.csv";
inline constexpr const char* SOFTWARE_LOGO = "software_logo.png";
inline constexpr const char* SOFTWARE_ICON = "software_icon.png";
inline constexpr const char* APP_ICON = "app_icon.ico";
inline constexpr const char* DEVELOPER_LOGO = "developer_logo.png";
inline constexpr const char* DEVELOPER_NAME = "developer_name.txt";
inline constexpr const char* COMPANY_LOGO = "company_logo.png";
inline constexpr const char* SOFTWARE_NAME = "software_name.txt";

using OptionalPath = std::optional<std::filesystem::path>;

// The project root of a development build: two folders above this module's
// own source file.
std::filesystem::path source_project_root();

std::filesystem::path get_assets_dir();
OptionalPath resolve_asset(const std::optional<std::string>& rel_path);
OptionalPath get_coa_csv_path();
OptionalPath get_software_logo_path();
OptionalPath get_app_icon_path();
OptionalPath get_developer_logo_path();
std::optional<std::string> get_software_name();
std::optional<std::string> get_developer_name();
OptionalPath get_company_logo_path();
OptionalPath get_assets_db_dir();
OptionalPath get_demo_db_from_assets();
OptionalPath get_live_db_from_assets();

}  // namespace tamsadle::assets
