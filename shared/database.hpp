// The database module: where ledger files live, putting the template
// databases in place, and (later) the ledger store itself.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shared/database/row.hpp"

namespace SQLite {
class Database;
}

namespace tamsadle::database {

// ---- Folder and file names ---------------------------------------------------
inline constexpr const char* APP_FOLDER_NAME = "Tamsadle";
inline constexpr const char* EXE_FOLDER_NAME = "EXE";
inline constexpr const char* LIVE_DATA_FOLDER = "Live Data";
inline constexpr const char* DEMO_DATA_FOLDER = "Demo Data";
inline constexpr const char* ORIGINAL_DBS_FOLDER = "OriginalDBs";
inline constexpr const char* EXE_PUBLISHED_DB_FOLDER = "EXE published DB";
inline constexpr const char* LIVE_DB_NAME = "bookkeeping.db";
inline constexpr const char* DEMO_DB_NAME = "bookkeeping_demo.db";
inline constexpr const char* LIVE_TEMPLATE_NAME = "bookkeeping_live_default.db";
inline constexpr const char* DEMO_TEMPLATE_NAME = "bookkeeping_demo_default.db";
inline constexpr const char* DEMO_PACKAGED_NAME = "bookkeeping_demo_packaged.db";
inline constexpr const char* PUBLICATION_FOLDER = "publication";

// Accounts the engine relies on by code: unrealised exchange differences,
// retained earnings, and the income summary that a closing passes through.
inline constexpr const char* EXCHANGE_DIFFERENCES_CODE = "2044";
inline constexpr const char* RETAINED_EARNINGS_CODE = "7001";
inline constexpr const char* INCOME_SUMMARY_CODE = "7002";
// The category whose accounts hold money in the bank.
inline constexpr const char* BANK_AND_CASH_CATEGORY = "Bank & Cash";

// Fewest accounts for a deployed or opened ledger to count as usable.
inline constexpr long long MIN_ACCOUNTS_FOR_EXISTING = 10;
// Smallest saved default / live template that counts as a real ledger.
inline constexpr long long MIN_LIVE_TEMPLATE_BYTES = 400000;

// ---- Storage locations -------------------------------------------------------
std::filesystem::path get_app_data_dir();
std::filesystem::path get_data_root();
std::filesystem::path get_exe_data_root();
// The live and demo databases of the current run mode.
std::filesystem::path _get_live_db_path();
std::filesystem::path _get_demo_db_path();
// The saved default: a live template placed in the data root.
std::filesystem::path get_saved_default_path();
// Whether a folder lies inside Program Files (a case-blind text prefix test).
bool is_inside_program_files(const std::string& folder);

// ---- Portable deployment -----------------------------------------------------
struct DeployStatus {
    bool had_existing_demo = false;
    bool had_existing_live = false;
    bool deployed_demo = false;
    bool deployed_live = false;
    bool operator==(const DeployStatus&) const = default;
};

void deploy_portable_dbs();
// In the development build, demo books that do not exist yet start as a copy
// of the demo database the build would ship (the sample books it wrote into
// publication/), so that the demo books show the sample company. True when
// it copied.
bool seed_development_demo_books();
std::optional<DeployStatus> get_portable_deploy_status();
// Forgets the status (a new process starts without one).
void _reset_portable_deploy_status();

// Counts the rows of chart_of_accounts with a short connection of its own.
// Throws the SQLite layer's exception when the file cannot be counted.
long long count_accounts(const std::filesystem::path& db_file);

// What a template step decides about an existing ledger file.
enum class ExistingLedger { missing, usable, replace, in_use };
// Counts the file's accounts: usable with at least MIN_ACCOUNTS_FOR_EXISTING;
// too few: the file is deleted (replace); unreadable: the file is moved aside
// to "<name>.unreadable-<seconds>" so that nothing it holds is lost (replace);
// locked by another program, or unreadable and impossible to move aside:
// in_use, and it must be left alone.
ExistingLedger examine_existing_ledger(const std::filesystem::path& file);

// ---- Build-time database selection -------------------------------------------
// The live database to ship: the first candidate of at least min_size bytes.
std::optional<std::filesystem::path> get_live_db_for_build(
    const std::optional<std::filesystem::path>& project_root = std::nullopt,
    long long min_size = MIN_LIVE_TEMPLATE_BYTES);
// The demo database to ship: the first candidate that exists.
std::optional<std::filesystem::path> get_demo_db_for_build(
    const std::optional<std::filesystem::path>& project_root = std::nullopt);

// ---- Demo-database side access ------------------------------------------------
// Each opens a short connection of its own and closes it before returning.
std::optional<Row> get_email_settings_from_db_path(const std::optional<std::filesystem::path>& db_path,
                                                   const std::string& mode);
std::optional<Blob> get_branding_from_demo_db(const std::string& asset_key);
Value get_app_setting_from_demo_db(const std::string& key, const Value& default_value = nullptr);
bool set_app_setting_to_demo_db(const std::string& key, const std::optional<std::string>& value);
bool set_branding_to_demo_db(const std::string& asset_key, const Blob& blob_data);

// A result record: success, and on failure the error's text; a year-end
// closing adds its figures.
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
};

