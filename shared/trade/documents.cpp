// The kinds of sales and purchase documents (where each is kept and how it
// posts), checking a draft as saving would, its journal's lines, and the VAT
// codes with their dated rates. Writing and reading documents are in
// document_writing.cpp and document_reading.cpp.
#include "shared/trade/trade.hpp"
#include "shared/trade/internal.hpp"

#include "shared/database/search_index.hpp"
#include "shared/database/write_transaction.hpp"
#include "shared/trade/sides.hpp"
#include "shared/trade/vat_invoice.hpp"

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
using namespace tamsadle::trade::detail;

namespace {

using Kind = DocumentKind;

// Empty strings in a row switch steps off: no due column means no due date is worked out, no
// control account means no journal, and no settling column means the kind can't be set against
// another document. The control account is debited for an invoice, which adds to what customers
// owe, and for a debit note, which takes off what is owed to a supplier. The invoice row has to
// stay first, as kind_info falls back on it.
const DocumentKindInfo KINDS[] = {
    {Kind::invoice, "invoice", "Sales invoice", PartyKind::customer, "sales_invoices", "invoice_number",
     "invoice_date", "due_date", "sales_invoice_lines", "invoice_id", "INV-", TRADE_DEBTORS_CODE, true, true, "",
     "converted_from_estimate_id", false},
    {Kind::estimate, "estimate", "Estimate", PartyKind::customer, "sales_estimates", "estimate_number",
     "estimate_date", "expiry_date", "sales_estimate_lines", "estimate_id", "EST-", "", false, false, "",
     "converted_to_invoice_id", true},
    {Kind::credit_note, "credit-note", "Credit note", PartyKind::customer, "sales_credit_notes",
     "credit_note_number", "credit_note_date", "", "sales_credit_note_lines", "credit_note_id", "CN-", TRADE_DEBTORS_CODE, false,
     true, "invoice_id", "", false},
    {Kind::bill, "bill", "Purchase bill", PartyKind::supplier, "purchase_bills", "bill_number", "bill_date",
     "due_date", "purchase_bill_lines", "bill_id", "BILL-", TRADE_CREDITORS_CODE, false, true, "", "converted_from_po_id",
     true},
    {Kind::order, "order", "Purchase order", PartyKind::supplier, "purchase_orders", "po_number", "po_date",
     "expected_date", "purchase_order_lines", "po_id", "PO-", "", false, false, "", "converted_to_bill_id",
     true},
    {Kind::debit_note, "debit-note", "Debit note", PartyKind::supplier, "purchase_debit_notes", "debit_note_number",
     "debit_note_date", "", "purchase_debit_note_lines", "debit_note_id", "DN-", TRADE_CREDITORS_CODE, true, true, "bill_id",
     "", false},
};

}  // namespace

