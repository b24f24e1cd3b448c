// Branding images and settings kept in the demo database, reached from
// either set of books without a store; and the e-mail settings of any ledger.
#include <SQLiteCpp/SQLiteCpp.h>


#include "shared/diagnostics.hpp"
#include "shared/database.hpp"
#include "shared/database/schema_info.hpp"
#include "shared/database/statement.hpp"
#include "shared/file_utils.hpp"

namespace fs = std::filesystem;

namespace tamsadle::database {

namespace {

// Each function opens its own short-lived connection to a ledger file, does one read or write and
// closes it again as the connection goes out of scope. Reads open the file read-only and turn a
// missing file, table or row into an empty result or the caller's default; writes report success
// as a bool. The timeout bounds how long SQLite waits for a lock held by another connection, here
// 2000 milliseconds, before the call fails.
constexpr int SIDE_BUSY_TIMEOUT_MS = 2000;

std::optional<fs::path> demo_file() {
    const fs::path path = _get_demo_db_path();
    if (!files::is_file(path)) return std::nullopt;
    return path;
}

}  // namespace

// Works on whatever ledger the caller names, not just the demo one. If a mode has several rows,
// the one with the highest id is used. An unreadable file looks the same to the caller as one
// without settings.
std::optional<Row> get_email_settings_from_db_path(const std::optional<fs::path>& db_path, const std::string& mode) {
    if (!db_path || db_path->empty() || !files::is_file(*db_path)) return std::nullopt;
    try {
        SQLite::Database db(db_path->string(), SQLite::OPEN_READONLY, SIDE_BUSY_TIMEOUT_MS);
        Rows rows = sql::query(db, "SELECT * FROM email_settings WHERE mode = ? ORDER BY id DESC LIMIT 1", {mode});
        if (rows.empty()) return std::nullopt;
        return std::move(rows.front());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<Blob> get_branding_from_demo_db(const std::string& asset_key) {
    const auto path = demo_file();
    if (!path) return std::nullopt;
    try {
        SQLite::Database db(path->string(), SQLite::OPEN_READONLY, SIDE_BUSY_TIMEOUT_MS);
        const Rows rows = sql::query(db, "SELECT blob_data FROM branding_assets WHERE asset_key = ?", {asset_key});
        if (rows.empty()) return std::nullopt;
        return non_empty_bytes(rows.front()["blob_data"]);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The default covers a missing file, a missing row, a null, an empty text and a failed read alike.
// A stored number 0 is a real value and is returned.
Value get_app_setting_from_demo_db(const std::string& key, const Value& default_value) {
    const auto path = demo_file();
    if (!path) return default_value;
    try {
        SQLite::Database db(path->string(), SQLite::OPEN_READONLY, SIDE_BUSY_TIMEOUT_MS);
        const Rows rows = sql::query(db, "SELECT setting_value FROM app_settings WHERE setting_key = ?", {key});
        if (rows.empty()) return default_value;
        const Value& value = rows.front()["setting_value"];
        if (value.is_null() || (value.is_text() && value.text().empty())) return default_value;
        return value;
    } catch (const std::exception&) {
        return default_value;
    }
}

bool set_app_setting_to_demo_db(const std::string& key, const std::optional<std::string>& value) {
    const auto path = demo_file();
    if (!path) return false;
    try {
        // Without the create flag, a file that vanishes after the check in demo_file makes the
        // open fail instead of leaving a new, empty database behind.
        SQLite::Database db(path->string(), SQLite::OPEN_READWRITE, SIDE_BUSY_TIMEOUT_MS);
        sql::run(db,
                 "INSERT OR REPLACE INTO app_settings (setting_key, setting_value, updated_at) "
                 "VALUES (?, ?, CURRENT_TIMESTAMP)",
                 {key, value.value_or("")});
        // An absent value has been stored as empty text, which get_app_setting_from_demo_db reads
        // as unset, so storing nothing brings the default back.
        return true;
    } catch (const std::exception& e) {
        diagnostics::say("set_app_setting_to_demo_db error: ", e.what());
        return false;
    }
}

bool set_branding_to_demo_db(const std::string& asset_key, const Blob& blob_data) {
    const auto path = demo_file();
    if (!path) return false;
    try {
        SQLite::Database db(path->string(), SQLite::OPEN_READWRITE, SIDE_BUSY_TIMEOUT_MS);
        // Makes the write possible in a demo database that has no such table yet. It runs on every
        // call, so the statement has to succeed when the table already exists.
        db.exec(CREATE_BRANDING_ASSETS);
        sql::run(db,
                 "INSERT OR REPLACE INTO branding_assets (asset_key, blob_data, updated_at) "
                 "VALUES (?, ?, CURRENT_TIMESTAMP)",
                 {asset_key, blob_data});
        return true;
    } catch (const std::exception& e) {
        diagnostics::say("set_branding_to_demo_db error: ", e.what());
        return false;
    }
}

}  // namespace tamsadle::database
