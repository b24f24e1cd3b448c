// Receipts and payments, and what is still owed on invoices and bills.
//
// A receipt reaches the books twice over by design: its journal (referenced
// by its RCP- number) carries the money into the figures, and a bank line
// described "Receipt RCP-... INV-..." shows it on the bank account's
// statement with the running balance. The receipt-or-payment rule of the
// ledger keeps that bank line out of every figure because the journal of the
// same day carries it, while the foreign balance of the revaluation counts
// it, as the money is in the account. Payments likewise, with PAY-.
#include "shared/trade/trade.hpp"
#include "shared/trade/internal.hpp"
#include "shared/trade/sides.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>

#include "shared/bank/reconciliation.hpp"
#include "shared/database.hpp"
#include "shared/database/results.hpp"
#include "shared/database/statement.hpp"
#include "shared/dates.hpp"
#include "shared/money.hpp"
#include "shared/text_utils.hpp"
#include "shared/listing/listings.hpp"

namespace tamsadle::trade {

using namespace tamsadle::database;
using namespace tamsadle::trade::detail;


// Runs record_money_within inside one immediate transaction and commits when it succeeds. On a
// refusal, or an exception, the transaction goes out of scope uncommitted and SQLite rolls it
// back, so a discount note written midway cannot remain without its receipt.
ResultRecord record_money(DatabaseService& store, MoneyKind kind, const MoneyDraft& draft) {
    // What it settles and what each document owes are read inside the
    // write: two receipts for the same debt at once never both succeed.
    SQLite::Transaction tx(ServiceAccess::connection(store), SQLite::TransactionBehavior::IMMEDIATE);
    ResultRecord r = record_money_within(store, kind, draft);
    if (r.success) tx.commit();
    return r;
}

// Checks the draft, then writes the optional discount note, the money record, its journal, the
// bank line and the settlement of the documents. It opens no transaction of its own, so the caller
// must hold one and drop it on a refusal or an exception. The refusals come before the first
// insert. `bank_line` may be null; otherwise it receives the id of the bank line once that is
// written.
ResultRecord record_money_within(DatabaseService& store, MoneyKind kind, const MoneyDraft& draft,
                                 std::int64_t* bank_line) {
    const TradeSide& m = side_of(kind);
    SQLite::Database& db = ServiceAccess::connection(store);
    const auto party = find_party(store, m.party, draft.party_id);
    if (!party) return refused("Choose the " + std::string(party_name(m.party)) + ".");
    if (!dates::parse_iso(draft.date)) return refused("Write the date as YYYY-MM-DD.");
    if (const auto problem = listing::date_problem(store, draft.date)) return refused(*problem);
    // What is rounded is what is checked: 0.000000001 is no money.
    if (!std::isfinite(draft.amount) || money::round2(draft.amount) <= 0) return refused("The amount must be above zero.");
    if (!money::is_amount(draft.amount)) {
        return refused("The amount must be below " + money::format_amount(money::AMOUNT_LIMIT) + ".");
    }
    // The sums below use this rounded amount, so the record, the journal and the bank line agree
    // to the penny.
    const double amount = money::round2(draft.amount);
    // Zero is accepted for both and means there is none; the finite test also turns away NaN,
    // which a plain comparison with zero would let through.
    if (!std::isfinite(draft.bank_charge) || draft.bank_charge < 0) return refused("The bank charge cannot be negative.");
    if (!std::isfinite(draft.discount) || draft.discount < 0) return refused("The discount cannot be negative.");
    if (!money::is_amount(draft.bank_charge) || !money::is_amount(draft.discount)) {
        return refused("The bank charge and the discount must be below " + money::format_amount(money::AMOUNT_LIMIT) + ".");
    }
    const double charge = money::round2(draft.bank_charge);
    const double discount = money::round2(draft.discount);
    const bool receipt = kind == MoneyKind::receipt;
    // The charge on a receipt comes out of the money: 100.00 with a charge of 2.00 puts 98.00 in
    // the bank, and the bank line has to stay above zero. On a payment it comes on top, 102.00
    // leaving the bank, so there is no such limit.
    if (receipt && charge >= amount) return refused("The bank charge must be less than the money received.");
    std::optional<BankAccountListing> bank;
    for (auto& b : listing::list_bank_accounts(store)) {
        if (b.id == draft.bank_account_id) bank = b;
    }
    if (!bank) return refused("Choose the bank account.");
    // The journal posts the bank's side to this chart account, so without one there is nowhere to
    // debit or credit the money.
    if (!bank->coa_code || bank->coa_code->empty()) return refused("The bank account " + bank->name + " has no chart account.");
    // The charges account is needed just when there is a charge to post; books without that
    // account can still record money free of charges.
    if (charge > 0 && !listing::find_account(store, BANK_CHARGES_CODE)) {
        return refused(std::string("The bank charges account ") + BANK_CHARGES_CODE + " is not in the chart of accounts.");
    }

    // What it settles: one document as before, or parts of several.
    const bool single = draft.allocations.empty();
    // Allocations take precedence over document_id. With no allocations, a document_id is given
    // the whole amount as one part; with neither, the list stays empty and the money is left on
    // account.
    std::vector<Allocation> parts = draft.allocations;
    if (single && draft.document_id) parts.push_back({*draft.document_id, amount});
    std::vector<Document> docs;
    // The party's currency holds for money on account; the first document settled replaces it
    // below.
    std::string currency = party->currency;
    double allocated = 0.0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Taken by reference because the amount is rounded in place, and the rounded figure is
        // what later clears the debt. docs grows in step with parts, so index i means the same
        // document in both.
        Allocation& part = parts[i];
        auto doc = find_document(store, m.document, part.document_id);
        // The party is compared as well as the id, so money from one party cannot settle another
        // party's document.
        if (!doc || doc->party_id != party->id) {
            return refused("The " + std::string(kind_info(m.document).name) + " is not one of " + party->code + "'s.");
        }
        if (!is_issued(*doc)) return refused(doc->number + " is not issued.");
        // Each part is measured against what the document owes in the database, which does not yet
        // reflect the other parts. Two parts of 60.00 against a debt of 100.00 would both pass, so
        // a document may appear once.
        for (const Document& earlier : docs) {
            if (earlier.id == doc->id) return refused(doc->number + " is named twice.");
        }
        if (!std::isfinite(part.amount) || money::round2(part.amount) <= 0) {
            return refused("The amount set against " + doc->number + " must be above zero.");
        }
        part.amount = money::round2(part.amount);
        // A document with no outstanding figure counts as owing nothing, and a part against it is
        // then refused.
        const double owed = doc->outstanding.value_or(0.0);
        // The discount reduces the same debt, so with one document it counts towards the limit:
        // 95.00 received and 5.00 discount just fit a debt of 100.00. With several parts it is
        // left out here because a discount is refused further down.
        const double taken = part.amount + (parts.size() == 1 ? discount : 0.0);
        if (taken > owed + money::HALF_PENNY) {
            return refused("More than is outstanding on " + doc->number + " (" + money::format_amount(owed) + " " +
                           doc->currency + ").");
        }
        // The first document sets the currency and the later ones must match it, since the parts
        // are added up and compared with one amount.
        if (i == 0) currency = doc->currency;
        if (doc->currency != currency) return refused("The documents settled together must share one currency.");
        allocated += part.amount;
        docs.push_back(std::move(*doc));
    }
    // Parts may come to less than the money, and the rest then stays on account; they may not come
    // to more.
    if (money::round2(allocated) > amount + money::HALF_PENNY) {
        return refused("The parts set against documents (" + money::format_amount(allocated) + ") come to more than the " +
                       (receipt ? "receipt" : "payment") + " (" + money::format_amount(amount) + ").");
    }
    // No document is refused as well as several, as the discount is written as a note against one
    // particular document.
    if (discount > 0 && docs.size() != 1) return refused("A discount is taken on one document at a time.");
    // The bank line is written in the bank account's own currency without conversion, so the two
    // currencies have to be the same.
    if (bank->currency != currency) {
        return refused("Money in " + currency + " goes through a bank account in " + currency + "; " + bank->name +
                       " is in " + bank->currency + ".");
    }
    // Units of the books' currency for one unit of the money. A rate in the draft comes first,
    // then the stored rate for the day; money in the books' currency with no rate given stays at
    // 1.
    double rate = 1.0;
    if (draft.exchange_rate) {
        if (!std::isfinite(*draft.exchange_rate) || *draft.exchange_rate <= 0 || *draft.exchange_rate >= money::RATE_LIMIT) {
            return refused("The exchange rate must be a number above zero and below 1,000,000.");
        }
        rate = *draft.exchange_rate;
    } else if (currency != listing::default_currency(store)) {
        const auto day_rate = store.get_exchange_rate_to_default(currency, draft.date);
        if (!day_rate) return refused("There is no rate for " + currency + " on " + draft.date + "; enter one.");
        rate = *day_rate;
    }
    // The charge is included because on a payment the bank is credited with both together, the
    // largest figure the journal will carry.
    if (!money::is_amount((amount + charge) * rate)) {
        return refused("The amount in " + listing::default_currency(store) + " must be below " +
                       money::format_amount(money::AMOUNT_LIMIT) + ".");
    }

