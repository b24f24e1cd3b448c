/*
 * Keeps the reconciliations of bank accounts: a statement's date and balance are recorded, lines
 * of the books are ticked against it, and it is finished once the ticked lines explain the
 * balance. An account has one in progress at most, marked by a null finished_at; ticking,
 * finishing and cancelling work on that one, and undoing reopens the latest finished one. Ticks
 * are rows of bank_line_clearings with the line's date and amount, so later changes to the books
 * can be told. Each change runs in a transaction that a refusal rolls back.
 */
#include "shared/bank/reconciliation.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "shared/books/error.hpp"
#include "shared/database/raw_statement.hpp"
#include "shared/database/statement.hpp"
#include "shared/dates.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/money.hpp"
#include "shared/reports/reports.hpp"

namespace tamsadle::bank {

using namespace tamsadle::database;

namespace {

// Holds the column list and runs on through FROM, so it goes straight after SELECT, with a WHERE
// to follow. The count of lines comes from the ticks at the time of asking, not from
// lines_cleared. The left join still gives a reconciliation whose account is gone, with an empty
// name.
const char* const RECONCILIATION_COLUMNS =
    "r.id, r.bank_account_id, a.name AS account_name, a.currency, r.statement_date, r.opening_balance, "
    "r.closing_balance, r.started_by, r.started_at, r.finished_by, r.finished_at, "
    "(SELECT COUNT(*) FROM bank_line_clearings c WHERE c.reconciliation_id = r.id) AS lines "
    "FROM bank_reconciliations r LEFT JOIN bank_accounts a ON a.id = r.bank_account_id";

Reconciliation reconciliation_of(const Row& r) {
    Reconciliation out;
    out.id = r.integer("id").value_or(0);
    out.bank_account_id = r.integer("bank_account_id").value_or(0);
    out.bank_account = r.text("account_name").value_or("");
    out.currency = r.text("currency").value_or("");
    out.statement_date = r.text("statement_date").value_or("");
    out.opening_balance = r.real("opening_balance").value_or(0.0);
    out.closing_balance = r.real("closing_balance").value_or(0.0);
    out.started_by = r.text("started_by").value_or("");
    out.started_at = r.text("started_at").value_or("");
    out.finished_by = r.text("finished_by");
    out.finished_at = r.text("finished_at");
    out.lines = static_cast<int>(r.integer("lines").value_or(0));
    return out;
}

// Gives the first row found, so a condition that may match several has to bring its own ORDER BY.
// The condition is joined into the SQL as it stands: keep it fixed text and pass values through
// params.
std::optional<Reconciliation> reconciliation_where(SQLite::Database& db, const std::string& condition, const Params& params) {
    const Rows rows = sql::query(db, std::string("SELECT ") + RECONCILIATION_COLUMNS + " WHERE " + condition, params);
    if (rows.empty()) return std::nullopt;
    return reconciliation_of(rows.front());
}

// start_reconciliation and undo_reconciliation both refuse while one is open, which keeps this to
// one row for an account.
std::optional<Reconciliation> in_progress(SQLite::Database& db, std::int64_t account) {
    return reconciliation_where(db, "r.bank_account_id = ? AND r.finished_at IS NULL", {account});
}

std::optional<Reconciliation> latest_finished(SQLite::Database& db, std::int64_t account) {
    return reconciliation_where(
        db, "r.bank_account_id = ? AND r.finished_at IS NOT NULL ORDER BY r.statement_date DESC, r.id DESC LIMIT 1",
        {account});
}

// "reconciliation 3 of Current Account (the statement of 2025-03-31)"
std::string named(const Reconciliation& r) {
    return "reconciliation " + std::to_string(r.id) + " of " + r.bank_account + " (the statement of " + r.statement_date +
           ")";
}

std::string no_account() { return "Choose the bank account."; }

// "line 12 (2025-03-03, Water Board, -99.99)"
std::string line_named(const ReconcilingLine& l) {
    return "line " + std::to_string(l.id) + " (" + l.date + ", " + (l.description.empty() ? "" : l.description + ", ") +
           money::format_amount(l.amount) + ")";
}

// Whole pennies, so amounts can be compared and divided exactly. 0.29 * 100.0 comes out just under
// 29 as a double, so it is rounded and not cut off.
long long pennies(double amount) { return std::llround(money::round2(amount) * 100.0); }

// The amount with two neighbouring digits swapped, each way it can be.
std::vector<long long> transposed(long long value) {
    // 5400 gives 4500 and 5040; the last two zeros are equal and are passed over, as swapping them
    // changes nothing. The digits are taken without the sign, which is put back after, so -5400
    // gives -4500 and -5040. A zero brought to the front makes a shorter number: 1050 gives 150
    // among others.
    std::vector<long long> out;
    const std::string digits = std::to_string(value < 0 ? -value : value);
    for (std::size_t i = 0; i + 1 < digits.size(); ++i) {
        if (digits[i] == digits[i + 1]) continue;
        std::string swapped = digits;
        std::swap(swapped[i], swapped[i + 1]);
        out.push_back((value < 0 ? -1 : 1) * std::stoll(swapped));
    }
    return out;
}

}  // namespace

// Offers the newest imported balance dated after the last finished reconciliation, so a statement
// already agreed is not proposed again. Imports without a date or a closing balance are left out.
std::optional<StatementBalance> proposed_statement(DatabaseService& store, std::int64_t bank_account_id) {
    SQLite::Database& db = ServiceAccess::connection(store);
    const auto last = latest_finished(db, bank_account_id);
    const Rows rows = sql::query(db,
                                 "SELECT statement_date, closing_balance FROM bank_imports WHERE bank_account_id = ? AND "
                                 "statement_date IS NOT NULL AND closing_balance IS NOT NULL AND statement_date > ? "
                                 "ORDER BY statement_date DESC, id DESC LIMIT 1",
                                 {bank_account_id, last ? last->statement_date : std::string()});
    if (rows.empty()) return std::nullopt;
    return StatementBalance{rows.front().real("closing_balance").value_or(0.0),
                            rows.front().text("statement_date").value_or("")};
}

// Opens a reconciliation with the last finished one's closing balance as its opening balance,
// which makes the statements a chain: if the last closed at 1250.00, this one starts from 1250.00.
// With none finished it starts from 0. Gives the new id in record_id, or a refusal with nothing
// written.
ResultRecord start_reconciliation(DatabaseService& store, std::int64_t bank_account_id, const std::string& statement_date,
                                  double closing_balance) {
    SQLite::Database& db = ServiceAccess::connection(store);
    // The write lock is taken before the checks, so no other connection can start a reconciliation
    // between the look at in_progress and the insert.
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    const Rows account = sql::query(db, "SELECT name FROM bank_accounts WHERE id = ?", {bank_account_id});
    if (account.empty()) return refused(no_account());
    const std::string name = account.front().text("name").value_or("");
    if (!dates::parse_iso(statement_date)) return refused("Write the statement's date as YYYY-MM-DD.");
    if (!std::isfinite(closing_balance) || !money::is_amount(closing_balance)) {
        return refused("The statement's closing balance must be an amount below " +
                       money::format_amount(money::AMOUNT_LIMIT) + ".");
    }
    if (const auto open = in_progress(db, bank_account_id)) {
        return refused("The " + named(*open) + " is in progress: finish or cancel it first.");
    }
    const auto last = latest_finished(db, bank_account_id);
    // An equal date is refused too. The dates must rise, because latest_finished picks the last by
    // its date and the next opening balance comes from that one. YYYY-MM-DD compares as text in
    // the order of time.
    if (last && statement_date <= last->statement_date) {
        return refused("The statement's date must come after " + last->statement_date +
                       ", the date of the last reconciliation of " + name + ".");
    }
    sql::run(db,
             "INSERT INTO bank_reconciliations (bank_account_id, statement_date, opening_balance, closing_balance, "
             "started_by) VALUES (?, ?, ?, ?, ?)",
             {bank_account_id, statement_date, last ? last->closing_balance : 0.0, money::round2(closing_balance),
              ServiceAccess::acting_user_value(store)});
    ResultRecord r = done();
    r.record_id = db.getLastInsertRowid();
    tx.commit();
    return r;
}

// Ticks or unticks the lines given, all or none: a refusal at the third line rolls back the first
// two, as the transaction ends without a commit. Unticking a line that is not ticked deletes
// nothing and still succeeds.
ResultRecord clear_lines(DatabaseService& store, std::int64_t bank_account_id, const std::vector<std::int64_t>& lines,
                         bool cleared) {
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    const Rows account = sql::query(db, "SELECT name FROM bank_accounts WHERE id = ?", {bank_account_id});
    if (account.empty()) return refused(no_account());
    const auto open = in_progress(db, bank_account_id);
    if (!open) return refused("There is no reconciliation of " + account.front().text("name").value_or("") + " in progress.");
    SQLite::Statement line(db, "SELECT t.bank_account_id, t.transaction_date, t.amount, c.reconciliation_id FROM "
                               "bank_transactions t LEFT JOIN bank_line_clearings c ON c.bank_transaction_id = t.id "
                               "WHERE t.id = ?");
    SQLite::Statement tick(db, "INSERT OR IGNORE INTO bank_line_clearings (bank_transaction_id, reconciliation_id, "
                               "transaction_date, amount) VALUES (?, ?, ?, ?)");
    SQLite::Statement untick(db, "DELETE FROM bank_line_clearings WHERE bank_transaction_id = ? AND reconciliation_id = ?");
    for (const std::int64_t id : lines) {
        line.bind(1, static_cast<std::int64_t>(id));
        const bool found = line.executeStep();
        const bool theirs = found && line.getColumn(0).getInt64() == bank_account_id;
        // The values are copied out before the reset, which ends the row they belong to and lets
        // the statement be bound again for the next id.
        const std::string date = found ? line.getColumn(1).getString() : "";
        const double amount = found ? line.getColumn(2).getDouble() : 0.0;
        const auto held = found && !line.getColumn(3).isNull() ? std::optional(line.getColumn(3).getInt64()) : std::nullopt;
        line.reset();
        if (!theirs) return refused("There is no line " + std::to_string(id) + " of " + open->bank_account + ".");
        // Held by another reconciliation: when that one is finished the line is refused, since its
        // tick belongs to what was agreed there.
        if (held && *held != open->id) {
            if (auto refusal = reconciled_line_refusal(store, id)) return refused(*refusal);
        }
        SQLite::Statement& write = cleared ? tick : untick;
        if (cleared) {
            // The line's date and amount go with the tick as a record of how it read;
            // finish_reconciliation writes them afresh.
            sql::bind_all(tick, {id, open->id, date, amount});
        } else {
            sql::bind_all(untick, {id, open->id});
        }
        write.exec();
        write.reset();
    }
    tx.commit();
    return done();
}

// Works out how far the ticked lines are from the statement. Opening at 1000.00 with ticked lines
// of -250.25, the cleared balance is 749.75; against a closing balance of 700.00 the difference is
// -49.75. Below zero means the ticked lines come to too much, above zero too little. Nothing comes
// back when no reconciliation is in progress.
std::optional<ReconciliationStatus> reconciliation_status(DatabaseService& store, std::int64_t bank_account_id) {
    SQLite::Database& db = ServiceAccess::connection(store);
    const auto open = in_progress(db, bank_account_id);
    if (!open) return std::nullopt;
    ReconciliationStatus out;
    out.reconciliation = *open;
    // The lines as they read now (a ticked line changed meanwhile counts as it is).
    const Rows sum = sql::query(db,
                                "SELECT TOTAL(t.amount) AS cleared FROM bank_line_clearings c JOIN bank_transactions t ON "
                                "t.id = c.bank_transaction_id WHERE c.reconciliation_id = ?",
                                {open->id});
    // TOTAL gives 0.0 where no line is ticked; SUM would give null. Each step is rounded to the
    // penny, so finish_reconciliation can compare the difference with 0.0.
    out.cleared = money::round2(sum.front().real("cleared").value_or(0.0));
    out.cleared_balance = money::round2(open->opening_balance + out.cleared);
    out.difference = money::round2(open->closing_balance - out.cleared_balance);
    return out;
}

// Gives the lines that can be ticked or unticked now, oldest first. It also works with nothing in
// progress, and then gives the lines no reconciliation holds.
std::vector<ReconcilingLine> reconciling_lines(DatabaseService& store, std::int64_t bank_account_id) {
    SQLite::Database& db = ServiceAccess::connection(store);
    const auto open = in_progress(db, bank_account_id);
    std::vector<ReconcilingLine> out;
    // Those no finished reconciliation holds, through the account's date index.
    RawStatement q(db,
                   "SELECT t.id, t.transaction_date, t.description, t.amount, t.nominal_code, c.reconciliation_id "
                   "FROM bank_transactions t LEFT JOIN bank_line_clearings c ON c.bank_transaction_id = t.id "
                   "WHERE t.bank_account_id = ? AND (c.reconciliation_id IS NULL OR c.reconciliation_id = ?) "
                   "ORDER BY t.transaction_date, t.id");
    // A null here matches nothing, as an SQL = with null is never true, so just the IS NULL half
    // of the condition is left.
    q.bind({bank_account_id, open ? Value(open->id) : Value(nullptr)});
    while (q.step()) {
        ReconcilingLine l;
        l.id = q.integer(0);
        l.date = std::string(q.text(1));
        l.description = q.is_null(2) ? "" : std::string(q.text(2));
        l.amount = q.real(3);
        l.nominal_code = q.is_null(4) ? "" : std::string(q.text(4));
        // The query lets through either no tick or a tick of the open reconciliation, so a value
        // that is not null means ticked in this one.
        l.cleared = !q.is_null(5);
        out.push_back(std::move(l));
    }
    return out;
}

// Closes the open reconciliation once no difference is left. The date and amount stored with each
// tick are brought up to date first; find_discrepancies later measures the books against them.
ResultRecord finish_reconciliation(DatabaseService& store, std::int64_t bank_account_id) {
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    const auto status = reconciliation_status(store, bank_account_id);
    if (!status) return refused("There is no reconciliation in progress to finish.");
    if (status->difference != 0.0) {
        return refused("The opening balance and the cleared lines come to " + money::format_amount(status->cleared_balance) +
                       "; the statement's closing balance is " +
                       money::format_amount(status->reconciliation.closing_balance) + ": a difference of " +
                       money::format_amount(status->difference) + " remains.");
    }
    // The lines as they are now are what it agreed.
    sql::run(db,
             "UPDATE bank_line_clearings SET transaction_date = (SELECT t.transaction_date FROM bank_transactions t "
             "WHERE t.id = bank_transaction_id), amount = (SELECT t.amount FROM bank_transactions t WHERE t.id = "
             "bank_transaction_id) WHERE reconciliation_id = ?",
             {status->reconciliation.id});
    // lines_cleared fixes the number of ticks agreed. Ticks that vanish later leave a count below
    // it, which is how find_discrepancies tells that lines are gone. With finished_at set,
    // in_progress no longer finds this reconciliation.
    sql::run(db,
             "UPDATE bank_reconciliations SET finished_by = ?, finished_at = CURRENT_TIMESTAMP, lines_cleared = "
             "(SELECT COUNT(*) FROM bank_line_clearings WHERE reconciliation_id = ?) WHERE id = ?",
             {ServiceAccess::acting_user_value(store), status->reconciliation.id, status->reconciliation.id});
    tx.commit();
    ResultRecord r = done();
    r.record_id = status->reconciliation.id;
    return r;
}

// Drops the open reconciliation and its ticks, which frees the lines for a later one. The bank
// lines themselves stay as they are.
ResultRecord cancel_reconciliation(DatabaseService& store, std::int64_t bank_account_id) {
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    const auto open = in_progress(db, bank_account_id);
    if (!open) return refused("There is no reconciliation in progress to cancel.");
    sql::run(db, "DELETE FROM bank_line_clearings WHERE reconciliation_id = ?", {open->id});
    sql::run(db, "DELETE FROM bank_reconciliations WHERE id = ?", {open->id});
    tx.commit();
    return done();
}

// Reopens the latest finished reconciliation with its ticks still in place, so it can be corrected
// and finished again, or cancelled. Earlier ones cannot be picked, as a later one took its opening
// balance from the one before; to reach them, the later ones are undone and cancelled one by one.
ResultRecord undo_reconciliation(DatabaseService& store, std::int64_t bank_account_id) {
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    // Reopening now would leave the account with two in progress, and in_progress would find just
    // one of them.
    if (const auto open = in_progress(db, bank_account_id)) {
        return refused("The " + named(*open) + " is in progress: finish or cancel it before undoing an earlier one.");
    }
    const auto last = latest_finished(db, bank_account_id);
    if (!last) return refused("The bank account has no finished reconciliation to undo.");
    // Emptying finished_at is what puts it back in progress; lines_cleared goes with it, since
    // finishing counts the ticks anew.
    sql::run(db, "UPDATE bank_reconciliations SET finished_by = NULL, finished_at = NULL, lines_cleared = NULL WHERE id = ?",
             {last->id});
    tx.commit();
    ResultRecord r = done();
    r.record_id = last->id;
    return r;
}

// Maps a bank line's id to the finished reconciliation that holds it. Ticks of one in progress are
// left out, as those lines may yet be unticked.
std::map<std::int64_t, std::int64_t> reconciled_lines(DatabaseService& store, std::int64_t bank_account_id) {
    std::map<std::int64_t, std::int64_t> out;
    RawStatement q(ServiceAccess::connection(store),
                   "SELECT c.bank_transaction_id, c.reconciliation_id FROM bank_line_clearings c JOIN "
                   "bank_reconciliations r ON r.id = c.reconciliation_id WHERE r.bank_account_id = ? AND "
                   "r.finished_at IS NOT NULL");
    q.bind({bank_account_id});
    while (q.step()) out.emplace(q.integer(0), q.integer(1));
    return out;
}

std::vector<Reconciliation> list_reconciliations(DatabaseService& store, std::int64_t bank_account_id) {
    std::vector<Reconciliation> out;
    for (const Row& r : sql::query(ServiceAccess::connection(store),
                                   std::string("SELECT ") + RECONCILIATION_COLUMNS +
                                       " WHERE r.bank_account_id = ? ORDER BY r.statement_date DESC, r.id DESC",
                                   {bank_account_id})) {
        out.push_back(reconciliation_of(r));
    }
    return out;
}

std::optional<Reconciliation> find_reconciliation(DatabaseService& store, std::int64_t id) {
    return reconciliation_where(ServiceAccess::connection(store), "r.id = ?", {id});
}

std::optional<std::string> reconciled_line_refusal(DatabaseService& store, std::int64_t bank_transaction_id) {
    return reconciled_lines_refusal(store, {bank_transaction_id});
}

// Gives the reason why these lines may not be changed, or nothing when no finished reconciliation
// holds one of them. The ids are asked about in batches, and the message names a single line: the
// lowest id in the first batch that has a held line. Batches after that one run no query.
std::optional<std::string> reconciled_lines_refusal(DatabaseService& store, const std::vector<std::int64_t>& ids) {
    SQLite::Database& db = ServiceAccess::connection(store);
    std::optional<std::string> out;
    sql::in_batches(ids, [&](const std::string& marks, const Params& batch) {
        if (out) return;
        const Rows rows = sql::query(db,
                                     "SELECT c.bank_transaction_id, c.reconciliation_id FROM bank_line_clearings c JOIN "
                                     "bank_reconciliations r ON r.id = c.reconciliation_id WHERE r.finished_at IS NOT "
                                     "NULL AND c.bank_transaction_id IN (" + marks + ") ORDER BY c.bank_transaction_id "
                                     "LIMIT 1",
                                     batch);
        if (rows.empty()) return;
        const auto r = find_reconciliation(store, rows.front().integer("reconciliation_id").value_or(0));
        out = "The bank line " + std::to_string(rows.front().integer("bank_transaction_id").value_or(0)) +
              " is reconciled in " + (r ? named(*r) : std::string("a reconciliation")) +
              "; undo that reconciliation first.";
    });
    return out;
}

// Looks for single slips that would explain the difference, each as a hint with the ids of its
// lines, and then for changes made since earlier reconciliations were finished. The hints are
// possibilities to look into, and one line can appear in several. With nothing in progress the
// list is empty.
std::vector<Hint> find_discrepancies(DatabaseService& store, std::int64_t bank_account_id) {
    std::vector<Hint> out;
    const auto status = reconciliation_status(store, bank_account_id);
    if (!status) return out;
    // Positive when the ticked lines come to too little. Ticking a line takes its amount off the
    // difference and unticking adds it, which is where the signs in the tests below come from.
    const long long d = pennies(status->difference);
    const std::string date = status->reconciliation.statement_date;
    const auto lines = reconciling_lines(store, bank_account_id);
    const std::string difference = money::format_amount(status->difference);
    std::map<long long, std::vector<const ReconcilingLine*>> ticked_by_amount;
    for (const auto& l : lines) {
        if (l.cleared) ticked_by_amount[pennies(l.amount)].push_back(&l);
    }
    if (d != 0) {
        for (const auto& l : lines) {
            const long long a = pennies(l.amount);
            // With a difference of -49.75, an unticked line of -49.75 fits. One dated after the
            // statement is left out.
            if (!l.cleared && a == d && l.date <= date) {
                out.push_back({HintKind::not_ticked,
                               "The " + line_named(l) + " is not ticked; ticking it leaves no difference.", {l.id}});
            }
            if (l.cleared && a == -d) {
                const auto& twins = ticked_by_amount[a];
                if (twins.size() > 1) {
                    std::vector<std::int64_t> ids;
                    for (const auto* t : twins) ids.push_back(t->id);
                    // The loop meets each of the equal lines in turn; the first alone adds the
                    // hint, which names them all, so two twins give one hint.
                    if (twins.front() == &l) {
                        out.push_back({HintKind::entered_twice,
                                       "Ticked lines of the same amount (" + money::format_amount(l.amount) +
                                           "): one of them may be entered twice.",
                                       ids});
                    }
                } else {
                    out.push_back({HintKind::ticked,
                                   "The " + line_named(l) + " is ticked; unticking it leaves no difference.", {l.id}});
                }
            }
            // Turning the sign round moves the cleared balance by twice the amount: a payment
            // entered as 100.00 and not -100.00 gives a difference of -200.00, and -d / 2 is
            // 100.00 in pennies. An odd number of pennies has no exact half and is passed over.
            if (l.cleared && d % 2 == 0 && a == -d / 2) {
                out.push_back({HintKind::wrong_sign,
                               "The " + line_named(l) + " may be entered with the wrong sign: the other way round, it "
                               "leaves no difference.",
                               {l.id}});
            }
        }
        // Swapping two neighbouring digits changes an amount by a multiple of 9 pennies. A line of
        // 45.00 that ought to read 54.00 gives a difference of 9.00: transposed turns 4500 into
        // 5400 and 4050, and 5400 - 4500 is 900, the difference. The hint is given even when no
        // ticked line fits, and then without ids.
        if (d % 9 == 0) {
            Hint hint{HintKind::transposed,
                      "The difference (" + difference + ") divides by 9: two digits of an amount may be swapped.", {}};
            for (const auto& l : lines) {
                if (!l.cleared) continue;
                for (const long long swapped : transposed(pennies(l.amount))) {
                    if (swapped - pennies(l.amount) == d) {
                        hint.lines.push_back(l.id);
                        hint.text += " The " + line_named(l) + " read " +
                                     money::format_amount(static_cast<double>(swapped) / 100.0) + " leaves none.";
                    }
                }
            }
            out.push_back(std::move(hint));
        }
    }
    // Looked at even when there is no difference, as a late line can make up for one that is
    // missing.
    for (const auto& l : lines) {
        if (l.cleared && l.date > date) {
            out.push_back({HintKind::after_statement,
                           "The " + line_named(l) + " is ticked but dated after the statement (" + date + ").", {l.id}});
        }
    }
    // Reconciled lines that read otherwise now than when they were agreed,
    // or are gone (changed by other software: the program refuses it).
    SQLite::Database& db = ServiceAccess::connection(store);
    // The date and amount stored with the tick are set beside the line as it reads now, amounts to
    // the penny. The join drops lines that are deleted, so those are left to the query after this.
    for (const Row& r : sql::query(db,
                                   "SELECT c.bank_transaction_id AS id, c.reconciliation_id, c.transaction_date AS then_date, "
                                   "c.amount AS then_amount, t.transaction_date AS now_date, t.amount AS now_amount FROM "
                                   "bank_line_clearings c JOIN bank_reconciliations r ON r.id = c.reconciliation_id JOIN "
                                   "bank_transactions t ON t.id = c.bank_transaction_id WHERE r.bank_account_id = ? AND "
                                   "r.finished_at IS NOT NULL AND (t.transaction_date <> c.transaction_date OR "
                                   "round(t.amount, 2) <> round(c.amount, 2)) ORDER BY c.bank_transaction_id",
                                   {bank_account_id})) {
        out.push_back({HintKind::changed_since,
                       "The bank line " + std::to_string(r.integer("id").value_or(0)) + " was reconciled in reconciliation " +
                           std::to_string(r.integer("reconciliation_id").value_or(0)) + " as " +
                           money::format_amount(r.real("then_amount").value_or(0.0)) + " on " +
                           r.text("then_date").value_or("") + " and now reads " +
                           money::format_amount(r.real("now_amount").value_or(0.0)) + " on " +
                           r.text("now_date").value_or("") + ".",
                       {r.integer("id").value_or(0)}});
    }
    // 12 ticks agreed and 10 left gives 2 gone. Ticks that are gone leave no ids behind, so the
    // hint names no lines.
    for (const Row& r : sql::query(db,
                                   "SELECT r.id, r.lines_cleared - (SELECT COUNT(*) FROM bank_line_clearings c WHERE "
                                   "c.reconciliation_id = r.id) AS gone FROM bank_reconciliations r WHERE "
                                   "r.bank_account_id = ? AND r.finished_at IS NOT NULL AND r.lines_cleared > (SELECT "
                                   "COUNT(*) FROM bank_line_clearings c WHERE c.reconciliation_id = r.id) ORDER BY r.id",
                                   {bank_account_id})) {
        out.push_back({HintKind::changed_since,
                       std::to_string(r.integer("gone").value_or(0)) + " of the lines reconciliation " +
                           std::to_string(r.integer("id").value_or(0)) + " agreed are no longer in the books.",
                       {}});
    }
    return out;
}

// Builds the report in two halves, each then compared with the statement's closing balance: the
// opening balance plus the ticked lines, and the books' balance corrected for lines the statement
// does not show. It takes a reconciliation in progress as well as a finished one, and reads the
// lines as they are now.
reports::ReportTable reconciliation_report(DatabaseService& store, std::int64_t reconciliation_id) {
    const auto rec = find_reconciliation(store, reconciliation_id);
    if (!rec) throw reports::ReportRefused("There is no reconciliation " + std::to_string(reconciliation_id) + ".");
    using reports::Cell;
    using reports::RowKind;
    reports::ReportTable table =
        reports::report_heading(store, reports::ReportKind::bank_reconciliation, "at " + rec->statement_date);
    table.title += ": " + rec->bank_account;
    table.currency = rec->currency;
    table.columns = {{"Date", reports::ColumnType::date},
                     {"Line"},
                     {"Description"},
                     {"Amount", reports::ColumnType::money}};
    auto line_row = [](const std::string& date, std::int64_t id, const std::string& text, double amount) {
        return reports::ReportRow{RowKind::line, {date, std::to_string(id), text, amount}};
    };
    auto figure = [](RowKind kind, const std::string& text, double amount) {
        return reports::ReportRow{kind, {Cell(), Cell(), text, amount}};
    };
    SQLite::Database& db = ServiceAccess::connection(store);
    table.rows.push_back(figure(RowKind::line, "Opening balance (the last statement's closing balance)", rec->opening_balance));
    table.rows.push_back({RowKind::heading, {Cell(), Cell(), std::string("Cleared lines"), Cell()}});
    // `after` is the part of the cleared lines dated past the statement; the books' balance at
    // that date does not hold it, so it is added further down.
    double cleared = 0.0, after = 0.0;
    for (const Row& r : sql::query(db,
                                   "SELECT t.id, t.transaction_date, t.description, t.amount FROM bank_line_clearings c "
                                   "JOIN bank_transactions t ON t.id = c.bank_transaction_id WHERE c.reconciliation_id = ? "
                                   "ORDER BY t.transaction_date, t.id",
                                   {rec->id})) {
        const double amount = r.real("amount").value_or(0.0);
        const std::string date = r.text("transaction_date").value_or("");
        cleared += amount;
        if (date > rec->statement_date) after += amount;
        table.rows.push_back(line_row(date, r.integer("id").value_or(0), r.text("description").value_or(""), amount));
    }
    table.rows.push_back(figure(RowKind::subtotal, "Cleared", money::round2(cleared)));
    // Rounded after the adding, so the tiny errors of summing doubles do not reach the comparison
    // with the closing balance.
    const double cleared_balance = money::round2(rec->opening_balance + cleared);
    table.rows.push_back(figure(RowKind::total, "Closing balance (the opening balance and the cleared lines)", cleared_balance));
    table.rows.push_back(figure(RowKind::line, "The statement's closing balance", rec->closing_balance));

    // The books beside the bank: what the books hold at the statement's
    // date, less what the bank had not yet shown then.
    const double books = money::round2(ledger::bank_own_balances(store, rec->statement_date)[rec->bank_account_id]);
    table.rows.push_back({RowKind::heading, {Cell(), Cell(), std::string("The books and the bank"), Cell()}});
    table.rows.push_back(figure(RowKind::line, "Balance in the books at " + rec->statement_date, books));
    double uncleared = 0.0;
    std::vector<reports::ReportRow> waiting;
    // Lines dated by the statement's date but not on the statement: those without a tick, and
    // those ticked in a reconciliation of a later statement. The second kind keeps an old report
    // the same when its waiting lines are cleared the month after.
    for (const Row& r : sql::query(db,
                                   "SELECT t.id, t.transaction_date, t.description, t.amount FROM bank_transactions t "
                                   "LEFT JOIN bank_line_clearings c ON c.bank_transaction_id = t.id LEFT JOIN "
                                   "bank_reconciliations r ON r.id = c.reconciliation_id WHERE t.bank_account_id = ? AND "
                                   "t.transaction_date <= ? AND (c.reconciliation_id IS NULL OR r.statement_date > ?) "
                                   "ORDER BY t.transaction_date, t.id",
                                   {rec->bank_account_id, rec->statement_date, rec->statement_date})) {
        const double amount = r.real("amount").value_or(0.0);
        uncleared += amount;
        waiting.push_back(line_row(r.text("transaction_date").value_or(""), r.integer("id").value_or(0),
                                   r.text("description").value_or(""), amount));
    }
    table.rows.push_back({RowKind::heading, {Cell(), Cell(), std::string("Less the lines not on the statement"), Cell()}});
    for (auto& w : waiting) table.rows.push_back(std::move(w));
    table.rows.push_back(figure(RowKind::subtotal, "Not on the statement", money::round2(uncleared)));
    if (money::round2(after) != 0.0) {
        table.rows.push_back(figure(RowKind::line, "Add the cleared lines dated after the statement", money::round2(after)));
    }
    // With 900.00 in the books, an uncleared payment of -50.00 and a cleared receipt of 20.00
    // dated after the statement, the bank holds 900 + 50 + 20 = 970.00.
    const double bank = money::round2(books - uncleared + after);
    table.rows.push_back(figure(RowKind::total, "Balance at the bank", bank));
    // Both halves have to agree. The figures can be compared with == because each is rounded to
    // the penny, the closing balance by start_reconciliation when it was stored.
    table.balanced = bank == rec->closing_balance && cleared_balance == rec->closing_balance;
    const std::string by = rec->finished_by && !rec->finished_by->empty() ? " by " + *rec->finished_by : "";
    table.notes.push_back(rec->finished_at ? "Finished" + by + " at " + *rec->finished_at + "."
                                           : std::string("In progress: not yet finished."));
    if (!*table.balanced) {
        table.notes.push_back("The balance at the bank differs from the statement's by " +
                              money::format_amount(money::round2(rec->closing_balance - bank)) +
                              ": the books changed before the statement's date after it was agreed.");
    }
    return table;
}

}  // namespace tamsadle::bank
