// Cash: the statement of cash flows of a period by the indirect method, the
// forecast of the weeks ahead, and the bank and cash balance at dates.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shared/database.hpp"
#include "shared/reports/report_table.hpp"

namespace tamsadle::reports {

// The net profit of the period (as the profit and loss gives it), adjusted
// by the movement of every other balance-sheet account: operating
// (depreciation added back, current assets and liabilities), investing
// (fixed assets), financing (long-term liabilities, equity). Their sum and
// the exchange differences the year-end closings posted on the bank and
// cash accounts are the movement of those accounts, from the balance at the
// start to that at the end; a difference the books leave unexplained (an
// entry that does not balance) is shown and the statement marked unbalanced.
ReportTable cash_flow_statement(database::DatabaseService& books, const std::string& from, const std::string& to);

// The weeks after a day: what open invoices (by their due dates; those
// overdue in the first week) bring in, what open bills take out, and what
// the repeating entries will move; the bank and cash balance at each
// week's end, from that at the day.
struct ForecastWeek {
    std::string from;
    std::string to;
    double receipts = 0.0;
    double payments = 0.0;  // negative: out
    double repeating = 0.0;
    double closing = 0.0;
};
struct CashForecast {
    std::string as_of;
    double opening = 0.0;
    std::vector<ForecastWeek> weeks;
};
inline constexpr int FORECAST_WEEKS = 13;
// opening: the bank and cash at the day, when the caller has read it already.
CashForecast cash_forecast(database::DatabaseService& books, const std::string& as_of, int weeks = FORECAST_WEEKS,
                           std::optional<double> opening = std::nullopt);
ReportTable cash_forecast_report(database::DatabaseService& books, const std::string& as_of);

// The balance of the bank and cash accounts at each date (closings
// counted, as the balance sheet stands), in the books' currency, from one
// reading of the ledger.
std::vector<double> cash_balances(database::DatabaseService& books, const std::vector<std::string>& dates);

}  // namespace tamsadle::reports