    // A settlement discount is a credit (or debit) note against the document,
    // with its VAT in the proportions the document charged it.
    std::optional<Document> discount_note;
    if (discount > 0) {
        const Document& doc = docs.front();
        // A receipt settles what a customer owes, so its discount lowers that with a credit note;
        // a payment does the same to a supplier's bill with a debit note.
        const DocumentKind note_kind = receipt ? DocumentKind::credit_note : DocumentKind::debit_note;
        const char* account = receipt ? DISCOUNTS_ALLOWED_CODE : DISCOUNTS_RECEIVED_CODE;
        if (!listing::find_account(store, account)) return refused(std::string("The discounts account ") + account + " is not in the chart of accounts.");
        // What the document charged under each VAT code, tax included. Lines sharing a code are
        // put together, so the note has one line per code.
        std::map<std::string, double> gross_by_code;
        for (const DocumentLine& l : doc.lines) gross_by_code[l.vat_code] += l.total + l.vat;
        DocumentDraft note;
        note.party_id = party->id;
        note.date = draft.date;
        note.currency = doc.currency;
        // Ties the note to the document it reduces, which is why the document is read again once
        // the note is written.
        note.settles = doc.id;
        note.reference = "Settlement discount on " + doc.number;
        double left = discount;
        std::size_t n = 0;
        for (const auto& [code, gross] : gross_by_code) {
            ++n;
            // Each code bears its part of the gross, and the last one takes what is left so that
            // the shares add up to the discount. A discount of 10.00 on a total of 300.00, made up
            // of 100.00 and 200.00, gives 3.33 and then 6.67.
            const double share = n == gross_by_code.size() ? left : money::round2(discount * gross / doc.total);
            left = money::round2(left - share);
            double vat_rate = 0.0;
            // The rate is that of the document's date, not of the payment, so the note gives back
            // VAT as it was charged even if the rate has changed since. No code, or no rate found,
            // counts as zero per cent.
            if (!code.empty()) {
                if (const auto r = vat_rate_on(store, code, doc.date)) vat_rate = r->rate;
            }
            DocumentLineDraft line;
            line.description = "Settlement discount on " + doc.number;
            line.quantity = 1.0;
            // The share includes VAT while a line is priced without it: 12.00 at 20 per cent gives
            // a unit price of 10.00.
            line.unit_price = money::round2(share / (1.0 + vat_rate / 100.0));
            line.account_code = account;
            line.vat_code = code;
            note.lines.push_back(line);
        }
        Document completed;
        // The note is completed here and written further down, so a note that cannot be completed
        // refuses the money while nothing has yet been inserted.
        if (auto checked = complete_document(store, note_kind, note, completed); !checked.success) return checked;
        discount_note = std::move(completed);
    }

