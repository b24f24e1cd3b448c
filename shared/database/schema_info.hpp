// Looking at the shape of a ledger file: its tables, columns and indexes.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <string>
#include <vector>

namespace tamsadle::database {

// Column names of a table in order; empty for a missing table.
std::vector<std::string> column_names(SQLite::Database& db, const std::string& table);
bool has_column(const std::vector<std::string>& columns, const std::string& name);
bool table_exists(SQLite::Database& db, const std::string& table);
bool index_exists(SQLite::Database& db, const std::string& index);

// The branding images table, as the upgrade creates it.
extern const char* const CREATE_BRANDING_ASSETS;

}  // namespace tamsadle::database
