// Keeps the packaged program's demo database in place and read-only between
// uses: restores it from a shipped copy when it is missing or damaged, and
// tells whether a path is the protected demo database.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace tamsadle::demo_database_protection {

inline constexpr long long _MIN_DEMO_SIZE_BYTES = 1048576;
// The last resort of the bundle search accepts only files larger than this.
inline constexpr long long LARGEST_FILE_FLOOR_BYTES = 5242880;
inline constexpr long long MIN_DEMO_ACCOUNTS = 50;
inline constexpr std::size_t HASH_BLOCK_BYTES = 4096;

using OptionalPath = std::optional<std::filesystem::path>;
using ProtectionResult = std::pair<bool, std::string>;

// APPDATA, or home when it is unset or empty, on every system.
std::filesystem::path get_protection_base();
OptionalPath get_demo_db_protected_path();
bool _is_demo_db_with_data(const OptionalPath& path);
OptionalPath get_original_demo_db_path();
// SHA-256 of the file as 64 lower-case hex digits; none when nothing exists
// there. A file that cannot be read throws std::filesystem::filesystem_error.
std::optional<std::string> calculate_file_hash(const std::filesystem::path& file_path);
bool make_read_only(const std::filesystem::path& file_path);
bool make_writable(const std::filesystem::path& file_path);
ProtectionResult protect_demo_database();
bool is_demo_database_protected(const OptionalPath& db_path);
bool can_modify_demo_database(const OptionalPath& db_path);
bool ensure_demo_writable_for_operation();
void restore_demo_protection();

}  // namespace tamsadle::demo_database_protection