    // The note goes in before the clearing sums. With 100.00 owed, 5.00 discount and 95.00
    // received, the reread document owes 95.00, so the money counts as the last of the debt and
    // clears it fully. With the old figure it would look like a part payment.
    if (discount_note) {
        write_issued_document(store, db, *discount_note);
        docs.front() = *find_document(store, m.document, docs.front().id);  // what it owes after the note
    }
    // One document settled with no more than it owes keeps the shape of
    // earlier books: the receipt names it. Anything else is set against its
    // documents part by part, the rest left on account.
    const bool names_document = docs.size() == 1 && money::round2(parts.front().amount - amount) == 0.0;
    // This number is the thread between the record, its journal, whose reference it is, and the
    // bank line, whose description contains it. delete_money_within finds the other two by it.
    const std::string number = next_number(store, db, m.money_sequence, m.money_prefix, m.money_table, m.money_number);
    // The settled document is stored here only when it takes the whole amount; otherwise the
    // column is null and the parts go to the allocations table.
    sql::run(db,
             std::string("INSERT INTO ") + m.money_table + " (" + m.money_number + ", " + m.settles + ", " +
                 m.party_column + ", " + m.money_date +
                 ", amount, payment_method, reference, currency, bank_account_id, exchange_rate, bank_charge) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {number, names_document ? Value(docs.front().id) : Value(nullptr), party->id, draft.date, amount,
              text::trim(draft.method), text::trim(draft.reference), currency, bank->id, rate, charge});
    // Read at once, because the next insert changes the last row id.
    const std::int64_t id = db.getLastInsertRowid();

    // The journal: the bank at the day's rate, the party's account at each
    // document's, the difference realised on the exchange account, and the
    // bank's charge.
    std::string against = docs.empty() ? " on account" : "";
    // Builds the ending of both descriptions: " INV-1, INV-2" for two documents, " on account" for
    // none. The leading space matters, as the delete recognises the bank line by its number
    // followed by a space or by nothing.
    for (const Document& d : docs) against += (against.empty() ? " " : ", ") + d.number;
    sql::run(db, "INSERT INTO journal_entries (entry_date, reference, description, is_system) VALUES (?, ?, ?, 1)",
             {draft.date, number,
              "[System] " + std::string(m.money_word) + " " + number + (docs.empty() ? "" : " for" + against)});
    const std::int64_t journal = db.getLastInsertRowid();
    auto line = [&](const std::string& account, double debit, double credit, const std::string& text) {
        sql::add_journal_line(db, journal, account, debit, credit, text);
    };
    // What each part clears off its document's account: the last of a debt
    // clears all it still holds, so no penny of rounding is left behind.
    std::vector<double> cleared;
    double on_account = 0.0;
    for (std::size_t i = 0; i < docs.size(); ++i) {
        const Document& doc = docs[i];
        const double owed = doc.outstanding.value_or(0.0);
        // At a rate of 0.85 a debt of 10.00 stands at 8.50. Parts of 3.31, 3.31 and 3.38 convert
        // to 2.81, 2.81 and 2.87, which is 8.49; the last part therefore takes the 2.88 still
        // booked instead of its own conversion.
        cleared.push_back(parts[i].amount >= owed - money::HALF_PENNY ? booked_owed(db, m.document, doc)
                                                          : money::round2(parts[i].amount * doc.exchange_rate));
        on_account += cleared.back();
    }
    // What is set against no document is converted at the day's rate, so it raises no exchange
    // difference now. The sum is the whole posting to the party's control account.
    on_account = money::round2(on_account + money::round2((amount - allocated) * rate));
    // An invoice of 100.00 booked at 0.85 and received at 0.87 gives 87.00 here against 85.00
    // cleared, a difference of 2.00. A difference of a penny may also come from rounding several
    // parts one by one.
    const double gross_in_bank = money::round2(amount * rate);
    const double charges = money::round2(charge * rate);
    const double difference = money::round2(gross_in_bank - on_account);
    if (receipt) {
        // The charge is rounded once and then subtracted, so the net bank debit and the charge add
        // up again to exactly the gross figure. In the example without a charge: bank debit 87.00,
        // control credit 85.00, and the 2.00 gain below completes the credits.
        line(*bank->coa_code, money::round2(gross_in_bank - charges), 0.0, party->name);
        if (charges != 0.0) line(BANK_CHARGES_CODE, charges, 0.0, "Bank charge " + number);
        line(m.control, 0.0, on_account, party->name);
    } else {
        // The mirror of a receipt: the debt is debited, the charge is an extra debit, and the bank
        // is credited with both together. Paying 87.00 for a debt booked at 85.00 leaves 2.00 to
        // debit below as a loss.
        line(m.control, on_account, 0.0, party->name);
        if (charges != 0.0) line(BANK_CHARGES_CODE, charges, 0.0, "Bank charge " + number);
        line(*bank->coa_code, 0.0, money::round2(gross_in_bank + charges), party->name);
    }
    if (difference != 0.0) {
        // A receipt worth more than the debt it settles is a gain; a payment
        // costing more than the debt it settles is a loss.
        const double gain = receipt ? difference : -difference;
        // A gain is credited and a loss debited, always as a positive figure on one side. This
        // line is what makes the journal's debits equal its credits when the rates differ.
        line(EXCHANGE_DIFFERENCES_CODE, gain < 0 ? -gain : 0.0, gain > 0 ? gain : 0.0, "Realised exchange difference");
    }
    // The bank line the statement shows, in the account's own currency: the
    // money net of the bank's charge.
    sql::run(db,
             "INSERT INTO bank_transactions (bank_account_id, transaction_date, description, amount, nominal_code) "
             "VALUES (?, ?, ?, ?, ?)",
             {bank->id, draft.date, std::string(m.money_word) + " " + number + against,
              receipt ? money::round2(amount - charge) : -money::round2(amount + charge), m.control});
    // Read before the log entry and the allocations below, whose inserts would replace the last
    // row id.
    if (bank_line) *bank_line = db.getLastInsertRowid();
    // The status is worked out after the record is stored, so that the new money can be counted.
    if (names_document) {
        const Document& doc = docs.front();
        settle_status(store, db, m.document, doc.id);
        sql::run(db,
                 "INSERT INTO document_activity_log (document_type, document_id, activity_type, activity_description, "
                 "user_name) "
                 "VALUES (?, ?, 'paid', ?, ?)",
                 {std::string(kind_info(m.document).name), doc.id,
                  number + ": " + money::format_amount(amount) + " " + currency, ServiceAccess::acting_user_value(store)});
    } else {
        // Reached for several documents, for one document given less than the whole amount, and
        // for none, when the loop does nothing. A receipt of 100.00 with 60.00 against one invoice
        // writes an allocation of 60.00, and 40.00 shows as unallocated in the lists.
        for (std::size_t i = 0; i < docs.size(); ++i) {
            // Set against the document in the same journal: nothing is left
            // to realise, so what it takes off the account is what it clears.
            write_allocation(store, db, m.document, docs[i], parts[i].amount, cleared[i],
                             m.money_key, id, number, draft.date);
        }
    }
    ResultRecord result = done();
    result.record_id = id;
    result.journal_entry_id = journal;
    return result;
}

