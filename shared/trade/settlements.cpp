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

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>

#include "shared/database.hpp"
#include "shared/database/results.hpp"
#include "shared/database/statement.hpp"
#include "shared/dates.hpp"
#include "shared/money.hpp"
#include "shared/text_utils.hpp"
#include "shared/listing/listings.hpp"

namespace tamsadle::trade {

using namespace tamsadle::database;

namespace {

std::string s(std::string_view v) { return std::string(v); }

struct MoneyTables {
    const char* table;
    const char* number_column;
    const char* date_column;
    const char* party_column;
    const char* document_column;
    const char* prefix;
    const char* sequence;
    const char* word;  // as the bank line reads
    const char* allocation_column;  // its key in the allocations table
    PartyKind party;
    DocumentKind document;
    const char* control;
};

const MoneyTables& tables_of(MoneyKind kind) {
    static const MoneyTables RECEIPTS{"sales_receipts", "receipt_number", "receipt_date", "customer_id", "invoice_id",
                                      "RCP-", "receipt", "Receipt", "receipt_id", PartyKind::customer, DocumentKind::invoice, "5500"};
    static const MoneyTables PAYMENTS{"purchase_payments", "payment_number", "payment_date", "supplier_id", "bill_id",
                                      "PAY-", "payment", "Payment", "payment_id", PartyKind::supplier, DocumentKind::bill, "6000"};
    return kind == MoneyKind::receipt ? RECEIPTS : PAYMENTS;
}

const MoneyTables& tables_for(DocumentKind kind) {
    return tables_of(kind == DocumentKind::invoice ? MoneyKind::receipt : MoneyKind::payment);
}

}  // namespace

double outstanding(DatabaseService& store, DocumentKind kind, std::int64_t id) {
    const auto doc = find_document(store, kind, id);
    return doc && doc->outstanding ? *doc->outstanding : 0.0;
}

namespace {

// The table of the parts of money and notes set against one side's documents.
const char* allocations_table(DocumentKind kind) {
    return kind == DocumentKind::invoice ? "sales_allocations" : "purchase_allocations";
}

}  // namespace

void settle_status(DatabaseService& store, SQLite::Database& db, DocumentKind kind, std::int64_t id) {
    const auto doc = find_document(store, kind, id);
    if (!doc || doc->status == "Draft" || doc->status == "Void") return;
    const double owed = doc->outstanding.value_or(0.0);
    const MoneyTables& m = tables_for(kind);
    // Sent stays Sent until money comes against it.
    std::string status = doc->status == "Sent" ? "Sent" : "Issued";
    Value paid_date = nullptr;
    if (owed <= 0.005) {
        status = "Paid";
        const auto last = sql::query(db, "SELECT MAX(day) AS day FROM (SELECT MAX(" + std::string(m.date_column) +
                                             ") AS day FROM " + m.table + " WHERE " + m.document_column +
                                             " = ?1 UNION ALL SELECT MAX(allocation_date) FROM " +
                                             allocations_table(kind) + " WHERE " + m.document_column + " = ?1)",
                                     {id});
        paid_date = last.empty() || !last.front().text("day") ? Value(doc->date) : Value(*last.front().text("day"));
    } else if (owed < doc->total - 0.005) {
        status = "Partly paid";
    }
    sql::run(db, "UPDATE " + std::string(kind_info(kind).table) + " SET status = ?, paid_date = ? WHERE id = ?",
             {status, paid_date, id});
}

double booked_owed(DatabaseService& store, SQLite::Database& db, DocumentKind kind, const Document& doc) {
    const MoneyTables& m = tables_for(kind);
    const DocumentKindInfo& k = kind_info(kind);
    const char* notes = kind == DocumentKind::invoice ? "sales_credit_notes" : "purchase_debit_notes";
    const char* note_number = kind == DocumentKind::invoice ? "credit_note_number" : "debit_note_number";
    const Rows r = sql::query(
        db,
        std::string("SELECT SUM(l.debit - l.credit) AS booked FROM journal_entry_lines l JOIN journal_entries j "
                    "ON j.id = l.journal_entry_id WHERE l.account_code = ? AND j.reference IN (SELECT ? UNION ALL "
                    "SELECT ") +
            m.number_column + " FROM " + m.table + " WHERE " + m.document_column + " = ? UNION ALL SELECT " +
            note_number + " FROM " + notes + " WHERE " + m.document_column + " = ? AND status NOT IN ('Draft', 'Void'))",
        {s(k.control_account), doc.number, doc.id, doc.id});
    const double booked = r.empty() ? 0.0 : r.front().real("booked").value_or(0.0);
    const Rows parts = sql::query(db, std::string("SELECT SUM(booked) AS booked FROM ") + allocations_table(kind) +
                                          " WHERE " + m.document_column + " = ?",
                                  {doc.id});
    const double allocated = parts.empty() ? 0.0 : parts.front().real("booked").value_or(0.0);
    return money::round2((k.control_in_debit ? booked : -booked) - allocated);
}

double money_unallocated(DatabaseService& store, SQLite::Database& db, MoneyKind kind, std::int64_t id) {
    const MoneyTables& m = tables_of(kind);
    const Rows r = sql::query(db, std::string("SELECT amount - CASE WHEN ") + m.document_column +
                                      " IS NULL THEN 0 ELSE amount END - IFNULL((SELECT SUM(amount) FROM " +
                                      allocations_table(m.document) + " WHERE " +
                                      m.allocation_column +
                                      " = ?1), 0) AS rest FROM " + m.table + " WHERE id = ?1",
                              {id});
    return r.empty() ? 0.0 : money::round2(r.front().real("rest").value_or(0.0));
}

double note_unallocated(DatabaseService& store, SQLite::Database& db, DocumentKind note_kind, std::int64_t id) {
    const DocumentKindInfo& k = kind_info(note_kind);
    const bool sales = note_kind == DocumentKind::credit_note;
    const Rows r = sql::query(db, "SELECT total - CASE WHEN " + s(k.settles_column) +
                                      " IS NULL THEN 0 ELSE total END - IFNULL((SELECT SUM(amount) FROM " +
                                      (sales ? "sales_allocations" : "purchase_allocations") + " WHERE " +
                                      (sales ? "credit_note_id" : "debit_note_id") + " = ?1), 0) AS rest FROM " +
                                      s(k.table) + " WHERE id = ?1 AND status NOT IN ('Draft', 'Void')",
                              {id});
    return r.empty() ? 0.0 : money::round2(r.front().real("rest").value_or(0.0));
}

double unallocated_money(DatabaseService& store, MoneyKind kind, std::int64_t id) {
    return money_unallocated(store, ServiceAccess::connection(store), kind, id);
}

double unallocated_note(DatabaseService& store, DocumentKind note_kind, std::int64_t id) {
    return note_unallocated(store, ServiceAccess::connection(store), note_kind, id);
}

void write_allocation(DatabaseService& store, SQLite::Database& db, DocumentKind document_kind, const Document& doc,
                                       double amount, double taken_from_account, const std::string& settling_column,
                                       std::int64_t settling_id, const std::string& settling_number,
                                       const std::string& date) {
    const DocumentKindInfo& k = kind_info(document_kind);
    const double owed = doc.outstanding.value_or(0.0);
    // The last of it clears what the document still holds on the control
    // account, so a settled foreign document leaves no penny behind.
    const double booked = amount >= owed - 0.005 ? booked_owed(store, db, document_kind, doc)
                                                 : money::round2(amount * doc.exchange_rate);
    sql::run(db,
             std::string("INSERT INTO ") + allocations_table(document_kind) + " (" + s(k.line_key) + ", " +
                 settling_column + ", amount, booked, allocation_date) VALUES (?, ?, ?, ?, ?)",
             {doc.id, settling_id, amount, booked, date});
    // Money kept on account at one rate settles a debt booked at another:
    // the difference is realised on the exchange account now.
    const double difference = money::round2(taken_from_account - booked);
    if (difference != 0.0) {
        sql::run(db, "INSERT INTO journal_entries (entry_date, reference, description, is_system) VALUES (?, ?, ?, 1)",
                 {date, settling_number, "[System] " + settling_number + " set against " + doc.number});
        const std::int64_t journal = db.getLastInsertRowid();
        const std::string control = s(k.control_account);
        // A debt in debit (sales) was credited by `taken`; it needs `booked`.
        const double control_debit = k.control_in_debit ? difference : -difference;
        sql::add_journal_line(db, journal, control, control_debit > 0 ? control_debit : 0.0,
                              control_debit < 0 ? -control_debit : 0.0, doc.party_name);
        sql::add_journal_line(db, journal, EXCHANGE_DIFFERENCES_CODE, control_debit < 0 ? -control_debit : 0.0,
                              control_debit > 0 ? control_debit : 0.0, "Realised exchange difference");
    }
    sql::run(db,
             "INSERT INTO document_activity_log (document_type, document_id, activity_type, activity_description, "
             "user_name) VALUES (?, ?, 'paid', ?, ?)",
             {s(k.name), doc.id, settling_number + ": " + money::format_amount(amount) + " " + doc.currency,
              ServiceAccess::acting_user_value(store)});
    settle_status(store, db, document_kind, doc.id);
}

ResultRecord record_money(DatabaseService& store, MoneyKind kind, const MoneyDraft& draft) {
    const MoneyTables& m = tables_of(kind);
    // What it settles and what each document owes are read inside the
    // write: two receipts for the same debt at once never both succeed.
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    const auto party = find_party(store, m.party, draft.party_id);
    if (!party) return refused("Choose the " + std::string(party_name(m.party)) + ".");
    if (!dates::parse_iso(draft.date)) return refused("Write the date as YYYY-MM-DD.");
    if (const auto problem = listing::date_problem(store, draft.date)) return refused(*problem);
    // What is rounded is what is checked: 0.000000001 is no money.
    if (!std::isfinite(draft.amount) || money::round2(draft.amount) <= 0) return refused("The amount must be above zero.");
    if (!money::is_amount(draft.amount)) {
        return refused("The amount must be below " + money::format_amount(money::AMOUNT_LIMIT) + ".");
    }
    const double amount = money::round2(draft.amount);
    if (!std::isfinite(draft.bank_charge) || draft.bank_charge < 0) return refused("The bank charge cannot be negative.");
    if (!std::isfinite(draft.discount) || draft.discount < 0) return refused("The discount cannot be negative.");
    if (!money::is_amount(draft.bank_charge) || !money::is_amount(draft.discount)) {
        return refused("The bank charge and the discount must be below " + money::format_amount(money::AMOUNT_LIMIT) + ".");
    }
    const double charge = money::round2(draft.bank_charge);
    const double discount = money::round2(draft.discount);
    const bool receipt = kind == MoneyKind::receipt;
    if (receipt && charge >= amount) return refused("The bank charge must be less than the money received.");
    std::optional<BankAccountListing> bank;
    for (auto& b : listing::list_bank_accounts(store)) {
        if (b.id == draft.bank_account_id) bank = b;
    }
    if (!bank) return refused("Choose the bank account.");
    if (!bank->coa_code || bank->coa_code->empty()) return refused("The bank account " + bank->name + " has no chart account.");
    if (charge > 0 && !listing::find_account(store, BANK_CHARGES_CODE)) {
        return refused(std::string("The bank charges account ") + BANK_CHARGES_CODE + " is not in the chart of accounts.");
    }

    // What it settles: one document as before, or parts of several.
    const bool single = draft.allocations.empty();
    std::vector<Allocation> parts = draft.allocations;
    if (single && draft.document_id) parts.push_back({*draft.document_id, amount});
    std::vector<Document> docs;
    std::string currency = party->currency;
    double allocated = 0.0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        Allocation& part = parts[i];
        auto doc = find_document(store, m.document, part.document_id);
        if (!doc || doc->party_id != party->id) {
            return refused("The " + std::string(kind_info(m.document).name) + " is not one of " + party->code + "'s.");
        }
        if (doc->status == "Draft" || doc->status == "Void") return refused(doc->number + " is not issued.");
        for (const Document& earlier : docs) {
            if (earlier.id == doc->id) return refused(doc->number + " is named twice.");
        }
        if (!std::isfinite(part.amount) || money::round2(part.amount) <= 0) {
            return refused("The amount set against " + doc->number + " must be above zero.");
        }
        part.amount = money::round2(part.amount);
        const double owed = doc->outstanding.value_or(0.0);
        const double taken = part.amount + (parts.size() == 1 ? discount : 0.0);
        if (taken > owed + 0.005) {
            return refused("More than is outstanding on " + doc->number + " (" + money::format_amount(owed) + " " +
                           doc->currency + ").");
        }
        if (i == 0) currency = doc->currency;
        if (doc->currency != currency) return refused("The documents settled together must share one currency.");
        allocated += part.amount;
        docs.push_back(std::move(*doc));
    }
    if (money::round2(allocated) > amount + 0.005) {
        return refused("The parts set against documents (" + money::format_amount(allocated) + ") come to more than the " +
                       (receipt ? "receipt" : "payment") + " (" + money::format_amount(amount) + ").");
    }
    if (discount > 0 && docs.size() != 1) return refused("A discount is taken on one document at a time.");
    if (bank->currency != currency) {
        return refused("Money in " + currency + " goes through a bank account in " + currency + "; " + bank->name +
                       " is in " + bank->currency + ".");
    }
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
    if (!money::is_amount((amount + charge) * rate)) {
        return refused("The amount in " + listing::default_currency(store) + " must be below " +
                       money::format_amount(money::AMOUNT_LIMIT) + ".");
    }

