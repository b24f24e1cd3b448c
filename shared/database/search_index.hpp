// Free-text search of documents, receipts, payments and parties: a trigram
// index (SQLite's FTS5) of each table's numbers, references and names, kept
// by triggers in the books themselves so that every writer keeps it right.
// A search reads the few rows the index offers and checks each against its
// own condition, so the index only ever narrows what a scan would find.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <optional>
#include <string>

namespace tamsadle::database::search {

// Creates a table's index and its triggers, filled from the table, where
// they are missing, all in one transaction; books that cannot be written
// (or a SQLite without FTS5) are left without, and searched by scanning.
void create_indexes(SQLite::Database& db);

// The index of a table when the books hold one ("tamsadle_search_<table>").
std::optional<std::string> index_of(SQLite::Database& db, const std::string& table);

// The text as the index's query of it: one phrase (its quotes doubled);
// none when it is shorter than three characters, which a trigram index
// cannot find.
std::optional<std::string> phrase(const std::string& text);

// "<id> IN (SELECT rowid FROM <index> WHERE <index> MATCH ?)": the rows of
// the table whose indexed texts may hold the phrase bound at the mark.
std::string rows_matching(const std::string& id, const std::string& index);

}  // namespace tamsadle::database::search
