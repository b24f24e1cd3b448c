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

    // Customers and suppliers: a new one when no id is given. Checked as a
    // user enters them (a code of its own, a name, known currency, terms it
    // can read); the result's record_id is the party's id. One that
    // documents name is deactivated, never deleted.
    ResultRecord save_party(PartyKind kind, const PartyDraft& draft, std::optional<std::int64_t> id);
    ResultRecord set_party_active(PartyKind kind, std::int64_t id, bool active);
    ResultRecord delete_party(PartyKind kind, std::int64_t id);
    // In the order of their codes.
    std::vector<PartyListing> list_parties(PartyKind kind);
    std::optional<PartyListing> find_party(PartyKind kind, std::int64_t id);
    std::optional<PartyListing> find_party_by_code(PartyKind kind, const std::string& code);
    // Items likewise; an item posts to an active account of the chart.
    ResultRecord save_item(const ItemDraft& draft, std::optional<std::int64_t> id);
    ResultRecord set_item_active(std::int64_t id, bool active);
    ResultRecord delete_item(std::int64_t id);
    std::vector<ItemListing> list_items();
    std::optional<ItemListing> find_item(std::int64_t id);
    std::optional<ItemListing> find_item_by_code(const std::string& code);

    // Documents with lines (invoices, estimates, credit notes, bills, orders,
    // debit notes). A draft posts nothing and is numbered DRAFT-id; issuing
    // gives it the next number of its kind (prefix and counter are settings
    // of the books) and posts its journal, referenced by that number, in the
    // same transaction. Editing an issued document rewrites its journal;
    // voiding removes it and keeps the number. Each refusal names what is
    // wrong and writes nothing; the result's record_id is the document's id.
    // With and_issue, a new document or a draft is saved and issued in one
    // transaction: refused, nothing of it is written.
    ResultRecord save_document(DocumentKind kind, const DocumentDraft& draft, std::optional<std::int64_t> id,
                               bool and_issue = false);
    // What a draft would be, checked, defaulted and totalled as saving would
    // do it, without writing: the totals a form shows as it is typed.
    ResultRecord preview_document(DocumentKind kind, const DocumentDraft& draft, Document& out) {
        return complete_document(kind, draft, out);
    }
    ResultRecord issue_document(DocumentKind kind, std::int64_t id);
    ResultRecord void_document(DocumentKind kind, std::int64_t id);
    std::optional<Document> find_document(DocumentKind kind, std::int64_t id);
    std::optional<Document> find_document_by_number(DocumentKind kind, const std::string& number);
    // Without their lines, in the order they were made.
    std::vector<Document> list_documents(DocumentKind kind);
    // Without their lines: those the query chooses, in its order, the page it
    // asks for; and how many it chooses in all. Only the page's rows are read.
    std::vector<Document> list_documents(DocumentKind kind, const ListQuery& query);
    std::size_t count_documents(DocumentKind kind, const ListQuery& query);
    // The statuses the documents of a kind hold, in order.
    std::vector<std::string> document_statuses(DocumentKind kind);
    // What happened to a document, newest first.
    std::vector<DocumentActivity> list_document_activity(DocumentKind kind, std::int64_t id);
    // An estimate accepted or declined, an order received or cancelled, from
    // the statuses that allow it.
    ResultRecord answer_document(DocumentKind kind, std::int64_t id, DocumentAnswer answer);
    // An issued (or accepted, or received) estimate or order becomes a draft
    // invoice or bill dated `date` (empty: today) with its lines, once; the
    // two are linked and the estimate is Converted, the order Billed. The
    // result's record_id is the new document's id.
    ResultRecord convert_document(DocumentKind kind, std::int64_t id, const std::string& date);
    // The VAT codes with their dated rates, and the rate of a code in force
    // on a day.
    std::vector<VatRateListing> list_vat_rates();
    std::optional<VatRateListing> vat_rate_on(const std::string& code, const std::string& date);
    // A new rate of a VAT code from a day on (a new code when it has none);
    // documents dated before keep the rate of their day.
    ResultRecord set_vat_rate(const VatRateListing& rate);
    // A copy of a file kept with the books for a bank line, estimate, bill or
    // order (see attachments.cpp); the copy's full path, when one is kept.
    ResultRecord attach_file(AttachmentOwner owner, std::int64_t id, const std::filesystem::path& source);
    std::optional<std::filesystem::path> attached_file(AttachmentOwner owner, std::int64_t id);
    std::filesystem::path attachments_folder() const;
    // What is still owed on an invoice or bill, in its currency: its total
    // less the receipts or payments and the issued credit or debit notes set
    // against it.
    double outstanding(DocumentKind kind, std::int64_t id);

    // A receipt (RCP-) or payment (PAY-): money in or out of a bank account
    // in the document's currency, settling an invoice or bill or left on
    // account. One transaction writes the record, its journal (bank account
    // against trade debtors or creditors, the difference between the
    // document's rate and the day's to the exchange account 2044), the bank
    // line that the account's statement shows (kept out of the figures as
    // its journal carries it), and the document's new status. More than is
    // outstanding is refused.
    ResultRecord record_money(MoneyKind kind, const MoneyDraft& draft);
    // Sets money left on account (a receipt or payment's rest) against an
    // invoice or bill of the same party on a day, at most what each still
    // holds; a foreign document's difference of rates is realised then.
    ResultRecord allocate_money(MoneyKind kind, std::int64_t money_id, const Allocation& allocation,
                                const std::string& date);
    // A credit or debit note issued on account set against an invoice or
    // bill of its party on a day: the amount given (absent: all it still has
    // on account), at most what the document owes.
    ResultRecord allocate_note(DocumentKind note_kind, std::int64_t note_id, std::int64_t document_id,
                               const std::string& date, std::optional<double> amount = std::nullopt);
    // What a receipt, payment or issued note still has on account.
    double unallocated_money(MoneyKind kind, std::int64_t id);
    double unallocated_note(DocumentKind note_kind, std::int64_t id);
    std::vector<MoneyRecord> list_money(MoneyKind kind);
    // As list_documents: a page of those the query chooses (its state and
    // status are not used), and how many there are.
    std::vector<MoneyRecord> list_money(MoneyKind kind, const ListQuery& query);
    std::size_t count_money(MoneyKind kind, const ListQuery& query);
    // Removes a receipt or payment entered in error, with its journal and
    // its statement line, and sets its document's status again; refused in
    // a closed year.
    ResultRecord delete_money(MoneyKind kind, std::int64_t id);
    ResultRecord set_account_active(const std::string& code, bool active);
    // Whether the books rely on an account (fixed codes, bank accounts' codes,
    // locked accounts): such an account cannot be deactivated. Accounts of the
    // standard chart may be; deactivated ones keep their history in the
    // reports and take no new journal lines.
    bool is_protected_account(const std::string& code);
    // Each bank account's own balance, in its own currency, at the end of a
    // day: its lines, and journals entered by hand on its chart code in
    // books written before that was refused (converted at their day's rate).
    std::map<std::int64_t, double> bank_own_balances(const std::string& as_of);
    // Who wrote a journal or a bank line that only that one may change;
    // absent for entries made by hand.
    std::optional<SystemOwner> journal_owner(std::int64_t journal_entry_id);
    std::optional<SystemOwner> bank_line_owner(std::int64_t bank_transaction_id);
    // Every issued document, receipt and payment compared with the journal
    // and the bank line it wrote: what differs (entries changed by hand).
    std::vector<SystemEntryDifference> check_system_entries();

    // Opening balances (see opening_balances.cpp): entered until the first
    // year is closed; saving replaces the bank accounts' opening lines and
    // the opening journal given, and adds the new opening items, in one
    // transaction.
    ResultRecord save_opening_balances(const OpeningBalances& opening);
    OpeningBalances read_opening_balances();
    OpeningCheck check_opening_balances();
    std::optional<std::string> opening_balances_refusal();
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

    // The e-mail settings of the live books ("live") or the demo books
    // ("demo"), the password unsealed for the call that sends; saving seals
    // it (an absent password keeps the stored one, unless the server, the
    // port, TLS or the certificate check changes: those are an
    // administrator's to change, and a change forgets the stored password,
    // which `notice` then says). And the templates.
    struct EmailSettingsSaved : ResultRecord {
        std::optional<std::string> notice;
    };
    std::optional<EmailSettings> email_settings(const std::string& mode);
    EmailSettingsSaved save_email_settings(const access::Session& by, const EmailSettings& settings,
                                           const std::optional<std::string>& password);
    std::vector<EmailTemplate> list_email_templates();
    std::optional<EmailTemplate> email_template(const std::string& type);
    ResultRecord save_email_template(const access::Session& by, const EmailTemplate& text);
    // Why a document may not be e-mailed (a draft, a void one), naming it and
    // its status; absent when it may.
    static std::optional<std::string> email_refusal(const Document& document);
    // Writes "sending" to a document's activity before its e-mail goes, so
    // that a run cut short shows what may have gone; refused, with nothing
    // written, when the document is gone or may not be e-mailed.
    ResultRecord record_sending_started(DocumentKind kind, std::int64_t id, const std::string& detail);
    // Writes what happened to a document's e-mail to its activity, and marks
    // an issued document Sent once the server took it.
    void record_sending(DocumentKind kind, std::int64_t id, bool sent, const std::string& detail);

    // Users of the books (see users.cpp). Each change takes the session of
    // the one making it and is refused, with nothing written, when that
    // session lacks the right on the users or would leave the books without
    // an active administrator. Usernames are compared without regard to case.
    bool has_users();
    std::vector<access::UserListing> list_users();
    ResultRecord add_user(const access::Session& by, const access::UserDraft& draft, const std::string& password);
    // A new role resets the user's rights to the role's.
    ResultRecord set_user_role(const access::Session& by, const std::string& username, access::Role role);
    ResultRecord set_user_right(const access::Session& by, const std::string& username, access::Feature feature,
                                access::Right right, bool allowed);
    ResultRecord set_user_active(const access::Session& by, const std::string& username, bool active);
    ResultRecord delete_user(const access::Session& by, const std::string& username);
    ResultRecord reset_password(const access::Session& by, const std::string& username, const std::string& password);
    // The signed-in user's own password, the old one checked.
    ResultRecord change_password(const access::Session& by, const std::string& old_password,
                                 const std::string& new_password);
    // Checks a username and password; a hash of a lower cost than today's is
    // made again. An inactive user is refused as a wrong password is. An
    // unknown name costs the same work as a known one; each failure under a
    // name is kept in the books and makes the next try under it wait longer,
    // whichever program or process makes it.
    access::SignIn sign_in(const std::string& username, const std::string& password);
    // The failed sign-ins kept, and forgetting those of a name (users' edit right).
    std::vector<access::SignInFailure> list_sign_in_failures(const access::Session& by);
    ResultRecord clear_sign_in_failures(const access::Session& by, const std::string& username);
    // The session of books without users, or of the user again (rights as
    // stored now).
    std::optional<access::Session> session_of(std::int64_t user_id);
    // Who the activity log names for the changes that follow.
    void set_acting_user(const access::Session& session) { acting_user_ = session.log_name(); }

