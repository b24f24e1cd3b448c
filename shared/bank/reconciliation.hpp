// Bank reconciliation: a statement of the bank agreed with the books. A
// reconciliation belongs to a bank account and keeps the statement's date
// and closing balance (in the account's currency), the opening balance it
// starts from (the last one's closing, or zero), who started and finished
// it, and the lines it cleared with their dates and amounts as cleared.
// While it is in progress (one per account) lines are ticked and unticked;
// it is finished only when the opening balance and the cleared lines come
// to the statement's closing balance to the penny. A finished
// reconciliation's lines cannot be changed (date, amount, accounts) or
// deleted until it is undone, latest first.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shared/bank/statement.hpp"
#include "shared/database.hpp"
#include "shared/database/results.hpp"
#include "shared/reports/report_table.hpp"

namespace tamsadle::bank {

struct Reconciliation {
    std::int64_t id = 0;
    std::int64_t bank_account_id = 0;
    std::string bank_account;  // its name
    std::string currency;
    std::string statement_date;
    double opening_balance = 0.0;
    double closing_balance = 0.0;
    std::string started_by;
    std::string started_at;
    std::optional<std::string> finished_by;
    std::optional<std::string> finished_at;  // absent while in progress
    int lines = 0;                           // the lines it clears
    bool finished() const { return finished_at.has_value(); }
};

// Where a reconciliation stands: its cleared lines' sum, the opening
// balance with them, and what is left to the statement's closing balance
// (closing less cleared balance), each to the penny.
struct ReconciliationStatus {
    Reconciliation reconciliation;
    double cleared = 0.0;
    double cleared_balance = 0.0;
    double difference = 0.0;
};

// A line of the account as a reconciliation in progress shows it: those no
// finished reconciliation holds, in date order, each with whether it is
// ticked in this one.
struct ReconcilingLine {
    std::int64_t id = 0;
    std::string date;
    std::string description;
    double amount = 0.0;
    std::string nominal_code;
    bool cleared = false;
};

// The statement an import of the account proposes (its date and closing
// balance), the latest after the account's last finished reconciliation.
std::optional<StatementBalance> proposed_statement(database::DatabaseService& store, std::int64_t bank_account_id);

// Starts a reconciliation of the account at a statement's date and closing
// balance; the result's record_id is its id. Refused, writing nothing,
// while another is in progress, for a date not after the last finished
// one's, or a balance that is not an amount.
database::ResultRecord start_reconciliation(database::DatabaseService& store, std::int64_t bank_account_id,
                                            const std::string& statement_date, double closing_balance);
// Ticks (or unticks) lines of the account in its reconciliation in
// progress. Refused, writing nothing, for a line of another account or one
// a finished reconciliation holds.
database::ResultRecord clear_lines(database::DatabaseService& store, std::int64_t bank_account_id,
                                   const std::vector<std::int64_t>& lines, bool cleared);
// The account's reconciliation in progress, where it stands.
std::optional<ReconciliationStatus> reconciliation_status(database::DatabaseService& store,
                                                          std::int64_t bank_account_id);
std::vector<ReconcilingLine> reconciling_lines(database::DatabaseService& store, std::int64_t bank_account_id);
// Finishes the reconciliation in progress: refused unless its difference
// is nothing to the penny. Records who finished it and when.
database::ResultRecord finish_reconciliation(database::DatabaseService& store, std::int64_t bank_account_id);
// Forgets the reconciliation in progress and its ticks.
database::ResultRecord cancel_reconciliation(database::DatabaseService& store, std::int64_t bank_account_id);
// Opens the account's latest finished reconciliation again, its lines
// ticked; refused while another is in progress.
database::ResultRecord undo_reconciliation(database::DatabaseService& store, std::int64_t bank_account_id);

// The account's lines that finished reconciliations hold, each with the
// reconciliation's id (for lists that mark them).
std::map<std::int64_t, std::int64_t> reconciled_lines(database::DatabaseService& store, std::int64_t bank_account_id);

// The account's reconciliations, newest first; one by its id.
std::vector<Reconciliation> list_reconciliations(database::DatabaseService& store, std::int64_t bank_account_id);
std::optional<Reconciliation> find_reconciliation(database::DatabaseService& store, std::int64_t id);

// Why a bank line may not be changed (its date, amount, account or bank
// account) or deleted: the finished reconciliation that holds it, named.
std::optional<std::string> reconciled_line_refusal(database::DatabaseService& store, std::int64_t bank_transaction_id);
// The same for the bank lines of a set (an import's, a receipt's): the first
// one held.
std::optional<std::string> reconciled_lines_refusal(database::DatabaseService& store,
                                                    const std::vector<std::int64_t>& bank_transaction_ids);

// What usually explains a difference that remains, for the reconciliation
// in progress: a line not ticked or ticked that is the difference, a line
// entered with the wrong sign (half the difference), one entered twice, two
// digits swapped (a difference that divides by 9), a reconciled line
// changed or removed since, a ticked line dated after the statement.
enum class HintKind { not_ticked, ticked, wrong_sign, entered_twice, transposed, changed_since, after_statement };
struct Hint {
    HintKind kind = HintKind::not_ticked;
    std::string text;
    std::vector<std::int64_t> lines;
};
std::vector<Hint> find_discrepancies(database::DatabaseService& store, std::int64_t bank_account_id);

// The report of a reconciliation: the opening balance, the cleared lines,
// the statement's closing balance; then the books' balance at the
// statement's date, the lines not yet on a statement to that date, and the
// bank's balance they come to. Refused for an unknown reconciliation.
reports::ReportTable reconciliation_report(database::DatabaseService& store, std::int64_t reconciliation_id);

}  // namespace tamsadle::bank
