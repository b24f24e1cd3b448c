// One setting written inside a transaction the caller holds (with the other
// writes it belongs with): kept, or replaced, in app_settings.
#pragma once

#include <string>

#include "shared/database/statement.hpp"

namespace tamsadle::database {

inline void put_setting(SQLite::Database& db, const std::string& key, const Value& value) {
    sql::run(db,
             "INSERT INTO app_settings (setting_key, setting_value, updated_at) VALUES (?, ?, CURRENT_TIMESTAMP) "
             "ON CONFLICT(setting_key) DO UPDATE SET setting_value = excluded.setting_value, "
             "updated_at = CURRENT_TIMESTAMP",
             {key, value});
}

}  // namespace tamsadle::database
