// A thin statement over SQLite's C interface for the engine's hot loops:
// columns are read by position without copying, so that a million rows cost
// no more than SQLite's own work. Failures throw SQLite::Exception.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>

#include "shared/database/row.hpp"

namespace tamsadle::database {

class RawStatement {
public:
    RawStatement(SQLite::Database& db, const std::string& sql);
    ~RawStatement();
    RawStatement(const RawStatement&) = delete;
    RawStatement& operator=(const RawStatement&) = delete;

    void bind(const Params& params);
    // Steps to the next row; false at the end.
    bool step();

    bool is_null(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
    bool is_integer(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_INTEGER; }
    std::int64_t integer(int i) const { return sqlite3_column_int64(stmt_, i); }
    // The column as a double; null reads as 0.
    double real(int i) const { return sqlite3_column_double(stmt_, i); }
    // The column as text; null reads as empty.
    std::string_view text(int i) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
        if (p == nullptr) return {};
        return {p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))};
    }
    std::optional<std::string_view> optional_text(int i) const {
        if (is_null(i)) return std::nullopt;
        return text(i);
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace tamsadle::database
