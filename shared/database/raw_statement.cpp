/*
 * Owns one prepared SQLite statement from construction to destruction. Values are bound first,
 * then rows are stepped through until false, and binding again rewinds the statement for another
 * run.
 */
#include "shared/database/raw_statement.hpp"

namespace tamsadle::database {

// If preparing fails the destructor does not run, but SQLite leaves the statement null, so nothing
// leaks.
RawStatement::RawStatement(SQLite::Database& db, const std::string& sql) : db_(db.getHandle()) {
    const int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) throw SQLite::Exception(db_, rc);
}

RawStatement::~RawStatement() { sqlite3_finalize(stmt_); }

void RawStatement::bind(const Params& params) {
    // SQLite refuses new values on a statement that is mid-run, so it is rewound first.
    sqlite3_reset(stmt_);
    int index = 1;
    for (const Value& value : params) {
        int rc = SQLITE_OK;
        const auto& v = value.storage();
        if (std::holds_alternative<std::nullptr_t>(v)) {
            rc = sqlite3_bind_null(stmt_, index);
        } else if (std::holds_alternative<std::int64_t>(v)) {
            rc = sqlite3_bind_int64(stmt_, index, std::get<std::int64_t>(v));
        } else if (std::holds_alternative<double>(v)) {
            rc = sqlite3_bind_double(stmt_, index, std::get<double>(v));
        } else if (std::holds_alternative<std::string>(v)) {
            const std::string& s = std::get<std::string>(v);
            // SQLITE_TRANSIENT makes SQLite copy the bytes, so the parameters may be destroyed
            // before stepping.
            rc = sqlite3_bind_text(stmt_, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        } else {
            const Blob& b = std::get<Blob>(v);
            // A null pointer would bind NULL; the non-null "" keeps an empty blob a zero-length
            // blob.
            rc = sqlite3_bind_blob(stmt_, index, b.empty() ? "" : static_cast<const void*>(b.data()),
                                   static_cast<int>(b.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) throw SQLite::Exception(db_, rc);
        ++index;
    }
}

bool RawStatement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw SQLite::Exception(db_, rc);
}

}  // namespace tamsadle::database
