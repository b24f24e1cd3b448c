// The history of every change, kept by the store itself: for each row of
// the books' tables a program writes, inserts, updates or deletes, one
// history record (which change, which table and row, the columns' values
// before and after) written by the statement that made the change, so in
// its transaction; and for the entries the ledger rests on (journals, bank
// lines, documents) a seal: a SHA-256 of the entry's content chained to the
// seal before it, so that an entry changed by other software is found.
//
// The recording is done by triggers the store creates for its own
// connection only (TEMP triggers) and by functions registered on it: other
// software opening the file records nothing and needs nothing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace SQLite {
class Database;
}

namespace tamsadle::database {

// A table whose rows the history keeps, and the word its records go by.
struct RecordedTable {
    const char* table;
    const char* kind;
};
const std::vector<RecordedTable>& recorded_tables();
std::optional<std::string> kind_of_table(const std::string& table);
std::optional<std::string> table_of_kind(const std::string& kind);

// An entry whose content is sealed: a header table, and where it has lines,
// the lines' table and the column naming the header. content_sql gives, for
// one header id (?1), its content as one text; all_content_sql gives
// (id, content) for every header.
struct SealedKind {
    std::string table;
    std::string kind;
    std::string content_sql;
    std::string all_content_sql;
    std::optional<std::string> lines_table;
    std::optional<std::string> parent_column;
};
const std::vector<SealedKind>& sealed_kinds();

// The columns of a table, in order.
std::vector<std::string> table_columns(SQLite::Database& db, const std::string& table);
// A row's columns as the history keeps them, as one SQL expression giving a
// JSON object (row: the alias or OLD/NEW): reals with all their digits as
// text, blobs as "hex:" and their hex, secrets as "(hidden)".
std::string recorded_row_json(const std::string& table, const std::vector<std::string>& columns,
                              const std::string& row);
// The text a secret is kept as.
inline constexpr const char* HIDDEN_VALUE = "(hidden)";

// What each history record did to its row.
enum class HistoryAction { insert = 1, update = 2, remove = 3 };

// Creates the history's tables where missing; the first time, seals every
// entry the books already hold, in one chain.
void add_history_tables(SQLite::Database& db);
// Every entry sealed again as it stands, in a new chain: for books written
// outside the recorder as a whole (the sample books the build makes).
void seal_books_as_they_stand(SQLite::Database& db);

// The seal chain: SHA-256 of (the previous seal, the table, the id, the
// content's hash); the content's hash is SHA-256 of its text, or of nothing
// for an entry deleted.
std::string content_hash(const std::optional<std::string>& content);
std::string chain_hash(const std::string& previous, std::int64_t table_id, std::int64_t record_id,
                       const std::string& content_hash);

// Records every change made through one connection. The user and program
// are read when a change begins, so they follow the session.
class HistoryRecorder {
public:
    HistoryRecorder(SQLite::Database& db, const std::string& user, const std::string& program);
    ~HistoryRecorder();
    HistoryRecorder(const HistoryRecorder&) = delete;
    HistoryRecorder& operator=(const HistoryRecorder&) = delete;

    // The change the statements now running belong to, made when the
    // first of them writes; dropped when the transaction ends.
    std::int64_t current_change();
    // Marks the change now open as restoring an earlier version.
    void set_restoring(std::optional<std::int64_t> history_record_id) { restoring_ = history_record_id; }
    void end_transaction() { open_change_.reset(); }
    // Seals an entry's content as it now stands.
    void seal(std::int64_t table_id, std::int64_t record_id);
    // Records one row's change: the table, the row, the action, and the
    // row's values (before, then after, as the action has them).
    void record(sqlite3_value** values, int count);

private:
    struct Shape {
        std::string table;
        std::vector<std::string> columns;
        std::optional<std::size_t> key_column;  // a setting's key, which says whether its value is secret
    };
    void create_triggers_on(SQLite::Database& db);
    std::map<std::int64_t, Shape> shapes_;
    std::map<std::int64_t, sqlite3_stmt*> contents_;
    std::map<std::int64_t, std::string> content_sql_;
    sqlite3_stmt* add_record_ = nullptr;
    sqlite3* db_;
    const std::string& user_;
    const std::string& program_;
    std::optional<std::int64_t> open_change_;
    std::optional<std::int64_t> restoring_;
};

}  // namespace tamsadle::database
