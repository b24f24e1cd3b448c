// Sales and purchase documents with lines: drafts, issue with the next
// number of their kind and their system journal, edits that rewrite the
// journal, and voiding. One set of operations serves every kind; the table of
// kinds says where each is kept and how it posts.
#include "shared/trade/trade.hpp"
#include "shared/trade/internal.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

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

using Kind = DocumentKind;

const DocumentKindInfo KINDS[] = {
    {Kind::invoice, "invoice", "Sales invoice", PartyKind::customer, "sales_invoices", "invoice_number",
     "invoice_date", "due_date", "sales_invoice_lines", "invoice_id", "INV-", "5500", true, true, true, "",
     "converted_from_estimate_id", false},
    {Kind::estimate, "estimate", "Estimate", PartyKind::customer, "sales_estimates", "estimate_number",
     "estimate_date", "expiry_date", "sales_estimate_lines", "estimate_id", "EST-", "", false, false, false, "",
     "converted_to_invoice_id", true},
    {Kind::credit_note, "credit-note", "Credit note", PartyKind::customer, "sales_credit_notes",
     "credit_note_number", "credit_note_date", "", "sales_credit_note_lines", "credit_note_id", "CN-", "5500", false,
     true, true, "invoice_id", "", false},
    {Kind::bill, "bill", "Purchase bill", PartyKind::supplier, "purchase_bills", "bill_number", "bill_date",
     "due_date", "purchase_bill_lines", "bill_id", "BILL-", "6000", false, true, true, "", "converted_from_po_id",
     true},
    {Kind::order, "order", "Purchase order", PartyKind::supplier, "purchase_orders", "po_number", "po_date",
     "expected_date", "purchase_order_lines", "po_id", "PO-", "", false, true, false, "", "converted_to_bill_id",
     true},
    {Kind::debit_note, "debit-note", "Debit note", PartyKind::supplier, "purchase_debit_notes", "debit_note_number",
     "debit_note_date", "", "purchase_debit_note_lines", "debit_note_id", "DN-", "6000", true, true, true, "bill_id",
     "", false},
};

std::string s(std::string_view v) { return std::string(v); }
std::string party_column(const DocumentKindInfo& k) {
    return k.party == PartyKind::customer ? "customer_id" : "supplier_id";
}
std::string party_table(const DocumentKindInfo& k) { return k.party == PartyKind::customer ? "customers" : "suppliers"; }

// A saved document numbered and marked issued.
void set_issued(SQLite::Database& db, const DocumentKindInfo& k, std::int64_t id, const std::string& number) {
    sql::run(db,
             "UPDATE " + s(k.table) + " SET " + s(k.number_column) +
                 " = ?, status = 'Issued', updated_at = CURRENT_TIMESTAMP WHERE id = ?",
             {number, id});
}

// A draft's number until it is issued: drafts take no number of the sequence,
// so issued documents have no gaps.
std::string draft_number(std::int64_t id) { return "DRAFT-" + std::to_string(id); }

void log_activity(SQLite::Database& db, const DocumentKindInfo& k, std::int64_t id, const std::string& activity,
                  const std::string& text, const std::string& user) {
    sql::run(db,
             "INSERT INTO document_activity_log (document_type, document_id, activity_type, activity_description, "
             "user_name) VALUES (?, ?, ?, ?, ?)",
             {s(k.name), id, activity, text, user.empty() ? Value(nullptr) : Value(user)});
}


// What is still owed on an invoice or bill, as a column of a query over its
// table `d`: its total less its receipts or payments and its issued notes,
// each found through its index; NULL for the other kinds.
std::string owed_column(DocumentKind kind) {
    if (kind != Kind::invoice && kind != Kind::bill) return "NULL";
    const bool sales = kind == Kind::invoice;
    const std::string key = sales ? "invoice_id" : "bill_id";
    return "d.total - IFNULL((SELECT SUM(amount) FROM " + std::string(sales ? "sales_receipts" : "purchase_payments") +
           " WHERE " + key + " = d.id), 0) - IFNULL((SELECT SUM(total) FROM " +
           (sales ? "sales_credit_notes" : "purchase_debit_notes") + " WHERE " + key +
           " = d.id AND status NOT IN ('Draft', 'Void')), 0) - IFNULL((SELECT SUM(amount) FROM " +
           (sales ? "sales_allocations" : "purchase_allocations") + " WHERE " + key + " = d.id), 0)";
}

}  // namespace

}  // namespace tamsadle::trade

namespace tamsadle::database {

using tamsadle::trade::KINDS;

const DocumentKindInfo& kind_info(DocumentKind kind) {
    for (const auto& k : KINDS) {
        if (k.kind == kind) return k;
    }
    return KINDS[0];
}


std::optional<DocumentKind> document_kind(std::string_view name) {
    for (const auto& k : KINDS) {
        if (k.name == name) return k.kind;
    }
    return std::nullopt;
}

}  // namespace tamsadle::database

