// What is still owed on invoices and bills, and setting money or a note left
// on account against them: the allocations, with the difference of rates a
// foreign document realises then.
#include "shared/trade/trade.hpp"
#include "shared/trade/internal.hpp"
#include "shared/trade/sides.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>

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
using namespace tamsadle::trade::detail;




double outstanding(DatabaseService& store, DocumentKind kind, std::int64_t id) {
    const auto doc = find_document(store, kind, id);
    return doc && doc->outstanding ? *doc->outstanding : 0.0;
}


void settle_status(DatabaseService& store, SQLite::Database& db, DocumentKind kind, std::int64_t id) {
    const auto doc = find_document(store, kind, id);
    if (!doc || !is_issued(*doc)) return;
    const double owed = doc->outstanding.value_or(0.0);
    const TradeSide& m = side_of(kind);
    // Sent stays Sent until money comes against it.
    DocumentStatus status = has_status(*doc, DocumentStatus::sent) ? DocumentStatus::sent : DocumentStatus::issued;
    Value paid_date = nullptr;
    if (owed <= money::HALF_PENNY) {
        status = DocumentStatus::paid;
        const auto last = sql::query(db, "SELECT MAX(day) AS day FROM (SELECT MAX(" + std::string(m.money_date) +
                                             ") AS day FROM " + m.money_table + " WHERE " + m.settles +
                                             " = ?1 UNION ALL SELECT MAX(allocation_date) FROM " +
                                             side_of(kind).allocations + " WHERE " + m.settles + " = ?1)",
                                     {id});
        paid_date = last.empty() || !last.front().text("day") ? Value(doc->date) : Value(*last.front().text("day"));
    } else if (owed < doc->total - money::HALF_PENNY) {
        status = DocumentStatus::partly_paid;
    }
    sql::run(db, "UPDATE " + std::string(kind_info(kind).table) + " SET status = ?, paid_date = ? WHERE id = ?",
             {status_name(status), paid_date, id});
}

double booked_owed(SQLite::Database& db, DocumentKind kind, const Document& doc) {
    const TradeSide& m = side_of(kind);
    const DocumentKindInfo& k = kind_info(kind);
    const char* notes = kind == DocumentKind::invoice ? "sales_credit_notes" : "purchase_debit_notes";
    const char* note_number = kind == DocumentKind::invoice ? "credit_note_number" : "debit_note_number";
    const Rows r = sql::query(
        db,
        std::string("SELECT SUM(l.debit - l.credit) AS booked FROM journal_entry_lines l JOIN journal_entries j "
                    "ON j.id = l.journal_entry_id WHERE l.account_code = ? AND j.reference IN (SELECT ? UNION ALL "
                    "SELECT ") +
            m.money_number + " FROM " + m.money_table + " WHERE " + m.settles + " = ? UNION ALL SELECT " +
            note_number + " FROM " + notes + " WHERE " + m.settles + " = ? AND " + issued_condition("status") + ")",
        {s(k.control_account), doc.number, doc.id, doc.id});
    const double booked = r.empty() ? 0.0 : r.front().real("booked").value_or(0.0);
    const Rows parts = sql::query(db, std::string("SELECT SUM(booked) AS booked FROM ") + side_of(kind).allocations +
                                          " WHERE " + m.settles + " = ?",
                                  {doc.id});
    const double allocated = parts.empty() ? 0.0 : parts.front().real("booked").value_or(0.0);
    return money::round2((k.control_in_debit ? booked : -booked) - allocated);
}

double money_unallocated(SQLite::Database& db, MoneyKind kind, std::int64_t id) {
    const TradeSide& m = side_of(kind);
    const Rows r = sql::query(db, std::string("SELECT amount - CASE WHEN ") + m.settles +
                                      " IS NULL THEN 0 ELSE amount END - IFNULL((SELECT SUM(amount) FROM " +
                                      side_of(m.document).allocations + " WHERE " +
                                      m.money_key +
                                      " = ?1), 0) AS rest FROM " + m.money_table + " WHERE id = ?1",
                              {id});
    return r.empty() ? 0.0 : money::round2(r.front().real("rest").value_or(0.0));
}

double note_unallocated(SQLite::Database& db, DocumentKind note_kind, std::int64_t id) {
    const DocumentKindInfo& k = kind_info(note_kind);
    const TradeSide& side = side_of(note_kind);
    const Rows r = sql::query(db, "SELECT total - CASE WHEN " + s(k.settles_column) +
                                      " IS NULL THEN 0 ELSE total END - IFNULL((SELECT SUM(amount) FROM " +
                                      side.allocations + " WHERE " + side.note_key + " = ?1), 0) AS rest FROM " +
                                      s(k.table) + " WHERE id = ?1 AND " + issued_condition("status"),
                              {id});
    return r.empty() ? 0.0 : money::round2(r.front().real("rest").value_or(0.0));
}

double unallocated_money(DatabaseService& store, MoneyKind kind, std::int64_t id) {
    return money_unallocated(ServiceAccess::connection(store), kind, id);
}

double unallocated_note(DatabaseService& store, DocumentKind note_kind, std::int64_t id) {
    return note_unallocated(ServiceAccess::connection(store), note_kind, id);
}