    // A settlement discount is a credit (or debit) note against the document,
    // with its VAT in the proportions the document charged it.
    std::optional<Document> discount_note;
    if (discount > 0) {
        const Document& doc = docs.front();
        const DocumentKind note_kind = receipt ? DocumentKind::credit_note : DocumentKind::debit_note;
        const char* account = receipt ? DISCOUNTS_ALLOWED_CODE : DISCOUNTS_RECEIVED_CODE;
        if (!listing::find_account(store, account)) return refused(std::string("The discounts account ") + account + " is not in the chart of accounts.");
        std::map<std::string, double> gross_by_code;
        for (const DocumentLine& l : doc.lines) gross_by_code[l.vat_code] += l.total + l.vat;
        DocumentDraft note;
        note.party_id = party->id;
        note.date = draft.date;
        note.currency = doc.currency;
        note.settles = doc.id;
        note.reference = "Settlement discount on " + doc.number;
        double left = discount;
        std::size_t n = 0;
        for (const auto& [code, gross] : gross_by_code) {
            ++n;
            const double share = n == gross_by_code.size() ? left : money::round2(discount * gross / doc.total);
            left = money::round2(left - share);
            double vat_rate = 0.0;
            if (!code.empty()) {
                if (const auto r = vat_rate_on(store, code, doc.date)) vat_rate = r->rate;
            }
            DocumentLineDraft line;
            line.description = "Settlement discount on " + doc.number;
            line.quantity = 1.0;
            line.unit_price = money::round2(share / (1.0 + vat_rate / 100.0));
            line.account_code = account;
            line.vat_code = code;
            note.lines.push_back(line);
        }
        Document completed;
        if (auto checked = complete_document(store, note_kind, note, completed); !checked.success) return checked;
        discount_note = std::move(completed);
    }

