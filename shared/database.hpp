// The database module: where ledger files live, putting the template
// databases in place, the ledger store and what it takes and gives.
#pragma once

#include "shared/database/locations.hpp"
#include "shared/database/records.hpp"
#include "shared/database/service.hpp"
