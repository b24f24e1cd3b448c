/*
 * Compiles SQL text, binds its parameters in order and either collects the rows or steps the
 * statement to its end. Both query and run go through bind_all, so values reach SQLite as bound
 * data and not as part of the text. The journal helpers are built on run and commit nothing, which
 * lets a caller group them with other writes. Ending a transaction is left to commit_if_open.
 */
#include "shared/database/statement.hpp"

#include <sqlite3.h>

#include <cctype>

namespace tamsadle::database::sql {

void bind_all(SQLite::Statement& statement, const Params& params) {
    // SQLite numbers parameters from 1, so the first value fills the first "?". Placeholders
    // beyond the last value stay unbound and read as null.
    int index = 1;
    for (const Value& value : params) {
        const auto& v = value.storage();
        if (std::holds_alternative<std::nullptr_t>(v)) {
            statement.bind(index);
        } else if (std::holds_alternative<std::int64_t>(v)) {
            statement.bind(index, static_cast<int64_t>(std::get<std::int64_t>(v)));
        } else if (std::holds_alternative<double>(v)) {
            statement.bind(index, std::get<double>(v));
        } else if (std::holds_alternative<std::string>(v)) {
            statement.bind(index, std::get<std::string>(v));
        } else {
            // An empty blob needs a non-null pointer, or SQLite stores null.
            static const unsigned char empty = 0;
            const Blob& blob = std::get<Blob>(v);
            statement.bind(index, blob.empty() ? &empty : blob.data(), static_cast<int>(blob.size()));
        }
        ++index;
    }
}

Row read_row(const SQLite::Statement& statement) {
    Row row;
    const int count = statement.getColumnCount();
    for (int i = 0; i < count; ++i) {
        const SQLite::Column column = statement.getColumn(i);
        const char* name = statement.getColumnName(i);
        // The switch goes by the type of the value in this row, not the column's declared type, so
        // one column can give different types from row to row.
        switch (column.getType()) {
            case SQLITE_INTEGER:
                row.add(name, static_cast<std::int64_t>(column.getInt64()));
                break;
            case SQLITE_FLOAT:
                row.add(name, column.getDouble());
                break;
            case SQLITE_TEXT:
                // The byte count is passed so that text holding a zero byte is kept whole.
                row.add(name, std::string(column.getText(), static_cast<std::size_t>(column.getBytes())));
                break;
            case SQLITE_BLOB: {
                const auto* data = static_cast<const unsigned char*>(column.getBlob());
                row.add(name, Blob(data, data + column.getBytes()));
                break;
            }
            default:
                row.add(name, nullptr);
        }
    }
    return row;
}

Rows query(SQLite::Database& db, const std::string& text, const Params& params) {
    SQLite::Statement statement(db, text);
    bind_all(statement, params);
    Rows rows;
    while (statement.executeStep()) {
        rows.push_back(read_row(statement));
    }
    return rows;
}

// Reads only the leading keyword, in any case: for "-- note\n insert into t" the scan passes the
// comment and the space, and the word becomes "INSERT". An unclosed comment runs to the end of the
// text and leaves the word empty, which gives false.
bool is_dml(const std::string& text) {
    std::size_t i = 0;
    // Skip white space and comments before the first keyword.
    while (i < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
        } else if (text.compare(i, 2, "--") == 0) {
            const auto end = text.find('\n', i);
            i = end == std::string::npos ? text.size() : end + 1;
        } else if (text.compare(i, 2, "/*") == 0) {
            const auto end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 2;
        } else {
            break;
        }
    }
    std::string word;
    while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) {
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i++])));
    }
    return word == "INSERT" || word == "UPDATE" || word == "DELETE" || word == "REPLACE";
}

long long run(SQLite::Database& db, const std::string& text, const Params& params) {
    SQLite::Statement statement(db, text);
    bind_all(statement, params);
    while (statement.executeStep()) {
    }
    // SQLite keeps the count of the last INSERT, UPDATE or DELETE, so after a CREATE TABLE it
    // would still report an older statement's number; -1 stands in for it.
    return is_dml(text) ? db.getChanges() : -1;
}

void commit_if_open(SQLite::Database& db) {
    // Autocommit is off exactly while a transaction is open; a COMMIT outside one would be an
    // error.
    if (sqlite3_get_autocommit(db.getHandle()) == 0) {
        db.exec("COMMIT");
    }
}

void add_journal_line(SQLite::Database& db, std::int64_t journal_id, const std::string& account, double debit,
                      double credit, const std::string& description) {
    run(db,
        "INSERT INTO journal_entry_lines (journal_entry_id, account_code, debit, credit, description) "
        "VALUES (?, ?, ?, ?, ?)",
        {journal_id, account, debit, credit, description});
}

void delete_journals(SQLite::Database& db, const std::string& reference) {
    // The lines go first, because the subquery finds them through the journals that the second
    // statement removes.
    run(db, "DELETE FROM journal_entry_lines WHERE journal_entry_id IN (SELECT id FROM journal_entries WHERE reference = ?)",
        {reference});
    run(db, "DELETE FROM journal_entries WHERE reference = ?", {reference});
}

std::string page_clause(std::size_t offset, std::optional<std::size_t> limit) {
    if (!limit && offset == 0) return {};
    // SQLite takes OFFSET only after a LIMIT, and a negative limit means no bound: offset 40
    // without a limit gives " LIMIT -1 OFFSET 40".
    return " LIMIT " + (limit ? std::to_string(*limit) : std::string("-1")) + " OFFSET " + std::to_string(offset);
}

}  // namespace tamsadle::database::sql
