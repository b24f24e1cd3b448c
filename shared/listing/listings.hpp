// What the windows and the tool list: accounts, journals, bank accounts and
// their lines, rates and closings, each read in one query.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shared/database/service.hpp"

namespace tamsadle::listing {

using namespace tamsadle::database;

// What the windows list, each read in one query.
// Accounts in the order of their category, then code.
std::vector<AccountListing> list_accounts(DatabaseService& store);
std::optional<AccountListing> find_account(DatabaseService& store, const std::string& code);
std::vector<CategoryListing> list_categories(DatabaseService& store);
// The chart as stored, every column a user may read, in the order of the
// codes (the tool prints it as it stands); and how many accounts it holds.
Rows chart_of_accounts_rows(DatabaseService& store);
long long count_accounts(DatabaseService& store);
std::vector<std::string> list_currencies(DatabaseService& store);
std::string default_currency(DatabaseService& store);
// Whether the books hold any journal or bank line (whose amounts are
// stated in the default currency, which then can no longer change).
bool holds_entries(DatabaseService& store);
// Journals dated in the period, newest first, with their totals.
std::vector<JournalListing> list_journals(DatabaseService& store, const std::string& from_date, const std::string& to_date);
// The same a page at a time, for a list of any length: those whose id,
// date, reference, description or amount to the penny (commas typed in it
// left out) hold the text searched for (either case), in an order, from an offset; a page of the
// newest is read through the date index, and each journal's totals only
// for the journals of the page.
struct JournalQuery {
    std::string from;
    std::string to;
    std::string search;
    enum class Order { id, date, reference, description, amount } order = Order::date;
    bool descending = true;
    std::size_t offset = 0;
    std::optional<std::size_t> limit;
};
std::vector<JournalListing> list_journals(DatabaseService& store, const JournalQuery& query);
std::size_t count_journals(DatabaseService& store, const JournalQuery& query);
// Each journal dated in the period with its reference and description, in
// no particular order (the general ledger names its postings by them).
struct JournalTitle {
    std::int64_t id = 0;
    std::string reference;
    std::string description;
};
std::vector<JournalTitle> journal_titles(DatabaseService& store, const std::string& from_date, const std::string& to_date);
// The day of the latest journal or bank line entered in the books (closings
// and the opening balances' journal left out); absent when there is none.
std::optional<std::string> latest_entry_date(DatabaseService& store);
std::optional<JournalListing> find_journal(DatabaseService& store, std::int64_t journal_entry_id);
std::vector<JournalLineListing> list_journal_lines(DatabaseService& store, std::int64_t journal_entry_id);
std::vector<BankAccountListing> list_bank_accounts(DatabaseService& store);
// A bank account's lines in date order, each with the running balance.
std::vector<BankLineListing> list_bank_lines(DatabaseService& store, std::int64_t bank_account_id);
// The same lines a page at a time, for a list of any length: every line
// (those found by a search, when one is given) in date order with the
// running balance after it, read once as keys and amounts; a page's texts
// read when it is asked for. A search finds the text typed (either case) in
// a line's date, description, nominal code or amount to the penny (commas
// typed in it left out).
class BankLineIndex {
public:
    BankLineIndex(DatabaseService& store, std::int64_t bank_account_id, const std::string& search = "");
    // How many lines it holds.
    std::size_t size() const { return rows_.size(); }
    // Its lines from `offset`, at most `limit`, newest or oldest first.
    std::vector<BankLineListing> page(DatabaseService& store, std::size_t offset, std::size_t limit,
                                      bool newest_first) const;

private:
    struct Row {
        std::int64_t id;       // the bank line's
        std::int64_t journal;  // or an index into journals_
        double running;
    };
    std::vector<Row> rows_;
    std::vector<BankLineListing> journals_;
};
std::optional<BankLineListing> find_bank_line(DatabaseService& store, std::int64_t bank_transaction_id);
// A line as a change of it starts: its account, date, texts and amount.
// A journal as it was entered: each line carrying VAT with its net amount,
// code and VAT, the lines posting that VAT left out (they follow it).
std::optional<JournalDraft> journal_draft(DatabaseService& store, std::int64_t journal_entry_id);
std::optional<BankLineDraft> bank_line_draft(DatabaseService& store, std::int64_t bank_transaction_id);
// Rates newest first.
std::vector<RateListing> list_exchange_rates(DatabaseService& store);
// Closings newest first.
std::vector<ClosingListing> list_closings(DatabaseService& store);
// Why a date cannot be entered or changed: not a calendar date, or in a
// closed financial year; absent when it can.
std::optional<std::string> date_problem(DatabaseService& store, const std::string& date);
// The same for an entry already in the books (changed or deleted): an entry
// dated in a filed VAT period stays as it is, late items too.
std::optional<std::string> existing_date_problem(DatabaseService& store, const std::string& date);

}  // namespace tamsadle::listing
