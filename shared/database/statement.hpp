// Running statements on a SQLite connection with bound parameters, and
// reading their rows as row maps. Used by every source file of the store.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
// Calls `read(marks, values)` for each run of at most `batch` values, with
// the run's placeholders ("?, ?, ?"): a list longer than SQLite binds at
// once is read in runs.
template <typename T, typename Read>
void in_batches(const std::vector<T>& values, Read read, std::size_t batch = 500) {
    for (std::size_t at = 0; at < values.size(); at += batch) {
        const std::size_t n = std::min(batch, values.size() - at);
        Params run(values.begin() + static_cast<std::ptrdiff_t>(at), values.begin() + static_cast<std::ptrdiff_t>(at + n));
        std::string marks;
        for (std::size_t i = 0; i < n; ++i) marks += i == 0 ? "?" : ", ?";
        read(marks, run);
    }
}
// Commits when a transaction is open on the connection.
void commit_if_open(SQLite::Database& db);
// Adds one line to a journal, inside the caller's transaction.
// Removes every journal with this reference and its lines, inside the
// caller's transaction.
void delete_journals(SQLite::Database& db, const std::string& reference);
void add_journal_line(SQLite::Database& db, std::int64_t journal_id, const std::string& account, double debit,
                      double credit, const std::string& description);

}  // namespace tamsadle::database::sql