private:
    std::optional<std::string> users_refusal(const access::Session& by, access::Right right);
    Value acting_user_value() const { return acting_user_.empty() ? Value(nullptr) : Value(acting_user_); }
    std::string acting_user_;
    // The default currency and rates of the engine operation now running,
    // shared by its steps (the closing's trial balance and revaluation) and
    // dropped when it ends; see BasicsScope.
    const EngineBasics* operation_basics_ = nullptr;
    friend class BasicsScope;
    friend class ReadSnapshot;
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
    // A document as a draft gives it: party, dates, currency and rate, lines
    // with their items' defaults and totals; or why it cannot be.
    ResultRecord complete_document(DocumentKind kind, const DocumentDraft& draft, Document& out);
    void write_document(SQLite::Database& db, const Document& doc, std::int64_t id);
    void post_document(SQLite::Database& db, const Document& doc);
    // The next number of a sequence kept in the settings, passing over any
    // that the table or a journal already holds.
    // Sets an invoice's or bill's status from what is set against it:
    // Issued, Partly paid or Paid (with the day it was paid in full).
    void settle_status(SQLite::Database& db, DocumentKind kind, std::int64_t id);
    // What an issued invoice or bill still holds on its control account in
    // the books' currency: its journal less those of its receipts or
    // payments and notes.
    double booked_owed(SQLite::Database& db, DocumentKind kind, const Document& doc);
    // Why a document cannot be issued as it stands (a closed year, a note for
    // more than is owed), checked before anything is written.
    std::optional<ResultRecord> issue_refusal(DocumentKind kind, const Document& doc);
    // Numbers, posts and logs the issue of a saved draft, inside the caller's
    // transaction.
    void write_issue(SQLite::Database& db, DocumentKind kind, std::int64_t id, Document& doc);
    // A completed document saved and issued inside the caller's transaction
    // (a discount's note, an opening item); with a number, that number
    // instead of the next of the sequence. Returns its id.
    std::int64_t write_issued_document(SQLite::Database& db, Document& doc,
                                       const std::optional<std::string>& number = std::nullopt);
    // What is left on account of a receipt, payment or note, and the
    // document part of money or a note settles, inside a transaction.
    double money_unallocated(SQLite::Database& db, MoneyKind kind, std::int64_t id);
    double note_unallocated(SQLite::Database& db, DocumentKind note_kind, std::int64_t id);
    // Writes one allocation row and, when the rates differ, the journal that
    // realises the difference, referenced by the settling number.
    void write_allocation(SQLite::Database& db, DocumentKind document_kind, const Document& doc, double amount,
                          double taken_from_account, const std::string& settling_column, std::int64_t settling_id,
                          const std::string& settling_number, const std::string& date);
    std::string next_number(SQLite::Database& db, const std::string& sequence, const std::string& default_prefix,
                            const std::string& table, const std::string& column);
    std::vector<Document> read_documents(DocumentKind kind, const std::string& condition, const Params& params,
                                         bool with_lines, const std::string& order = "d.id");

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