void write_allocation(DatabaseService& store, SQLite::Database& db, DocumentKind document_kind, const Document& doc,
                                       double amount, double taken_from_account, const std::string& settling_column,
                                       std::int64_t settling_id, const std::string& settling_number,
                                       const std::string& date) {
    const DocumentKindInfo& k = kind_info(document_kind);
    const double owed = doc.outstanding.value_or(0.0);
    // The last of it clears what the document still holds on the control
    // account, so a settled foreign document leaves no penny behind.
    const double booked = amount >= owed - money::HALF_PENNY ? booked_owed(db, document_kind, doc)
                                                 : money::round2(amount * doc.exchange_rate);
    sql::run(db,
             std::string("INSERT INTO ") + side_of(document_kind).allocations + " (" + s(k.line_key) + ", " +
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

ResultRecord allocate_money(DatabaseService& store, MoneyKind kind, std::int64_t money_id, const Allocation& allocation,
                                             const std::string& date) {
    const TradeSide& m = side_of(kind);
    // Read inside the write, as every settlement.
    SQLite::Database& db = ServiceAccess::connection(store);
    database::WriteTransaction tx(db);
    const Rows found = store.query(std::string("SELECT ") + m.money_number + " AS number, " + m.party_column + " AS party, " +
                                 m.money_date + " AS day, currency, exchange_rate FROM " + m.money_table + " WHERE id = ?",
                             {money_id});
    if (found.empty()) return refused(std::string("There is no such ") + m.money_sequence + ".");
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
    if (!is_issued(*doc)) return refused(doc->number + " is not issued.");
    if (doc->currency != money.text("currency").value_or("")) {
        return refused(number + " is in " + money.text("currency").value_or("") + "; " + doc->number + " is in " +
                       doc->currency + ".");
    }
    if (!std::isfinite(allocation.amount) || money::round2(allocation.amount) <= 0) {
        return refused("The amount must be above zero.");
    }
    const double amount = money::round2(allocation.amount);
    const double rest = money_unallocated(db, kind, money_id);
    if (amount > rest + money::HALF_PENNY) {
        return refused(number + " has " + money::format_amount(rest) + " " + doc->currency + " on account.");
    }
    const double owed = doc->outstanding.value_or(0.0);
    if (amount > owed + money::HALF_PENNY) {
        return refused("More than is outstanding on " + doc->number + " (" + money::format_amount(owed) + " " +
                       doc->currency + ").");
    }
    const double taken = money::round2(amount * money.real("exchange_rate").value_or(1.0));
    write_allocation(store, db, m.document, *doc, amount, taken, m.money_key,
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
    database::WriteTransaction tx(db);
    // Read inside the write: two people setting the same note at once
    // cannot both take what it holds.
    const auto note = find_document(store, note_kind, note_id);
    if (!note) return refused("There is no such " + s(kind_info(note_kind).name) + ".");
    if (!is_issued(*note)) return refused(note->number + " is not issued.");
    if (note->settles) return refused(note->number + " is already set against a document.");
    if (date < note->date) return refused(note->number + " is dated " + note->date + "; set it against a document on or after that day.");
    const auto doc = find_document(store, kind, document_id);
    if (!doc || doc->party_id != note->party_id) {
        return refused("The " + s(kind_info(kind).name) + " is not one of " + note->party_code + "'s.");
    }
    if (!is_issued(*doc)) return refused(doc->number + " is not issued.");
    if (doc->currency != note->currency) {
        return refused(note->number + " is in " + note->currency + "; " + doc->number + " is in " + doc->currency + ".");
    }
    const double rest = note_unallocated(db, note_kind, note_id);
    if (rest <= money::HALF_PENNY) return refused(note->number + " has nothing left on account.");
    const double part = amount ? money::round2(*amount) : rest;
    if (part > rest + money::HALF_PENNY) {
        return refused(note->number + " has " + money::format_amount(rest) + " " + note->currency + " on account.");
    }
    const double owed = doc->outstanding.value_or(0.0);
    if (part > owed + money::HALF_PENNY) {
        return refused("More than is outstanding on " + doc->number + " (" + money::format_amount(owed) + " " +
                       doc->currency + ").");
    }
    // What this part takes off the note's account in the books' currency:
    // at the note's rate, and the last of it whatever the note's own
    // journal put there less what earlier parts took, so no penny stays.
    double taken = money::round2(part * note->exchange_rate);
    if (part >= rest - money::HALF_PENNY) {
        const DocumentKindInfo& nk = kind_info(note_kind);
        const Rows posted = sql::query(db,
                                       "SELECT SUM(l.debit - l.credit) AS booked FROM journal_entry_lines l JOIN "
                                       "journal_entries j ON j.id = l.journal_entry_id WHERE j.reference = ? AND "
                                       "l.account_code = ?",
                                       {note->number, s(nk.control_account)});
        const double booked = posted.empty() ? 0.0 : posted.front().real("booked").value_or(0.0);
        double earlier = 0.0;
        for (const Row& r : sql::query(db,
                                       std::string("SELECT amount FROM ") + side_of(kind).allocations + " WHERE " +
                                           side_of(kind).note_key + " = ?",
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

}  // namespace tamsadle::trade
