// What the ledger store takes and gives: result records, the engine's
// postings, trial balances and figures, drafts as a user enters them, and the
// listings the windows show.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "shared/database/row.hpp"

namespace tamsadle::database {

// Accounts the engine relies on by code: unrealised exchange differences,
// retained earnings, and the income summary that a closing passes through.
inline constexpr const char* EXCHANGE_DIFFERENCES_CODE = "2044";
inline constexpr const char* RETAINED_EARNINGS_CODE = "7001";
inline constexpr const char* INCOME_SUMMARY_CODE = "7002";
// The control accounts: stock, trade debtors (what customers owe) and trade
// creditors (what is owed to suppliers); and the nominal code of a transfer
// between bank accounts.
inline constexpr const char* STOCK_CONTROL_CODE = "5000";
inline constexpr const char* TRADE_DEBTORS_CODE = "5500";
inline constexpr const char* TRADE_CREDITORS_CODE = "6000";
inline constexpr const char* BANK_TRANSFER_CODE = "5001";
// Where documents post their VAT: output VAT on sales, input VAT on purchases.
inline constexpr const char* VAT_OUTPUT_CODE = "6040";
inline constexpr const char* VAT_INPUT_CODE = "5560";
// Where the bank's charges on receipts and payments go, and the settlement
// discounts allowed to customers and received from suppliers.
inline constexpr const char* BANK_CHARGES_CODE = "3000";
inline constexpr const char* DISCOUNTS_ALLOWED_CODE = "1050";
inline constexpr const char* DISCOUNTS_RECEIVED_CODE = "1550";
// What opening balances are entered against, and the setting keeping the
// first day of the books.
inline constexpr const char* OPENING_BALANCES_CODE = "7100";
inline constexpr const char* BOOKS_START_SETTING = "books_start_date";
inline constexpr const char* OPENING_JOURNAL_REFERENCE = "OPENING-BALANCES";
// The setting naming the VAT code a document line takes when none is given.
inline constexpr const char* DEFAULT_VAT_CODE_SETTING = "default_vat_code";
// The category whose accounts hold money in the bank.
inline constexpr const char* BANK_AND_CASH_CATEGORY = "Bank & Cash";

// A result record: success, and on failure the error's text; a year-end
// closing adds its figures.
// A change the books refuse, from an operation that answers with a count
// rather than a ResultRecord; nothing was written. Its message says why.
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The highest number a document counter (document_next.KIND) reaches.
inline constexpr long long MAX_DOCUMENT_NUMBER = 999999999;

struct ResultRecord {
    bool success = false;
    std::optional<std::string> error;
    std::optional<double> net_profit;
    std::optional<double> total_revenue;
    std::optional<double> total_expenses;
    std::optional<std::int64_t> journal_entry_id;
    std::optional<std::int64_t> record_id;  // the row a save wrote, where it names one
};

// The company profile columns, as update_company_settings takes them: a key
// that is absent differs from a key present with a null value.
using SettingsMap = std::map<std::string, Value>;

// Transparent hashing, so that maps keyed by std::string take string_views.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// ---- Records of the ledger engine ----------------------------------------------
// One posting of the general ledger.
struct PostingRecord {
    std::string date;
    std::string source;  // "journal", "bank" or "bank_nominal"
    std::int64_t source_id = 0;
    std::string account_code;
    double debit = 0.0;
    double credit = 0.0;
    std::string description;
    bool operator==(const PostingRecord&) const = default;
};

// A posting as the ledger streams it: its texts live until the next one.
struct PostingView {
    std::string_view date;
    const char* source;  // as PostingRecord::source
    std::int64_t source_id;
    std::string_view account_code;
    double debit;
    double credit;
    std::string_view description;
};

struct AccountTotals {
    double debit = 0.0;
    double credit = 0.0;
    bool operator==(const AccountTotals&) const = default;
};

// Gross debits and credits per account code, in the order each code was
// first met among the postings.
class TrialBalance {
public:
    using Entry = std::pair<std::string, AccountTotals>;
    void add(std::string_view code, double debit, double credit);
    // Totals of a code; zeros for a code without postings.
    AccountTotals totals(std::string_view code) const;
    bool contains(std::string_view code) const;
    const std::vector<Entry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool operator==(const TrialBalance& other) const { return entries_ == other.entries_; }

private:
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> index_;
};

// How the ledger is read: a period's movements only or everything up to its
// end, closing journals left out or not, bank lines converted to the default
// currency or not.
struct LedgerOptions {
    bool period_balances_only = true;
    bool exclude_year_end_closing = false;
    bool convert_to_default = true;
};

// The unrealised exchange difference of one foreign bank account.
struct FxAdjustment {
    double adjustment = 0.0;
    std::string account_name;
    std::string currency;
    double foreign_balance = 0.0;
    double balance_in_default = 0.0;
    double balance_at_report_rate = 0.0;
    bool operator==(const FxAdjustment&) const = default;
};
// By the bank account's chart code, in the order the bank accounts were read.
using FxAdjustments = std::vector<std::pair<std::string, FxAdjustment>>;

struct PeriodBalance {
    double opening = 0.0;
    double debit = 0.0;
    double credit = 0.0;
    double closing = 0.0;
};

// What a year-end closing posts, worked out before it is written: the year's
// profit and loss as the trial balance gives it, and the unrealised exchange
// differences posted at the year end, which reach the result too.
struct YearEndFigures {
    std::string first_day;  // the day after the previous year end
    double total_revenue = 0.0;   // credit minus debit of the income accounts
    double total_expenses = 0.0;  // debit minus credit of the closed expense accounts
    double profit_and_loss = 0.0;       // revenue less expenses: the year's profit and loss
    double exchange_difference = 0.0;   // gains less losses posted at the year end
    double net_profit = 0.0;            // the two together, moved to Retained Earnings
};

struct NetIncome {
    double net_income = 0.0;
    double total_revenue = 0.0;
    double total_expenses = 0.0;
    // The other two parts of net income: exchange differences (a gain
    // positive) and taxation, so that revenue - expenses + exchange -
    // taxation is net income.
    double foreign_exchange = 0.0;
    double taxation = 0.0;
};

// A journal as a user enters it.
struct JournalLineDraft {
    std::string account_code;
    double debit = 0.0;
    double credit = 0.0;
    std::string description;
    // A VAT code: the line's VAT is posted to input or output VAT beside it,
    // worked out at the code's rate unless vat_amount gives it.
    std::optional<std::string> vat_code;
    std::optional<double> vat_amount;
};
struct JournalDraft {
    std::string entry_date;
    std::string reference;
    std::string description;
    std::vector<JournalLineDraft> lines;
    // Whether the amounts of lines with a VAT code include their VAT (split
    // off them) or are net (the VAT added beside them).
    bool amounts_include_vat = false;
};

// An account as a user enters it.
struct AccountDraft {
    std::string code;
    std::string name;
    std::string category;
    bool is_active = true;
};

// A bank line as a user enters it: money in is positive, money out negative.
struct BankLineDraft {
    std::int64_t bank_account_id = 0;
    std::string transaction_date;
    std::string description;
    double amount = 0.0;
    std::string nominal_code;
    // A VAT code: the amount is gross, its VAT (at the code's rate unless
    // vat_amount gives it, in the account's currency) posted to input or
    // output VAT and counted on the return.
    std::optional<std::string> vat_code;
    std::optional<double> vat_amount;
};

// A bank account as a user enters it. Without a chart code, a new account is
// made for it in Bank & Cash.
struct BankAccountDraft {
    std::string name;
    std::string bank_name;
    std::string account_number;
    std::string currency;
    std::optional<std::string> coa_code;
};

// ---- What the windows list ------------------------------------------------------
struct AccountListing {
    std::string code;
    std::string name;
    std::string category;
    std::optional<std::string> type;
    bool active = false;
    bool system = false;
};
struct CategoryListing {
    std::string name;
    std::int64_t range_from = 0;
    std::int64_t range_to = 0;
};
struct JournalListing {
    std::int64_t id = 0;
    std::string date;
    std::string reference;
    std::string description;
    double debits = 0.0;
    double credits = 0.0;
    bool year_end = false;
};
struct JournalLineListing {
    std::string account_code;
    std::string account_name;
    double debit = 0.0;
    double credit = 0.0;
    std::string description;
};
struct BankAccountListing {
    std::int64_t id = 0;
    std::string name;
    std::string bank_name;
    std::string account_number;
    std::string currency;
    std::optional<std::string> coa_code;
    std::int64_t line_count = 0;
};
struct BankLineListing {
    std::int64_t id = 0;
    std::string date;
    std::string description;
    double amount = 0.0;  // money in positive, out negative, in the account's currency
    std::string nominal_code;
    double running_balance = 0.0;  // to the penny, in date order
    bool is_opening = false;       // the account's opening balance
    // A journal entered by hand on the account's chart code (books written
    // before such journals were refused): its money in the account's
    // currency, converted at the journal's date. id is then 0.
    std::optional<std::int64_t> journal_entry_id;
    // Its VAT code and VAT (in the account's currency, the way the money went).
    std::optional<std::string> vat_code;
    double vat = 0.0;
};
struct RateListing {
    std::string currency;
    std::string effective_date;
    double rate = 0.0;
    std::string source;
};
struct ClosingListing {
    std::string year_end_date;
    std::optional<std::int64_t> journal_entry_id;
    double net_profit_loss = 0.0;
    std::string created_at;
};

}  // namespace tamsadle::database