// Gives the delete its transaction and commits on success alone, so the journal, the bank line and
// the record go together or stay together.
ResultRecord delete_money(DatabaseService& store, MoneyKind kind, std::int64_t id) {
    // Read inside the write, as every settlement.
    SQLite::Transaction tx(ServiceAccess::connection(store), SQLite::TransactionBehavior::IMMEDIATE);
    ResultRecord r = delete_money_within(store, kind, id);
    if (r.success) tx.commit();
    return r;
}

// Undoes what record_money_within wrote for one receipt or payment. The caller must hold a
// transaction. The checks come first and the deletes after them, so a refusal leaves the books as
// they were.
ResultRecord delete_money_within(DatabaseService& store, MoneyKind kind, std::int64_t id) {
    const TradeSide& m = side_of(kind);
    SQLite::Database& db = ServiceAccess::connection(store);
    // Read before any delete, because the number, day and bank account are what the journal and
    // the bank line are found by.
    const Rows found = store.query(std::string("SELECT ") + m.money_number + " AS number, " + m.money_date + " AS day, " +
                                 m.settles + " AS document, bank_account_id FROM " + m.money_table + " WHERE id = ?",
                             {id});
    if (found.empty()) return refused(std::string("There is no such ") + m.money_sequence + ".");
    const std::string number = found.front().text("number").value_or("");
    const std::string day = found.front().text("day").value_or("");
    // The day tested is the one the money was recorded on, since removing it changes the figures
    // of that day.
    if (const auto problem = listing::existing_date_problem(store, day)) return refused(*problem);
    // Its statement line, unless a finished reconciliation agreed it.
    const std::string line_condition =
        "bank_account_id IS ?1 AND transaction_date = ?2 AND (description = ?3 OR substr(description, 1, length(?3) + "
        "1) = ?3 || ' ')";
    // The condition takes the description whole or followed by a space: "Receipt RCP-1" finds
    // "Receipt RCP-1 INV-7" but not "Receipt RCP-10 INV-7". IS instead of = lets a record with no
    // bank account match a line with none.
    const Params line_params{found.front()["bank_account_id"], day, std::string(m.money_word) + " " + number};
    std::vector<std::int64_t> lines;
    for (const Row& r : sql::query(db, "SELECT id FROM bank_transactions WHERE " + line_condition, line_params)) {
        lines.push_back(r.integer("id").value_or(0));
    }
    // One line held by a reconciliation refuses the whole delete, before the allocations or the
    // journal are touched.
    if (const auto refusal = bank::reconciled_lines_refusal(store, lines)) return refused(*refusal);
    const auto document = found.front().integer("document");
    // Its journal, the statement line it wrote, what it was set against,
    // and the record itself.
    const auto settled = sql::query(db, std::string("SELECT ") + m.settles + " AS document FROM " +
                                            side_of(m.document).allocations + " WHERE " +
                                            m.money_key + " = ?",
                                    {id});
    // The documents' ids were gathered just above because these rows are the record of which
    // documents the parts went to.
    sql::run(db, std::string("DELETE FROM ") + side_of(m.document).allocations + " WHERE " +
                     m.money_key + " = ?",
             {id});
    // The journal is found by its reference, the money's number, as no journal id is kept on the
    // record.
    sql::delete_journals(db, number);
    sql::run(db, "DELETE FROM bank_transactions WHERE " + line_condition, line_params);
    sql::run(db, std::string("DELETE FROM ") + m.money_table + " WHERE id = ?", {id});
    // The statuses come after the deletes, so that the money just removed is no longer counted as
    // settling these documents.
    for (const Row& r : settled) settle_status(store, db, m.document, r.integer("document").value_or(0));
    // The document named on the record itself, which has no allocation row and so is not in the
    // list above.
    if (document) {
        settle_status(store, db, m.document, *document);
        sql::run(db,
                 "INSERT INTO document_activity_log (document_type, document_id, activity_type, activity_description, "
                 "user_name) "
                 "VALUES (?, ?, 'changed', ?, ?)",
                 {std::string(kind_info(m.document).name), *document, number + " deleted", ServiceAccess::acting_user_value(store)});
    }
    return done();
}