    if (discount_note) {
        write_issued_document(store, db, *discount_note);
        docs.front() = *find_document(store, m.document, docs.front().id);  // what it owes after the note
    }
    // One document settled with no more than it owes keeps the shape of
    // earlier books: the receipt names it. Anything else is set against its
    // documents part by part, the rest left on account.
    const bool names_document = docs.size() == 1 && money::round2(parts.front().amount - amount) == 0.0;
    const std::string number = next_number(store, db, m.sequence, m.prefix, m.table, m.number_column);
    sql::run(db,
             std::string("INSERT INTO ") + m.table + " (" + m.number_column + ", " + m.document_column + ", " +
                 m.party_column + ", " + m.date_column +
                 ", amount, payment_method, reference, currency, bank_account_id, exchange_rate, bank_charge) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {number, names_document ? Value(docs.front().id) : Value(nullptr), party->id, draft.date, amount,
              text::trim(draft.method), text::trim(draft.reference), currency, bank->id, rate, charge});
    const std::int64_t id = db.getLastInsertRowid();

    // The journal: the bank at the day's rate, the party's account at each
    // document's, the difference realised on the exchange account, and the
    // bank's charge.
    std::string against = docs.empty() ? " on account" : "";
    for (const Document& d : docs) against += (against.empty() ? " " : ", ") + d.number;
    sql::run(db, "INSERT INTO journal_entries (entry_date, reference, description, is_system) VALUES (?, ?, ?, 1)",
             {draft.date, number,
              "[System] " + std::string(m.word) + " " + number + (docs.empty() ? "" : " for" + against)});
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
        cleared.push_back(parts[i].amount >= owed - 0.005 ? booked_owed(store, db, m.document, doc)
                                                          : money::round2(parts[i].amount * doc.exchange_rate));
        on_account += cleared.back();
    }
    on_account = money::round2(on_account + money::round2((amount - allocated) * rate));
    const double gross_in_bank = money::round2(amount * rate);
    const double charges = money::round2(charge * rate);
    const double difference = money::round2(gross_in_bank - on_account);
    if (receipt) {
        line(*bank->coa_code, money::round2(gross_in_bank - charges), 0.0, party->name);
        if (charges != 0.0) line(BANK_CHARGES_CODE, charges, 0.0, "Bank charge " + number);
        line(m.control, 0.0, on_account, party->name);
    } else {
        line(m.control, on_account, 0.0, party->name);
        if (charges != 0.0) line(BANK_CHARGES_CODE, charges, 0.0, "Bank charge " + number);
        line(*bank->coa_code, 0.0, money::round2(gross_in_bank + charges), party->name);
    }
    if (difference != 0.0) {
        // A receipt worth more than the debt it settles is a gain; a payment
        // costing more than the debt it settles is a loss.
        const double gain = receipt ? difference : -difference;
        line(EXCHANGE_DIFFERENCES_CODE, gain < 0 ? -gain : 0.0, gain > 0 ? gain : 0.0, "Realised exchange difference");
    }
    // The bank line the statement shows, in the account's own currency: the
    // money net of the bank's charge.
    sql::run(db,
             "INSERT INTO bank_transactions (bank_account_id, transaction_date, description, amount, nominal_code) "
             "VALUES (?, ?, ?, ?, ?)",
             {bank->id, draft.date, std::string(m.word) + " " + number + against,
              receipt ? money::round2(amount - charge) : -money::round2(amount + charge), m.control});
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
        for (std::size_t i = 0; i < docs.size(); ++i) {
            // Set against the document in the same journal: nothing is left
            // to realise, so what it takes off the account is what it clears.
            write_allocation(store, db, m.document, docs[i], parts[i].amount, cleared[i],
                             m.allocation_column, id, number, draft.date);
        }
    }
    tx.commit();
    ResultRecord result = done();
    result.record_id = id;
    result.journal_entry_id = journal;
    return result;
}