namespace detail {

// Makes an owned copy, because a string_view can't be joined to a std::string with +.
std::string s(std::string_view v) { return std::string(v); }
std::string party_column(const DocumentKindInfo& k) {
    return k.party == PartyKind::customer ? "customer_id" : "supplier_id";
}
std::string party_table(const DocumentKindInfo& k) { return k.party == PartyKind::customer ? "customers" : "suppliers"; }
// Appends to `params` in the order its question marks appear, so the caller must place the
// returned text in its SQL at the matching point among its own values. Needs at least one column.
// The search uses instr rather than LIKE, so % and _ in the text are matched as plain characters.
std::string holding(SQLite::Database& db, const std::string& table, const std::string& alias,
                    const std::vector<std::string>& columns, const std::string& text, Params& params) {
    std::string exact;
    for (const std::string& column : columns) {
        exact += (exact.empty() ? "" : " OR ") + std::string("instr(lower(IFNULL(") + alias + "." + column +
                 ", '')), lower(?)) > 0";
    }
    const auto phrase = search::phrase(text);
    // The index is looked up only when the text makes a phrase; otherwise the condition rests on
    // the column test alone.
    const auto index = phrase ? search::index_of(db, table) : std::nullopt;
    // The phrase goes in before the column values because the index condition stands first in the
    // returned text. With two columns the values are phrase, text, text.
    if (index) params.emplace_back(*phrase);
    params.insert(params.end(), columns.size(), Value(text));
    if (!index) return "(" + exact + ")";
    // The index only narrows the rows; the exact test still decides which of them hold the text.
    return "(" + search::rows_matching(alias + ".id", *index) + " AND (" + exact + "))";
}

// Uses its own alias `sp`, so the subquery can sit inside a query whose main table is `d` without
// the names clashing.
std::string parties_holding(SQLite::Database& db, const DocumentKindInfo& k, const std::string& text, Params& params) {
    return "(SELECT sp.id FROM " + party_table(k) + " sp WHERE " +
           holding(db, party_table(k), "sp", {"code", "name"}, text, params) + ")";
}

// A saved document numbered and marked issued.
void set_issued(SQLite::Database& db, const DocumentKindInfo& k, std::int64_t id, const std::string& number) {
    // Table and column names can't be bound as values, so they are joined in from the fixed KINDS
    // table; the number, status and id are bound.
    sql::run(db,
             "UPDATE " + s(k.table) + " SET " + s(k.number_column) +
                 " = ?, status = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
             {number, status_name(DocumentStatus::issued), id});
}

// A draft's number until it is issued: drafts take no number of the sequence,
// so issued documents have no gaps.
std::string draft_number(std::int64_t id) { return "DRAFT-" + std::to_string(id); }

void log_activity(SQLite::Database& db, const DocumentKindInfo& k, std::int64_t id, const std::string& activity,
                  const std::string& text, const std::string& user) {
    // An empty user is stored as NULL, so an entry without a user differs from one with a name.
    sql::run(db,
             "INSERT INTO document_activity_log (document_type, document_id, activity_type, activity_description, "
             "user_name) VALUES (?, ?, ?, ?, ?)",
             {s(k.name), id, activity, text, user.empty() ? Value(nullptr) : Value(user)});
}


// What is still owed on an invoice or bill, as a column of a query over its
// table `d`: its total less its receipts or payments and its issued notes,
// each found through its index; NULL for the other kinds.
std::string owed_column(DocumentKind kind) {
    // The literal NULL keeps the column in place for the other kinds, so one query shape serves
    // them all.
    if (kind != Kind::invoice && kind != Kind::bill) return "NULL";
    const TradeSide& side = side_of(kind_info(kind).party);
    const std::string key = side.settles;
    // Each sum is its own subquery, since joining the three tables would repeat rows and count
    // amounts more than once. IFNULL is needed because SUM over no rows is NULL, which would make
    // the whole result NULL. A total of 120 with 50 received, 20 in issued notes and 10 allocated
    // leaves 40. Notes still in draft take nothing off.
    return "d.total - IFNULL((SELECT SUM(amount) FROM " + s(side.money_table) + " WHERE " + key +
           " = d.id), 0) - IFNULL((SELECT SUM(total) FROM " + s(kind_info(side.note).table) + " WHERE " + key +
           " = d.id AND " + issued_condition("status") + "), 0) - IFNULL((SELECT SUM(amount) FROM " +
           s(side.allocations) + " WHERE " + key + " = d.id), 0)";
}

}  // namespace detail

}  // namespace tamsadle::trade

namespace tamsadle::database {

using tamsadle::trade::KINDS;

// The reference points into the static KINDS table, so it stays valid for as long as the program
// runs. A kind with no row gets the invoice row instead of an error.
const DocumentKindInfo& kind_info(DocumentKind kind) {
    for (const auto& k : KINDS) {
        if (k.kind == kind) return k;
    }
    return KINDS[0];
}


// The name must match exactly, case included; an unknown one gives nothing, unlike kind_info,
// which falls back on a row.
std::optional<DocumentKind> document_kind(std::string_view name) {
    for (const auto& k : KINDS) {
        if (k.name == name) return k.kind;
    }
    return std::nullopt;
}

}  // namespace tamsadle::database