namespace {

// Receipts or payments `m` with their party `p` and settled document `x`
// chosen by a list query, as a condition with its values added to `params`.
std::string money_condition(SQLite::Database& db, MoneyKind kind, const ListQuery& q, Params& params) {
    // Placeholders are positional, so each value must be added in the order its condition appears
    // in the text. The text refers to `m` and to its own subqueries, not to the joined `p` and
    // `x`, which lets count_money use it without the joins.
    const TradeSide& m = side_of(kind);
    // A condition that holds for every row, so that each later one can simply start with AND and
    // an empty query still gives valid SQL.
    std::string where = "1 = 1";
    if (q.party_id) {
        where += std::string(" AND m.") + m.party_column + " = ?";
        params.emplace_back(*q.party_id);
    }
    // Dates are compared as text, which is right for YYYY-MM-DD, and both ends of the range are
    // included.
    if (!q.from.empty()) {
        where += std::string(" AND m.") + m.money_date + " >= ?";
        params.emplace_back(q.from);
    }
    if (!q.to.empty()) {
        where += std::string(" AND m.") + m.money_date + " <= ?";
        params.emplace_back(q.to);
    }
    if (!q.search.empty()) {
        // The parties and documents that hold it are found once, not joined to each row.
        const auto& document = kind_info(m.document);
        where += " AND (" + holding(db, m.money_table, "m", {m.money_number, "reference"}, q.search, params);
        where += std::string(" OR m.") + m.party_column + " IN " + parties_holding(db, document, q.search, params);
        where += std::string(" OR m.") + m.settles + " IN (SELECT sx.id FROM " + std::string(document.table) + " sx WHERE " +
                 holding(db, std::string(document.table), "sx", {std::string(document.number_column)}, q.search, params) +
                 "))";
    }
    return where;
}

// The ORDER BY terms for a list. They use `p` and `x` as well as `m`, so the query needs the joins
// of money_tables.
std::string money_order(MoneyKind kind, const ListQuery& q) {
    const TradeSide& m = side_of(kind);
    std::string column;
    // Money has one amount and one day, so total and outstanding sort alike, as do date and due;
    // status sorts by the number of the document settled.
    switch (q.order) {
        case ListQuery::Order::number: column = std::string("m.") + m.money_number; break;
        case ListQuery::Order::party: column = "p.name COLLATE NOCASE"; break;
        case ListQuery::Order::currency: column = "m.currency"; break;
        case ListQuery::Order::total:
        case ListQuery::Order::outstanding: column = "m.amount"; break;
        case ListQuery::Order::reference: column = "m.reference"; break;
        case ListQuery::Order::method: column = "m.payment_method"; break;
        case ListQuery::Order::status: column = "x." + std::string(kind_info(m.document).number_column); break;
        case ListQuery::Order::date:
        case ListQuery::Order::due: column = std::string("m.") + m.money_date; break;
        case ListQuery::Order::entry: column = "m.id"; break;
    }
    const std::string direction = q.descending ? " DESC" : " ASC";
    // The id breaks ties in the same direction, giving rows of equal date or amount a fixed order;
    // otherwise one could appear on two pages or on none.
    return column + direction + ", m.id" + direction;
}

// Left joins, because money on account or split over several documents names no document and would
// vanish from an inner join.
std::string money_tables(MoneyKind kind) {
    const TradeSide& m = side_of(kind);
    const auto& document = kind_info(m.document);
    return std::string(m.money_table) + " m LEFT JOIN " + party_table(document) +
           " p ON p.id = m." + m.party_column + " LEFT JOIN " + std::string(document.table) + " x ON x.id = m." +
           m.settles;
}

}  // namespace