ResultRecord allocate_money(DatabaseService& store, MoneyKind kind, std::int64_t money_id, const Allocation& allocation,
                                             const std::string& date) {
    const MoneyTables& m = tables_of(kind);
    // Read inside the write, as every settlement.
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    const Rows found = store.query(std::string("SELECT ") + m.number_column + " AS number, " + m.party_column + " AS party, " +
                                 m.date_column + " AS day, currency, exchange_rate FROM " + m.table + " WHERE id = ?",
                             {money_id});
    if (found.empty()) return refused(std::string("There is no such ") + m.sequence + ".");
    const Row& money = found.front();
    const std::string number = money.text("number").value_or("");
    if (!dates::parse_iso(date)) return refused("Write the date as YYYY-MM-DD.");
    if (const auto problem = listing::date_problem(store, date)) return refused(*problem);
    if (date < money.text("day").value_or("")) return refused(number + " is dated " + *money.text("day") + "; set it against a document on or after that day.");
    auto doc = find_document(store, m.document, allocation.document_id);
    if (!doc || doc->party_id != money.integer("party").value_or(-1)) {
        return refused("The " + std::string(kind_info(m.document).name) + " is not one of the same " +
                       std::string(party_name(m.party)) + "'s.");
    }
    if (doc->status == "Draft" || doc->status == "Void") return refused(doc->number + " is not issued.");
    if (doc->currency != money.text("currency").value_or("")) {
        return refused(number + " is in " + money.text("currency").value_or("") + "; " + doc->number + " is in " +
                       doc->currency + ".");
    }
    if (!std::isfinite(allocation.amount) || money::round2(allocation.amount) <= 0) {
        return refused("The amount must be above zero.");
    }
    const double amount = money::round2(allocation.amount);
    const double rest = money_unallocated(store, db, kind, money_id);
    if (amount > rest + 0.005) {
        return refused(number + " has " + money::format_amount(rest) + " " + doc->currency + " on account.");
    }
    const double owed = doc->outstanding.value_or(0.0);
    if (amount > owed + 0.005) {
        return refused("More than is outstanding on " + doc->number + " (" + money::format_amount(owed) + " " +
                       doc->currency + ").");
    }
    const double taken = money::round2(amount * money.real("exchange_rate").value_or(1.0));
    write_allocation(store, db, m.document, *doc, amount, taken, m.allocation_column,
                     money_id, number, date);
    tx.commit();
    return done();
}