// A journal as a user enters it.
struct JournalLineDraft {
    std::string account_code;
    double debit = 0.0;
    double credit = 0.0;
    std::string description;
};
struct JournalDraft {
    std::string entry_date;
    std::string reference;
    std::string description;
    std::vector<JournalLineDraft> lines;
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

// Whether a failure is the interruption that DatabaseService::interrupt asked for.
bool is_interruption(const std::exception& failure);

// ---- The ledger store ---------------------------------------------------------
// One object per open ledger database. It owns its SQLite connection.
class DatabaseService {
public:
    // db_name: file name; a name containing "demo" (any case) is a demo
    // name. db_folder: the folder to keep it in, else the run mode's folder.
    explicit DatabaseService(const std::string& db_name = LIVE_DB_NAME,
                             const std::optional<std::filesystem::path>& db_folder = std::nullopt);
    ~DatabaseService();
    DatabaseService(const DatabaseService&) = delete;
    DatabaseService& operator=(const DatabaseService&) = delete;

    // Full path of the ledger file.
    const std::filesystem::path db_path;

    // Opening and the query primitives.
    bool connect();
    void close();
    void _ensure_connection();
    // Stops the statement now running on the connection; may be called from
    // another thread while an operation runs. That operation then fails with
    // the SQLite layer's exception and result code SQLITE_INTERRUPT.
    void interrupt();
    // Runs one statement with positional ? parameters; all rows, no commit.
    Rows query(const std::string& sql, const Params& params = {});
    // Runs one statement and commits; the rows an INSERT, UPDATE, DELETE or
    // REPLACE changed, else -1.
    long long execute(const std::string& sql, const Params& params = {});
    // Runs one INSERT on the open connection (never reopening it), commits,
    // and returns the new row's id.
    std::int64_t execute_return_id(const std::string& sql, const Params& params = {});
    bool is_open() const;

    // Schema and default data.
    void init_database();
    void _init_default_data();
    void _load_default_coa_categories(SQLite::Database& cursor);
    void _load_default_chart_of_accounts_from_csv(SQLite::Database& cursor);
    void migrate_database();
    void _update_account_categories(SQLite::Database& cursor);
    std::optional<std::string> get_category_from_code(const Value& code);
    static std::optional<std::string> get_type_from_category(const std::optional<std::string>& category_name);

    // Application settings, company profile and branding images.
    Value get_app_setting(const std::string& key, const Value& default_value = nullptr);
    bool set_app_setting(const std::string& key, const Value& value);
    std::map<std::string, Value> get_all_app_settings();
    std::optional<Row> get_company_settings();
    ResultRecord update_company_settings(const SettingsMap& settings);
    std::optional<Blob> get_branding_blob(const std::string& asset_key);
    bool set_branding_blob(const std::string& asset_key, const Blob& blob_data);

    // Currency conversion.
    std::optional<double> get_exchange_rate_to_default(const std::optional<std::string>& currency_code,
                                                       const std::optional<std::string>& transaction_date = std::nullopt);
    double convert_to_default_currency(std::optional<double> amount, const std::optional<std::string>& currency_code,
                                       const std::optional<std::string>& transaction_date = std::nullopt);