namespace tamsadle::trade {

// ---- Checking a draft --------------------------------------------------------------

ResultRecord complete_document(DatabaseService& store, DocumentKind kind, const DocumentDraft& draft, Document& out) {
    const DocumentKindInfo& k = kind_info(kind);
    const auto party = find_party(store, k.party, draft.party_id);
    if (!party) return refused("Choose the " + s(party_name(k.party)) + ".");
    if (!party->active) return refused(s(party_name(k.party)) + " " + party->code + " is inactive.");
    if (!dates::parse_iso(draft.date)) return refused("Write the date as YYYY-MM-DD.");
    if (const auto problem = listing::date_problem(store, draft.date)) return refused(*problem);
    out.kind = kind;
    out.party_id = party->id;
    out.party_code = party->code;
    out.party_name = party->name;
    out.date = draft.date;
    out.reference = text::trim(draft.reference);
    if (!k.due_column.empty()) {
        if (!draft.due_date.empty()) {
            if (!dates::parse_iso(draft.due_date)) return refused("Write the due date as YYYY-MM-DD.");
            out.due_date = draft.due_date;
        } else {
            const int days = payment_terms_days(party->payment_terms).value_or(0);
            const std::chrono::year_month_day due{std::chrono::sys_days(*dates::parse_iso(draft.date)) + std::chrono::days(days)};
            if (due.year() > std::chrono::year{9999}) return refused("The due date would fall after 9999-12-31.");
            out.due_date = dates::to_iso(due);
        }
    }
    out.currency = text::trim(draft.currency).empty() ? party->currency : text::trim(draft.currency);
    if (store.query("SELECT 1 FROM currencies WHERE code = ?", {out.currency}).empty()) {
        return refused("The currency " + out.currency + " is not one of the books' currencies.");
    }
    std::optional<Document> target;
    if (draft.settles) {
        if (k.settles_column.empty()) return refused("Only a credit or debit note is set against a document.");
        const DocumentKind against = k.party == PartyKind::customer ? DocumentKind::invoice : DocumentKind::bill;
        target = find_document(store, against, *draft.settles);
        if (!target || target->party_id != party->id) {
            return refused("The " + s(kind_info(against).name) + " it is set against is not one of " + party->code + "'s.");
        }
        if (target->currency != out.currency) {
            return refused("A note is in the currency of " + target->number + ", " + target->currency + ".");
        }
        out.settles = target->id;
    }
    if (draft.exchange_rate) {
        if (!std::isfinite(*draft.exchange_rate) || *draft.exchange_rate <= 0 || *draft.exchange_rate >= money::RATE_LIMIT) {
            return refused("The exchange rate must be a number above zero and below 1,000,000.");
        }
        out.exchange_rate = *draft.exchange_rate;
    } else if (out.currency == listing::default_currency(store)) {
        out.exchange_rate = 1.0;
    } else if (target) {
        // A note takes back what its document booked, at that document's rate.
        out.exchange_rate = target->exchange_rate;
    } else {
        const auto rate = store.get_exchange_rate_to_default(out.currency, out.date);
        if (!rate) return refused("There is no rate for " + out.currency + " on " + out.date + "; enter one.");
        out.exchange_rate = *rate;
    }
    if (draft.lines.empty()) return refused("Add at least one line.");
    const std::string default_vat = store.get_app_setting(DEFAULT_VAT_CODE_SETTING).as_text().value_or("");
    out.lines.clear();
    out.subtotal = 0.0;
    out.vat = 0.0;
    for (std::size_t i = 0; i < draft.lines.size(); ++i) {
        const DocumentLineDraft& d = draft.lines[i];
        const std::string where = "Line " + std::to_string(i + 1) + ": ";
        DocumentLine line;
        std::optional<ItemListing> item;
        if (d.item_id) {
            if (!k.has_item_column) return refused(where + "estimate lines name no item; describe it instead.");
            item = find_item(store, *d.item_id);
            if (!item) return refused(where + "there is no such item.");
            if (!item->active) return refused(where + "the item " + item->code + " is inactive.");
            line.item_id = item->id;
        }
        line.description = text::trim(d.description);
        if (line.description.empty() && item) line.description = item->description.empty() ? item->name : item->description;
        if (line.description.empty()) return refused(where + "describe it.");
        if (!money::is_amount(d.quantity)) return refused(where + "the quantity must be a number.");
        line.quantity = d.quantity;
        const std::optional<double> price = d.unit_price ? d.unit_price : (item ? std::optional(item->unit_price) : std::nullopt);
        if (!price || !money::is_amount(*price)) return refused(where + "the unit price must be an amount.");
        line.unit_price = *price;
        line.account_code = text::trim(d.account_code);
        if (line.account_code.empty() && item) line.account_code = item->account_code;
        if (line.account_code.empty()) return refused(where + "choose the account it posts to.");
        const auto account = listing::find_account(store, line.account_code);
        if (!account) return refused(where + "there is no account " + line.account_code + " in the chart of accounts.");
        if (!account->active) return refused(where + "the account " + line.account_code + " is inactive.");
        // A document posts to its control account and the bank itself; a
        // line on either would post them against themselves. (Opening items
        // come from the opening balances account, which is no such account.)
        if (line.account_code != OPENING_BALANCES_CODE && store.is_control_account(line.account_code)) {
            return refused(where + "the account " + line.account_code +
                           " is a control account; a document posts to it by itself.");
        }
        const Rows bank = store.query("SELECT name FROM bank_accounts WHERE coa_code = ?", {line.account_code});
        if (!bank.empty()) {
            return refused(where + "the account " + line.account_code + " is the bank account " +
                           bank.front().text("name").value_or("") + "; money through it is a receipt or payment.");
        }
        if (!money::is_amount(line.quantity * line.unit_price)) {
            return refused(where + "it comes to more than the books take (" + money::format_amount(money::AMOUNT_LIMIT) + ").");
        }
        line.total = money::round2(line.quantity * line.unit_price);
        line.vat_code = text::trim(d.vat_code.value_or(default_vat));
        if (!line.vat_code.empty()) {
            const auto rate = vat_rate_on(store, line.vat_code, out.date);
            if (!rate) return refused(where + "there is no VAT code " + line.vat_code + " in force on " + out.date + ".");
            line.vat = money::round2(line.total * rate->rate / 100.0);
        }
        out.subtotal += line.total;
        out.vat += line.vat;
        out.lines.push_back(std::move(line));
    }
    out.subtotal = money::round2(out.subtotal);
    out.vat = money::round2(out.vat);
    out.total = money::round2(out.subtotal + out.vat);
    if (!money::is_amount(out.total) || !money::is_amount(out.total * out.exchange_rate) ||
        !money::is_amount(out.subtotal * out.exchange_rate)) {
        return refused("The total comes to more than the books take (" + money::format_amount(money::AMOUNT_LIMIT) + ").");
    }
    // Lines may take something off (a discount line), but a document never
    // owes below zero: less is owed only through a note.
    if (out.total < 0) {
        return refused("The total (" + money::format_amount(out.total) + " " + out.currency + ") is below zero; " +
                       (k.party == PartyKind::customer ? "a credit note" : "a debit note") +
                       " is the way to take off what is owed.");
    }
    if (out.vat != 0.0 && !k.control_account.empty()) {
        const char* vat_account = k.party == PartyKind::customer ? VAT_OUTPUT_CODE : VAT_INPUT_CODE;
        const auto account = listing::find_account(store, vat_account);
        if (!account || !account->active) {
            return refused(std::string("The VAT account ") + vat_account + " is not an active account of the chart.");
        }
    }
    return done();
}

std::optional<VatRateListing> vat_rate_on(DatabaseService& store, const std::string& code, const std::string& date) {
    const Rows r = store.query("SELECT code, name, rate, effective_from, in_return FROM vat_codes WHERE code = ? AND "
                         "effective_from <= ? ORDER BY effective_from DESC LIMIT 1",
                         {code, date});
    if (r.empty()) return std::nullopt;
    return VatRateListing{*r.front().text("code"), r.front().text("name").value_or(""),
                          r.front().real("rate").value_or(0.0), r.front().text("effective_from").value_or(""),
                          r.front().integer("in_return").value_or(1) != 0};
}

std::vector<VatRateListing> list_vat_rates(DatabaseService& store) {
    std::vector<VatRateListing> out;
    for (const Row& r : store.query("SELECT code, name, rate, effective_from, in_return FROM vat_codes "
                              "ORDER BY code, effective_from")) {
        out.push_back({r.text("code").value_or(""), r.text("name").value_or(""), r.real("rate").value_or(0.0),
                       r.text("effective_from").value_or(""), r.integer("in_return").value_or(1) != 0});
    }
    return out;
}

// ---- Writing ---------------------------------------------------------------------

namespace {

// A new draft row: the real number is known only at issue; the id gives a
// draft's. The caller writes its columns and lines.
std::int64_t insert_draft(SQLite::Database& db, Document& doc, const std::string& user) {
    const DocumentKindInfo& k = kind_info(doc.kind);
    sql::run(db,
             "INSERT INTO " + s(k.table) + " (" + s(k.number_column) + ", " + party_column(k) + ", " + s(k.date_column) +
                 (k.due_column.empty() ? "" : ", " + s(k.due_column)) + ") VALUES ('DRAFT', ?, ?" +
                 (k.due_column.empty() ? "" : ", ?") + ")",
             k.due_column.empty() ? Params{doc.party_id, doc.date} : Params{doc.party_id, doc.date, doc.due_date});
    const std::int64_t id = db.getLastInsertRowid();
    doc.number = draft_number(id);
    doc.status = "Draft";
    sql::run(db, "UPDATE " + s(k.table) + " SET " + s(k.number_column) + " = ? WHERE id = ?", {doc.number, id});
    log_activity(db, k, id, "created", "Draft created", user);
    return id;
}

}  // namespace

void write_document(DatabaseService& store, SQLite::Database& db, const Document& doc, std::int64_t id) {
    const DocumentKindInfo& k = kind_info(doc.kind);
    std::string set = party_column(k) + " = ?, " + s(k.date_column) + " = ?, reference = ?, subtotal = ?, total = ?, currency = ?";
    Params values{doc.party_id, doc.date, doc.reference, doc.subtotal, doc.total, doc.currency};
    if (!k.due_column.empty()) {
        set += ", " + s(k.due_column) + " = ?";
        values.emplace_back(doc.due_date);
    }
    if (k.has_exchange_rate) {
        set += ", exchange_rate = ?";
        values.emplace_back(doc.exchange_rate);
    }
    if (!k.settles_column.empty()) {
        set += ", " + s(k.settles_column) + " = ?";
        values.push_back(doc.settles ? Value(*doc.settles) : Value(nullptr));
    }
    values.emplace_back(id);
    sql::run(db, "UPDATE " + s(k.table) + " SET " + set + ", updated_at = CURRENT_TIMESTAMP WHERE id = ?", values);
    sql::run(db, "DELETE FROM " + s(k.lines_table) + " WHERE " + s(k.line_key) + " = ?", {id});
    const std::string item_column = k.has_item_column ? ", inventory_item_id" : "";
    for (const DocumentLine& line : doc.lines) {
        Params line_values{id, line.description, line.quantity, line.unit_price, line.total, line.account_code,
                           line.vat_code.empty() ? Value(nullptr) : Value(line.vat_code), line.vat};
        if (k.has_item_column) line_values.push_back(line.item_id ? Value(*line.item_id) : Value(nullptr));
        sql::run(db,
                 "INSERT INTO " + s(k.lines_table) + " (" + s(k.line_key) +
                     ", description, quantity, unit_price, total, account_code, vat_code, vat_amount" + item_column +
                     ") VALUES (?, ?, ?, ?, ?, ?, ?, ?" + (k.has_item_column ? ", ?" : "") + ")",
                 line_values);
    }
}

}  // namespace tamsadle::trade

