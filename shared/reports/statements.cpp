// The rows of the profit and loss and of the balance sheet for any number
// of columns, and their layout in a table: the reports of one period and
// those in columns are made by the same code.
#include <algorithm>
#include <cmath>

#include "shared/database/account_classes.hpp"
#include "shared/money.hpp"
#include "shared/reports/report_support.hpp"

namespace tamsadle::reports::support {

using database::AccountTotals;
using database::TrialBalance;

namespace {

// The section of an account is settled by its category's class, not by its code. The profit and
// loss filters accounts with this list, while the balance sheet makes one group per category, in
// the order the list comes back.
std::vector<std::string> categories_of(database::AccountSection section) {
    return database::categories_where([&](const database::AccountClass& c) { return c.section == section; });
}

// What a budget holds for an account over the months that from..to touches.
double budget_for(const BudgetAmounts& budget, const std::string& code, const std::string& from, const std::string& to) {
    // The budget is kept by account code and then by month; an account without one counts as zero
    // rather than as an error.
    const auto account = budget.find(code);
    if (account == budget.end()) return 0.0;
    double sum = 0.0;
    // Cutting both dates to their month makes whole months count, with no share taken for part of
    // one: 2024-03-15 to 2024-05-02 becomes 2024-03 to 2024-05 and adds the full budgets of March,
    // April and May. Months are compared as text, which follows the calendar because year and
    // month have a fixed width.
    const std::string first = from.substr(0, 7), last = to.substr(0, 7);
    for (auto it = account->second.lower_bound(first); it != account->second.end() && it->first <= last; ++it) {
        sum += it->second;
    }
    return sum;
}

}  // namespace

// Works by appending: the shown columns go after those the table already has, and each row opens
// with two cells, code and label. The caller must therefore have put the two columns for these in
// place first, or the figures stand under the wrong titles.
void lay_out(ReportTable& table, const std::vector<FigureRow>& rows, const std::vector<ShownColumn>& shown) {
    for (const auto& column : shown) {
        table.columns.push_back(
            {column.title, column.kind == ShownColumn::Kind::percent ? ColumnType::percent : ColumnType::money});
    }
    table.rows.reserve(table.rows.size() + rows.size());
    for (const auto& r : rows) {
        ReportRow row{r.kind, {r.code, r.label}};
        for (const auto& column : shown) {
            // A heading carries no values, so it gets a blank cell for each shown column. This
            // keeps the row as wide as the table and keeps at() below from throwing.
            if (r.values.empty()) {
                row.cells.emplace_back();
                continue;
            }
            // The a and b of a column are positions in the row's values, so one stored figure can
            // serve several shown columns. A position beyond the values throws instead of reading
            // past the end.
            const double a = r.values.at(column.a);
            switch (column.kind) {
                case ShownColumn::Kind::value: row.cells.emplace_back(a); break;
                case ShownColumn::Kind::difference: row.cells.emplace_back(a - r.values.at(column.b)); break;
                case ShownColumn::Kind::percent: {
                    const double b = r.values.at(column.b);
                    // The base is tested after rounding, so a residue such as 0.004 counts as
                    // zero. The cell is then left blank, as a percentage of nothing, or of a
                    // rounding remnant, would be infinite or absurdly large.
                    if (money::round2(b) == 0.0) {
                        row.cells.emplace_back();
                    } else {
                        // Dividing by the size of the base keeps the sign of the change: from -200
                        // to -100 gives 100 / 200, shown as +50, where dividing by -200 would show
                        // an improvement as -50.
                        row.cells.emplace_back((a - b) / std::fabs(b) * 100.0);
                    }
                    break;
                }
            }
        }
        table.rows.push_back(std::move(row));
    }
}

// Each source becomes one value in every row that has values, in the order of the sources, so
// callers can refer to a figure by its source's position. Sections append to the rows as they are
// called, which makes the order of the calls the order of the report.
std::vector<FigureRow> profit_and_loss_rows(database::DatabaseService& books,
                                            const std::map<std::string, ChartAccount>& accounts,
                                            const std::vector<PnlSource>& sources) {
    const std::size_t n = sources.size();
    std::vector<FigureRow> rows;
    struct Section {
        const char* heading;
        std::vector<std::string> categories;
        bool credit_side;  // income and exchange gains count credit minus debit
    };
    // Gives an amount the sign its section reads naturally: income with 1,000 credit and 50 debit
    // is 950, an expense with 300 debit and 20 credit is 280. A trial balance takes precedence
    // over a budget, and a source with neither gives zero.
    auto amount = [&](const PnlSource& source, const std::string& code, bool credit_side) {
        if (source.tb) {
            const AccountTotals t = source.tb->totals(code);
            return credit_side ? t.credit - t.debit : t.debit - t.credit;
        }
        return source.budget ? budget_for(*source.budget, code, source.from, source.to) : 0.0;
    };
    // Adds the section's accounts and returns its totals.
    auto section = [&](const Section& s, bool fx_only) {
        // Lines are collected apart from the report's rows because the heading has to come before
        // them, and whether there is to be a heading is known only once an account has had a
        // figure.
        std::vector<FigureRow> lines;
        std::vector<double> totals(n, 0.0);
        for (const auto& [code, account] : accounts) {
            if (!account.active) continue;
            const bool is_fx = code == FX_ACCOUNT;
            // Keeps the exchange account out of the ordinary sections whatever its category, and
            // every other account out of the exchange section, so that no amount is counted in two
            // sections.
            if (fx_only != is_fx) continue;
            if (!fx_only && std::find(s.categories.begin(), s.categories.end(), account.category) == s.categories.end()) {
                continue;
            }
            std::vector<double> values(n);
            bool any = false;
            for (std::size_t i = 0; i < n; ++i) {
                values[i] = amount(sources[i], code, s.credit_side);
                any = any || values[i] != 0.0;
            }
            // One column with a figure is enough to keep the account; its other columns then show
            // zero. An account at zero in every column gets no line.
            if (!any) continue;
            for (std::size_t i = 0; i < n; ++i) totals[i] += values[i];
            lines.push_back({RowKind::line, code, account.name, std::move(values)});
        }
        // A section without lines leaves no trace in the report, yet still returns a zero for each
        // column, because the sums below index its totals without checking.
        if (lines.empty()) return std::vector<double>(n, 0.0);
        rows.push_back({RowKind::heading, Cell(), s.heading, {}});
        for (auto& line : lines) rows.push_back(std::move(line));
        rows.push_back({RowKind::subtotal, Cell(), std::string("Total ") + s.heading, totals});
        return totals;
    };

    using database::AccountSection;
    const auto income = section({"Income", categories_of(AccountSection::income), true}, false);
    const auto cost_of_sales = section({"Cost of Sales", categories_of(AccountSection::cost_of_sales), false}, false);
    std::vector<double> gross(n);
    for (std::size_t i = 0; i < n; ++i) gross[i] = income[i] - cost_of_sales[i];
    rows.push_back({RowKind::subtotal, Cell(), "Gross Profit", gross});
    const auto expenses = section({"Expenses", categories_of(AccountSection::expenses), false}, false);
    const auto exchange = section({"Exchange Differences", {}, true}, true);
    const auto taxation = section({"Taxation", categories_of(AccountSection::taxation), false}, false);
    // The net profit of a period is the engine's own figure, summed as it sums it.
    std::vector<double> net(n);
    // A column without a trial balance has no engine figure and is worked out from the sections.
    // Exchange is added because it counts gains as positive: gross 500, expenses 300, an exchange
    // loss of 20 and taxation 36 give 500 - 300 - 20 - 36 = 144.
    for (std::size_t i = 0; i < n; ++i) {
        net[i] = sources[i].tb ? books.net_income_figures(*sources[i].tb).net_income
                               : gross[i] - expenses[i] + exchange[i] - taxation[i];
    }
    const bool losses = std::all_of(net.begin(), net.end(), [](double v) { return v < 0; });
    const bool profits = std::all_of(net.begin(), net.end(), [](double v) { return v >= 0; });
    // With one or two columns the first alone chooses the word: -50 beside 120 reads "Net Loss".
    // From three columns on the signs must agree, so -50, 120 and 80 read "Net Profit or Loss". A
    // net of exactly zero counts as a profit.
    const bool first_loss = n > 0 && net[0] < 0;
    // The period's own word; columns of both say both.
    const char* label = n <= 2 ? (first_loss ? "Net Loss" : "Net Profit")
                        : losses ? "Net Loss"
                        : profits ? "Net Profit"
                                  : "Net Profit or Loss";
    rows.push_back({RowKind::total, Cell(), label, net});
    return rows;
}

// Each position fills one column and must not be null. The differences found at the end go into
// out_by, in the same order, for add_balance_notes to put into words.
std::vector<FigureRow> balance_sheet_rows(const std::map<std::string, ChartAccount>& accounts,
                                          const std::vector<const Position*>& positions,
                                          std::vector<double>& out_by) {
    const std::size_t n = positions.size();
    std::vector<FigureRow> rows;
    // Every code with a balance at any of the dates, in order.
    std::vector<std::string> codes;
    for (const Position* p : positions) {
        for (const auto& [code, totals] : p->all.entries()) codes.push_back(code);
    }
    std::sort(codes.begin(), codes.end());
    // Erasing after unique drops only neighbouring repeats, so the sort has to come first. Without
    // this step an account with balances at two dates would be listed and added twice.
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());

