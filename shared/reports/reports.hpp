// The reports of the books, built from the engine's figures so that every
// screen, file and the command-line tool show the same numbers.
#pragma once

#include "shared/database.hpp"
#include "shared/reports/report_table.hpp"

namespace tamsadle::reports {

// Gross debits and credits of each account with postings in the period (or,
// cumulative, from the beginning of the books), and each account's net debit
// or credit balance; a total row, and a note saying whether it balances.
ReportTable trial_balance(database::DatabaseService& books, const std::string& from, const std::string& to,
                          bool cumulative);

// Income, cost of sales, gross profit, expenses, exchange differences,
// taxation and net profit for the period, beside the same period a year
// before. The net profit is that of calculate_net_income.
ReportTable profit_and_loss(database::DatabaseService& books, const std::string& from, const std::string& to);

}  // namespace tamsadle::reports
