// Budgets: for a financial year, an amount per account of the profit and
// loss and per calendar month, in the signs the profit and loss shows
// (income and expenses both positive). A year may have several (an
// original and a revised one); each has a name of its own in the books.
// The tables budgets and budget_amounts are this file's own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shared/database.hpp"

namespace tamsadle::reports {

struct Budget {
    std::int64_t id = 0;
    std::string name;
    std::string first_day;  // of its financial year
    std::string last_day;
};

// By account code, then by month ("2025-01").
using BudgetAmounts = std::map<std::string, std::map<std::string, double>>;

std::vector<Budget> list_budgets(database::DatabaseService& books);
// By name, whatever its case.
std::optional<Budget> find_budget(database::DatabaseService& books, const std::string& name);
BudgetAmounts budget_amounts(database::DatabaseService& books, std::int64_t budget_id);
// The calendar months a budget's year touches ("2025-01"...), in order.
std::vector<std::string> budget_months(const Budget& budget);

// How a new budget starts: empty, or each month from the same month's
// actual figure a year before, changed by a percentage and rounded to the penny.
struct NewBudget {
    std::string name;
    std::string year_day;  // any day of its financial year
    std::optional<double> from_actuals_percent;
};
database::ResultRecord add_budget(database::DatabaseService& books, const NewBudget& budget);
database::ResultRecord delete_budget(database::DatabaseService& books, const std::string& name);
// One account's amount for one month (0 removes it).
database::ResultRecord set_budget_amount(database::DatabaseService& books, const std::string& name,
                                         const std::string& account, const std::string& month, double amount);
// A yearly figure spread evenly over the year's months, to the penny; the
// last month takes what rounding leaves.
database::ResultRecord spread_budget(database::DatabaseService& books, const std::string& name,
                                     const std::string& account, double yearly);
// Every amount of the budget replaced by these (the grid of the windows).
database::ResultRecord replace_budget_amounts(database::DatabaseService& books, const std::string& name,
                                              const BudgetAmounts& amounts);
// A CSV file: a header "Account" and one column per month ("2025-01", or
// the month's name and year as "Jan 2025"), then one line per account code.
// Anything that cannot be read is refused with its line and column and
// nothing is written; the amounts it names replace the budget's own.
database::ResultRecord import_budget(database::DatabaseService& books, const std::string& name,
                                     const std::filesystem::path& file);

// The largest budget file read.
inline constexpr std::uintmax_t MAX_BUDGET_FILE_BYTES = 5 * 1024 * 1024;

}  // namespace tamsadle::reports
