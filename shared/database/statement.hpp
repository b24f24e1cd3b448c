// Running statements on a SQLite connection with bound parameters, and
// reading their rows as row maps. Used by every source file of the store.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdint>
#include <optional>
#include <string>

#include "shared/database/row.hpp"

namespace tamsadle::database::sql {

void bind_all(SQLite::Statement& statement, const Params& params);
Row read_row(const SQLite::Statement& statement);
// All rows of one statement.
Rows query(SQLite::Database& db, const std::string& text, const Params& params = {});
// Runs one statement to its end; returns sqlite3_changes for DML, else -1.
long long run(SQLite::Database& db, const std::string& text, const Params& params = {});
// Whether the statement is an INSERT, UPDATE, DELETE or REPLACE.
bool is_dml(const std::string& text);
// " LIMIT n OFFSET m" for a page of rows (no limit: to the end); empty for
// all rows.
std::string page_clause(std::size_t offset, std::optional<std::size_t> limit);
// Commits when a transaction is open on the connection.
void commit_if_open(SQLite::Database& db);
// Adds one line to a journal, inside the caller's transaction.
// Removes every journal with this reference and its lines, inside the
// caller's transaction.
void delete_journals(SQLite::Database& db, const std::string& reference);
void add_journal_line(SQLite::Database& db, std::int64_t journal_id, const std::string& account, double debit,
                      double credit, const std::string& description);

}  // namespace tamsadle::database::sql
