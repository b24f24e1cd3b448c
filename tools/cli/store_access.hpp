// Opening the ledger a command works on, and turning store values into JSON.
#pragma once

#include <memory>

#include "shared/database.hpp"
#include "tools/cli/commands.hpp"

namespace tamsadle::cli {

// Opens the books named by --db / --demo (the live books by default). With
// allow_create false, a --db file that does not exist is refused. A file that
// is not a ledger is refused before anything is written to it.
std::unique_ptr<database::DatabaseService> open_store(const Context& ctx, bool allow_create);

Json to_json(const database::Value& value);
Json to_json(const database::Row& row);
Json to_json(const database::Rows& rows);

}  // namespace tamsadle::cli