namespace tamsadle::database {

using tamsadle::trade::s;

std::vector<JournalLineDraft> document_journal_lines(const Document& doc) {
    const DocumentKindInfo& k = kind_info(doc.kind);
    std::vector<JournalLineDraft> lines;
    if (k.control_account.empty()) return lines;
    // In the books' currency at the document's rate; the control line takes
    // the sum of the converted lines and VAT, so the journal balances to the
    // penny.
    auto line = [&](const std::string& account, double amount, bool debit, const std::string& text) {
        lines.push_back({account, debit ? amount : 0.0, debit ? 0.0 : amount, text});
    };
    double control = 0.0;
    for (const DocumentLine& l : doc.lines) {
        const double amount = money::round2(l.total * doc.exchange_rate);
        control += amount;
        line(l.account_code, amount, !k.control_in_debit, l.description);
    }
    if (doc.vat != 0.0) {
        const double vat = money::round2(doc.vat * doc.exchange_rate);
        control += vat;
        line(k.party == PartyKind::customer ? VAT_OUTPUT_CODE : VAT_INPUT_CODE, vat, !k.control_in_debit,
             "VAT " + doc.number);
    }
    line(s(k.control_account), money::round2(control), k.control_in_debit, doc.party_name);
    return lines;
}

}  // namespace tamsadle::database

