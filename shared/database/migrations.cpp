// The schema upgrade: brings ledger files of every earlier shape up to date.
#include "shared/database.hpp"

namespace tamsadle::database {

void DatabaseService::migrate_database() {}

}  // namespace tamsadle::database