// Reads through the query form below, which orders by date, then sorts by id, so callers get the
// records by id whatever their dates.
std::vector<MoneyRecord> list_money(DatabaseService& store, MoneyKind kind) {
    ListQuery all;
    all.order = ListQuery::Order::date;
    all.descending = false;
    std::vector<MoneyRecord> out = list_money(store, kind, all);
    std::sort(out.begin(), out.end(), [](const MoneyRecord& a, const MoneyRecord& b) { return a.id < b.id; });
    return out;
}

namespace {

// The receipts or payments a condition over `m` chooses, with `tail` (an
// order and a page) after it.
std::vector<MoneyRecord> read_money(DatabaseService& store, MoneyKind kind, const std::string& where, const Params& params,
                                    const std::string& tail) {
    // Shared by the lists and the two finders. The columns are read back by position, 0 to 14, so
    // a change to the SELECT must be carried through to the getColumn calls below.
    const TradeSide& m = side_of(kind);
    const std::string select = std::string("SELECT m.id, m.") + m.money_number + ", m." + m.party_column + ", p.name, m." +
                      m.settles + ", x." + std::string(kind_info(m.document).number_column) +
                      ", m.bank_account_id, m." + m.money_date +
                      ", m.amount, m.currency, m.exchange_rate, m.payment_method, m.reference, m.bank_charge, "
                      "m.amount - CASE WHEN m." + m.settles + " IS NULL THEN 0 ELSE m.amount END - "
                      "IFNULL((SELECT SUM(a.amount) FROM " + side_of(m.document).allocations + " a WHERE a." +
                      m.money_key + " = m.id), 0) FROM " + money_tables(kind) +
                      " WHERE " + where + tail;
    SQLite::Statement st(ServiceAccess::connection(store), select);
    sql::bind_all(st, params);
    // A null column becomes an empty string, so money without a document has an empty
    // document_number.
    auto text = [&st](int i) { return st.getColumn(i).isNull() ? std::string() : st.getColumn(i).getString(); };
    std::vector<MoneyRecord> out;
    while (st.executeStep()) {
        MoneyRecord x;
        x.kind = kind;
        x.id = st.getColumn(0).getInt64();
        x.number = text(1);
        x.party_id = st.getColumn(2).isNull() ? 0 : st.getColumn(2).getInt64();
        x.party_name = text(3);
        // Left unset when null, which tells money on account or in parts from money that names its
        // document.
        if (!st.getColumn(4).isNull()) x.document_id = st.getColumn(4).getInt64();
        x.document_number = text(5);
        x.bank_account_id = st.getColumn(6).isNull() ? 0 : st.getColumn(6).getInt64();
        x.date = text(7);
        x.amount = st.getColumn(8).isNull() ? 0.0 : st.getColumn(8).getDouble();
        x.currency = text(9);
        // A record with no rate stored is read as 1, as for money in the books' own currency.
        x.exchange_rate = st.getColumn(10).isNull() ? 1.0 : st.getColumn(10).getDouble();
        x.method = text(11);
        x.reference = text(12);
        x.bank_charge = st.getColumn(13).isNull() ? 0.0 : st.getColumn(13).getDouble();
        // Nothing is left over when the record names its document, since the whole amount is taken
        // off. Otherwise the allocations are: 100.00 with parts of 60.00 and 15.00 gives 25.00.
        // Rounding removes the residue of summing binary fractions.
        x.unallocated = st.getColumn(14).isNull() ? 0.0 : money::round2(st.getColumn(14).getDouble());
        out.push_back(std::move(x));
    }
    return out;
}

}  // namespace