namespace tamsadle::trade {

void post_document(DatabaseService& store, SQLite::Database& db, const Document& doc) {
    const DocumentKindInfo& k = kind_info(doc.kind);
    if (k.control_account.empty()) return;
    sql::run(db, "INSERT INTO journal_entries (entry_date, reference, description, is_system) VALUES (?, ?, ?, 1)",
             {doc.date, doc.number, "[System] " + s(k.title) + " " + doc.number});
    const std::int64_t journal = db.getLastInsertRowid();
    for (const JournalLineDraft& l : document_journal_lines(doc)) {
        sql::add_journal_line(db, journal, l.account_code, l.debit, l.credit, l.description);
    }
}

ResultRecord save_document(DatabaseService& store, DocumentKind kind, const DocumentDraft& draft, std::optional<std::int64_t> id,
                                            bool and_issue) {
    const DocumentKindInfo& k = kind_info(kind);
    Document doc;
    std::optional<Document> before;
    // What it decides on is read inside the write: two people acting on
    // the same document at once never both succeed.
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    if (id) {
        before = find_document(store, kind, *id);
        if (!before) return refused("There is no such " + s(k.name) + ".");
        if (before->status == "Void") return refused(before->number + " is void and stays as it is.");
        if (before->is_opening) {
            return refused(before->number + " is an opening balance; it changes through Opening Balances.");
        }
        if (before->status != "Draft") {
            if (and_issue) return refused(before->number + " is already issued.");
            if (const auto problem = listing::date_problem(store, before->date)) return refused(*problem);
        }
    }
    if (auto checked = complete_document(store, kind, draft, doc); !checked.success) return checked;
    if (and_issue) {
        if (auto refusal = issue_refusal(store, kind, doc)) return *refusal;
    }
    std::int64_t saved = 0;
    if (!id) {
        saved = insert_draft(db, doc, ServiceAccess::acting_user(store));
    } else {
        saved = *id;
        doc.number = before->number;
        doc.status = before->status;
        log_activity(db, k, saved, "changed", doc.status == "Draft" ? "Draft changed" : doc.number + " changed", ServiceAccess::acting_user(store));
    }
    write_document(store, db, doc, saved);
    if (before && before->status != "Draft" && before->status != "Void") {
        // An issued document's journal follows it, in the same transaction.
        sql::delete_journals(db, doc.number);
        post_document(store, db, doc);
        const Kind against = k.party == PartyKind::customer ? Kind::invoice : Kind::bill;
        if (doc.settles) settle_status(store, db, against, *doc.settles);
        if (before->settles && before->settles != doc.settles) settle_status(store, db, against, *before->settles);
    }
    if (and_issue) write_issue(store, db, kind, saved, doc);
    tx.commit();
    ResultRecord result = done();
    result.record_id = saved;
    return result;
}

std::string next_number(DatabaseService& store, SQLite::Database& db, const std::string& sequence,
                                         const std::string& default_prefix, const std::string& table,
                                         const std::string& column) {
    const std::string prefix_key = "document_prefix." + sequence, next_key = "document_next." + sequence;
    const std::string prefix = store.get_app_setting(prefix_key).as_text().value_or(default_prefix);
    long long next = text::parse_integer(store.get_app_setting(next_key).as_text().value_or("1")).value_or(1);
    if (next < 1 || next > MAX_DOCUMENT_NUMBER) {
        throw Refusal("The next number of the " + sequence + " sequence (setting " + next_key +
                      ") must be from 1 to " + std::to_string(MAX_DOCUMENT_NUMBER) + ".");
    }
    std::string number;
    for (;; ++next) {
        char digits[24];
        std::snprintf(digits, sizeof digits, "%04lld", next);
        number = prefix + digits;
        const bool taken = !sql::query(db, "SELECT 1 FROM " + table + " WHERE " + column + " = ?", {number}).empty() ||
                           !sql::query(db, "SELECT 1 FROM journal_entries WHERE reference = ?", {number}).empty();
        if (!taken) break;
        if (next >= MAX_DOCUMENT_NUMBER) throw Refusal("Every number of the " + sequence + " sequence is taken.");
    }
    sql::run(db,
             "INSERT OR REPLACE INTO app_settings (setting_key, setting_value, updated_at) "
             "VALUES (?, ?, CURRENT_TIMESTAMP)",
             {next_key, std::to_string(next + 1)});
    return number;
}

std::optional<ResultRecord> issue_refusal(DatabaseService& store, DocumentKind kind, const Document& doc) {
    const DocumentKindInfo& k = kind_info(kind);
    if (const auto problem = listing::date_problem(store, doc.date)) return refused(*problem);
    if (doc.settles) {
        // A note takes off no more than is still owed; more stays on account.
        const Kind against = k.party == PartyKind::customer ? Kind::invoice : Kind::bill;
        const auto target = find_document(store, against, *doc.settles);
        const double owed = target && target->outstanding ? *target->outstanding : 0.0;
        if (!target || doc.total > owed + 0.005) {
            return refused("More than is outstanding on " + (target ? target->number : std::string("its document")) +
                           " (" + money::format_amount(owed) + " " + doc.currency +
                           "); set the note against no document to leave it on account.");
        }
    }
    return std::nullopt;
}

void write_issue(DatabaseService& store, SQLite::Database& db, DocumentKind kind, std::int64_t id, Document& doc) {
    const DocumentKindInfo& k = kind_info(kind);
    // The next number of the kind's sequence: never one already taken, never
    // one given before, even to a document since voided.
    doc.number = next_number(store, db, s(k.name), s(k.default_prefix), s(k.table), s(k.number_column));
    set_issued(db, k, id, doc.number);
    post_document(store, db, doc);
    log_activity(db, k, id, "issued", doc.number + " issued", ServiceAccess::acting_user(store));
    if (doc.settles) settle_status(store, db, k.party == PartyKind::customer ? Kind::invoice : Kind::bill, *doc.settles);
}

std::int64_t write_issued_document(DatabaseService& store, SQLite::Database& db, Document& doc,
                                                    const std::optional<std::string>& number) {
    const DocumentKindInfo& k = kind_info(doc.kind);
    const std::int64_t id = insert_draft(db, doc, ServiceAccess::acting_user(store));
    write_document(store, db, doc, id);
    if (!number) {
        write_issue(store, db, doc.kind, id, doc);
        return id;
    }
    doc.number = *number;
    set_issued(db, k, id, doc.number);
    post_document(store, db, doc);
    log_activity(db, k, id, "issued", doc.number + " entered as an opening balance", ServiceAccess::acting_user(store));
    return id;
}

ResultRecord issue_document(DatabaseService& store, DocumentKind kind, std::int64_t id) {
    const DocumentKindInfo& k = kind_info(kind);
    // Read inside the write, as every change of a document.
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    auto doc = find_document(store, kind, id);
    if (!doc) return refused("There is no such " + s(k.name) + ".");
    if (doc->status != "Draft") return refused(doc->number + " is already issued.");
    if (auto refusal = issue_refusal(store, kind, *doc)) return *refusal;
    write_issue(store, db, kind, id, *doc);
    tx.commit();
    ResultRecord result = done();
    result.record_id = id;
    return result;
}

ResultRecord void_document(DatabaseService& store, DocumentKind kind, std::int64_t id) {
    const DocumentKindInfo& k = kind_info(kind);
    // Read inside the write, as every change of a document.
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    const auto doc = find_document(store, kind, id);
    if (!doc) return refused("There is no such " + s(k.name) + ".");
    if (doc->status == "Void") return refused(doc->number + " is already void.");
    if (doc->status == "Draft") return refused("A draft is not issued; change it or leave it.");
    if (doc->converted && (kind == Kind::estimate || kind == Kind::order)) {
        return refused(doc->number + " is converted and stays as it is.");
    }
    if (const auto problem = listing::date_problem(store, doc->date)) return refused(*problem);
    const char* against[][2] = {{"sales_receipts", "invoice_id"}, {"sales_credit_notes", "invoice_id"},
                                {"purchase_payments", "bill_id"}, {"purchase_debit_notes", "bill_id"}};
    for (const auto& [table, column] : against) {
        if (s(column) != k.line_key) continue;
        std::string condition = std::string(column) + " = ?";
        if (std::string_view(table).find("notes") != std::string_view::npos) condition += " AND status != 'Void'";
        if (!store.query("SELECT 1 FROM " + std::string(table) + " WHERE " + condition + " LIMIT 1", {id}).empty()) {
            return refused(doc->number + " has receipts, payments or credits set against it; remove those first.");
        }
    }
    // Parts of money or notes set against it, or it set against a document.
    const bool sales_side = k.party == PartyKind::customer;
    const char* part_column = kind == Kind::invoice       ? "invoice_id"
                              : kind == Kind::bill        ? "bill_id"
                              : kind == Kind::credit_note ? "credit_note_id"
                              : kind == Kind::debit_note  ? "debit_note_id"
                                                          : nullptr;
    if (part_column != nullptr &&
        !store.query(std::string("SELECT 1 FROM ") + (sales_side ? "sales_allocations" : "purchase_allocations") + " WHERE " +
                   part_column + " = ? LIMIT 1",
               {id})
             .empty()) {
        return refused(kind == Kind::invoice || kind == Kind::bill
                           ? doc->number + " has receipts, payments or credits set against it; remove those first."
                           : doc->number + " is set against a document; it stays as it is.");
    }
    sql::delete_journals(db, doc->number);
    sql::run(db, "UPDATE " + s(k.table) + " SET status = 'Void', updated_at = CURRENT_TIMESTAMP WHERE id = ?", {id});
    log_activity(db, k, id, "voided", doc->number + " voided", ServiceAccess::acting_user(store));
    if (doc->settles) settle_status(store, db, k.party == PartyKind::customer ? Kind::invoice : Kind::bill, *doc->settles);
    tx.commit();
    return done();
}

// ---- Answers and conversion ----------------------------------------------------------

ResultRecord answer_document(DatabaseService& store, DocumentKind kind, std::int64_t id, DocumentAnswer answer) {
    const DocumentKindInfo& k = kind_info(kind);
    // Read inside the write, as every change of a document.
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    const auto doc = find_document(store, kind, id);
    if (!doc) return refused("There is no such " + s(k.name) + ".");
    struct Rule {
        DocumentKind kind;
        DocumentAnswer answer;
        const char* status;
        std::initializer_list<std::string_view> from;
    };
    static const Rule RULES[] = {
        {Kind::estimate, DocumentAnswer::accepted, "Accepted", {"Issued", "Sent", "Declined"}},
        {Kind::estimate, DocumentAnswer::declined, "Declined", {"Issued", "Sent", "Accepted"}},
        {Kind::order, DocumentAnswer::received, "Received", {"Issued", "Sent"}},
        {Kind::order, DocumentAnswer::cancelled, "Cancelled", {"Issued", "Sent"}},
    };
    const Rule* rule = nullptr;
    for (const Rule& r : RULES) {
        if (r.kind == kind && r.answer == answer) rule = &r;
    }
    if (rule == nullptr) {
        return refused(kind == Kind::estimate ? "An estimate is accepted or declined."
                                              : kind == Kind::order ? "An order is received or cancelled."
                                                                    : "Only estimates and orders are answered.");
    }
    if (std::find(rule->from.begin(), rule->from.end(), doc->status) == rule->from.end()) {
        return refused(doc->number + " is " + doc->status + "; it cannot become " + rule->status + ".");
    }
    sql::run(db, "UPDATE " + s(k.table) + " SET status = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
             {rule->status, id});
    std::string activity = rule->status;
    activity[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(activity[0])));
    log_activity(db, k, id, activity, doc->number + " " + activity, ServiceAccess::acting_user(store));
    tx.commit();
    ResultRecord result = done();
    result.record_id = id;
    return result;
}