namespace tamsadle::trade {

// ---- Checking a draft --------------------------------------------------------------

ItemOnLine item_on_line(const ItemListing& item, PartyKind side, double exchange_rate) {
    // Purchase documents prefer the item's purchase price and account, each falling back by itself
    // on the sales one when it is not set.
    const bool bought = side == PartyKind::supplier;
    ItemOnLine out;
    out.price_in_books_currency = bought && item.purchase_price ? *item.purchase_price : item.unit_price;
    // The rate is books' currency per unit of the document's currency, so the price is divided by
    // it: 100.00 at 1.25 becomes 80.00. A rate of zero or less leaves the price as it is, which
    // avoids dividing by zero.
    out.unit_price = exchange_rate == 1.0 || exchange_rate <= 0.0 ? out.price_in_books_currency
                                                                  : money::round2(out.price_in_books_currency / exchange_rate);
    out.account_code = bought && !item.purchase_account_code.empty() ? item.purchase_account_code : item.account_code;
    return out;
}

std::string books_vat_code(DatabaseService& store) {
    // A value in the settings wins over the flag in vat_codes, which is why write_books_vat_code
    // deletes the setting when it sets the flag.
    if (auto set = store.get_app_setting(DEFAULT_VAT_CODE_SETTING).as_text()) return *set;
    // The flag is on every dated row of the default code, so LIMIT 1 picks one of several rows
    // naming the same code.
    const Rows marked = store.query("SELECT code FROM vat_codes WHERE is_default = 1 ORDER BY code LIMIT 1");
    return marked.empty() ? std::string() : marked.front().text("code").value_or("");
}

// Trims the code and wraps write_books_vat_code in a transaction of its own; a refusal returns
// before the commit.
ResultRecord set_books_vat_code(DatabaseService& store, const std::string& code) {
    const std::string c = text::trim(code);
    SQLite::Database& db = ServiceAccess::connection(store);
    database::WriteTransaction tx(db);
    if (auto problem = write_books_vat_code(db, c)) return refused(*problem);
    tx.commit();
    return done();
}

// Opens no transaction, so the caller must hold one to keep the flag and the setting in step.
// Returns the reason for a refusal, or nothing on success.
std::optional<std::string> write_books_vat_code(SQLite::Database& db, const std::string& code) {
    // An empty code skips this check and clears the default, as the update below then matches no
    // named code.
    if (!code.empty() && sql::query(db, "SELECT 1 FROM vat_codes WHERE code = ? LIMIT 1", {code}).empty()) {
        return "There is no VAT code " + code + ".";
    }
    // One statement sets the flag on all dated rows of the chosen code and takes it off the
    // others, so two codes are never left marked.
    sql::run(db, "UPDATE vat_codes SET is_default = (code = ?)", {code});
    sql::run(db, "DELETE FROM app_settings WHERE setting_key = ?", {DEFAULT_VAT_CODE_SETTING});
    return std::nullopt;
}

// The party's code comes first, then the item's, then the books' default. A code that is set but
// empty still ends the search, and the line then carries no VAT.
std::string line_vat_code(const PartyListing& party, const ItemListing* item, const std::string& books_default) {
    if (party.vat_code) return *party.vat_code;
    if (item && item->vat_code) return *item->vat_code;
    return books_default;
}

// Reads the books' default on each call; for many lines, read it once and use the other overload.
std::string line_vat_code(DatabaseService& store, const PartyListing& party, const ItemListing* item) {
    return line_vat_code(party, item, books_vat_code(store));
}

// Reads the books but writes nothing to them. It fills `out` as the checks pass, so after a
// refusal `out` is half done and must not be used. The order matters: the rate must be settled
// before item prices are converted, and the target found before the rate and the VAT date are
// chosen.
ResultRecord complete_document(DatabaseService& store, DocumentKind kind, const DocumentDraft& draft, Document& out) {
    const DocumentKindInfo& k = kind_info(kind);
    const auto party = find_party(store, k.party, draft.party_id);
    if (!party) return refused("Choose the " + s(party_name(k.party)) + ".");
    if (!party->active) return refused(s(party_name(k.party)) + " " + party->code + " is inactive.");
    // Must pass before the due date is worked out, as that step uses the parsed date without
    // testing it again.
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
            // Terms that give no number of days count as zero, so the document falls due on its
            // own date.
            const int days = payment_terms_days(party->payment_terms).value_or(0);
            // Adding whole days on the calendar handles month ends and leap years: 30 days from
            // 2024-01-31 is 2024-03-01.
            const std::chrono::year_month_day due{std::chrono::sys_days(*dates::parse_iso(draft.date)) + std::chrono::days(days)};
            if (due.year() > std::chrono::year{9999}) return refused("The due date would fall after 9999-12-31.");
            out.due_date = dates::to_iso(due);
        }
    }
    // The draft's currency wins over the party's, and whichever is used must be in the currencies
    // table.
    out.currency = text::trim(draft.currency).empty() ? party->currency : text::trim(draft.currency);
    if (store.query("SELECT 1 FROM currencies WHERE code = ?", {out.currency}).empty()) {
        return refused("The currency " + out.currency + " is not one of the books' currencies.");
    }
    // Kept beyond the block below because the exchange rate and the date for VAT rates are taken
    // from it later.
    std::optional<Document> target;
    if (draft.settles) {
        if (k.settles_column.empty()) return refused("Only a credit or debit note is set against a document.");
        const DocumentKind against = side_of(k.party).document;
        target = find_document(store, against, *draft.settles);
        // The document must belong to the same party, or a note could lower what somebody else
        // owes.
        if (!target || target->party_id != party->id) {
            return refused("The " + s(kind_info(against).name) + " it is set against is not one of " + party->code + "'s.");
        }
        // owed_column subtracts a note's total straight from the document's with no conversion, so
        // both have to be in one currency.
        if (target->currency != out.currency) {
            return refused("A note is in the currency of " + target->number + ", " + target->currency + ".");
        }
        out.settles = target->id;
    }
    // The first of these that applies gives the rate: the one typed in, 1 for the books' own
    // currency, the target document's, or the stored rate for the document's date.
    if (draft.exchange_rate) {
        // The finite test is needed because NaN compares false with everything and would slip past
        // both limits.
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
    const std::string books_default = books_vat_code(store);  // read once for every line
    out.lines.clear();
    // Both sums restart at zero, since the loop adds to them line by line.
    out.subtotal = 0.0;
    out.vat = 0.0;
    for (std::size_t i = 0; i < draft.lines.size(); ++i) {
        const DocumentLineDraft& d = draft.lines[i];
        const std::string where = "Line " + std::to_string(i + 1) + ": ";
        DocumentLine line;
        std::optional<ItemListing> item;
        if (d.item_id) {
            // An item only supplies defaults; a description, price, account or VAT code given on
            // the line takes precedence.
            item = find_item(store, *d.item_id);
            if (!item) return refused(where + "there is no such item.");
            if (!item->active) return refused(where + "the item " + item->code + " is inactive.");
            line.item_id = item->id;
        }
        line.description = text::trim(d.description);
        // Falls back on the item's description, then on its name.
        if (line.description.empty() && item) line.description = item->description.empty() ? item->name : item->description;
        if (line.description.empty()) return refused(where + "describe it.");
        if (!money::is_amount(d.quantity)) return refused(where + "the quantity must be a number.");
        line.quantity = d.quantity;
        const std::optional<ItemOnLine> filled =
            item ? std::optional(item_on_line(*item, k.party, out.exchange_rate)) : std::nullopt;
        // A typed price of zero counts as given and is kept; only a missing price is filled from
        // the item.
        const std::optional<double> price = d.unit_price ? d.unit_price : (filled ? std::optional(filled->unit_price) : std::nullopt);
        if (!price || !money::is_amount(*price)) return refused(where + "the unit price must be an amount.");
        line.unit_price = *price;
        line.account_code = text::trim(d.account_code);
        if (line.account_code.empty() && filled) line.account_code = filled->account_code;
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
        // Bank accounts are looked up in their own table, so this check is separate from the
        // control account one above.
        const Rows bank = store.query("SELECT name FROM bank_accounts WHERE coa_code = ?", {line.account_code});
        if (!bank.empty()) {
            return refused(where + "the account " + line.account_code + " is the bank account " +
                           bank.front().text("name").value_or("") + "; money through it is a receipt or payment.");
        }
        // Quantity and price can each be within the limit while their product is beyond it, so the
        // product is tested too.
        if (!money::is_amount(line.quantity * line.unit_price)) {
            return refused(where + "it comes to more than the books take (" + money::format_amount(money::AMOUNT_LIMIT) + ").");
        }
        line.total = money::round2(line.quantity * line.unit_price);
        // A code given on the line as empty means no VAT, whereas a missing one goes through
        // line_vat_code.
        line.vat_code = text::trim(d.vat_code ? *d.vat_code : line_vat_code(*party, item ? &*item : nullptr, books_default));
        if (!line.vat_code.empty()) {
            // A note takes back VAT at the rate its document charged.
            const std::string& charged = target ? target->date : out.date;
            const auto rate = vat_rate_on(store, line.vat_code, charged);
            if (!rate) return refused(where + "there is no VAT code " + line.vat_code + " in force on " + charged + ".");
            // VAT is rounded line by line, and the document's VAT is the sum of these. Three lines
            // of 0.33 at 20% give 0.07 each, so 0.21, where 20% of 0.99 would give 0.20.
            line.vat = money::round2(line.total * rate->rate / 100.0);
        }
        out.subtotal += line.total;
        out.vat += line.vat;
        out.lines.push_back(std::move(line));
    }
    // Adding doubles leaves tiny errors, so the sums are rounded again before they are compared
    // and stored.
    out.subtotal = money::round2(out.subtotal);
    out.vat = money::round2(out.vat);
    out.total = money::round2(out.subtotal + out.vat);
    // The limit holds for the converted figures too, as the journal is in the books' currency. The
    // subtotal has its own test because negative lines can make the VAT negative and the total
    // smaller than the subtotal.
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
    // Matches the case in which document_journal_lines adds a VAT line: some VAT, and a kind that
    // posts. Estimates and orders skip it.
    if (out.vat != 0.0 && !k.control_account.empty()) {
        const char* vat_account = k.party == PartyKind::customer ? VAT_OUTPUT_CODE : VAT_INPUT_CODE;
        const auto account = listing::find_account(store, vat_account);
        if (!account || !account->active) {
            return refused(std::string("The VAT account ") + vat_account + " is not an active account of the chart.");
        }
    }
    return done();
}

