// The balances new books start from, entered once on the day before their
// first day: a bank line per bank account marked as its opening balance, the
// invoices and bills still owed then as opening items, and every other
// balance in one opening journal, all against the opening balances account,
// which stands at zero when they balance.
#include "shared/trade/trade.hpp"
#include "shared/trade/internal.hpp"

#include <cmath>
#include <set>

#include "shared/database.hpp"
#include "shared/database/results.hpp"
#include "shared/database/statement.hpp"
#include "shared/database/write_transaction.hpp"
#include "shared/dates.hpp"
#include "shared/money.hpp"
#include "shared/text_utils.hpp"
#include "shared/listing/listings.hpp"

namespace tamsadle::trade {

using namespace tamsadle::database;

namespace {

// Marks the opening bank lines and the lines of the opening items, and stands in for a journal
// line's description left empty.
constexpr const char* OPENING_DESCRIPTION = "Opening balance";
// Together with the account code this tells the balancing line the program added from the lines a
// person entered. read_opening_balances leaves it out by this text, so changing it would make
// balancing lines already stored come back as entered ones.
constexpr const char* BALANCING_DESCRIPTION = "Balance of the opening balances";

// The day before the books start: 2024-01-01 gives 2023-12-31. A date that cannot be read gives
// nullopt.
std::optional<std::string> opening_day(const std::string& start) {
    const auto day = dates::parse_iso(start);
    if (!day) return std::nullopt;
    return dates::to_iso(dates::day_before(*day));
}

}  // namespace

// The reason opening balances cannot be entered now, or nullopt when they can.
// save_opening_balances asks it first, and the account it requires is the one the balancing line
// and the opening items post to.
std::optional<std::string> opening_balances_refusal(DatabaseService& store) {
    if (!listing::list_closings(store).empty()) {
        return std::string("The opening balances are entered before the first year is closed.");
    }
    if (!listing::find_account(store, OPENING_BALANCES_CODE)) {
        return std::string("The chart of accounts has no opening balances account ") + OPENING_BALANCES_CODE + ".";
    }
    return std::nullopt;
}

// Checks the whole submission before opening the write transaction, so a refusal changes nothing.
// Then it stores the start date and writes bank lines, journal and opening items on or before the
// opening day. It may be called again: bank balances and the journal are replaced, opening items
// are added.
ResultRecord save_opening_balances(DatabaseService& store, const OpeningBalances& opening) {
    if (const auto refusal = opening_balances_refusal(store)) return refused(*refusal);
    const auto day = opening_day(opening.start_date);
    if (!day) return refused("Write the start date as YYYY-MM-DD.");
    const std::string books_currency = listing::default_currency(store);

    // Bank accounts: their money on the opening day, in their own currency.
    std::set<std::int64_t> seen;
    const auto accounts = listing::list_bank_accounts(store);
    for (const OpeningBankBalance& b : opening.bank_balances) {
        const auto account = std::find_if(accounts.begin(), accounts.end(), [&](const auto& a) { return a.id == b.bank_account_id; });
        if (account == accounts.end()) return refused("Choose the bank account.");
        // insert reports false for an id already in the set. Two balances for one account cannot
        // both stand, as the write below deletes the account's earlier opening line before adding
        // the next.
        if (!seen.insert(b.bank_account_id).second) return refused(account->name + " is named twice.");
        // The absolute value is tested because a bank balance may be negative, as with an
        // overdraft.
        if (!std::isfinite(b.amount) || std::abs(b.amount) >= 1e12) {
            return refused("The opening balance of " + account->name + " must be an amount.");
        }
        // The line itself keeps the account's own currency, but a foreign balance needs a rate on
        // the opening day to have a value in the books. A zero balance needs none.
        if (account->currency != books_currency && b.amount != 0.0 && !store.get_exchange_rate_to_default(account->currency, *day)) {
            return refused("There is no rate for " + account->currency + " on " + *day + "; enter one.");
        }
    }

    // The opening journal: every other balance; the program balances it on
    // the opening balances account.
    double debits = 0.0, credits = 0.0;
    // No list and an empty list mean different things: without one the journal already stored is
    // kept, while an empty one removes it. The conditional yields a temporary copy, which the
    // const reference keeps alive to the end of the method.
    const auto& journal_lines = opening.journal_lines ? *opening.journal_lines : std::vector<JournalLineDraft>{};
    for (std::size_t i = 0; i < journal_lines.size(); ++i) {
        const JournalLineDraft& line = journal_lines[i];
        const std::string where = "Line " + std::to_string(i + 1) + ": ";
        if (!std::isfinite(line.debit) || !std::isfinite(line.credit) || line.debit < 0 || line.credit < 0) {
            return refused(where + "amounts cannot be negative.");
        }
        // Refuses a line with both sides zero as well as one with both filled in.
        if ((line.debit == 0) == (line.credit == 0)) return refused(where + "enter either a debit or a credit.");
        const auto account = listing::find_account(store, line.account_code);
        if (!account) return refused(where + "there is no account " + line.account_code + ".");
        if (!account->active) return refused(where + "the account " + line.account_code + " is inactive.");
        // A bank account's opening balance comes from its own bank line; a journal line on the
        // same chart account would count the money a second time.
        if (!store.query("SELECT 1 FROM bank_accounts WHERE coa_code = ?", {line.account_code}).empty()) {
            return refused(where + "the account " + line.account_code +
                           " is a bank account; enter its balance with the bank accounts.");
        }
        // The control accounts get their opening figure from the single invoices and bills, so
        // that each can later be settled; a lump sum here would come on top of them.
        for (DocumentKind kind : {DocumentKind::invoice, DocumentKind::bill}) {
            if (line.account_code == kind_info(kind).control_account) {
                return refused(where + "what " + (kind == DocumentKind::invoice ? "customers owe" : "is owed to suppliers") +
                               " is entered as opening items, each " + (kind == DocumentKind::invoice ? "invoice" : "bill") +
                               " on its own.");
            }
        }
        if (line.account_code == OPENING_BALANCES_CODE) {
            return refused(where + "the opening balances account balances the others; it takes no line of its own.");
        }
        // The totals need not agree, as their difference becomes the balancing line.
        debits += line.debit;
        credits += line.credit;
    }

    // Opening items: each invoice or bill still owed, with its own number.
    std::vector<Document> items;
    for (const OpeningItem& item : opening.items) {
        if (item.kind != DocumentKind::invoice && item.kind != DocumentKind::bill) {
            return refused("An opening item is an invoice or a bill.");
        }
        const DocumentKindInfo& k = kind_info(item.kind);
        const std::string number = text::trim(item.number);
        if (number.empty()) return refused("Enter the number of each opening item.");
        // The number is looked for among the documents of its kind and among the journal
        // references, since journals in these books are found by reference.
        if (!store.query("SELECT 1 FROM " + std::string(k.table) + " WHERE " + std::string(k.number_column) + " = ?", {number}).empty() ||
            !store.query("SELECT 1 FROM journal_entries WHERE reference = ?", {number}).empty()) {
            return refused("The number " + number + " is already used.");
        }
        // Items of this submission are not in the database yet, so the query above cannot see a
        // number repeated within it.
        for (const Document& other : items) {
            if (other.number == number && other.kind == item.kind) return refused("The number " + number + " is named twice.");
        }
        if (!dates::parse_iso(item.date)) return refused(number + ": write the date as YYYY-MM-DD.");
        // Compared as text, which orders YYYY-MM-DD dates correctly. An item dated on the opening
        // day itself is accepted.
        if (item.date > *day) return refused(number + " is dated after the opening day " + *day + ".");
        if (!std::isfinite(item.amount) || money::round2(item.amount) <= 0 || item.amount >= 1e12) {
            return refused(number + ": the amount still owed must be above zero.");
        }
        // The item becomes an ordinary document of one line, so complete_document checks it like
        // any other and it can be settled like any other.
        DocumentDraft draft;
        draft.party_id = item.party_id;
        draft.date = item.date;
        draft.due_date = item.due_date;
        draft.currency = item.currency;
        draft.exchange_rate = item.exchange_rate;
        draft.reference = "Opening balance";
        DocumentLineDraft line;
        line.description = OPENING_DESCRIPTION;
        line.quantity = 1.0;
        // The whole amount still owed is the price, on the opening balances account and without a
        // VAT code, so no tax is worked out on it again.
        line.unit_price = money::round2(item.amount);
        line.account_code = OPENING_BALANCES_CODE;
        line.vat_code = std::string();
        draft.lines.push_back(line);
        Document doc;
        if (auto checked = complete_document(store, item.kind, draft, doc); !checked.success) {
            // The number is put in front because the message alone would not say which of several
            // items was refused.
            checked.error = number + ": " + checked.error.value_or("");
            return checked;
        }
        // The item keeps the number it already had in the earlier books instead of taking the next
        // one in the sequence.
        doc.number = number;
        items.push_back(std::move(doc));
    }

    SQLite::Database& db = ServiceAccess::connection(store);
    database::WriteTransaction tx(db);
    sql::run(db,
             "INSERT INTO app_settings (setting_key, setting_value, updated_at) VALUES (?, ?, CURRENT_TIMESTAMP) "
             "ON CONFLICT(setting_key) DO UPDATE SET setting_value = excluded.setting_value, updated_at = CURRENT_TIMESTAMP",
             {std::string(BOOKS_START_SETTING), opening.start_date});
    // Everything opening stands on the opening day.
    sql::run(db, "UPDATE bank_transactions SET transaction_date = ? WHERE is_opening_balance = 1", {*day});
    // Delete and insert, so that saving again replaces an account's balance instead of adding to
    // it. Accounts not in the list keep their opening line, moved to the new day by the update
    // above.
    for (const OpeningBankBalance& b : opening.bank_balances) {
        sql::run(db, "DELETE FROM bank_transactions WHERE bank_account_id = ? AND is_opening_balance = 1", {b.bank_account_id});
        // After the delete, so a balance of zero removes the earlier line and leaves none.
        if (money::round2(b.amount) == 0.0) continue;
        sql::run(db,
                 "INSERT INTO bank_transactions (bank_account_id, transaction_date, description, amount, nominal_code, "
                 "is_opening_balance) VALUES (?, ?, ?, ?, ?, 1)",
                 {b.bank_account_id, *day, std::string(OPENING_DESCRIPTION), money::round2(b.amount),
                  std::string(OPENING_BALANCES_CODE)});
    }
    // Moves a stored journal to the new opening day, which matters when no lines were sent; when
    // they were, the next statement deletes it and it is written afresh.
    sql::run(db, "UPDATE journal_entries SET entry_date = ? WHERE reference = ?", {*day, std::string(OPENING_JOURNAL_REFERENCE)});
    if (opening.journal_lines) sql::delete_journals(db, OPENING_JOURNAL_REFERENCE);
    if (!journal_lines.empty()) {
        sql::run(db, "INSERT INTO journal_entries (entry_date, reference, description, is_system) VALUES (?, ?, ?, 1)",
                 {*day, std::string(OPENING_JOURNAL_REFERENCE), std::string("[System] Opening balances")});
        const std::int64_t journal = db.getLastInsertRowid();
        for (const JournalLineDraft& line : journal_lines) {
            sql::add_journal_line(db, journal, line.account_code, line.debit, line.credit,
                                  line.description.empty() ? std::string(OPENING_DESCRIPTION) : line.description);
        }
        // With debits of 500.00 and credits of 300.00 the difference is 200.00, credited to the
        // opening balances account so that both sides come to 500.00. A negative difference is
        // debited, and none is written at zero.
        const double difference = money::round2(debits - credits);
        if (difference != 0.0) {
            sql::add_journal_line(db, journal, OPENING_BALANCES_CODE, difference < 0 ? -difference : 0.0,
                                  difference > 0 ? difference : 0.0, BALANCING_DESCRIPTION);
        }
    }
    // Items are added, not replaced: one written earlier keeps its number, and the check above
    // refuses that number a second time. The is_opening mark is set after the write and is what
    // read_opening_balances finds them by.
    for (Document& doc : items) {
        const std::string number = doc.number;
        const std::int64_t id = write_issued_document(store, db, doc, number);
        sql::run(db, "UPDATE " + std::string(kind_info(doc.kind).table) + " SET is_opening = 1 WHERE id = ?", {id});
    }
    tx.commit();
    return done();
}

// Gives back what was entered, in the shape save_opening_balances takes. The list of journal lines
// is created even when there are none, so here it is empty rather than absent; a start date not
// yet set comes back as an empty string.
OpeningBalances read_opening_balances(DatabaseService& store) {
    OpeningBalances out;
    out.journal_lines.emplace();
    out.start_date = store.get_app_setting(BOOKS_START_SETTING).as_text().value_or("");
    for (const Row& r : store.query("SELECT bank_account_id, amount FROM bank_transactions WHERE is_opening_balance = 1 "
                              "ORDER BY bank_account_id, id")) {
        out.bank_balances.push_back({r.integer("bank_account_id").value_or(0), r.real("amount").value_or(0.0)});
    }
    for (const Row& r : store.query("SELECT l.account_code, l.debit, l.credit, l.description FROM journal_entry_lines l JOIN "
                              "journal_entries j ON j.id = l.journal_entry_id WHERE j.reference = ? ORDER BY l.id",
                              {std::string(OPENING_JOURNAL_REFERENCE)})) {
        // Both the account and the text must match. This line is worked out again at each save,
        // and save refuses a line on that account, so it must not come back as an entered one.
        if (r.text("account_code").value_or("") == OPENING_BALANCES_CODE &&
            r.text("description").value_or("") == BALANCING_DESCRIPTION) {
            continue;
        }
        out.journal_lines->push_back({r.text("account_code").value_or(""), r.real("debit").value_or(0.0),
                                     r.real("credit").value_or(0.0), r.text("description").value_or("")});
    }
    for (DocumentKind kind : {DocumentKind::invoice, DocumentKind::bill}) {
        for (const Document& d : read_documents(store, kind, "d.is_opening = 1", {}, false)) {
            if (is_void(d)) continue;
            // The amount is the document's total, not what is outstanding now, so a later payment
            // does not alter the opening balance shown.
            out.items.push_back({kind, d.party_id, d.number, d.date, d.due_date, d.total, d.currency, d.exchange_rate});
        }
    }
    return out;
}

OpeningCheck check_opening_balances(DatabaseService& store) {
    OpeningCheck check;
    check.account_code = OPENING_BALANCES_CODE;
    check.left = store.get_account_balance(OPENING_BALANCES_CODE, "9999-12-31");
    check.balanced = money::round2(check.left) == 0.0;
    return check;
}

}  // namespace tamsadle::trade