ResultRecord convert_document(DatabaseService& store, DocumentKind kind, std::int64_t id, const std::string& date) {
    if (kind != Kind::estimate && kind != Kind::order) return refused("Only estimates and orders are converted.");
    const DocumentKindInfo& k = kind_info(kind);
    // Read inside the write, as every change of a document.
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    const auto from = find_document(store, kind, id);
    if (!from) return refused("There is no such " + s(k.name) + ".");
    const Kind into = kind == Kind::estimate ? Kind::invoice : Kind::bill;
    const DocumentKindInfo& target = kind_info(into);
    if (from->converted) return refused(from->number + " is already converted.");
    const bool sent = from->status == "Issued" || from->status == "Sent";
    const bool convertible = kind == Kind::estimate ? (sent || from->status == "Accepted")
                                                    : (sent || from->status == "Received");
    if (!convertible) return refused(from->number + " is " + from->status + " and cannot be converted.");
    // The new document keeps the lines, currency and VAT codes; its date is
    // the day of conversion, and the rate and due date are those of that day.
    DocumentDraft draft;
    draft.party_id = from->party_id;
    draft.date = date.empty() ? dates::today_iso() : date;
    draft.reference = from->number;
    draft.currency = from->currency;
    for (const DocumentLine& l : from->lines) {
        draft.lines.push_back({l.description, l.item_id, l.quantity, l.unit_price, l.account_code, l.vat_code});
    }
    Document doc;
    if (auto checked = complete_document(store, into, draft, doc); !checked.success) return checked;
    const std::int64_t made = insert_draft(db, doc, ServiceAccess::acting_user(store));
    write_document(store, db, doc, made);
    sql::run(db, "UPDATE " + s(target.table) + " SET " + s(target.converted_column) + " = ? WHERE id = ?", {id, made});
    sql::run(db,
             "UPDATE " + s(k.table) + " SET " + s(k.converted_column) + " = ?, status = ?, updated_at = CURRENT_TIMESTAMP "
             "WHERE id = ?",
             {made, kind == Kind::estimate ? "Converted" : "Billed", id});
    log_activity(db, k, id, "converted", from->number + " converted to " + s(target.name) + " " + doc.number, ServiceAccess::acting_user(store));
    tx.commit();
    ResultRecord result = done();
    result.record_id = made;
    return result;
}