    // The lines of one group of accounts and their total; a group without a
    // balance is left out.
    auto group = [&](const std::string& heading, auto&& belongs, bool debit_side) {
        std::vector<FigureRow> lines;
        std::vector<double> total(n, 0.0);
        for (const auto& code : codes) {
            const ChartAccount* account = find_account(accounts, code);
            if (!belongs(code, account)) continue;
            std::vector<double> values(n);
            bool shown = false;
            for (std::size_t i = 0; i < n; ++i) {
                // A code may have postings at one date and none at another; the column without any
                // keeps the zero it was created with.
                if (!positions[i]->all.contains(code)) continue;
                const AccountTotals t = positions[i]->all.totals(code);
                values[i] = debit_side ? t.debit - t.credit : t.credit - t.debit;
                // The total takes in every matching account, even one whose line is left out below
                // because it rounds to zero in each column. The returned total is complete even
                // when the group prints nothing.
                total[i] += values[i];
                shown = shown || money::round2(values[i]) != 0.0;
            }
            if (shown) lines.push_back({RowKind::line, code, account ? account->name : "(not in the chart)", values});
        }
        if (!lines.empty()) {
            rows.push_back({RowKind::heading, Cell(), heading, {}});
            for (auto& line : lines) rows.push_back(std::move(line));
            rows.push_back({RowKind::subtotal, Cell(), "Total " + heading, total});
        }
        return total;
    };
    // Builds the test for one category. A code missing from the chart has no account and matches
    // no category here, so it can only be caught by the groups that ask side_of.
    auto in_category = [](const std::string& category) {
        return [category](const std::string&, const ChartAccount* account) {
            return account && account->category == category;
        };
    };
    auto add = [&](std::vector<double>& to, const std::vector<double>& more) {
        for (std::size_t i = 0; i < n; ++i) to[i] += more[i];
    };

