// Receipts and payments, and what is still owed on invoices and bills.
//
// A receipt reaches the books twice over by design: its journal (referenced
// by its RCP- number) carries the money into the figures, and a bank line
// described "Receipt RCP-... INV-..." shows it on the bank account's
// statement with the running balance. The receipt-or-payment rule of the
// ledger keeps that bank line out of every figure because the journal of the
// same day carries it, while the foreign balance of the revaluation counts
// it, as the money is in the account. Payments likewise, with PAY-.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "shared/database.hpp"
#include "shared/database/results.hpp"
#include "shared/database/statement.hpp"
#include "shared/dates.hpp"
#include "shared/money.hpp"
#include "shared/text_utils.hpp"

namespace tamsadle::database {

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
    PartyKind party;
    DocumentKind document;
    const char* control;
};

const MoneyTables& tables_of(MoneyKind kind) {
    static const MoneyTables RECEIPTS{"sales_receipts", "receipt_number", "receipt_date", "customer_id", "invoice_id",
                                      "RCP-", "receipt", "Receipt", PartyKind::customer, DocumentKind::invoice, "5500"};
    static const MoneyTables PAYMENTS{"purchase_payments", "payment_number", "payment_date", "supplier_id", "bill_id",
                                      "PAY-", "payment", "Payment", PartyKind::supplier, DocumentKind::bill, "6000"};
    return kind == MoneyKind::receipt ? RECEIPTS : PAYMENTS;
}

const MoneyTables& tables_for(DocumentKind kind) {
    return tables_of(kind == DocumentKind::invoice ? MoneyKind::receipt : MoneyKind::payment);
}

}  // namespace

double DatabaseService::outstanding(DocumentKind kind, std::int64_t id) {
    const auto doc = find_document(kind, id);
    return doc && doc->outstanding ? *doc->outstanding : 0.0;
}

void DatabaseService::settle_status(SQLite::Database& db, DocumentKind kind, std::int64_t id) {
    const auto doc = find_document(kind, id);
    if (!doc || doc->status == "Draft" || doc->status == "Void") return;
    const double owed = doc->outstanding.value_or(0.0);
    const MoneyTables& m = tables_for(kind);
    // Sent stays Sent until money comes against it.
    std::string status = doc->status == "Sent" ? "Sent" : "Issued";
    Value paid_date = nullptr;
    if (owed <= 0.005) {
        status = "Paid";
        const auto last = sql::query(db, "SELECT MAX(" + std::string(m.date_column) + ") AS day FROM " + m.table +
                                             " WHERE " + m.document_column + " = ?",
                                     {id});
        paid_date = last.empty() || !last.front().text("day") ? Value(doc->date) : Value(*last.front().text("day"));
    } else if (owed < doc->total - 0.005) {
        status = "Partly paid";
    }
    sql::run(db, "UPDATE " + std::string(kind_info(kind).table) + " SET status = ?, paid_date = ? WHERE id = ?",
             {status, paid_date, id});
}

double DatabaseService::booked_owed(SQLite::Database& db, DocumentKind kind, const Document& doc) {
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
    return money::round2(k.control_in_debit ? booked : -booked);
}

