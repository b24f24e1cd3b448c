/*
 * Finds a demo ledger delivered with the program and keeps a copy of it at a fixed path below the
 * application data folder. protect_demo_database drives this: it asks get_original_demo_db_path
 * for a source and copies it when the copy is missing or lacks its settings table. Outside EXE
 * mode there is no protected path, and the functions that depend on it treat that as nothing to
 * protect. ensure_demo_writable_for_operation and restore_demo_protection form a pair to be called
 * before and after a change to the copy.
 */
#include "shared/demo_database_protection.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sodium.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <vector>

#include "shared/database/locations.hpp"
#include "shared/file_utils.hpp"
#include "shared/platform.hpp"
#include "shared/stack_trace.hpp"
#include "shared/text_utils.hpp"
#include "shared/diagnostics.hpp"

namespace fs = std::filesystem;

namespace tamsadle::demo_database_protection {

namespace {

// Tables whose presence marks a file as a ledger.
bool has_ledger_table(SQLite::Database& db) {
    SQLite::Statement q(db,
                        "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name IN "
                        "('bank_transactions', 'company_settings', 'chart_of_accounts') LIMIT 1");
    return q.executeStep();
}

// A file that cannot be opened or read counts as having no settings, which makes
// protect_demo_database replace it.
bool has_company_settings(const fs::path& path) {
    try {
        SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
        SQLite::Statement q(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'company_settings'");
        return q.executeStep();
    } catch (const std::exception&) {
        return false;
    }
}

// Opens as SQLite and answers a query on its master table.
bool answers_master_query(const fs::path& path) {
    try {
        SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
        // SQLite reads the file only when a statement needs it, so opening alone proves little; a
        // file that is no database throws here. An empty master table still passes.
        SQLite::Statement q(db, "SELECT name FROM sqlite_master LIMIT 1");
        q.executeStep();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Goes from the surest match to the weakest: the known names, then any .db file with demo data,
// then the largest readable one. A folder that cannot be listed throws, and the caller moves on to
// its next search.
OptionalPath search_bundle(const fs::path& bundle) {
    for (const char* name : {database::DEMO_TEMPLATE_NAME, database::DEMO_PACKAGED_NAME}) {
        if (files::exists(bundle / name) && _is_demo_db_with_data(bundle / name)) return bundle / name;
    }
    std::vector<fs::path> db_files;
    for (const auto& entry : fs::directory_iterator(bundle)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".db") && files::is_file(entry.path())) db_files.push_back(entry.path());
    }
    for (const auto& file : db_files) {
        if (_is_demo_db_with_data(file)) return file;
    }
    // Last resort: the largest database above the floor, whatever it holds.
    OptionalPath largest;
    long long largest_size = LARGEST_FILE_FLOOR_BYTES;
    for (const auto& file : db_files) {
        const long long size = files::file_size_or_negative(file);
        // The size is compared first, so only a file that would become the new largest is opened.
        if (size > largest_size && answers_master_query(file)) {
            largest = file;
            largest_size = size;
        }
    }
    return largest;
}

OptionalPath search_executable_dir(const fs::path& exe_dir) {
    for (const char* name : {database::DEMO_TEMPLATE_NAME, database::DEMO_PACKAGED_NAME, database::DEMO_DB_NAME}) {
        if (files::exists(exe_dir / name) && _is_demo_db_with_data(exe_dir / name)) return exe_dir / name;
    }
    if (!files::is_folder(exe_dir)) return std::nullopt;
    for (const auto& entry : fs::directory_iterator(exe_dir)) {
        const std::string name = entry.path().filename().string();
        const std::string lower = text::to_lower(name);
        // The ending is matched as written but the hints in lower case, so "Demo.db" is considered
        // and "demo.DB" is not. Unlike search_bundle, there is no fallback to a file without demo
        // data.
        if (name.ends_with(".db") &&
            (text::contains(lower, "demo") || text::contains(lower, "packaged") || text::contains(lower, "default")) &&
            _is_demo_db_with_data(entry.path())) {
            return entry.path();
        }
    }
    return std::nullopt;
}

// Returns false both for a missing file and for a failed change, but prints the warning only for
// the latter. The set given replaces the old permissions whole, so execute bits go too.
bool apply_permissions(const fs::path& file_path, fs::perms perms, const char* warning) {
    if (!files::exists(file_path)) return false;
    try {
        // On Windows, std::filesystem maps a permission set without any write
        // bit to setting the read-only attribute and one with the owner's
        // write bit to clearing it, which is the meaning of both sets there.
        fs::permissions(file_path, perms, fs::perm_options::replace);
        return true;
    } catch (const std::exception& e) {
        diagnostics::say(warning, e.what());
        return false;
    }
}

}  // namespace

fs::path get_protection_base() {
    if (auto appdata = platform::get_env_non_empty("APPDATA")) return fs::path(*appdata);
    return platform::current().home;
}

OptionalPath get_demo_db_protected_path() {
    if (!platform::is_exe_mode()) return std::nullopt;
    return get_protection_base() / database::APP_FOLDER_NAME / database::EXE_FOLDER_NAME /
           database::DEMO_DATA_FOLDER / database::DEMO_DB_NAME;
}

bool _is_demo_db_with_data(const OptionalPath& path) {
    if (!path || path->empty() || !files::is_file(*path)) return false;
    // The cheap checks come before the database is opened.
    if (files::file_size_or_negative(*path) < _MIN_DEMO_SIZE_BYTES) return false;
    try {
        SQLite::Database db(path->string(), SQLite::OPEN_READONLY);
        if (!has_ledger_table(db)) return false;
        // has_ledger_table is content with any one of its tables, so the chart of accounts may be
        // absent; the count then throws and the answer is false.
        return db.execAndGet("SELECT COUNT(*) FROM chart_of_accounts").getInt64() >= MIN_DEMO_ACCOUNTS;
    } catch (const std::exception&) {
        return false;
    }
}

OptionalPath get_original_demo_db_path() {
    if (!platform::is_exe_mode()) return std::nullopt;
    const auto& p = platform::current();
    // Without a bundle folder none of the later places are searched either.
    if (!p.bundle_dir || !files::is_folder(*p.bundle_dir)) return std::nullopt;
    // Each search has its own try, so that an unreadable folder in one does not keep the next from
    // running.
    try {
        if (auto found = search_bundle(*p.bundle_dir)) return found;
    } catch (const std::exception&) {
    }
    try {
        if (auto found = search_executable_dir(p.executable_dir)) return found;
    } catch (const std::exception&) {
    }
    const fs::path exe_root = get_protection_base() / database::APP_FOLDER_NAME / database::EXE_FOLDER_NAME;
    for (const auto& candidate : {exe_root / database::EXE_PUBLISHED_DB_FOLDER / database::DEMO_TEMPLATE_NAME,
                                  exe_root / database::EXE_PUBLISHED_DB_FOLDER / database::DEMO_DB_NAME,
                                  exe_root / database::DEMO_TEMPLATE_NAME,
                                  get_protection_base() / database::APP_FOLDER_NAME / database::DEMO_TEMPLATE_NAME}) {
        if (files::is_file(candidate) && _is_demo_db_with_data(candidate)) return candidate;
    }
    return std::nullopt;
}

// Gives the SHA-256 of the file as lower-case hex. Only a missing file yields no value; a file
// that exists but cannot be opened or read throws, as does a digest library that will not start.
std::optional<std::string> calculate_file_hash(const fs::path& file_path) {
    if (!files::exists(file_path)) return std::nullopt;
    // sodium_init returns 1 when it has already run, so only a negative result is a failure.
    if (sodium_init() < 0) {
        throw fs::filesystem_error("cannot start the digest library", file_path,
                                   std::make_error_code(std::errc::operation_not_supported));
    }
    std::FILE* file = std::fopen(file_path.c_str(), "rb");
    if (file == nullptr) {
        throw fs::filesystem_error("cannot open file for hashing", file_path,
                                   std::error_code(errno, std::generic_category()));
    }
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::array<unsigned char, HASH_BLOCK_BYTES> block{};
    std::size_t read = 0;
    while ((read = std::fread(block.data(), 1, block.size(), file)) > 0) {
        crypto_hash_sha256_update(&state, block.data(), read);
    }
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart, so a
    // partly read file never yields a digest.
    const bool failed = std::ferror(file) != 0;
    // Kept before fclose, which may overwrite errno.
    const int read_errno = errno;
    std::fclose(file);
    if (failed) {
        throw fs::filesystem_error("cannot read file for hashing", file_path,
                                   std::error_code(read_errno, std::generic_category()));
    }
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state, digest.data());
    // Two hex digits for each of the 32 bytes and the closing zero: 65 characters.
    std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    return std::string(hex.data());
}

bool make_read_only(const fs::path& file_path) {
    return apply_permissions(file_path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                             "Warning: Could not make file read-only: ");
}

bool make_writable(const fs::path& file_path) {
    return apply_permissions(
        file_path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
        "Warning: Could not make file writable: ");
}

ProtectionResult protect_demo_database() {
    if (!platform::is_exe_mode()) return {true, "Protection only active in EXE mode"};
    // The path has a value here, since it is empty only outside EXE mode, which has just returned.
    const fs::path protected_path = *get_demo_db_protected_path();
    const auto source = get_original_demo_db_path();
    if (!source) return {true, "No original demo database found in bundle"};
    try {
        fs::create_directories(protected_path.parent_path());
        // A copy that has its settings table is left as it is, even when the source differs from
        // it.
        if (!files::exists(protected_path) || !has_company_settings(protected_path)) {
            if (files::exists(protected_path)) {
                // A read-only file can refuse removal on Windows. The result is not needed: if the
                // file still cannot be removed, fs::remove throws and the catch below reports it.
                make_writable(protected_path);
                fs::remove(protected_path);
            }
            files::copy_with_metadata(*source, protected_path);
            diagnostics::say("✓ Protected demo database restored from bundle");
        }
        if (files::exists(protected_path)) return {true, "Demo database protected"};
        return {false, "Failed to protect demo database"};
    } catch (const std::exception& e) {
        diagnostics::say("Error protecting demo database: ", e.what());
        print_stack_trace();
        return {false, std::string("Error: ") + e.what()};
    }
}

bool is_demo_database_protected(const OptionalPath& db_path) {
    if (!db_path || db_path->empty()) return false;
    const auto protected_path = get_demo_db_protected_path();
    if (!protected_path) return false;
    const bool windows = platform::is_windows();
    // Both sides are normalised under the same platform rule, so that two spellings of one path
    // can match.
    return files::normalize_path_text(db_path->string(), windows) ==
           files::normalize_path_text(protected_path->string(), windows);
}

bool can_modify_demo_database(const OptionalPath& db_path) { return !is_demo_database_protected(db_path); }

// True also when there is no copy to unlock; false means that the permissions could not be
// changed.
bool ensure_demo_writable_for_operation() {
    const auto protected_path = get_demo_db_protected_path();
    if (!protected_path || !files::exists(*protected_path)) return true;
    return make_writable(*protected_path);
}

void restore_demo_protection() {
    const auto protected_path = get_demo_db_protected_path();
    // A failure here does not reach the caller; apply_permissions prints the warning.
    if (protected_path && files::exists(*protected_path)) make_read_only(*protected_path);
}

}  // namespace tamsadle::demo_database_protection