ResultRecord allocate_note(DatabaseService& store, DocumentKind note_kind, std::int64_t note_id, std::int64_t document_id,
                                            const std::string& date, std::optional<double> amount) {
    if (note_kind != DocumentKind::credit_note && note_kind != DocumentKind::debit_note) {
        return refused("Only a credit or debit note is set against a document.");
    }
    if (amount && (!std::isfinite(*amount) || money::round2(*amount) <= 0)) return refused("The amount must be above zero.");
    if (!dates::parse_iso(date)) return refused("Write the date as YYYY-MM-DD.");
    if (const auto problem = listing::date_problem(store, date)) return refused(*problem);
    const DocumentKind kind = note_kind == DocumentKind::credit_note ? DocumentKind::invoice : DocumentKind::bill;
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    // Read inside the write: two people setting the same note at once
    // cannot both take what it holds.
    const auto note = find_document(store, note_kind, note_id);
    if (!note) return refused("There is no such " + s(kind_info(note_kind).name) + ".");
    if (note->status == "Draft" || note->status == "Void") return refused(note->number + " is not issued.");
    if (note->settles) return refused(note->number + " is already set against a document.");
    if (date < note->date) return refused(note->number + " is dated " + note->date + "; set it against a document on or after that day.");
    const auto doc = find_document(store, kind, document_id);
    if (!doc || doc->party_id != note->party_id) {
        return refused("The " + s(kind_info(kind).name) + " is not one of " + note->party_code + "'s.");
    }
    if (doc->status == "Draft" || doc->status == "Void") return refused(doc->number + " is not issued.");
    if (doc->currency != note->currency) {
        return refused(note->number + " is in " + note->currency + "; " + doc->number + " is in " + doc->currency + ".");
    }
    const double rest = note_unallocated(store, db, note_kind, note_id);
    if (rest <= 0.005) return refused(note->number + " has nothing left on account.");
    const double part = amount ? money::round2(*amount) : rest;
    if (part > rest + 0.005) {
        return refused(note->number + " has " + money::format_amount(rest) + " " + note->currency + " on account.");
    }
    const double owed = doc->outstanding.value_or(0.0);
    if (part > owed + 0.005) {
        return refused("More than is outstanding on " + doc->number + " (" + money::format_amount(owed) + " " +
                       doc->currency + ").");
    }
    // What this part takes off the note's account in the books' currency:
    // at the note's rate, and the last of it whatever the note's own
    // journal put there less what earlier parts took, so no penny stays.
    double taken = money::round2(part * note->exchange_rate);
    if (part >= rest - 0.005) {
        const DocumentKindInfo& nk = kind_info(note_kind);
        const Rows posted = sql::query(db,
                                       "SELECT SUM(l.debit - l.credit) AS booked FROM journal_entry_lines l JOIN "
                                       "journal_entries j ON j.id = l.journal_entry_id WHERE j.reference = ? AND "
                                       "l.account_code = ?",
                                       {note->number, s(nk.control_account)});
        const double booked = posted.empty() ? 0.0 : posted.front().real("booked").value_or(0.0);
        double earlier = 0.0;
        for (const Row& r : sql::query(db,
                                       std::string("SELECT amount FROM ") + allocations_table(kind) + " WHERE " +
                                           (note_kind == DocumentKind::credit_note ? "credit_note_id" : "debit_note_id") +
                                           " = ?",
                                       {note_id})) {
            earlier += money::round2(r.real("amount").value_or(0.0) * note->exchange_rate);
        }
        taken = money::round2((kind_info(kind).control_in_debit ? -booked : booked) - earlier);
    }
    const bool sales = note_kind == DocumentKind::credit_note;
    write_allocation(store, db, kind, *doc, part, taken, sales ? "credit_note_id" : "debit_note_id", note_id, note->number, date);
    tx.commit();
    return done();
}

