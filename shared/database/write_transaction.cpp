/*
 * Opens, keeps or undoes a write by SQL, in the outermost or savepoint form the constructor picked
 * from SQLite's autocommit state.
 */
#include "shared/database/write_transaction.hpp"

#include <sqlite3.h>

namespace tamsadle::database {

namespace {
constexpr const char* PART = "tamsadle_part";
}

WriteTransaction::WriteTransaction(SQLite::Database& db) : db_(db) {
    nested_ = sqlite3_get_autocommit(db.getHandle()) == 0;
    db_.exec(nested_ ? std::string("SAVEPOINT ") + PART : std::string("BEGIN IMMEDIATE"));
}

WriteTransaction::~WriteTransaction() {
    if (done_) return;
    try {
        if (nested_) {
            // ROLLBACK TO undoes the work but leaves the savepoint open, so RELEASE must follow.
            db_.exec(std::string("ROLLBACK TO ") + PART);
            db_.exec(std::string("RELEASE ") + PART);
        } else {
            db_.exec("ROLLBACK");
        }
    } catch (...) {
        // A failed rollback leaves SQLite to undo the write when the connection closes.
    }
}

void WriteTransaction::commit() {
    db_.exec(nested_ ? std::string("RELEASE ") + PART : std::string("COMMIT"));
    // Set only once the statement has succeeded; if it throws, the destructor still rolls back.
    done_ = true;
}

}  // namespace tamsadle::database