ResultRecord DatabaseService::record_money(MoneyKind kind, const MoneyDraft& draft) {
    const MoneyTables& m = tables_of(kind);
    const auto party = find_party(m.party, draft.party_id);
    if (!party) return refused("Choose the " + std::string(party_name(m.party)) + ".");
    if (!dates::parse_iso(draft.date)) return refused("Write the date as YYYY-MM-DD.");
    if (const auto problem = date_problem(draft.date)) return refused(*problem);
    if (!std::isfinite(draft.amount) || draft.amount <= 0) return refused("The amount must be above zero.");
    const double amount = money::round2(draft.amount);
    std::optional<BankAccountListing> bank;
    for (auto& b : list_bank_accounts()) {
        if (b.id == draft.bank_account_id) bank = b;
    }
    if (!bank) return refused("Choose the bank account.");
    if (!bank->coa_code || bank->coa_code->empty()) return refused("The bank account " + bank->name + " has no chart account.");

    std::optional<Document> doc;
    bool clears = false;  // the document is settled in full by it
    std::string currency = party->currency;
    double document_rate = 0.0;
    if (draft.document_id) {
        doc = find_document(m.document, *draft.document_id);
        if (!doc || doc->party_id != party->id) {
            return refused("The " + std::string(kind_info(m.document).name) + " is not one of " + party->code + "'s.");
        }
        if (doc->status == "Draft" || doc->status == "Void") return refused(doc->number + " is not issued.");
        const double owed = doc->outstanding.value_or(0.0);
        if (amount > owed + 0.005) {
            return refused("More than is outstanding on " + doc->number + " (" + money::format_amount(owed) + " " +
                           doc->currency + ").");
        }
        clears = amount >= owed - 0.005;
        currency = doc->currency;
        document_rate = doc->exchange_rate;
    }
    if (bank->currency != currency) {
        return refused("Money in " + currency + " goes through a bank account in " + currency + "; " + bank->name +
                       " is in " + bank->currency + ".");
    }
    double rate = 1.0;
    if (draft.exchange_rate) {
        if (!std::isfinite(*draft.exchange_rate) || *draft.exchange_rate <= 0) {
            return refused("The exchange rate must be a number above zero.");
        }
        rate = *draft.exchange_rate;
    } else if (currency != default_currency()) {
        const auto day_rate = get_exchange_rate_to_default(currency, draft.date);
        if (!day_rate) return refused("There is no rate for " + currency + " on " + draft.date + "; enter one.");
        rate = *day_rate;
    }
    if (!doc) document_rate = rate;

    SQLite::Database& db = connection();
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    const std::string number = next_number(db, m.sequence, m.prefix, m.table, m.number_column);
    sql::run(db,
             std::string("INSERT INTO ") + m.table + " (" + m.number_column + ", " + m.document_column + ", " +
                 m.party_column + ", " + m.date_column +
                 ", amount, payment_method, reference, currency, bank_account_id, exchange_rate) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {number, doc ? Value(doc->id) : Value(nullptr), party->id, draft.date, amount, text::trim(draft.method),
              text::trim(draft.reference), currency, bank->id, rate});
    const std::int64_t id = db.getLastInsertRowid();

    // The journal: the bank at the day's rate, the party's account at the
    // document's, and the difference realised on the exchange account.
    const std::string against = doc ? " " + doc->number : std::string(" on account");
    sql::run(db, "INSERT INTO journal_entries (entry_date, reference, description, is_system) VALUES (?, ?, ?, 1)",
             {draft.date, number, "[System] " + std::string(m.word) + " " + number + (doc ? " for " + doc->number : "")});
    const std::int64_t journal = db.getLastInsertRowid();
    auto line = [&](const std::string& account, double debit, double credit, const std::string& text) {
        sql::add_journal_line(db, journal, account, debit, credit, text);
    };
    const double in_bank = money::round2(amount * rate);
    double on_account = money::round2(amount * document_rate);
    if (clears) {
        // The last of it clears what the document still holds on the control
        // account, so a settled foreign document leaves no penny behind from
        // rounding its lines and its part payments one by one.
        on_account = booked_owed(db, m.document, *doc);
    }
    const double difference = money::round2(in_bank - on_account);
    const bool receipt = kind == MoneyKind::receipt;
    if (receipt) {
        line(*bank->coa_code, in_bank, 0.0, party->name);
        line(m.control, 0.0, on_account, party->name);
    } else {
        line(m.control, on_account, 0.0, party->name);
        line(*bank->coa_code, 0.0, in_bank, party->name);
    }
    if (difference != 0.0) {
        // A receipt worth more than the debt it settles is a gain; a payment
        // costing more than the debt it settles is a loss.
        const double gain = receipt ? difference : -difference;
        line(EXCHANGE_DIFFERENCES_CODE, gain < 0 ? -gain : 0.0, gain > 0 ? gain : 0.0, "Realised exchange difference");
    }
    // The bank line the statement shows, in the account's own currency.
    sql::run(db,
             "INSERT INTO bank_transactions (bank_account_id, transaction_date, description, amount, nominal_code) "
             "VALUES (?, ?, ?, ?, ?)",
             {bank->id, draft.date, std::string(m.word) + " " + number + against, receipt ? amount : -amount, m.control});
    if (doc) {
        settle_status(db, m.document, doc->id);
        sql::run(db,
                 "INSERT INTO document_activity_log (document_type, document_id, activity_type, activity_description, "
                 "user_name) "
                 "VALUES (?, ?, 'paid', ?, ?)",
                 {std::string(kind_info(m.document).name), doc->id,
                  number + ": " + money::format_amount(amount) + " " + currency, acting_user_value()});
    }
    tx.commit();
    ResultRecord result = done();
    result.record_id = id;
    result.journal_entry_id = journal;
    return result;
}

