// What the report tables (reports.cpp) and the figures they share with the
// dashboard (figures.cpp) both use: the chart of accounts read once, where
// an account stands on the balance sheet, and the books at a date with the
// closing journals counted. Only for the files of shared/reports.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "shared/database.hpp"
#include "shared/reports/calendar.hpp"
#include "shared/reports/budgets.hpp"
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

namespace tamsadle::reports::support {

// A row of figures before it is laid out in columns: its code cell, its
// label, and one value per column of figures (none for a heading).
struct FigureRow {
    RowKind kind = RowKind::line;
    Cell code;
    std::string label;
    std::vector<double> values;
};

// A column of the table: one column of figures, or the difference of two
// (a - b), or that difference as a percentage of b's size (empty when b is 0).
struct ShownColumn {
    enum class Kind { value, difference, percent };
    std::string title;
    Kind kind = Kind::value;
    std::size_t a = 0;
    std::size_t b = 0;
};

// Rows of a code, a label and the columns shown made of the figures.
void lay_out(ReportTable& table, const std::vector<FigureRow>& rows, const std::vector<ShownColumn>& shown);

// One column of the profit and loss: a period's trial balance (closing
// journals left out), or a budget's amounts for the months from..to.
struct PnlSource {
    const database::TrialBalance* tb = nullptr;
    const BudgetAmounts* budget = nullptr;
    std::string from;  // of a budget's months
    std::string to;
};
// The profit and loss's sections, subtotals and net profit (the engine's
// own figure for a trial balance), one value per source.
std::vector<FigureRow> profit_and_loss_rows(database::DatabaseService& books,
                                            const std::map<std::string, ChartAccount>& accounts,
                                            const std::vector<PnlSource>& sources);

// The balance sheet's groups, retained earnings and totals, one value per
// position; out_by: each one's net assets less equity, to the penny.
std::vector<FigureRow> balance_sheet_rows(const std::map<std::string, ChartAccount>& accounts,
                                          const std::vector<const Position*>& positions,
                                          std::vector<double>& out_by);
// The notes of a balance sheet at these dates: whether each balances.
void add_balance_notes(ReportTable& table, const std::vector<double>& out_by, const std::vector<std::string>& dates);

// The books at several dates from one reading of the ledger, each as
// position_at gives it, to the bit.
std::vector<Position> positions_at(database::DatabaseService& books, const std::vector<std::string>& dates,
                                   const std::map<std::string, ChartAccount>& accounts);

}  // namespace tamsadle::reports::support
