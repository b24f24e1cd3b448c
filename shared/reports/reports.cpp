// The reports as tables: trial balance, general ledger, profit and loss,
// balance sheet and exchange differences, and any report as asked for. The
// figures they share with the dashboard are in figures.cpp.
#include "shared/reports/reports.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include "shared/bank/reconciliation.hpp"
#include "shared/database/account_classes.hpp"
#include "shared/dates.hpp"
#include "shared/listing/listings.hpp"
#include "shared/money.hpp"
#include "shared/reports/cash_flow.hpp"
#include "shared/reports/ledger_rows.hpp"
#include "shared/reports/report_support.hpp"
#include "shared/reports/trading.hpp"

namespace tamsadle::reports {

using namespace support;

namespace {

using database::AccountTotals;
using database::DatabaseService;
using database::TrialBalance;

// Text that does not parse as a date comes back unchanged, so the caller always gets a string to
// work with.
std::string year_before(const std::string& date) {
    const auto d = dates::parse_iso(date);
    return d ? dates::to_iso(dates::a_year_before(*d)) : date;
}

}  // namespace

// Fills in what the reports share: kind, title, period, company and currency. Columns, rows and
// notes are left to the caller. Books without company settings give an empty company name, and the
// currency falls back to GBP both then and when the settings name none.
ReportTable report_heading(DatabaseService& books, ReportKind kind, std::string period) {
    ReportTable table;
    table.kind = kind;
    table.title = report_title(kind);
    table.period = std::move(period);
    if (const auto profile = books.get_company_settings()) {
        table.company = profile->text("business_name").value_or("");
        table.currency = profile->text("default_currency").value_or("GBP");
    } else {
        table.currency = "GBP";
    }
    return table;
}

namespace {
ReportTable headed(DatabaseService& books, ReportKind kind, std::string period) {
    return report_heading(books, kind, std::move(period));
}
}  // namespace

// Gives one line per account, with its total debits and credits and its net balance in one of the
// last two columns, then a total line. The cumulative form takes balances up to the end date
// instead of the period's own movements, and its heading names only that date.
ReportTable trial_balance(DatabaseService& books, const std::string& from, const std::string& to, bool cumulative) {
    ReportTable table = headed(books, cumulative ? ReportKind::cumulative_trial_balance : ReportKind::trial_balance,
                               cumulative ? "up to " + to : from + " to " + to);
    table.columns = {{"Code"}, {"Account"}, {"Debit", ColumnType::money}, {"Credit", ColumnType::money},
                     {"Balance Dr", ColumnType::money}, {"Balance Cr", ColumnType::money}};
    const TrialBalance tb = books.get_trial_balance(from, to, {.period_balances_only = !cumulative});
    const auto accounts = chart(books);
    std::vector<database::TrialBalance::Entry> entries = tb.entries();
    // Sorted by code here, so the report does not depend on the order in which the entries arrive.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    double debit = 0, credit = 0, balance_dr = 0, balance_cr = 0;
    for (const auto& [code, totals] : entries) {
        const auto account = accounts.find(code);
        // Debits of 500 and credits of 120 net to 380 under Balance Dr; debits of 100 and credits
        // of 250 net to -150, shown as 150 under Balance Cr. A net of exactly zero leaves both
        // cells empty.
        const double net = totals.debit - totals.credit;
        ReportRow row{RowKind::line,
                      {code, account == accounts.end() ? std::string("(not in the chart)") : account->second.name,
                       totals.debit, totals.credit, net > 0 ? Cell(net) : Cell(), net < 0 ? Cell(-net) : Cell()}};
        table.rows.push_back(std::move(row));
        debit += totals.debit;
        credit += totals.credit;
        (net > 0 ? balance_dr : balance_cr) += std::abs(net);
    }
    table.rows.push_back({RowKind::total, {std::string("Total"), Cell(), debit, credit, balance_dr, balance_cr}});
    // These days are what drill_down uses to open the ledger behind a figure. The cumulative form
    // must start at the beginning of the books, or the ledger would list only part of what the
    // balance adds up. Code and Account have no days and so do not open.
    const ColumnDays days{cumulative ? BEGINNING_OF_BOOKS : from, to, false};
    table.column_days = {std::nullopt, std::nullopt, days, days, days, days};
    // Rounded to the penny before the comparison, because sums of doubles leave traces: 0.1 + 0.2
    // - 0.3 is not exactly zero.
    const double difference = money::round2(debit - credit);
    table.balanced = difference == 0.0;
    table.notes.push_back(difference == 0.0 ? "Debits equal credits."
                                            : "Debits and credits differ by " + money::format_amount(difference) + ".");
    table.notes.push_back("Year-end closing journals are left out.");
    return table;
}

// Sets the period beside the same dates a year before: 2025-01-01 to 2025-12-31 is compared with
// 2024-01-01 to 2024-12-31.
ReportTable profit_and_loss(DatabaseService& books, const std::string& from, const std::string& to) {
    const std::string before_from = year_before(from), before_to = year_before(to);
    ReportTable table = headed(books, ReportKind::profit_and_loss, from + " to " + to);
    table.columns = {{"Code"}, {"Account"}};
    // The period and the same period a year before, from one reading.
    const auto periods = books.get_trial_balances({{from, to}, {before_from, before_to}},
                                                  {.exclude_year_end_closing = true});
    // The sources hold pointers into periods, which has to stay alive and unchanged during the
    // call. Their order fixes the order of each row's values: 0 is the period asked for, 1 the
    // year before.
    const auto rows = profit_and_loss_rows(books, chart(books), {{&periods[0]}, {&periods[1]}});
    // The first column shows value 0 by default; the second names value 1.
    lay_out(table, rows, {{from + " to " + to}, {before_from + " to " + before_to, ShownColumn::Kind::value, 1}});
    // Each column carries its own dates, so a figure of the year before opens last year's postings
    // and not this year's.
    table.column_days = {std::nullopt, std::nullopt, ColumnDays{from, to, false},
                         ColumnDays{before_from, before_to, false}};
    table.notes.push_back("Closing journals are left out; exchange gains are positive, losses negative.");
    return table;
}

// ---- General ledger, balance sheet, exchange differences ----------------------------------

ReportTable general_ledger(DatabaseService& books, const std::string& from, const std::string& to,
                           const std::optional<std::string>& account, bool closings) {
    const auto first_day = parse_date(from);
    parse_date(to);
    const auto accounts = chart(books);
    // Stays null when no account was asked for. An account that was asked for but is not in the
    // chart is refused before any of the ledger is read.
    const ChartAccount* chosen = account ? find_account(accounts, *account) : nullptr;
    if (account && !chosen) throw ReportRefused("There is no account " + *account + " in the chart of accounts.");
    ReportTable table = headed(books, ReportKind::general_ledger,
                               from + " to " + to + (chosen ? ", account " + *account + " " + chosen->name : ""));
    table.columns = {{"Account"}, {"Date", ColumnType::date}, {"Reference"}, {"Description"}, {"Debit", ColumnType::money},
                     {"Credit", ColumnType::money}, {"Balance", ColumnType::money}};

    // Balances brought forward: every movement before the period, closings too.
    TrialBalance opening;
    // A period that starts on the first day of year 1 has no day before it in the calendar used
    // here, so the opening balances stay empty.
    if (first_day > std::chrono::year_month_day{std::chrono::year{1}, std::chrono::January, std::chrono::day{1}}) {
        const std::string before = dates::to_iso(dates::day_before(first_day));
        // The day before the period serves as both ends. Because the balances are not limited to
        // the period, they run up to that day instead of covering it alone.
        opening = with_closings(books, before, before, false);
    }
    auto ledger = std::make_shared<LedgerRows>(from, to);
    // The journals go in first, since each posting takes its reference from the journal at the
    // moment it is added.
    for (const auto& journal : listing::journal_titles(books, from, to)) {
        ledger->add_journal(journal.id, journal.reference, journal.description);
    }
    // A chosen account gets its block even with no posting and no balance. Otherwise accounts are
    // added here for their opening balance, and the rest appear only through their postings.
    if (account) {
        ledger->add_account(*account);
    } else {
        for (const auto& [code, t] : opening.entries()) {
            // Tested to the penny, so a leftover fraction such as 0.004 does not bring in an
            // account with nothing to show.
            if (money::round2(t.debit - t.credit) != 0.0) ledger->add_account(code);
        }
    }
    std::size_t shown = 0;
    // Both sources of postings pass through here, so the choice of account and the count work
    // alike for ordinary and closing postings.
    const auto add = [&](std::string_view code, std::string_view date, std::string_view source, std::int64_t id,
                         std::string_view description, double debit, double credit) {
        if (account && code != *account) return;
        // Any source other than "journal" is taken as a bank line.
        const EntryRef entry{source == std::string_view("journal") ? EntryRef::Kind::journal : EntryRef::Kind::bank_line,
                             id};
        ledger->add_posting(code, date, entry, description, debit, credit);
        ++shown;
    };
    // Closing journals are kept out of this pass only when the caller does not want them.
    books.for_each_gl_posting(from, to, {.exclude_year_end_closing = !closings}, [&](const database::PostingView& p) {
        add(p.account_code, p.date, p.source, p.source_id, p.description, p.debit, p.credit);
    });
    if (closings) {
        // Added after the ordinary postings, these stay behind them within a day, because finish
        // keeps the order given. A closing on 31 December therefore follows that day's other
        // postings to the account.
        for (const auto& p : books.get_year_end_postings(from, to)) {
            add(p.account_code, p.date, p.source, p.source_id, p.description, p.debit, p.credit);
        }
    }
    // Has to come after the last add and before the table takes the ledger: it sorts, balances and
    // counts the rows, and the table holds the ledger as const from then on.
    ledger->finish(
        [&](const std::string& code) {
            const ChartAccount* chart_account = find_account(accounts, code);
            return chart_account ? chart_account->name : std::string("(not in the chart)");
        },
        [&](const std::string& code) {
            const AccountTotals o = opening.totals(code);
            // Debit less credit, the same sign the running balance uses, so an account in credit
            // opens with a negative figure.
            return o.debit - o.credit;
        });
    table.source = std::move(ledger);
    // Counts postings, not rows: headings and the balances brought and carried forward are left
    // out.
    table.notes.push_back(std::to_string(shown) + (shown == 1 ? " posting" : " postings") +
                          (closings ? "; closing journals are included, so a year once closed opens the next at zero "
                                      "in the profit-and-loss accounts."
                                    : "; year-end closing journals are left out, as the profit and loss leaves them."));
    return table;
}

// Shows one position of the books, at the end of the day given, in a single column of amounts.
ReportTable balance_sheet(DatabaseService& books, const std::string& as_of) {
    parse_date(as_of);
    const auto accounts = chart(books);
    const Position p = position_at(books, as_of, accounts);
    ReportTable table = headed(books, ReportKind::balance_sheet, "at " + as_of);
    table.columns = {{"Code"}, {"Account"}};
    std::vector<double> out_by;
    // This call also fills out_by, one difference per position, which add_balance_notes reads
    // below, so the two must stay in this order. The rows are built from a pointer to p, which
    // lives until the function returns.
    lay_out(table, balance_sheet_rows(accounts, {&p}, out_by), {{"Amount"}});
    // A balance is made of all postings since the books began, with closings counted as
    // position_at counts them, so the ledger opened from a figure covers the same postings.
    table.column_days = {std::nullopt, std::nullopt, ColumnDays{BEGINNING_OF_BOOKS, as_of, true}};
    add_balance_notes(table, out_by, {as_of});
    return table;
}

// One line per bank account that the calculation returns, with totals of the booked value, the
// value at the date's rate and the difference. No column days are set, so drill_down opens nothing
// from this report.
ReportTable exchange_differences(DatabaseService& books, const std::string& as_of) {
    parse_date(as_of);
    ReportTable table = headed(books, ReportKind::exchange_differences, "at " + as_of);
    table.columns = {{"Code"}, {"Bank account"}, {"Currency"}, {"Foreign balance", ColumnType::money},
                     {"Booked value", ColumnType::money}, {"Value at the date's rate", ColumnType::money},
                     {"Difference", ColumnType::money}};
    double booked = 0.0, at_rate = 0.0, difference = 0.0;
    for (const auto& [code, r] : books.calculate_unrealized_fx_adjustments(as_of)) {
        table.rows.push_back({RowKind::line, {code, r.account_name, r.currency, r.foreign_balance,
                                              r.balance_in_default, r.balance_at_report_rate, r.adjustment}});
        booked += r.balance_in_default;
        at_rate += r.balance_at_report_rate;
        difference += r.adjustment;
    }
    // The foreign balances get no total, as their currencies may differ and a sum would mean
    // nothing.
    table.rows.push_back(
        {RowKind::total, {std::string("Total"), Cell(), Cell(), Cell(), booked, at_rate, difference}});
    table.notes.push_back("Foreign balances are in each account's currency, the other figures in " + table.currency +
                          ". Gains are positive, losses negative; the year-end closing posts them.");
    return table;
}

// ---- Drilling down -------------------------------------------------------------------------

std::optional<ReportRequest> drill_down(const ReportTable& table, std::size_t row_index, std::size_t column) {
    // The bounds are checked before the row is asked for, since asking for a row past the end
    // throws. A table that sets no column days, such as the general ledger itself, stops here.
    if (column >= table.column_days.size() || !table.column_days[column] || row_index >= table.row_count()) {
        return std::nullopt;
    }
    const ReportRow row = table.row(row_index);
    // Headings, subtotals and totals stand for no single account, so only lines open.
    if (row.kind != RowKind::line || row.cells.empty() || column >= row.cells.size()) return std::nullopt;
    const auto* code = std::get_if<std::string>(&row.cells[0]);
    // The first cell must hold a code and the chosen cell a number. The empty Balance Cr cell of
    // an account in debit therefore opens nothing.
    if (!code || code->empty() || !std::holds_alternative<double>(row.cells[column])) return std::nullopt;
    const ColumnDays& days = *table.column_days[column];
    ReportRequest request;
    // A box of the VAT return opens the entries behind each box.
    if (table.kind == ReportKind::vat_return) {
        request.kind = ReportKind::vat_detail;
        request.from = days.from;
        request.to = days.to;
        return request;
    }
    // A debit of account 4000 in the trial balance for 2025 asks for the ledger of 4000 over the
    // same dates, without closings because that report leaves them out. The postings listed then
    // add up to the figure that was opened.
    request.kind = ReportKind::general_ledger;
    request.from = days.from;
    request.to = days.to;
    request.account = *code;
    request.without_closings = !days.closings;
    return request;
}

// ---- Any report ---------------------------------------------------------------------------

bool is_period_report(ReportKind kind) {
    // Names the kinds that stand at a date or belong to one reconciliation; all others count as
    // period reports, so a new kind that stands at a date has to be added here. The cumulative
    // trial balance counts as a period report although its balances run up to the end date.
    return kind != ReportKind::balance_sheet && kind != ReportKind::exchange_differences &&
           kind != ReportKind::aged_debtors && kind != ReportKind::aged_creditors &&
           kind != ReportKind::bank_reconciliation && kind != ReportKind::cash_forecast;
}

// These are the kinds for which build_report demands a customer or a supplier.
bool is_party_report(ReportKind kind) {
    return kind == ReportKind::customer_statement || kind == ReportKind::supplier_statement;
}

// The order of the checks matters. A reconciliation is chosen by its own reference and needs no
// dates, so it leaves first; a layout in columns goes to its own builder before the date checks
// below; the remaining kinds have their dates checked once and are then handed to their builder.
ReportTable build_report(DatabaseService& books, const ReportRequest& request) {
    // A reconciliation's report stands at its statement's date.
    if (request.kind == ReportKind::bank_reconciliation) {
        if (!request.reconciliation) throw ReportRefused("Choose the reconciliation.");
        return bank::reconciliation_report(books, *request.reconciliation);
    }
    if (!request.layout.empty()) return report_in_columns(books, request.kind, request.from, request.to, request.layout);
    const auto to = parse_date(request.to);
    // The start date is parsed only for reports that use it, so a balance sheet can be asked for
    // with no start date. Equal dates pass, giving a period of one day; 2025-02-01 to 2025-01-31
    // is refused. The cumulative trial balance is exempt, as its start date does not limit it.
    if (is_period_report(request.kind) && request.kind != ReportKind::cumulative_trial_balance &&
        parse_date(request.from) > to) {
        throw ReportRefused("The period from " + request.from + " to " + request.to + " ends before it starts.");
    }
    // Has no default, so a compiler that warns about unhandled enum values can point out a new
    // kind that is missing here.
    switch (request.kind) {
        case ReportKind::trial_balance: return trial_balance(books, request.from, request.to, false);
        case ReportKind::cumulative_trial_balance: return trial_balance(books, request.from, request.to, true);
        case ReportKind::general_ledger:
            // The request says whether to leave closings out and general_ledger asks whether to
            // include them, hence the negation.
            return general_ledger(books, request.from, request.to, request.account, !request.without_closings);
        case ReportKind::profit_and_loss: return profit_and_loss(books, request.from, request.to);
        // Reports that stand at a date take the end of the request as that date and ignore its
        // start.
        case ReportKind::balance_sheet: return balance_sheet(books, request.to);
        case ReportKind::exchange_differences: return exchange_differences(books, request.to);
        case ReportKind::aged_debtors: return aged_report(books, database::PartyKind::customer, request.to);
        case ReportKind::aged_creditors: return aged_report(books, database::PartyKind::supplier, request.to);
        case ReportKind::customer_statement:
        case ReportKind::supplier_statement: {
            const auto party = request.kind == ReportKind::customer_statement ? database::PartyKind::customer
                                                                               : database::PartyKind::supplier;
            // A missing party and an empty one are refused alike, before the statement is built.
            if (!request.party || request.party->empty()) {
                throw ReportRefused("Choose the " + std::string(database::party_name(party)) + " of the statement.");
            }
            return party_statement(books, party, *request.party, request.from, request.to);
        }
        case ReportKind::sales_by_customer:
            return trade_by_party(books, database::PartyKind::customer, request.from, request.to);
        case ReportKind::purchases_by_supplier:
            return trade_by_party(books, database::PartyKind::supplier, request.from, request.to);
        case ReportKind::vat_return: return vat_return_report(books, request.from, request.to);
        case ReportKind::vat_detail: return vat_detail_report(books, request.from, request.to);
        case ReportKind::vat_audit: return vat_audit_report(books, request.from, request.to);
        case ReportKind::cash_flow: return cash_flow_statement(books, request.from, request.to);
        case ReportKind::cash_forecast: return cash_forecast_report(books, request.to);
        case ReportKind::bank_reconciliation: break;  // above
    }
    // The one kind that breaks out of the switch has already returned at the top, so no listed
    // kind reaches this empty table.
    return {};
}

}  // namespace tamsadle::reports
