// The reports of the books, built from the engine's figures so that every
// screen, file and the command-line tool show the same numbers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "shared/database.hpp"
#include "shared/reports/calendar.hpp"
#include "shared/reports/columns.hpp"
#include "shared/reports/report_table.hpp"

namespace tamsadle::reports {

// A report that cannot be made as asked (an unknown account, a period that
// ends before it starts); the message says what is wrong.
struct ReportRefused : database::Refusal {
    using database::Refusal::Refusal;
};

// What to report on. Period reports read from..to; the balance sheet and the
// exchange differences are at the date `to`; account narrows the general
// ledger to one account.
struct ReportRequest {
    ReportKind kind = ReportKind::trial_balance;
    std::string from;
    std::string to;
    std::optional<std::string> account;
    std::optional<std::string> party;  // the customer's or supplier's code of a statement
    std::optional<std::int64_t> reconciliation;  // a bank reconciliation's id
    // The profit and loss, balance sheet or trial balance in columns; a
    // balance sheet in columns may have a from, which its columns divide.
    ColumnLayout layout;
    // A general ledger without the year-end closing journals (the postings
    // behind a profit and loss's or trial balance's figure).
    bool without_closings = false;
};

// The first day a balance is read from.
inline constexpr const char* BEGINNING_OF_BOOKS = "0001-01-01";

// The general ledger behind an amount of a report: the account of its row
// over the days of its column (a box of the VAT return: the entries behind
// the boxes). Absent for an amount that is no one account's postings (a
// total, a difference, a budget).
std::optional<ReportRequest> drill_down(const ReportTable& table, std::size_t row, std::size_t column);

// Whether the report covers a period (from..to) or stands at one date.
bool is_period_report(ReportKind kind);
// Whether the report is of one customer or supplier, named by the request's party.
bool is_party_report(ReportKind kind);

// A report's title, company, currency and period, for its builder to fill.
ReportTable report_heading(database::DatabaseService& books, ReportKind kind, std::string period);

ReportTable build_report(database::DatabaseService& books, const ReportRequest& request);

// Gross debits and credits of each account with postings in the period (or,
// cumulative, from the beginning of the books), and each account's net debit
// or credit balance; a total row, and whether it balances.
ReportTable trial_balance(database::DatabaseService& books, const std::string& from, const std::string& to,
                          bool cumulative);

// Per account: the balance brought forward to the period, each posting with
// its journal's reference and description and the running balance, and the
// balance carried forward. Closing journals count, so a profit-and-loss
// account opens a year at zero once the year before is closed. All accounts
// with postings or a balance, or the one asked for.
ReportTable general_ledger(database::DatabaseService& books, const std::string& from, const std::string& to,
                           const std::optional<std::string>& account = std::nullopt, bool closings = true);

// Income, cost of sales, gross profit, expenses, exchange differences,
// taxation and net profit for the period, beside the same period a year
// before. The net profit is that of calculate_net_income.
ReportTable profit_and_loss(database::DatabaseService& books, const std::string& from, const std::string& to);

// Assets, liabilities and equity at a date, closing journals counted: the
// year-end exchange differences stand on the bank accounts, and retained
// earnings are the retained-earnings account plus the profit not yet closed
// (this financial year's, and earlier years' when they are still open).
ReportTable balance_sheet(database::DatabaseService& books, const std::string& as_of);

// Each foreign bank account's unrealised exchange difference at a date.
ReportTable exchange_differences(database::DatabaseService& books, const std::string& as_of);

// ---- Figures the reports and the dashboard share ---------------------------------

// The balance-sheet split of equity's earnings at a date.
struct RetainedEarnings {
    double brought_forward = 0.0;     // the retained-earnings and income-summary accounts
    double earlier_years_open = 0.0;  // profit of earlier years not yet closed
    double profit_for_year = 0.0;     // this financial year's profit to the date
    double total() const { return brought_forward + earlier_years_open + profit_for_year; }
};
RetainedEarnings retained_earnings(database::DatabaseService& books, const std::string& as_of);

// A bank account's balance at a date: in its own currency (every line, as the
// banking page adds them up), and booked in the books' currency as the ledger
// holds it (absent for an account without a chart code).
struct BankBalance {
    std::int64_t id = 0;
    std::string name;
    std::string currency;
    std::optional<std::string> coa_code;
    double own_balance = 0.0;
    std::optional<double> booked;
};
std::vector<BankBalance> bank_balances(database::DatabaseService& books, const std::string& as_of);

// Each account's balance at a day, debit minus credit in the books'
// currency, its closings included (as the balance sheet stands): the chart
// of accounts shows them. Accounts without postings are absent.
std::map<std::string, double> account_balances(database::DatabaseService& books, const std::string& as_of);

struct Dashboard {
    ReportingPeriod period;
    std::string currency;
    database::NetIncome income;  // the reporting period's, as the profit and loss gives it
    RetainedEarnings retained;   // at the period's last date, as on the balance sheet
    std::vector<BankBalance> banks;
    database::FxAdjustments exchange;
    bool has_entries = false;  // whether the books hold any journal or bank line
    // What customers owe the business and what it owes its suppliers today,
    // as aged debtors and creditors give it, with the part past its due date.
    struct Owed {
        double total = 0.0;
        double overdue = 0.0;
    };
    Owed receivable;
    Owed payable;
};
Dashboard dashboard(database::DatabaseService& books, const std::string& today);

}  // namespace tamsadle::reports