    std::vector<double> assets(n, 0.0);
    for (const auto& category : categories_of(database::AccountSection::assets)) {
        add(assets, group(category, in_category(category), true));
    }
    // Accounts that side_of cannot place are still counted, as debits among the assets, so a
    // credit balance lowers the total. Left out, their balances would be missing from net assets
    // and the sheet would be out by that much.
    add(assets, group(
                    "Accounts without a balance-sheet category",
                    [](const std::string& code, const ChartAccount* account) {
                        return side_of(code, account) == Side::unclassified;
                    },
                    true));
    rows.push_back({RowKind::subtotal, Cell(), "Total Assets", assets});
    std::vector<double> liabilities(n, 0.0);
    for (const auto& category : categories_of(database::AccountSection::liabilities)) {
        add(liabilities, group(category, in_category(category), false));
    }
    rows.push_back({RowKind::subtotal, Cell(), "Total Liabilities", liabilities});
    std::vector<double> net_assets(n);
    for (std::size_t i = 0; i < n; ++i) net_assets[i] = assets[i] - liabilities[i];
    rows.push_back({RowKind::subtotal, Cell(), "Net Assets", net_assets});

    // The retained-earnings code a closing uses; the positions' all name the same.
    const std::string& retained_code = positions.empty() ? std::string() : positions.front()->retained_code;
    // The codes that hold retained earnings are kept out of this group because their balance comes
    // in again through the positions' retained figures; counting them here too would double them
    // in total equity.
    const std::vector<double> other_equity = group(
        "Share Capital and Reserves",
        [&](const std::string& code, const ChartAccount* account) {
            return side_of(code, account) == Side::equity && !holds_retained_earnings(code, retained_code);
        },
        false);
    // Unlike a group, this block is written even when its figures are zero; only the line for
    // earlier open years depends on an amount.
    rows.push_back({RowKind::heading, Cell(), "Retained Earnings", {}});
    std::vector<double> brought(n), earlier(n), profit(n), retained(n), equity(n);
    bool earlier_shown = false;
    for (std::size_t i = 0; i < n; ++i) {
        const RetainedEarnings& r = positions[i]->retained;
        brought[i] = r.brought_forward;
        earlier[i] = r.earlier_years_open;
        profit[i] = r.profit_for_year;
        retained[i] = r.total();
        equity[i] = other_equity[i] + r.total();
        // One date with an open earlier year is enough to show the line in every column, since a
        // row must have a value for each.
        earlier_shown = earlier_shown || money::round2(r.earlier_years_open) != 0.0;
    }
    rows.push_back({RowKind::line, retained_code, "Retained earnings brought forward", brought});
    // One column names its year's first day; columns of several years do not.
    const bool one_year = std::all_of(positions.begin(), positions.end(), [&](const Position* p) {
        return p->year.first_day == positions.front()->year.first_day;
    });
    // The count is tested because all_of is true for an empty list, where front() would have
    // nothing to return. An empty year_start then selects the general wording of the labels below.
    const std::string year_start = n > 0 && one_year ? positions.front()->year.first_day : std::string();
    if (earlier_shown) {
        rows.push_back({RowKind::line, Cell(),
                        year_start.empty() ? "Profit of earlier years not yet closed"
                                           : "Profit of years before " + year_start + " not yet closed",
                        earlier});
    }
    rows.push_back({RowKind::line, Cell(),
                    year_start.empty() ? "Profit for the financial year" : "Profit for the year from " + year_start,
                    profit});
    rows.push_back({RowKind::subtotal, Cell(), "Total Retained Earnings", retained});
    rows.push_back({RowKind::total, Cell(), "Total Equity", equity});
    out_by.assign(n, 0.0);
    // Positive when net assets exceed equity. Rounding here is what lets add_balance_notes compare
    // with exactly zero: 600.004 against 600 is in balance, 600.01 is out by 0.01.
    for (std::size_t i = 0; i < n; ++i) out_by[i] = money::round2(net_assets[i] - equity[i]);
    return rows;
}

// Expects differences already rounded, as balance_sheet_rows leaves them, since any remnant would
// count as out of balance. The dates must run parallel to them, though they are read only when
// there are several columns and one is out.
void add_balance_notes(ReportTable& table, const std::vector<double>& out_by, const std::vector<std::string>& dates) {
    const bool all = std::all_of(out_by.begin(), out_by.end(), [](double d) { return d == 0.0; });
    table.balanced = all;
    if (out_by.size() == 1) {
        table.notes.push_back(all ? "The balance sheet balances: net assets equal equity."
                                  : "The balance sheet is out by " + money::format_amount(out_by.front()) +
                                        ": net assets less equity.");
    } else if (all) {
        table.notes.push_back("The balance sheet balances at every date: net assets equal equity.");
    } else {
        for (std::size_t i = 0; i < out_by.size(); ++i) {
            if (out_by[i] == 0.0) continue;
            table.notes.push_back("At " + dates.at(i) + " the balance sheet is out by " +
                                  money::format_amount(out_by[i]) + ": net assets less equity.");
        }
    }
    table.notes.push_back("Closing journals are included: the exchange differences posted at each year end stand "
                          "on the bank accounts.");
}

}  // namespace tamsadle::reports::support