// Finds the latest row that starts on or before the date. With 20% from 2020-01-01 and 15% from
// 2024-01-01, 2023-12-31 gives 20%. Comparing dates as text works because YYYY-MM-DD sorts in date
// order. Nothing comes back if the code is unknown or starts later.
std::optional<VatRateListing> vat_rate_on(DatabaseService& store, const std::string& code, const std::string& date) {
    const Rows r = store.query("SELECT code, name, rate, effective_from, in_return FROM vat_codes WHERE code = ? AND "
                         "effective_from <= ? ORDER BY effective_from DESC LIMIT 1",
                         {code, date});
    if (r.empty()) return std::nullopt;
    // A missing in_return value is read as being on the return.
    return VatRateListing{*r.front().text("code"), r.front().text("name").value_or(""),
                          r.front().real("rate").value_or(0.0), r.front().text("effective_from").value_or(""),
                          r.front().integer("in_return").value_or(1) != 0};
}

// Gives every dated row, not just the rates in force, so a code whose rate has changed appears
// once for each start date, oldest first.
std::vector<VatRateListing> list_vat_rates(DatabaseService& store) {
    std::vector<VatRateListing> out;
    for (const Row& r : store.query("SELECT code, name, rate, effective_from, in_return FROM vat_codes "
                              "ORDER BY code, effective_from")) {
        out.push_back({r.text("code").value_or(""), r.text("name").value_or(""), r.real("rate").value_or(0.0),
                       r.text("effective_from").value_or(""), r.integer("in_return").value_or(1) != 0});
    }
    return out;
}

}  // namespace tamsadle::trade

