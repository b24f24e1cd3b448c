// Looking at the shape of a ledger file: its tables, columns and indexes.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <functional>
#include <string>
#include <vector>

namespace tamsadle::database {

// Column names of a table in order; empty for a missing table.
std::vector<std::string> column_names(SQLite::Database& db, const std::string& table);
bool has_column(const std::vector<std::string>& columns, const std::string& name);
bool table_exists(SQLite::Database& db, const std::string& table);
bool index_exists(SQLite::Database& db, const std::string& index);

// How long the store's connection waits for another connection's lock.
inline constexpr int STORE_BUSY_TIMEOUT_MS = 5000;

// True when the file could be opened for reading only.
bool is_read_only(SQLite::Database& db);

// How the schema steps begin their transactions: taking the write lock at
// once on a file that can be written; on one that can only be read, as a
// reader, so that a step that finds nothing to do succeeds (and one that has
// to write fails with SQLITE_READONLY).
SQLite::TransactionBehavior schema_transaction(SQLite::Database& db);

// Runs a schema step in one transaction that first only reads: on books of
// today's shape it finds nothing to write and takes no write lock, so that
// opening them never waits for another program's write. When it does have
// to write and another holds the books, it starts again taking the write
// lock at once, as schema_transaction says.
void shape_step(SQLite::Database& db, const std::function<void()>& step);

// Creates the e-mail tables that are missing, adds the columns older files
// lack and inserts the default templates a file does not hold; inside the
// schema step's transaction.
void create_mail_tables(SQLite::Database& db);

// The branding images table, as the upgrade creates it.
extern const char* const CREATE_BRANDING_ASSETS;

}  // namespace tamsadle::database