ResultRecord delete_money(DatabaseService& store, MoneyKind kind, std::int64_t id) {
    const MoneyTables& m = tables_of(kind);
    // Read inside the write, as every settlement.
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    const Rows found = store.query(std::string("SELECT ") + m.number_column + " AS number, " + m.date_column + " AS day, " +
                                 m.document_column + " AS document, bank_account_id FROM " + m.table + " WHERE id = ?",
                             {id});
    if (found.empty()) return refused(std::string("There is no such ") + m.sequence + ".");
    const std::string number = found.front().text("number").value_or("");
    const std::string day = found.front().text("day").value_or("");
    if (const auto problem = listing::date_problem(store, day)) return refused(*problem);
    const auto document = found.front().integer("document");
    // Its journal, the statement line it wrote, what it was set against,
    // and the record itself.
    const auto settled = sql::query(db, std::string("SELECT ") + m.document_column + " AS document FROM " +
                                            allocations_table(m.document) + " WHERE " +
                                            m.allocation_column + " = ?",
                                    {id});
    sql::run(db, std::string("DELETE FROM ") + allocations_table(m.document) + " WHERE " +
                     m.allocation_column + " = ?",
             {id});
    sql::delete_journals(db, number);
    sql::run(db,
             "DELETE FROM bank_transactions WHERE bank_account_id IS ?1 AND transaction_date = ?2 AND "
             "(description = ?3 OR substr(description, 1, length(?3) + 1) = ?3 || ' ')",
             {found.front()["bank_account_id"], day, std::string(m.word) + " " + number});
    sql::run(db, std::string("DELETE FROM ") + m.table + " WHERE id = ?", {id});
    for (const Row& r : settled) settle_status(store, db, m.document, r.integer("document").value_or(0));
    if (document) {
        settle_status(store, db, m.document, *document);
        sql::run(db,
                 "INSERT INTO document_activity_log (document_type, document_id, activity_type, activity_description, "
                 "user_name) "
                 "VALUES (?, ?, 'changed', ?, ?)",
                 {std::string(kind_info(m.document).name), *document, number + " deleted", ServiceAccess::acting_user_value(store)});
    }
    tx.commit();
    return done();
}