namespace tamsadle::database {

using tamsadle::trade::detail::s;

std::vector<JournalLineDraft> document_journal_lines(const Document& doc) {
    const DocumentKindInfo& k = kind_info(doc.kind);
    std::vector<JournalLineDraft> lines;
    // Estimates and orders have no control account, so they yield no lines.
    if (k.control_account.empty()) return lines;
    // In the books' currency at the document's rate; the control line takes
    // the sum of the converted lines and VAT, so the journal balances to the
    // penny.
    auto line = [&](const std::string& account, double amount, bool debit, const std::string& text) {
        // The amount goes on one side and zero on the other. A discount line keeps its side with a
        // negative amount rather than moving across.
        lines.push_back({account, debit ? amount : 0.0, debit ? 0.0 : amount, text});
    };
    double control = 0.0;
    for (const DocumentLine& l : doc.lines) {
        // Each line is converted and rounded by itself. Two lines of 0.33 at 1.1 give 0.36 each,
        // so the control line must be 0.72; converting their sum of 0.66 would give 0.73 and leave
        // the journal a penny out.
        const double amount = money::round2(l.total * doc.exchange_rate);
        control += amount;
        // The lines and VAT take the side opposite the control account: credits on an invoice,
        // debits on a bill.
        line(l.account_code, amount, !k.control_in_debit, l.description);
    }
    if (doc.vat != 0.0) {
        const double vat = trade::vat_in_books_currency(doc);
        control += vat;
        line(k.party == PartyKind::customer ? VAT_OUTPUT_CODE : VAT_INPUT_CODE, vat, !k.control_in_debit,
             "VAT " + doc.number);
    }
    // Written last because it needs the finished sum.
    line(s(k.control_account), money::round2(control), k.control_in_debit, doc.party_name);
    return lines;
}

}  // namespace tamsadle::database

