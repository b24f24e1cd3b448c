// Looking into a file a user names as books, before a store opens it.
#pragma once

#include <filesystem>

namespace tamsadle::database {

// Whether the file holds tables but no chart of accounts: something other
// than a ledger. Read with a connection of its own that waits busy_ms for
// another program's lock; throws the SQLite layer's exception when the file
// cannot be read (not a database, damaged, locked, unreadable).
bool holds_other_than_ledger(const std::filesystem::path& file, int busy_ms);

}  // namespace tamsadle::database