namespace {

// Receipts or payments `m` with their party `p` and settled document `x`
// chosen by a list query, as a condition with its values added to `params`.
std::string money_condition(MoneyKind kind, const ListQuery& q, Params& params) {
    const MoneyTables& m = tables_of(kind);
    std::string where = "1 = 1";
    if (q.party_id) {
        where += std::string(" AND m.") + m.party_column + " = ?";
        params.emplace_back(*q.party_id);
    }
    if (!q.from.empty()) {
        where += std::string(" AND m.") + m.date_column + " >= ?";
        params.emplace_back(q.from);
    }
    if (!q.to.empty()) {
        where += std::string(" AND m.") + m.date_column + " <= ?";
        params.emplace_back(q.to);
    }
    if (!q.search.empty()) {
        where += " AND (";
        const std::string columns[] = {std::string("m.") + m.number_column, "p.code", "p.name", "m.reference",
                                       "x." + std::string(kind_info(m.document).number_column)};
        for (std::size_t i = 0; i < std::size(columns); ++i) {
            where += (i ? " OR " : "") + ("instr(lower(IFNULL(" + columns[i] + ", '')), lower(?)) > 0");
            params.emplace_back(q.search);
        }
        where += ")";
    }
    return where;
}

std::string money_order(MoneyKind kind, const ListQuery& q) {
    const MoneyTables& m = tables_of(kind);
    std::string column;
    switch (q.order) {
        case ListQuery::Order::number: column = std::string("m.") + m.number_column; break;
        case ListQuery::Order::party: column = "p.name COLLATE NOCASE"; break;
        case ListQuery::Order::currency: column = "m.currency"; break;
        case ListQuery::Order::total:
        case ListQuery::Order::outstanding: column = "m.amount"; break;
        case ListQuery::Order::reference: column = "m.reference"; break;
        case ListQuery::Order::method: column = "m.payment_method"; break;
        case ListQuery::Order::status: column = "x." + std::string(kind_info(m.document).number_column); break;
        case ListQuery::Order::date:
        case ListQuery::Order::due: column = std::string("m.") + m.date_column; break;
    }
    const std::string direction = q.descending ? " DESC" : " ASC";
    return column + direction + ", m.id" + direction;
}

std::string money_tables(MoneyKind kind) {
    const MoneyTables& m = tables_of(kind);
    const auto& document = kind_info(m.document);
    return std::string(m.table) + " m LEFT JOIN " + (m.party == PartyKind::customer ? "customers" : "suppliers") +
           " p ON p.id = m." + m.party_column + " LEFT JOIN " + std::string(document.table) + " x ON x.id = m." +
           m.document_column;
}

}  // namespace

