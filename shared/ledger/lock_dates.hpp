// The books' lock dates: nothing dated on or before the lock date can be
// entered, changed or deleted but by an administrator, and nothing on or
// before the hard lock date (an earlier one) by anyone until an
// administrator moves it. Each move is recorded with who made it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shared/database/service.hpp"

namespace tamsadle::ledger {

struct LockDates {
    std::optional<std::string> lock_date;
    std::optional<std::string> hard_lock_date;
};
LockDates lock_dates(database::DatabaseService& store);

// Moves a lock date (absent: none). An administrator's alone; the hard lock
// date stays on or before the lock date.
database::ResultRecord set_lock_date(database::DatabaseService& store, const std::optional<std::string>& date);
database::ResultRecord set_hard_lock_date(database::DatabaseService& store, const std::optional<std::string>& date);
// Both at once, in one transaction.
database::ResultRecord set_lock_dates(database::DatabaseService& store, const LockDates& dates);

struct LockDateChange {
    std::string kind;  // "lock" or "hard"
    std::optional<std::string> from, to;
    std::string changed_by, changed_at;
};
// Newest first.
std::vector<LockDateChange> lock_date_changes(database::DatabaseService& store);

// Why an entry dated `date` cannot be entered, changed or deleted by the one
// acting, naming the lock date; absent when it can.
std::optional<std::string> lock_date_problem(database::DatabaseService& store, const std::string& date);

}  // namespace tamsadle::ledger
