// Application settings, the company profile and branding images.
#include <SQLiteCpp/SQLiteCpp.h>


#include "shared/diagnostics.hpp"
#include "shared/database.hpp"
#include "shared/text_utils.hpp"
#include "shared/database/results.hpp"
#include "shared/database/schema_info.hpp"
#include "shared/database/statement.hpp"
#include "shared/stack_trace.hpp"

namespace tamsadle::database {

namespace {

const char* const SELECT_SETTING = "SELECT setting_value FROM app_settings WHERE setting_key = ?";

bool is_null_or_empty_text(const Value& v) { return v.is_null() || (v.is_text() && v.text().empty()); }

// The company-profile columns update_company_settings may add by itself.
struct ProfileColumn {
    const char* name;
    const char* definition;
};
const ProfileColumn GUARDED_PROFILE_COLUMNS[] = {
    {"company_address", "TEXT"},
    {"company_email", "TEXT"},
    {"company_website", "TEXT"},
    {"show_logo_in_header", "BOOLEAN DEFAULT 1"},
    {"header_logo_size", "INTEGER DEFAULT 32"},
    {"invoice_logo_height", "INTEGER DEFAULT 50"},
    {"invoice_logo_width", "INTEGER DEFAULT 150"},
};

Value setting_or(const SettingsMap& settings, const char* key, Value absent) {
    auto it = settings.find(key);
    return it == settings.end() ? absent : it->second;
}

}  // namespace

Value DatabaseService::get_app_setting(const std::string& key, const Value& default_value) {
    const Rows rows = query(SELECT_SETTING, {key});
    if (rows.empty() || is_null_or_empty_text(rows.front()["setting_value"])) return default_value;
    return rows.front()["setting_value"];
}

bool DatabaseService::set_app_setting(const std::string& key, const Value& value) {
    // A document counter is a whole number that leaves room to count on.
    if (key.starts_with("document_next.")) {
        const auto next = text::parse_integer(value.as_text().value_or(""));
        if (!next || *next < 1 || *next > MAX_DOCUMENT_NUMBER) {
            diagnostics::say("ERROR: Failed to save setting ", key, ": the next number must be a whole number from 1 to ",
                             MAX_DOCUMENT_NUMBER);
            return false;
        }
    }
    try {
        SQLite::Database& db = connection();
        sql::run(db,
                 "INSERT OR REPLACE INTO app_settings (setting_key, setting_value, updated_at) "
                 "VALUES (?, ?, CURRENT_TIMESTAMP)",
                 {key, value});
        sql::commit_if_open(db);
        db.tryExec("PRAGMA synchronous = FULL");
        try {
            sql::query(db, "PRAGMA journal_mode = WAL");
        } catch (const SQLite::Exception&) {
        }
        const Rows rows = query(SELECT_SETTING, {key});
        if (!rows.empty() && rows.front()["setting_value"] == value) return true;
        diagnostics::say("WARNING: Setting ", key, " may not have been saved correctly");
        return false;
    } catch (const std::exception& e) {
        diagnostics::say("ERROR: Failed to save setting ", key, ": ", e.what());
        print_stack_trace();
        return false;
    }
}

std::map<std::string, Value> DatabaseService::get_all_app_settings() {
    std::map<std::string, Value> out;
    for (const Row& row : query("SELECT setting_key, setting_value FROM app_settings")) {
        out[*row.text("setting_key")] = row["setting_value"];
    }
    return out;
}

std::optional<Row> DatabaseService::get_company_settings() {
    Rows rows = query("SELECT * FROM company_settings ORDER BY id DESC LIMIT 1");
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

ResultRecord DatabaseService::update_company_settings(const SettingsMap& settings) {
    SQLite::Database& db = connection();
    try {
        const auto existing = column_names(db, "company_settings");
        for (const auto& column : GUARDED_PROFILE_COLUMNS) {
            if (!has_column(existing, column.name)) {
                db.exec(std::string("ALTER TABLE company_settings ADD COLUMN ") + column.name + " " + column.definition);
            }
        }
        sql::commit_if_open(db);
    } catch (const SQLite::Exception&) {
    }

    write_company_profile(db, settings);
    sql::commit_if_open(db);
    return done();
}

void DatabaseService::write_company_profile(SQLite::Database& db, const SettingsMap& settings) {
    const auto logo = settings.find("logo_data");
    const bool with_logo = logo != settings.end() && !logo->second.is_null();
    Params params{setting_or(settings, "business_name", nullptr), setting_or(settings, "year_end", nullptr),
                  setting_or(settings, "default_currency", nullptr), setting_or(settings, "logo_path", nullptr)};
    if (with_logo) params.push_back(logo->second);
    for (const char* key : {"company_address", "company_email", "company_website"}) {
        params.push_back(setting_or(settings, key, nullptr));
    }
    params.push_back(setting_or(settings, "show_logo_in_header", true));
    params.push_back(setting_or(settings, "header_logo_size", 32));
    params.push_back(setting_or(settings, "invoice_logo_height", 50));
    params.push_back(setting_or(settings, "invoice_logo_width", 150));

    const std::string sql_text = std::string(
                                     "UPDATE company_settings SET business_name = ?, year_end = ?, "
                                     "default_currency = ?, logo_path = ?, ") +
                                 (with_logo ? "logo_data = ?, " : "") +
                                 "company_address = ?, company_email = ?, company_website = ?, "
                                 "show_logo_in_header = ?, header_logo_size = ?, invoice_logo_height = ?, "
                                 "invoice_logo_width = ?, updated_at = CURRENT_TIMESTAMP "
                                 "WHERE id = (SELECT MAX(id) FROM company_settings)";
    sql::run(db, sql_text, params);
}

std::optional<Blob> DatabaseService::get_branding_blob(const std::string& asset_key) {
    try {
        const Rows rows = sql::query(connection(), "SELECT blob_data FROM branding_assets WHERE asset_key = ?", {asset_key});
        if (rows.empty()) return std::nullopt;
        return non_empty_bytes(rows.front()["blob_data"]);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool DatabaseService::set_branding_blob(const std::string& asset_key, const Blob& blob_data) {
    try {
        SQLite::Database& db = connection();
        sql::run(db,
                 "INSERT OR REPLACE INTO branding_assets (asset_key, blob_data, updated_at) "
                 "VALUES (?, ?, CURRENT_TIMESTAMP)",
                 {asset_key, blob_data});
        sql::commit_if_open(db);
        return true;
    } catch (const std::exception& e) {
        diagnostics::say("set_branding_blob error: ", e.what());
        return false;
    }
}

}  // namespace tamsadle::database
