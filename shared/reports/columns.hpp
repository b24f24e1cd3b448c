// Reports in columns: the profit and loss, the balance sheet and the trial
// balance by month, quarter or year of a range; beside the previous period
// and the same period a year before, with the difference and the
// percentage; to the year's date; and against a budget. Every column comes
// from one reading of the ledger over the range, and each equals the report
// of its own days to the bit.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shared/database.hpp"
#include "shared/reports/report_table.hpp"

namespace tamsadle::reports {

enum class ColumnStep { month, quarter, year };
enum class Comparison { previous_period, last_year };

// How a report's figures are laid out. Empty: the report as it always is.
struct ColumnLayout {
    std::optional<ColumnStep> step;     // one column per month, quarter or year of the range
    std::vector<Comparison> compare;    // the period beside these, with the difference and percentage
    bool year_to_date = false;          // a column from the financial year's first day to the period's end
    std::optional<std::string> budget;  // the profit and loss set against this budget
    bool empty() const { return !step && compare.empty() && !year_to_date && !budget; }
};

// "month", "quarter", "year"; "previous", "last-year".
std::optional<ColumnStep> column_step(const std::string& name);
std::optional<Comparison> comparison(const std::string& name);

// One column's days and title.
struct ColumnPeriod {
    std::string title;
    std::string from;
    std::string to;
};
// The periods of a range, each a month, quarter or year long from its
// first day (the last cut at the range's end): "Jan 2025" for a calendar
// month, "2025" for a calendar year, else "2025-04-06 to 2025-07-05".
// Refused for a range that ends before it starts or spans more than fifty years.
std::vector<ColumnPeriod> column_periods(const std::string& from, const std::string& to, ColumnStep step);
// The period of the same length just before: as many whole months when the
// period is whole months, else as many days.
ColumnPeriod previous_period(const std::string& from, const std::string& to);
ColumnPeriod period_a_year_before(const std::string& from, const std::string& to);

// The report of a kind (trial balance, cumulative trial balance, profit and
// loss, balance sheet) laid out in columns; refused with the reason for any
// other report, a budget of another report or an unknown budget, a range
// of more than fifty years, a layout with no columns.
ReportTable report_in_columns(database::DatabaseService& books, ReportKind kind, const std::string& from,
                              const std::string& to, const ColumnLayout& layout);

}  // namespace tamsadle::reports