// ---- Reading -------------------------------------------------------------------------

std::vector<Document> read_documents(DatabaseService& store, DocumentKind kind, const std::string& condition, const Params& params,
                                                      bool with_lines, const std::string& order) {
    const DocumentKindInfo& k = kind_info(kind);
    std::vector<Document> out;
    const std::string books_currency = listing::default_currency(store);
    const std::string sql = "SELECT d.id, d." + s(k.number_column) + " AS number, d." + party_column(k) +
                            " AS party_id, p.code AS party_code, p.name AS party_name, d." + s(k.date_column) +
                            " AS date, " + (k.due_column.empty() ? "NULL" : "d." + s(k.due_column)) +
                            " AS due, d.reference, d.currency, " + (k.has_exchange_rate ? "d.exchange_rate" : "NULL") +
                            " AS rate, " + (k.settles_column.empty() ? "NULL" : "d." + s(k.settles_column)) +
                            " AS settles, " + (k.converted_column.empty() ? "NULL" : "d." + s(k.converted_column)) +
                            " AS converted, " + (k.has_attachment ? "d.attachment_path" : "NULL") +
                            " AS attachment, " + owed_column(kind) + " AS owed, d.subtotal, d.total, d.status, " +
                            (kind == Kind::invoice || kind == Kind::bill ? "d.is_opening" : "0") + " FROM " + s(k.table) + " d LEFT JOIN " +
                            party_table(k) + " p ON p.id = d." + party_column(k) + " WHERE " + condition +
                            " ORDER BY " + order;
    // Read as the statement steps, without a row of names per document: the
    // invoice list of large books is read in one pass.
    SQLite::Statement st(ServiceAccess::connection(store), sql);
    sql::bind_all(st, params);
    auto text = [&st](int i) { return st.getColumn(i).isNull() ? std::string() : st.getColumn(i).getString(); };
    auto integer = [&st](int i) {
        return st.getColumn(i).isNull() ? std::nullopt : std::optional<std::int64_t>(st.getColumn(i).getInt64());
    };
    auto real = [&st](int i) {
        return st.getColumn(i).isNull() ? std::nullopt : std::optional<double>(st.getColumn(i).getDouble());
    };
    while (st.executeStep()) {
        Document d;
        d.kind = kind;
        d.id = st.getColumn(0).getInt64();
        d.number = text(1);
        d.party_id = integer(2).value_or(0);
        d.party_code = text(3);
        d.party_name = text(4);
        d.date = text(5);
        d.due_date = text(6);
        d.reference = text(7);
        d.currency = text(8);
        d.settles = integer(10);
        d.converted = integer(11);
        d.attachment_path = text(12);
        d.subtotal = real(14).value_or(0.0);
        d.total = real(15).value_or(0.0);
        d.status = st.getColumn(16).isNull() ? std::string("Draft") : text(16);
        d.vat = money::round2(d.total - d.subtotal);
        d.is_opening = integer(17).value_or(0) != 0;
        if (const auto owed = real(13); owed && d.status != "Draft" && d.status != "Void") {
            d.outstanding = money::round2(*owed);
        }
        if (const auto rate = real(9)) {
            d.exchange_rate = *rate;
        } else if (d.currency != books_currency) {
            d.exchange_rate = store.get_exchange_rate_to_default(d.currency, d.date).value_or(1.0);
        }
        out.push_back(std::move(d));
    }
    if (with_lines) {
        for (Document& d : out) {
            for (const Row& r : store.query("SELECT * FROM " + s(k.lines_table) + " WHERE " + s(k.line_key) + " = ? ORDER BY id",
                                      {d.id})) {
                DocumentLine l;
                l.description = r.text("description").value_or("");
                if (k.has_item_column) l.item_id = r.integer("inventory_item_id");
                l.quantity = r.real("quantity").value_or(1.0);
                l.unit_price = r.real("unit_price").value_or(0.0);
                l.total = r.real("total").value_or(0.0);
                l.account_code = r.text("account_code").value_or("");
                l.vat_code = r.text("vat_code").value_or("");
                l.vat = r.real("vat_amount").value_or(0.0);
                d.lines.push_back(std::move(l));
            }
        }
    }
    return out;
}

