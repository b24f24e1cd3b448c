// What the report tables (reports.cpp) and the figures they share with the
// dashboard (figures.cpp) both use: the chart of accounts read once, where
// an account stands on the balance sheet, and the books at a date with the
// closing journals counted. Only for the files of shared/reports.
#pragma once

#include <map>
#include <string>

#include "shared/database.hpp"
#include "shared/reports/calendar.hpp"
#include "shared/reports/reports.hpp"

namespace tamsadle::reports::support {

inline constexpr const char* FX_ACCOUNT = database::EXCHANGE_DIFFERENCES_CODE;

struct ChartAccount {
    std::string name;
    std::string category;
    bool active = false;
};

// Every account of the chart, by its code.
std::map<std::string, ChartAccount> chart(database::DatabaseService& books);

// The chart's account of a code; null when the chart has none.
const ChartAccount* find_account(const std::map<std::string, ChartAccount>& accounts, const std::string& code);

// Where an account stands on the balance sheet.
enum class Side { assets, liabilities, equity, profit_and_loss, unclassified };

Side side_of(const std::string& code, const ChartAccount* account);

// Accounts whose balance is the retained earnings brought forward: the one a
// closing credits, the one the books name for it, and the income summary a
// closing passes through (zero after every closing).
bool holds_retained_earnings(const std::string& code, const std::string& named);

// The trial balance with the year-end journals added: the books as they
// stand, exchange differences posted at each year end on the bank accounts
// and the profit-and-loss accounts closed.
database::TrialBalance with_closings(database::DatabaseService& books, const std::string& from,
                                     const std::string& to, bool period_balances_only);

// The books at a date, closing journals counted.
struct Position {
    database::TrialBalance all;
    RetainedEarnings retained;
    FinancialYear year;
    std::string retained_code;
};

Position position_at(database::DatabaseService& books, const std::string& as_of,
                     const std::map<std::string, ChartAccount>& accounts);

}  // namespace tamsadle::reports::support