// The condition fills params before the statement is built; the order and the page are plain text
// and add no values, so the bindings stay in step.
std::vector<MoneyRecord> list_money(DatabaseService& store, MoneyKind kind, const ListQuery& query) {
    Params params;
    const std::string where = money_condition(ServiceAccess::connection(store), kind, query, params);
    return read_money(store, kind, where, params,
                      " ORDER BY " + money_order(kind, query) + sql::page_clause(query.offset, query.limit));
}

std::optional<MoneyRecord> find_money(DatabaseService& store, MoneyKind kind, std::int64_t id) {
    auto found = read_money(store, kind, "m.id = ?", {id}, "");
    return found.empty() ? std::nullopt : std::optional<MoneyRecord>(std::move(found.front()));
}

// The number is matched exactly; no match gives nullopt, and if several rows had it the first one
// read would be returned.
std::optional<MoneyRecord> find_money_by_number(DatabaseService& store, MoneyKind kind, const std::string& number) {
    auto found = read_money(store, kind, std::string("m.") + side_of(kind).money_number + " = ?", {number}, "");
    return found.empty() ? std::nullopt : std::optional<MoneyRecord>(std::move(found.front()));
}

// Counts with the same condition as the list but ignores the query's page and order, so the result
// is the total over all pages.
std::size_t count_money(DatabaseService& store, MoneyKind kind, const ListQuery& query) {
    Params params;
    const std::string where = money_condition(ServiceAccess::connection(store), kind, query, params);
    SQLite::Statement st(ServiceAccess::connection(store),
                         "SELECT COUNT(*) FROM " + std::string(side_of(kind).money_table) + " m WHERE " + where);
    sql::bind_all(st, params);
    return st.executeStep() ? static_cast<std::size_t>(st.getColumn(0).getInt64()) : 0;
}

}  // namespace tamsadle::trade
