// Opening a ledger database and the store's query primitives.
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>


#include "shared/diagnostics.hpp"
#include "shared/database.hpp"
#include "shared/database/history_recording.hpp"
#include "shared/database/schema_info.hpp"
#include "shared/database/statement.hpp"
#include "shared/demo_database_protection.hpp"
#include "shared/platform.hpp"
#include "shared/text_utils.hpp"

namespace fs = std::filesystem;

namespace tamsadle::database {

namespace {


// The name alone decides, in any case: "My_Demo.db" counts as demo. It selects the default folder
// here and the protection steps in the constructor.
bool is_demo_name(const std::string& db_name) { return text::contains(text::to_lower(db_name), "demo"); }

// A given folder wins over the demo and live folders. The folder is created if missing, since
// SQLite creates a database file but not its directory.
fs::path resolve_db_path(const std::string& db_name, const std::optional<fs::path>& db_folder) {
    fs::path folder;
    if (db_folder) {
        folder = *db_folder;
    } else {
        const fs::path root = platform::is_exe_mode() ? get_exe_data_root() : get_data_root();
        folder = root / (is_demo_name(db_name) ? DEMO_DATA_FOLDER : LIVE_DATA_FOLDER);
    }
    fs::create_directories(folder);
    return folder / db_name;
}

}  // namespace

DatabaseService::DatabaseService(const std::string& db_name, const std::optional<fs::path>& db_folder)
    : db_path(resolve_db_path(db_name, db_folder)) {
    const bool demo = is_demo_name(db_name);
    if (platform::is_exe_mode()) {
        // This comes before connect(), which would create an empty file where none exists.
        provision_from_template(demo);
    }

    if (demo) {
        try {
            const auto [ok, message] = demo_database_protection::protect_demo_database();
            if (ok) {
                demo_database_protection::ensure_demo_writable_for_operation();
            } else {
                diagnostics::say("Warning: Demo database protection failed: ", message);
            }
        } catch (const std::exception& e) {
            diagnostics::say("Warning: Could not apply demo database protection: ", e.what());
        }
    }

    connect();
    init_database();
    migrate_database();
    // Set only once the schema is in place, so the connect() above attaches no recorder, while
    // later reconnections do so themselves.
    opened_ = true;
    attach_history();

    if (demo) {
        try {
            demo_database_protection::restore_demo_protection();
        } catch (...) {
            // The books are open and sound; the protection is put back at
            // the next opening, and the protection says why it could not.
        }
    }
}

DatabaseService::~DatabaseService() {
    // The recorder leaves the connection before the connection closes.
    history_.reset();
}

// Opens the new connection in a local first, so a failed open leaves the current one untouched.
// Failure is reported and returned as false, not thrown.
bool DatabaseService::connect() {
    try {
        // The connection belongs to one thread, so SQLite's own mutex is not needed.
        auto connection = std::make_unique<SQLite::Database>(
            db_path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
        // The recorder works on the old connection, which the next line destroys, so it has to go
        // first.
        history_.reset();
        db_ = std::move(connection);
        closed_ = false;
        db_->setBusyTimeout(STORE_BUSY_TIMEOUT_MS);
        // SQLite holds this setting per connection, so it is repeated at each connect.
        db_->exec("PRAGMA foreign_keys = ON");
        if (opened_) attach_history();
        return true;
    } catch (const SQLite::Exception& e) {
        diagnostics::say("Database connection error: ", e.what());
        return false;
    }
}

// Needs an open db_. If the recorder cannot be built, the service goes on without one.
void DatabaseService::attach_history() {
    try {
        history_ = std::make_unique<HistoryRecorder>(*db_, acting_user_, program_);
    } catch (const SQLite::Exception& e) {
        // Books that can only be read take no changes to record.
        history_.reset();
        diagnostics::say("The history of changes is not recorded: ", e.what());
    }
}

// A second call does nothing. closed_ only selects the error text in connection(); query and
// execute open the books again after a close.
void DatabaseService::close() {
    if (db_) {
        history_.reset();
        db_.reset();
        closed_ = true;
    }
}

void DatabaseService::interrupt() {
    // SQLite allows this call from another thread, provided the connection stays open until it
    // returns. A statement under way then fails with an interrupt error.
    if (db_) sqlite3_interrupt(db_->getHandle());
}

bool DatabaseService::is_open() const { return db_ != nullptr; }

bool DatabaseService::is_read_only() { return db_ && database::is_read_only(*db_); }

std::string read_only_refusal(const fs::path& books) {
    return "The books at " + books.string() +
           " can only be read (the file or its folder cannot be written to), so nothing was changed.";
}

SQLite::Database& DatabaseService::connection() {
    if (!db_) {
        throw SQLite::Exception(closed_ ? "Cannot operate on a closed database." : "No database connection.",
                                SQLITE_MISUSE);
    }
    return *db_;
}

// The result of connect() is not checked here: if it fails, db_ stays null and the connection()
// call that follows throws.
void DatabaseService::_ensure_connection() {
    if (!db_) {
        connect();
    }
}

Rows DatabaseService::query(const std::string& sql_text, const Params& params) {
    _ensure_connection();
    return sql::query(connection(), sql_text, params);
}

// Commits whatever transaction is open on the connection, including one the caller began, so
// several calls cannot be grouped into one. If the statement throws, the commit is not reached and
// an open transaction stays open.
long long DatabaseService::execute(const std::string& sql_text, const Params& params) {
    _ensure_connection();
    SQLite::Database& db = connection();
    const long long changed = sql::run(db, sql_text, params);
    sql::commit_if_open(db);
    return changed;
}

std::int64_t DatabaseService::execute_return_id(const std::string& sql_text, const Params& params) {
    SQLite::Database& db = connection();
    sql::run(db, sql_text, params);
    // This is the connection's latest insert: a statement that inserts nothing returns an earlier
    // id, or 0 if there was none.
    const std::int64_t id = db.getLastInsertRowid();
    sql::commit_if_open(db);
    return id;
}

// Holds one transaction so that the reads made during its life see the same state of the books.
// Inside a transaction already open it begins nothing, and began_ stays false so that the
// destructor leaves that transaction alone.
ReadSnapshot::ReadSnapshot(DatabaseService& books) : books_(books) {
    books_._ensure_connection();
    SQLite::Database& db = books_.connection();
    if (sqlite3_get_autocommit(db.getHandle()) != 0) {
        // Deferred takes no lock yet: the snapshot is fixed by the first read, not by this line.
        db.exec("BEGIN DEFERRED");
        began_ = true;
    }
}

ReadSnapshot::~ReadSnapshot() {
    if (!began_) return;
    try {
        SQLite::Database& db = books_.connection();
        // An execute() in between may already have committed the transaction, hence the second
        // look at autocommit. If the books were closed meanwhile, connection() throws, and the
        // catch keeps that from leaving the destructor.
        if (sqlite3_get_autocommit(db.getHandle()) == 0) db.exec("COMMIT");
    } catch (const std::exception&) {
        // A read-only transaction ends whether or not its COMMIT is heard.
    }
}

}  // namespace tamsadle::database