    // Balances, the general ledger and the trial balance.
    double get_account_balance(const std::string& account_code, const std::string& as_of_date,
                               bool exclude_year_end_closing = false, bool convert_to_default = true,
                               bool include_bank_account_side = true);
    PeriodBalance get_account_period_balance(const std::string& account_code, const std::string& from_date,
                                             const std::string& to_date, bool exclude_year_end_closing = false,
                                             bool convert_to_default = true);
    std::vector<PostingRecord> get_gl_postings(const std::string& from_date, const std::string& to_date,
                                               bool exclude_year_end_closing = false, bool convert_to_default = true);
    TrialBalance get_trial_balance(const std::string& from_date, const std::string& to_date,
                                   bool period_balances_only = true, bool exclude_year_end_closing = false,
                                   bool convert_to_default = true);
    // The lines of the year-end journals dated in the period, which the
    // general ledger and the trial balance leave out, in the order they
    // were written; the balance sheet and the ledger's balances add them.
    std::vector<PostingRecord> get_year_end_postings(const std::string& from_date, const std::string& to_date);

    // Profit and retained earnings.
    NetIncome calculate_net_income(const std::string& from_date, const std::string& to_date);
    // The same figures without calculate_net_income's diagnostic lines.
    NetIncome net_income_figures(const std::string& from_date, const std::string& to_date);
    double calculate_retained_earnings(const std::string& as_of_date);
    std::string get_retained_earnings_account();

    // Foreign-exchange revaluation and the year end.
    FxAdjustments calculate_unrealized_fx_adjustments(const std::string& report_date);
    // The figures a closing of the year ending on that date would post; absent
    // for a text that is no date.
    std::optional<YearEndFigures> preview_year_end_closing(const std::string& year_end_date);
    ResultRecord perform_year_end_closing(const std::string& year_end_date);
    ResultRecord reverse_year_end_closing(const std::string& year_end_date);
    std::optional<Row> get_latest_year_end_closing();
    bool is_period_locked(const std::string& date);

    // Journal maintenance and control accounts.
    long long delete_journals_for_reference(const std::optional<std::string>& reference);
    long long update_system_journal_date(const std::optional<std::string>& reference, const std::string& old_date,
                                         const std::string& new_date,
                                         const std::optional<std::string>& description = std::nullopt);
    bool is_control_account(const std::optional<std::string>& account_code);

    // Journals entered by hand. Both check the draft or the entry and answer
    // a result record whose error says what is wrong; each change is one
    // transaction.
    ResultRecord post_journal(const JournalDraft& draft);
    ResultRecord delete_journal(std::int64_t journal_entry_id);
    // Replaces a journal's date, texts and lines; refused when either its old
    // or its new date lies in a closed year.
    ResultRecord replace_journal(std::int64_t journal_entry_id, const JournalDraft& draft);

    // What the windows list, each read in one query.
    // Accounts in the order of their category, then code.
    std::vector<AccountListing> list_accounts();
    std::optional<AccountListing> find_account(const std::string& code);
    std::vector<CategoryListing> list_categories();
    std::vector<std::string> list_currencies();
    std::string default_currency();
    // Whether the books hold any journal or bank line (whose amounts are
    // stated in the default currency, which then can no longer change).
    bool holds_entries();
    // Journals dated in the period, newest first, with their totals.
    std::vector<JournalListing> list_journals(const std::string& from_date, const std::string& to_date);
    std::optional<JournalListing> find_journal(std::int64_t journal_entry_id);
    std::vector<JournalLineListing> list_journal_lines(std::int64_t journal_entry_id);
    std::vector<BankAccountListing> list_bank_accounts();
    // A bank account's lines in date order, each with the running balance.
    std::vector<BankLineListing> list_bank_lines(std::int64_t bank_account_id);
    std::optional<BankLineListing> find_bank_line(std::int64_t bank_transaction_id);
    // Rates newest first.
    std::vector<RateListing> list_exchange_rates();
    // Closings newest first.
    std::vector<ClosingListing> list_closings();