ResultRecord DatabaseService::delete_money(MoneyKind kind, std::int64_t id) {
    const MoneyTables& m = tables_of(kind);
    const Rows found = query(std::string("SELECT ") + m.number_column + " AS number, " + m.date_column + " AS day, " +
                                 m.document_column + " AS document, bank_account_id FROM " + m.table + " WHERE id = ?",
                             {id});
    if (found.empty()) return refused(std::string("There is no such ") + (kind == MoneyKind::receipt ? "receipt." : "payment."));
    const std::string number = found.front().text("number").value_or("");
    const std::string day = found.front().text("day").value_or("");
    if (const auto problem = date_problem(day)) return refused(*problem);
    const auto document = found.front().integer("document");
    SQLite::Database& db = connection();
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    // Its journal, the statement line it wrote, and the record itself.
    sql::delete_journals(db, number);
    sql::run(db,
             "DELETE FROM bank_transactions WHERE bank_account_id IS ?1 AND transaction_date = ?2 AND "
             "(description = ?3 OR substr(description, 1, length(?3) + 1) = ?3 || ' ')",
             {found.front()["bank_account_id"], day, std::string(m.word) + " " + number});
    sql::run(db, std::string("DELETE FROM ") + m.table + " WHERE id = ?", {id});
    if (document) {
        settle_status(db, m.document, *document);
        sql::run(db,
                 "INSERT INTO document_activity_log (document_type, document_id, activity_type, activity_description, "
                 "user_name) "
                 "VALUES (?, ?, 'changed', ?, ?)",
                 {std::string(kind_info(m.document).name), *document, number + " deleted", acting_user_value()});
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

std::vector<MoneyRecord> DatabaseService::list_money(MoneyKind kind) {
    ListQuery all;
    all.order = ListQuery::Order::date;
    all.descending = false;
    std::vector<MoneyRecord> out = list_money(kind, all);
    std::sort(out.begin(), out.end(), [](const MoneyRecord& a, const MoneyRecord& b) { return a.id < b.id; });
    return out;
}

std::vector<MoneyRecord> DatabaseService::list_money(MoneyKind kind, const ListQuery& query) {
    const MoneyTables& m = tables_of(kind);
    Params params;
    const std::string where = money_condition(kind, query, params);
    const std::string select = std::string("SELECT m.id, m.") + m.number_column + ", m." + m.party_column + ", p.name, m." +
                      m.document_column + ", x." + std::string(kind_info(m.document).number_column) +
                      ", m.bank_account_id, m." + m.date_column +
                      ", m.amount, m.currency, m.exchange_rate, m.payment_method, m.reference FROM " + money_tables(kind) +
                      " WHERE " + where + " ORDER BY " + money_order(kind, query) +
                      sql::page_clause(query.offset, query.limit);
    SQLite::Statement st(connection(), select);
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
        out.push_back(std::move(x));
    }
    return out;
}

std::size_t DatabaseService::count_money(MoneyKind kind, const ListQuery& query) {
    Params params;
    const std::string where = money_condition(kind, query, params);
    SQLite::Statement st(connection(), "SELECT COUNT(*) FROM " + money_tables(kind) + " WHERE " + where);
    sql::bind_all(st, params);
    return st.executeStep() ? static_cast<std::size_t>(st.getColumn(0).getInt64()) : 0;
}

}  // namespace tamsadle::database
