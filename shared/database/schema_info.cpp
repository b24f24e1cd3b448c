/*
 * Answers questions about a database's tables, columns and indexes, and runs schema changes in a
 * transaction. shape_step starts with a deferred transaction and falls back to the mode chosen by
 * schema_transaction, so a step may run twice and must be repeatable.
 */
#include "shared/database/schema_info.hpp"

#include <sqlite3.h>

#include <algorithm>

namespace tamsadle::database {

const char* const CREATE_BRANDING_ASSETS = R"(CREATE TABLE IF NOT EXISTS branding_assets (
    asset_key TEXT PRIMARY KEY,
    blob_data BLOB,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP
))";

std::vector<std::string> column_names(SQLite::Database& db, const std::string& table) {
    SQLite::Statement info(db, "SELECT name FROM pragma_table_info(?)");
    info.bind(1, table);
    std::vector<std::string> names;
    while (info.executeStep()) names.push_back(info.getColumn(0).getString());
    return names;
}

bool has_column(const std::vector<std::string>& columns, const std::string& name) {
    return std::find(columns.begin(), columns.end(), name) != columns.end();
}

bool table_exists(SQLite::Database& db, const std::string& table) {
    SQLite::Statement q(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    q.bind(1, table);
    return q.executeStep();
}

bool index_exists(SQLite::Database& db, const std::string& index) {
    SQLite::Statement q(db, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?");
    q.bind(1, index);
    return q.executeStep();
}

// SQLite answers 1 for read-only, 0 for writable and -1 for an unknown database name.
bool is_read_only(SQLite::Database& db) { return sqlite3_db_readonly(db.getHandle(), "main") == 1; }

SQLite::TransactionBehavior schema_transaction(SQLite::Database& db) {
    return is_read_only(db) ? SQLite::TransactionBehavior::DEFERRED : SQLite::TransactionBehavior::IMMEDIATE;
}

void shape_step(SQLite::Database& db, const std::function<void()>& step) {
    if (!is_read_only(db)) {
        try {
            SQLite::Transaction tx(db, SQLite::TransactionBehavior::DEFERRED);
            step();
            tx.commit();
            return;
        } catch (const SQLite::Exception& e) {
            // By now the failed transaction has been rolled back by its destructor, so another can
            // begin. Only lock conflicts are retried; other errors leave at once.
            const int code = e.getErrorCode() & 0xff;
            if (code != SQLITE_BUSY && code != SQLITE_LOCKED) throw;
        }
    }
    // Read-only files come straight here and get a single deferred attempt.
    SQLite::Transaction tx(db, schema_transaction(db));
    step();
    tx.commit();
}

}  // namespace tamsadle::database
