// The ledger store: one object per open ledger database, owning its SQLite
// connection; every operation of the books goes through it.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shared/access/access.hpp"
#include "shared/database/document_records.hpp"
#include "shared/database/locations.hpp"
#include "shared/database/party_records.hpp"
#include "shared/database/records.hpp"

namespace SQLite {
class Database;
}

namespace tamsadle::database {

struct EngineBasics;
class HistoryRecorder;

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
    // True when the file could be opened for reading only (its permissions,
    // a read-only disk): everything can be read and reported on, and every
    // change fails with the SQLite layer's SQLITE_READONLY.
    bool is_read_only();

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
    // The postings of get_gl_postings one at a time, in the same order,
    // without keeping them (a report of a million postings holds no copy).
    void for_each_gl_posting(const std::string& from_date, const std::string& to_date, const LedgerOptions& options,
                             const std::function<void(const PostingView&)>& sink);
    TrialBalance get_trial_balance(const std::string& from_date, const std::string& to_date,
                                   bool period_balances_only = true, bool exclude_year_end_closing = false,
                                   bool convert_to_default = true);
    // The same with its options named: get_trial_balance(from, to,
    // {.exclude_year_end_closing = true}).
    TrialBalance get_trial_balance(const std::string& from_date, const std::string& to_date,
                                   const LedgerOptions& options);
    // The cumulative trial balance to a date, and on the same reading the
    // same books split at a day: everything dated up to `before` and the
    // movements from `from` on, each the figures get_trial_balance gives
    // for them, to the bit (a report at a date needs all three).
    struct SplitTrialBalance {
        TrialBalance all;
        TrialBalance before;
        TrialBalance since;
    };
    SplitTrialBalance get_trial_balance_split(const std::string& to_date, const std::string& before,
                                              const std::string& from);
    // The trial balances of several ranges of days (they may overlap, and
    // with period_balances_only false each runs from the beginning of the
    // books) from one reading of the ledger over their span: each the
    // figures get_trial_balance gives for its range, to the bit, as the
    // postings are summed in the same order. A report in columns reads once.
    struct DateRange {
        std::string from;
        std::string to;
    };
    std::vector<TrialBalance> get_trial_balances(const std::vector<DateRange>& ranges, const LedgerOptions& options);
    // The lines of the year-end journals dated in the period, which the
    // general ledger and the trial balance leave out, in the order they
    // were written; the balance sheet and the ledger's balances add them.
    std::vector<PostingRecord> get_year_end_postings(const std::string& from_date, const std::string& to_date);

    // Profit and retained earnings.
    NetIncome calculate_net_income(const std::string& from_date, const std::string& to_date);
    // The same figures without calculate_net_income's diagnostic lines.
    NetIncome net_income_figures(const std::string& from_date, const std::string& to_date);
    // The same figures from a trial balance already read with closing
    // journals left out (a report that has it reads the ledger once).
    NetIncome net_income_figures(const TrialBalance& period_without_closings);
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

    // Which program the history names for the changes that follow ("window"
    // unless the tool says "tool").
    void set_program(const std::string& program) { program_ = program; }
    // The recording of the history on the open connection (absent while
    // the books are being opened).
    HistoryRecorder* history() { return history_.get(); }

    // Who the activity log names for the changes that follow.
    void set_acting_user(const access::Session& session) {
        acting_user_ = session.log_name();
        acting_administrator_ = session.administrator();
    }

private:
    Value acting_user_value() const { return acting_user_.empty() ? Value(nullptr) : Value(acting_user_); }
    std::string acting_user_;
    std::string program_ = "window";
    std::unique_ptr<HistoryRecorder> history_;
    bool opened_ = false;
    void attach_history();
    // Whether the one acting may pass the lock date (not the hard one).
    bool acting_administrator_ = true;
    // Whether new entries dated in a filed VAT period are taken, as late
    // items of the next open return (vat::LateEntries).
    bool late_vat_entries_ = false;
    // The default currency and rates of the engine operation now running,
    // shared by its steps (the closing's trial balance and revaluation) and
    // dropped when it ends; see BasicsScope.
    const EngineBasics* operation_basics_ = nullptr;
    friend class BasicsScope;
    friend class ReadSnapshot;
    friend class ServiceAccess;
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

    void write_company_profile(SQLite::Database& db, const SettingsMap& settings);

    // The open connection; throws when the store is closed.
    SQLite::Database& connection();
    void provision_from_template(bool demo_name);
    void copy_chart_from_demo_database(SQLite::Database& cursor);
    void migrate_exchange_rates(SQLite::Database& db);

    std::unique_ptr<SQLite::Database> db_;
    bool closed_ = false;
};

// What the services beside the store (the trade side, users, mail, the
// ledger's entries and listings) reach of it, and nothing else may: its
// connection, who is acting, and the profile write the store shares.
class ServiceAccess {
public:
    static SQLite::Database& connection(DatabaseService& store) { return store.connection(); }
    static const std::string& acting_user(const DatabaseService& store) { return store.acting_user_; }
    static Value acting_user_value(const DatabaseService& store) { return store.acting_user_value(); }
    static bool acting_administrator(const DatabaseService& store) { return store.acting_administrator_; }
    static bool late_vat_entries(const DatabaseService& store) { return store.late_vat_entries_; }
    static void set_late_vat_entries(DatabaseService& store, bool late) { store.late_vat_entries_ = late; }
    static void write_company_profile(DatabaseService& store, SQLite::Database& db, const SettingsMap& settings) {
        store.write_company_profile(db, settings);
    }
};

// Reads that must agree with each other (the dashboard's figures, a report)
// see the books as they stood at one moment while others write: a read
// transaction for the object's life, when none is open already. Nothing is
// written through it.
class ReadSnapshot {
public:
    explicit ReadSnapshot(DatabaseService& books);
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    DatabaseService& books_;
    bool began_ = false;
};

// What a change of books that can only be read is refused with.
std::string read_only_refusal(const std::filesystem::path& books);

}  // namespace tamsadle::database