    // Why a date cannot be entered or changed: not a calendar date, or in a
    // closed financial year; absent when it can.
    std::optional<std::string> date_problem(const std::string& date);
    // Whether a journal may be written: its date, its lines and their
    // balance, with the one wording the store and the windows use.
    ResultRecord check_journal(const JournalDraft& draft);

    // Bank accounts: a new one takes its chart code or gets a new account in
    // Bank & Cash; one without lines may be removed. The result's record_id
    // is the bank account's id.
    ResultRecord save_bank_account(const BankAccountDraft& draft, std::optional<std::int64_t> bank_account_id);
    ResultRecord delete_bank_account(std::int64_t bank_account_id);

    // Accounts, bank lines and rates entered by hand, each checked and written
    // in one transaction. A new account in Bank & Cash becomes a bank account
    // in the books' currency.
    ResultRecord save_account(const AccountDraft& draft, bool is_new);
    ResultRecord set_account_active(const std::string& code, bool active);
    // Whether the books rely on an account (fixed codes, bank accounts' codes,
    // locked accounts): such an account cannot be deactivated. Accounts of the
    // standard chart may be; deactivated ones keep their history in the
    // reports and take no new journal lines.
    bool is_protected_account(const std::string& code);
    ResultRecord add_bank_line(const BankLineDraft& draft);
    ResultRecord delete_bank_line(std::int64_t bank_transaction_id);
    // Changes a bank line; refused when its old or new date lies in a closed year.
    ResultRecord replace_bank_line(std::int64_t bank_transaction_id, const BankLineDraft& draft);
    ResultRecord set_exchange_rate(const std::string& currency_code, const std::string& effective_date, double rate);
    ResultRecord delete_exchange_rate(const std::string& currency_code, const std::string& effective_date);
    // Makes another currency the one the books are kept in, restating the
    // stored rates against it in the same transaction. Refused once the books
    // hold journals or bank lines, and when a stored rate cannot be restated.
    ResultRecord change_default_currency(const std::string& currency_code);
    // Changes the named columns of the company profile and keeps the others,
    // checked as a user enters them: a business name, a year end written
    // DD/MM/YYYY, a known default currency (changed as change_default_currency
    // does), logo sizes of zero or more pixels. One transaction; a refusal
    // names the setting at fault and writes nothing.
    ResultRecord save_company_profile(const SettingsMap& changes);

private:
    // A posting as the ledger streams it; its texts live until the next one.
    struct PostingView {
        std::string_view date;
        const char* source;
        std::int64_t source_id;
        std::string_view account_code;
        double debit;
        double credit;
        std::string_view description;
    };
    // Produces the postings of get_gl_postings one by one, in their order.
    template <typename Sink>
    void stream_postings(const std::string& from_date, const std::string& to_date, bool exclude_year_end_closing,
                         bool convert_to_default, Sink&& sink, bool with_descriptions);
    // Profit figures read off a trial balance; with breakdown, prints the
    // expense diagnostics of calculate_net_income.
    struct ProfitFigures {
        double revenue = 0.0;
        double expenses = 0.0;
        double foreign_exchange = 0.0;
        double taxation = 0.0;
    };
    ProfitFigures profit_figures(const TrialBalance& tb, bool print_diagnostics);
    // The figures and the journal lines of a closing.
    struct ClosingPlan {
        YearEndFigures figures;
        std::vector<JournalLineDraft> lines;
    };
    ClosingPlan plan_year_end_closing(const std::chrono::year_month_day& year_end);
    ResultRecord check_bank_line(const BankLineDraft& draft);

    // The writes of change_default_currency and save_company_profile, inside
    // the caller's transaction.
    ResultRecord write_default_currency(SQLite::Database& db, const std::string& currency_code);
    void write_company_profile(SQLite::Database& db, const SettingsMap& settings);

    // The open connection; throws when the store is closed.
    SQLite::Database& connection();
    void provision_from_template(bool demo_name);
    void copy_chart_from_demo_database(SQLite::Database& cursor);
    void migrate_exchange_rates(SQLite::Database& db);

    std::unique_ptr<SQLite::Database> db_;
    bool closed_ = false;
};

}  // namespace tamsadle::database