std::optional<Document> find_document(DatabaseService& store, DocumentKind kind, std::int64_t id) {
    auto found = read_documents(store, kind, "d.id = ?", {id}, true);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

std::optional<Document> find_document_by_number(DatabaseService& store, DocumentKind kind, const std::string& number) {
    auto found = read_documents(store, kind, "d." + s(kind_info(kind).number_column) + " = ?", {number}, true);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

std::vector<Document> list_documents(DatabaseService& store, DocumentKind kind) {
    return read_documents(store, kind, "1 = 1", {}, false);
}

namespace {

// The documents a list query chooses, as a condition over the kind's table
// `d` joined to its party `p`, its values added to `params`.
std::string list_condition(DocumentKind kind, const ListQuery& q, Params& params) {
    const DocumentKindInfo& k = kind_info(kind);
    const std::string date = "d." + s(k.date_column);
    std::string where = "1 = 1";
    if (q.party_id) {
        where += " AND d." + party_column(k) + " = ?";
        params.emplace_back(*q.party_id);
    }
    if (!q.from.empty()) {
        where += " AND " + date + " >= ?";
        params.emplace_back(q.from);
    }
    if (!q.to.empty()) {
        where += " AND " + date + " <= ?";
        params.emplace_back(q.to);
    }
    if (q.status) {
        where += " AND IFNULL(d.status, 'Draft') = ?";
        params.emplace_back(*q.status);
    }
    if (q.state != ListQuery::State::any) {
        where += " AND IFNULL(d.status, 'Draft') NOT IN ('Draft', 'Void') AND (" + owed_column(kind) + ") > 0.005";
        if (q.state == ListQuery::State::overdue) {
            if (k.due_column.empty()) return "0";
            where += " AND IFNULL(d." + s(k.due_column) + ", '') <> '' AND d." + s(k.due_column) + " < ?";
            params.emplace_back(q.today);
        }
    }
    if (!q.search.empty()) {
        where += " AND (instr(lower(d." + s(k.number_column) +
                 "), lower(?1s)) > 0 OR instr(lower(IFNULL(p.code, '')), lower(?1s)) > 0 OR "
                 "instr(lower(IFNULL(p.name, '')), lower(?1s)) > 0 OR instr(lower(IFNULL(d.reference, '')), lower(?1s)) > 0)";
        std::string::size_type at = 0;
        while ((at = where.find("?1s", at)) != std::string::npos) {
            where.replace(at, 3, "?");
            params.emplace_back(q.search);
        }
    }
    return where;
}

std::string list_order(DocumentKind kind, const ListQuery& q) {
    const DocumentKindInfo& k = kind_info(kind);
    std::string column;
    switch (q.order) {
        case ListQuery::Order::number: column = "d." + s(k.number_column); break;
        case ListQuery::Order::party: column = "p.name COLLATE NOCASE"; break;
        case ListQuery::Order::due: column = "d." + s(k.due_column.empty() ? k.date_column : k.due_column); break;
        case ListQuery::Order::currency: column = "d.currency"; break;
        case ListQuery::Order::total: column = "d.total"; break;
        case ListQuery::Order::outstanding:
            // Drafts and void documents owe nothing and come after those that do.
            column = "CASE WHEN IFNULL(d.status, 'Draft') IN ('Draft', 'Void') THEN NULL ELSE " + owed_column(kind) +
                     " END";
            break;
        case ListQuery::Order::status: column = "IFNULL(d.status, 'Draft')"; break;
        case ListQuery::Order::reference: column = "d.reference"; break;
        case ListQuery::Order::date:
        case ListQuery::Order::method: column = "d." + s(k.date_column); break;
    }
    const std::string direction = q.descending ? " DESC" : " ASC";
    return column + direction + ", d.id" + direction;
}

}  // namespace

std::vector<Document> list_documents(DatabaseService& store, DocumentKind kind, const ListQuery& query) {
    const DocumentKindInfo& k = kind_info(kind);
    // The page's ids first, so that only its rows have what is owed worked out.
    Params params;
    const std::string where = list_condition(kind, query, params);
    SQLite::Statement st(ServiceAccess::connection(store), "SELECT d.id FROM " + s(k.table) + " d LEFT JOIN " + party_table(k) +
                                           " p ON p.id = d." + party_column(k) + " WHERE " + where + " ORDER BY " +
                                           list_order(kind, query) + sql::page_clause(query.offset, query.limit));
    sql::bind_all(st, params);
    Params ids;
    std::string in;
    std::unordered_map<std::int64_t, std::size_t> position;
    while (st.executeStep()) {
        const std::int64_t id = st.getColumn(0).getInt64();
        position[id] = ids.size();
        ids.emplace_back(id);
        in += in.empty() ? "?" : ", ?";
    }
    if (ids.empty()) return {};
    std::vector<Document> found = read_documents(store, kind, "d.id IN (" + in + ")", ids, false);
    std::sort(found.begin(), found.end(),
              [&](const Document& a, const Document& b) { return position[a.id] < position[b.id]; });
    return found;
}

std::size_t count_documents(DatabaseService& store, DocumentKind kind, const ListQuery& query) {
    const DocumentKindInfo& k = kind_info(kind);
    Params params;
    const std::string where = list_condition(kind, query, params);
    SQLite::Statement st(ServiceAccess::connection(store), "SELECT COUNT(*) FROM " + s(k.table) + " d LEFT JOIN " + party_table(k) +
                                           " p ON p.id = d." + party_column(k) + " WHERE " + where);
    sql::bind_all(st, params);
    return st.executeStep() ? static_cast<std::size_t>(st.getColumn(0).getInt64()) : 0;
}

std::vector<std::string> document_statuses(DatabaseService& store, DocumentKind kind) {
    std::vector<std::string> out;
    SQLite::Statement st(ServiceAccess::connection(store),
                         "SELECT DISTINCT IFNULL(status, 'Draft') FROM " + s(kind_info(kind).table) + " ORDER BY 1");
    while (st.executeStep()) out.push_back(st.getColumn(0).getString());
    return out;
}

}  // namespace tamsadle::trade

namespace tamsadle::trade {

ResultRecord set_vat_rate(DatabaseService& store, const VatRateListing& rate) {
    const std::string code = text::trim(rate.code);
    if (code.empty()) return refused("Give the VAT code.");
    if (!std::isfinite(rate.rate) || rate.rate < 0 || rate.rate >= 100) {
        return refused("A VAT rate is a percentage from 0 to below 100.");
    }
    if (!dates::parse_iso(rate.effective_from)) return refused("Write the date it applies from as YYYY-MM-DD.");
    const std::string name = text::trim(rate.name);
    if (name.empty()) return refused("Name the VAT code.");
    SQLite::Database& db = ServiceAccess::connection(store);
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    sql::run(db,
             "INSERT INTO vat_codes (code, name, rate, effective_from, in_return) VALUES (?, ?, ?, ?, ?) "
             "ON CONFLICT(code, effective_from) DO UPDATE SET name = excluded.name, rate = excluded.rate, "
             "in_return = excluded.in_return",
             {code, name, rate.rate, rate.effective_from, rate.in_return ? 1 : 0});
    tx.commit();
    return done();
}

}  // namespace tamsadle::trade

namespace tamsadle::trade {

std::vector<DocumentActivity> list_document_activity(DatabaseService& store, DocumentKind kind, std::int64_t id) {
    std::vector<DocumentActivity> out;
    for (const Row& r : store.query("SELECT created_at, activity_type, activity_description, user_name FROM "
                              "document_activity_log WHERE document_type = ? AND document_id = ? ORDER BY id DESC",
                              {s(kind_info(kind).name), id})) {
        out.push_back({r.text("created_at").value_or(""), r.text("activity_type").value_or(""),
                       r.text("activity_description").value_or(""), r.text("user_name").value_or("")});
    }
    return out;
}

ResultRecord preview_document(DatabaseService& store, DocumentKind kind, const DocumentDraft& draft, Document& out) {
    return complete_document(store, kind, draft, out);
}

}  // namespace tamsadle::trade
