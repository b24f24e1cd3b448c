// The figures the charts draw: income and expenses by month of this year
// and the year before, the bank and cash balance at each month's end with
// the forecast of the weeks ahead, and what customers owe by age. Each from
// the same core functions the reports use.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "shared/database.hpp"
#include "shared/reports/trading.hpp"

namespace tamsadle::reports {

struct MonthFigures {
    std::string month;  // "Jan"
    double income = 0.0;
    double expenses = 0.0;  // cost of sales, expenses and taxation
};
struct ChartPoint {
    std::string date;
    double value = 0.0;
};
struct DashboardCharts {
    std::string year_title;  // "2025"
    std::string last_year_title;
    std::vector<MonthFigures> this_year;  // by month of the financial year, to the period's end
    std::vector<MonthFigures> last_year;  // every month of the year before
    std::vector<ChartPoint> cash;         // at each month's end of the year, and the day
    std::vector<ChartPoint> forecast;     // at each forecast week's end
    std::array<double, AGE_BANDS> debtors{};  // what customers owe, by age
};
// From one reading of the ledger for the months, one for the balances.
DashboardCharts dashboard_charts(database::DatabaseService& books, const std::string& today);

// The income and expenses of each month from..to (whole months, the last cut at to).
std::vector<MonthFigures> monthly_figures(database::DatabaseService& books, const std::string& from,
                                          const std::string& to);

}  // namespace tamsadle::reports