namespace tamsadle::trade {

// Adds a dated rate to a code, or rewrites the row that already starts on that date. Rows with
// other start dates are left alone, so documents dated in their periods still find their old rate.
ResultRecord set_vat_rate(DatabaseService& store, const VatRateDraft& rate) {
    const std::string code = text::trim(rate.code);
    if (code.empty()) return refused("Give the VAT code.");
    // NaN would pass both range comparisons, hence the finite test first.
    if (!std::isfinite(rate.rate) || rate.rate < 0 || rate.rate >= 100) {
        return refused("A VAT rate is a percentage from 0 to below 100.");
    }
    if (!dates::parse_iso(rate.effective_from)) return refused("Write the date it applies from as YYYY-MM-DD.");
    const std::string name = text::trim(rate.name);
    if (name.empty()) return refused("Name the VAT code.");
    SQLite::Database& db = ServiceAccess::connection(store);
    // Opened before the rate in force is read, so that reading and writing belong to one
    // transaction.
    database::WriteTransaction tx(db);
    // When the draft doesn't say, the new rate takes over the setting of the rate in force on its
    // start date; a code with none by then goes on the return.
    bool on_return = true;
    if (rate.on_return) {
        on_return = *rate.on_return;
    } else if (const auto in_force = vat_rate_on(store, code, rate.effective_from)) {
        on_return = in_force->in_return;
    }
    // A new row copies the default flag from the code's other rows, so adding a rate to the
    // default code keeps all its rows marked; a new code gets 0. When the start date already
    // exists, only the name, rate and return setting change, and the flag stays as it was.
    sql::run(db,
             "INSERT INTO vat_codes (code, name, rate, effective_from, in_return, is_default) VALUES (?, ?, ?, ?, ?, "
             "COALESCE((SELECT MAX(is_default) FROM vat_codes WHERE code = ?), 0)) "
             "ON CONFLICT(code, effective_from) DO UPDATE SET name = excluded.name, rate = excluded.rate, "
             "in_return = excluded.in_return",
             {code, name, rate.rate, rate.effective_from, on_return ? 1 : 0, code});
    tx.commit();
    return done();
}

}  // namespace tamsadle::trade

namespace tamsadle::trade {


// Runs the full check and fills `out` with the totals without saving, so the same refusals and
// figures can be shown beforehand.
ResultRecord preview_document(DatabaseService& store, DocumentKind kind, const DocumentDraft& draft, Document& out) {
    return complete_document(store, kind, draft, out);
}

}  // namespace tamsadle::trade