std::vector<MoneyRecord> list_money(DatabaseService& store, MoneyKind kind) {
    ListQuery all;
    all.order = ListQuery::Order::date;
    all.descending = false;
    std::vector<MoneyRecord> out = list_money(store, kind, all);
    std::sort(out.begin(), out.end(), [](const MoneyRecord& a, const MoneyRecord& b) { return a.id < b.id; });
    return out;
}

std::vector<MoneyRecord> list_money(DatabaseService& store, MoneyKind kind, const ListQuery& query) {
    const MoneyTables& m = tables_of(kind);
    Params params;
    const std::string where = money_condition(kind, query, params);
    const std::string select = std::string("SELECT m.id, m.") + m.number_column + ", m." + m.party_column + ", p.name, m." +
                      m.document_column + ", x." + std::string(kind_info(m.document).number_column) +
                      ", m.bank_account_id, m." + m.date_column +
                      ", m.amount, m.currency, m.exchange_rate, m.payment_method, m.reference, m.bank_charge, "
                      "m.amount - CASE WHEN m." + m.document_column + " IS NULL THEN 0 ELSE m.amount END - "
                      "IFNULL((SELECT SUM(a.amount) FROM " + allocations_table(m.document) + " a WHERE a." +
                      m.allocation_column + " = m.id), 0) FROM " + money_tables(kind) +
                      " WHERE " + where + " ORDER BY " + money_order(kind, query) +
                      sql::page_clause(query.offset, query.limit);
    SQLite::Statement st(ServiceAccess::connection(store), select);
    sql::bind_all(st, params);
    auto text = [&st](int i) { return st.getColumn(i).isNull() ? std::string() : st.getColumn(i).getString(); };
    std::vector<MoneyRecord> out;
    while (st.executeStep()) {
        MoneyRecord x;
        x.kind = kind;
        x.id = st.getColumn(0).getInt64();
        x.number = text(1);
        x.party_id = st.getColumn(2).isNull() ? 0 : st.getColumn(2).getInt64();
        x.party_name = text(3);
        if (!st.getColumn(4).isNull()) x.document_id = st.getColumn(4).getInt64();
        x.document_number = text(5);
        x.bank_account_id = st.getColumn(6).isNull() ? 0 : st.getColumn(6).getInt64();
        x.date = text(7);
        x.amount = st.getColumn(8).isNull() ? 0.0 : st.getColumn(8).getDouble();
        x.currency = text(9);
        x.exchange_rate = st.getColumn(10).isNull() ? 1.0 : st.getColumn(10).getDouble();
        x.method = text(11);
        x.reference = text(12);
        x.bank_charge = st.getColumn(13).isNull() ? 0.0 : st.getColumn(13).getDouble();
        x.unallocated = st.getColumn(14).isNull() ? 0.0 : money::round2(st.getColumn(14).getDouble());
        out.push_back(std::move(x));
    }
    return out;
}

std::size_t count_money(DatabaseService& store, MoneyKind kind, const ListQuery& query) {
    Params params;
    const std::string where = money_condition(kind, query, params);
    SQLite::Statement st(ServiceAccess::connection(store), "SELECT COUNT(*) FROM " + money_tables(kind) + " WHERE " + where);
    sql::bind_all(st, params);
    return st.executeStep() ? static_cast<std::size_t>(st.getColumn(0).getInt64()) : 0;
}

}  // namespace tamsadle::trade
