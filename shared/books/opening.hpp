// Opening the books a user names by their file (the tool's --db): a file
// that holds something other than a ledger is refused before anything is
// written to it, and a new ledger is made only where asked.
#pragma once

#include <filesystem>
#include <memory>

namespace tamsadle::database {
class DatabaseService;
}

namespace tamsadle::books {

// The store of the ledger at that file; with allow_create, a new ledger
// where there is none. Throws Error: refused for a file that is missing (not
// allow_create), not a file or not a ledger; in use for one another program
// holds; input/output for a place no file can be made.
std::unique_ptr<database::DatabaseService> open_ledger_file(const std::filesystem::path& file, bool allow_create);
// The live or the demo books of the run mode, as the store opens them; like
// a file, books of an earlier version are backed up before their upgrade.
std::unique_ptr<database::DatabaseService> open_default_books(bool demo);

}  // namespace tamsadle::books
