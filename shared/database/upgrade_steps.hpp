// The steps of the schema upgrade beside the ledger's own: adding missing
// columns, and the VAT, settlement, opening and user-name steps that came
// with the sales and purchase side and the users.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <vector>

namespace tamsadle::database {

struct NewColumn {
    const char* name;
    const char* definition;         // type and default
    const char* index = nullptr;    // index created with it
    const char* success = nullptr;  // line printed once added
};

// A step that adds missing columns. With commit_each, each column is
// committed (and its line printed) on its own; else one commit ends the step.
// An error ends the step; with rollback, what is not committed is undone.
void column_step(SQLite::Database& db, const char* table, const std::vector<NewColumn>& columns,
                 const char* error_prefix, bool rollback, bool commit_each = true);

// The VAT codes, the VAT of each document line and the stored rate of
// every posting document.
void add_vat_and_rates(SQLite::Database& db);
// Allocations, bank charges and the marks of opening items and lines.
void add_allocations_and_openings(SQLite::Database& db);
// The allocations' indexes, where they are missing (after the engine's own).
void create_allocation_indexes(SQLite::Database& db);
// Each user's name key, unique whatever its case.
void add_user_keys(SQLite::Database& db);
// The record of each bank statement imported, and the identifier each
// imported line keeps.
void add_bank_imports(SQLite::Database& db);
// Bank reconciliations and the lines each cleared.
void add_reconciliations(SQLite::Database& db);
void add_vat_records(SQLite::Database& db);
void add_vat_schemes(SQLite::Database& db);
// Budgets with their amounts, and the entries that repeat with each date
// they were made for.
void add_budgets_and_recurring(SQLite::Database& db);

}  // namespace tamsadle::database
