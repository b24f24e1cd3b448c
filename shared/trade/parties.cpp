// Customers, suppliers and items: entered, listed, deactivated. The two kinds
// of party share one table shape (suppliers have no credit limit), so one set
// of operations serves both.
#include "shared/trade/trade.hpp"
#include "shared/trade/internal.hpp"

#include <cctype>
#include <cmath>
#include <vector>

#include "shared/database.hpp"
#include "shared/database/write_transaction.hpp"
#include "shared/money.hpp"
#include "shared/database/results.hpp"
#include "shared/database/statement.hpp"
#include "shared/mail/address.hpp"
#include "shared/text_utils.hpp"
#include "shared/listing/listings.hpp"
#include "shared/mail/mail_store.hpp"

namespace tamsadle::trade {

using namespace tamsadle::database;

namespace {

struct PartyTables {
    const char* table;
    const char* id_column;  // how documents name the party
    const char* documents[4];
};

const PartyTables& tables_of(PartyKind kind) {
    static const PartyTables CUSTOMERS{
        "customers", "customer_id", {"sales_invoices", "sales_receipts", "sales_estimates", "sales_credit_notes"}};
    static const PartyTables SUPPLIERS{
        "suppliers", "supplier_id", {"purchase_bills", "purchase_payments", "purchase_orders", "purchase_debit_notes"}};
    return kind == PartyKind::customer ? CUSTOMERS : SUPPLIERS;
}

constexpr const char* ITEM_LINE_TABLES[] = {"sales_invoice_lines", "sales_estimate_lines", "sales_credit_note_lines", "purchase_bill_lines",
                                            "purchase_order_lines", "purchase_debit_note_lines"};

std::string capitalised(std::string_view word) {
    std::string out(word);
    if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

// The address e-mail will be sent to, by the one rule e-mail sending keeps.
bool plausible_email(const std::string& email) { return mail::is_plain_address(email); }

// A code kept on a party or item; none when it follows the books' default.
std::optional<std::string> own_vat_code(const Row& r) {
    auto code = r.text("vat_code");
    if (code && code->empty()) code.reset();
    return code;
}

// A code given to a party or item, as kept (null: none of its own), or why
// it cannot be.
std::optional<std::string> vat_code_problem(DatabaseService& store, const std::optional<std::string>& code, Value& kept) {
    kept = Value(nullptr);
    if (!code || text::trim(*code).empty()) return std::nullopt;
    const std::string c = text::trim(*code);
    if (store.query("SELECT 1 FROM vat_codes WHERE code = ? LIMIT 1", {c}).empty()) {
        return "There is no VAT code " + c + ".";
    }
    kept = Value(c);
    return std::nullopt;
}

PartyListing party_of(const Row& r, PartyKind kind) {
    PartyListing p;
    p.id = r.integer("id").value_or(0);
    p.code = r.text("code").value_or("");
    p.name = r.text("name").value_or("");
    p.contact_name = r.text("contact_name").value_or("");
    p.email = r.text("email").value_or("");
    p.phone = r.text("phone").value_or("");
    p.address = r.text("address").value_or("");
    p.payment_terms = r.text("payment_terms").value_or("");
    p.currency = r.text("currency").value_or("");
    if (kind == PartyKind::customer) p.credit_limit = r.real("credit_limit");
    p.active = r.integer("is_active").value_or(1) != 0;
    p.vat_code = own_vat_code(r);
    return p;
}

ItemListing item_of(const Row& r) {
    ItemListing i;
    i.id = r.integer("id").value_or(0);
    i.code = r.text("code").value_or("");
    i.name = r.text("name").value_or("");
    i.type = r.text("type").value_or("");
    i.description = r.text("description").value_or("");
    i.unit_price = r.real("unit_price").value_or(0.0);
    i.account_code = r.text("account_code").value_or("");
    i.active = r.integer("is_active").value_or(1) != 0;
    i.vat_code = own_vat_code(r);
    i.purchase_price = r.real("purchase_price");
    i.purchase_account_code = r.text("purchase_account_code").value_or("");
    return i;
}

}  // namespace

}  // namespace tamsadle::trade

namespace tamsadle::database {

std::string_view party_name(PartyKind kind) { return kind == PartyKind::customer ? "customer" : "supplier"; }


std::optional<int> payment_terms_days(std::string_view terms) {
    const std::string t = text::to_lower(text::trim(terms));
    if (t.empty() || t == "due on receipt") return 0;
    if (t.rfind("net", 0) == 0) {
        const auto days = text::parse_integer(text::trim(t.substr(3)));
        if (days && *days >= 0 && *days <= 3650) return static_cast<int>(*days);
    }
    return std::nullopt;
}

}  // namespace tamsadle::database

namespace tamsadle::trade {

ResultRecord save_party(DatabaseService& store, PartyKind kind, const PartyDraft& draft, std::optional<std::int64_t> id) {
    const PartyTables& t = tables_of(kind);
    const std::string who = capitalised(party_name(kind));
    const std::string code = text::trim(draft.code);
    const std::string name = text::trim(draft.name);
    const std::string email = text::trim(draft.email);
    const std::string currency = text::trim(draft.currency).empty() ? listing::default_currency(store) : text::trim(draft.currency);
    if (code.empty()) return refused("Enter the " + std::string(party_name(kind)) + "'s code.");
    if (name.empty()) return refused("Enter the " + std::string(party_name(kind)) + "'s name.");
    if (!email.empty() && !plausible_email(email)) return refused("The e-mail address " + email + " is not one.");
    if (!payment_terms_days(draft.payment_terms)) {
        return refused("Write the payment terms as \"Net 30\" (days to pay) or \"Due on receipt\".");
    }
    if (store.query("SELECT 1 FROM currencies WHERE code = ?", {currency}).empty()) {
        return refused("The currency " + currency + " is not one of the books' currencies.");
    }
    if (draft.credit_limit && (!std::isfinite(*draft.credit_limit) || *draft.credit_limit < 0)) {
        return refused("The credit limit must be an amount of zero or more.");
    }
    Value vat_code;
    if (auto problem = vat_code_problem(store, draft.vat_code, vat_code)) return refused(*problem);
    const Rows same_code = store.query(std::string("SELECT id FROM ") + t.table + " WHERE code = ?", {code});
    if (!same_code.empty() && (!id || same_code.front().integer("id") != *id)) {
        return refused(who + " code " + code + " is already taken.");
    }
    if (id && store.query(std::string("SELECT 1 FROM ") + t.table + " WHERE id = ?", {*id}).empty()) {
        return refused("There is no such " + std::string(party_name(kind)) + ".");
    }
    std::vector<std::string> columns{"code",    "name",          "contact_name", "email",     "phone",
                                     "address", "payment_terms", "currency",     "is_active", "vat_code"};
    Params values{code, name, text::trim(draft.contact_name), email, text::trim(draft.phone),
                  text::trim(draft.address), text::trim(draft.payment_terms), currency, draft.is_active, vat_code};
    if (kind == PartyKind::customer) {
        columns.emplace_back("credit_limit");
        values.emplace_back(draft.credit_limit.value_or(0.0));
    }
    std::string names, marks, assignments;
    for (const auto& column : columns) {
        names += (names.empty() ? "" : ", ") + column;
        marks += marks.empty() ? "?" : ", ?";
        assignments += (assignments.empty() ? "" : ", ") + column + " = ?";
    }
    SQLite::Database& db = ServiceAccess::connection(store);
    database::WriteTransaction tx(db);
    std::int64_t saved = 0;
    if (id) {
        values.emplace_back(*id);
        sql::run(db,
                 std::string("UPDATE ") + t.table + " SET " + assignments +
                     ", updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                 values);
        saved = *id;
    } else {
        sql::run(db, std::string("INSERT INTO ") + t.table + " (" + names + ") VALUES (" + marks + ")", values);
        saved = db.getLastInsertRowid();
    }
    tx.commit();
    ResultRecord result = done();
    result.record_id = saved;
    return result;
}

ResultRecord set_party_active(DatabaseService& store, PartyKind kind, std::int64_t id, bool active) {
    const PartyTables& t = tables_of(kind);
    SQLite::Database& db = ServiceAccess::connection(store);
    database::WriteTransaction tx(db);
    if (sql::run(db, std::string("UPDATE ") + t.table + " SET is_active = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                 {active, id}) != 1) {
        return refused("There is no such " + std::string(party_name(kind)) + ".");
    }
    tx.commit();
    return done();
}

ResultRecord delete_party(DatabaseService& store, PartyKind kind, std::int64_t id) {
    const PartyTables& t = tables_of(kind);
    const auto party = find_party(store, kind, id);
    if (!party) return refused("There is no such " + std::string(party_name(kind)) + ".");
    for (const char* documents : t.documents) {
        if (!store.query(std::string("SELECT 1 FROM ") + documents + " WHERE " + t.id_column + " = ? LIMIT 1", {id}).empty()) {
            return refused(capitalised(party_name(kind)) + " " + party->code +
                           " is named on documents and stays in the books; deactivate it instead.");
        }
    }
    SQLite::Database& db = ServiceAccess::connection(store);
    database::WriteTransaction tx(db);
    sql::run(db, std::string("DELETE FROM ") + t.table + " WHERE id = ?", {id});
    tx.commit();
    return done();
}

std::vector<PartyListing> list_parties(DatabaseService& store, PartyKind kind) {
    std::vector<PartyListing> out;
    for (const Row& r : store.query(std::string("SELECT * FROM ") + tables_of(kind).table + " ORDER BY code")) {
        out.push_back(party_of(r, kind));
    }
    return out;
}

namespace {

std::string party_condition(SQLite::Database& db, PartyKind kind, const PartyQuery& q, Params& params) {
    if (q.search.empty()) return "1 = 1";
    return detail::holding(db, tables_of(kind).table, "p", {"code", "name", "contact_name", "email", "phone"}, q.search,
                           params);
}

}  // namespace

std::vector<PartyListing> list_parties(DatabaseService& store, PartyKind kind, const PartyQuery& query) {
    using Order = PartyQuery::Order;
    std::string column;
    switch (query.order) {
        case Order::code: column = "p.code"; break;
        case Order::name: column = "p.name COLLATE NOCASE"; break;
        case Order::contact: column = "p.contact_name COLLATE NOCASE"; break;
        case Order::email: column = "p.email COLLATE NOCASE"; break;
        case Order::phone: column = "p.phone"; break;
        case Order::terms: column = "p.payment_terms"; break;
        case Order::currency: column = "p.currency"; break;
        case Order::status: column = "p.is_active"; break;
    }
    const std::string direction = query.descending ? " DESC" : " ASC";
    Params params;
    SQLite::Database& db = ServiceAccess::connection(store);
    const std::string where = party_condition(db, kind, query, params);
    std::vector<PartyListing> out;
    for (const Row& r : sql::query(db, std::string("SELECT * FROM ") + tables_of(kind).table + " p WHERE " + where +
                                           " ORDER BY " + column + direction + ", p.id" + direction +
                                           sql::page_clause(query.offset, query.limit),
                                   params)) {
        out.push_back(party_of(r, kind));
    }
    return out;
}

std::size_t count_parties(DatabaseService& store, PartyKind kind, const PartyQuery& query) {
    Params params;
    SQLite::Database& db = ServiceAccess::connection(store);
    const std::string where = party_condition(db, kind, query, params);
    const Rows rows = sql::query(db, std::string("SELECT COUNT(*) AS n FROM ") + tables_of(kind).table + " p WHERE " + where, params);
    return static_cast<std::size_t>(rows.front().integer("n").value_or(0));
}

std::optional<PartyListing> find_party(DatabaseService& store, PartyKind kind, std::int64_t id) {
    const Rows rows = store.query(std::string("SELECT * FROM ") + tables_of(kind).table + " WHERE id = ?", {id});
    if (rows.empty()) return std::nullopt;
    return party_of(rows.front(), kind);
}

std::vector<PartyListing> find_parties(DatabaseService& store, PartyKind kind, const std::vector<std::int64_t>& ids) {
    std::vector<PartyListing> out;
    SQLite::Database& db = ServiceAccess::connection(store);
    sql::in_batches(ids, [&](const std::string& marks, const Params& run) {
        for (const Row& r : sql::query(db, std::string("SELECT * FROM ") + tables_of(kind).table + " WHERE id IN (" + marks + ")", run)) {
            out.push_back(party_of(r, kind));
        }
    });
    return out;
}

std::optional<PartyListing> find_party_by_code(DatabaseService& store, PartyKind kind, const std::string& code) {
    const Rows rows = store.query(std::string("SELECT * FROM ") + tables_of(kind).table + " WHERE code = ?", {text::trim(code)});
    if (rows.empty()) return std::nullopt;
    return party_of(rows.front(), kind);
}

ResultRecord save_item(DatabaseService& store, const ItemDraft& draft, std::optional<std::int64_t> id) {
    const std::string code = text::trim(draft.code);
    const std::string name = text::trim(draft.name);
    const std::string account = text::trim(draft.account_code);
    if (code.empty()) return refused("Enter the item's code.");
    if (name.empty()) return refused("Enter the item's name.");
    bool known_type = false;
    for (const auto type : ITEM_TYPES) known_type = known_type || draft.type == type;
    if (!known_type) return refused("An item is a Product or a Service.");
    if (!money::is_amount(draft.unit_price)) return refused("The item's price must be an amount.");
    // Every line the item fills in posts somewhere: the account is asked for.
    if (account.empty()) return refused("Choose the account the item's lines post to.");
    const std::string bought_into = text::trim(draft.purchase_account_code);
    for (const std::string& a : {account, bought_into}) {
        if (a.empty()) continue;
        const auto chart = listing::find_account(store, a);
        if (!chart) return refused("There is no account " + a + " in the chart of accounts.");
        if (!chart->active) return refused("The account " + a + " is inactive.");
        if (store.is_control_account(a)) {
            return refused("The account " + a + " is a control account; a document posts to it by itself.");
        }
    }
    if (draft.purchase_price && !money::is_amount(*draft.purchase_price)) {
        return refused("The item's purchase price must be an amount.");
    }
    Value vat_code;
    if (auto problem = vat_code_problem(store, draft.vat_code, vat_code)) return refused(*problem);
    const Value purchase_price = draft.purchase_price ? Value(*draft.purchase_price) : Value(nullptr);
    const Value purchase_account = bought_into.empty() ? Value(nullptr) : Value(bought_into);
    const Rows same_code = store.query("SELECT id FROM inventory_items WHERE code = ?", {code});
    if (!same_code.empty() && (!id || same_code.front().integer("id") != *id)) {
        return refused("Item code " + code + " is already taken.");
    }
    if (id && !find_item(store, *id)) return refused("There is no such item.");
    const Value account_value = account.empty() ? Value(nullptr) : Value(account);
    SQLite::Database& db = ServiceAccess::connection(store);
    database::WriteTransaction tx(db);
    std::int64_t saved = 0;
    if (id) {
        sql::run(db,
                 "UPDATE inventory_items SET code = ?, name = ?, type = ?, description = ?, unit_price = ?, "
                 "account_code = ?, is_active = ?, vat_code = ?, purchase_price = ?, purchase_account_code = ?, "
                 "updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                 {code, name, draft.type, text::trim(draft.description), draft.unit_price, account_value,
                  draft.is_active, vat_code, purchase_price, purchase_account, *id});
        saved = *id;
    } else {
        sql::run(db,
                 "INSERT INTO inventory_items (code, name, type, description, unit_price, account_code, is_active, "
                 "vat_code, purchase_price, purchase_account_code) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                 {code, name, draft.type, text::trim(draft.description), draft.unit_price, account_value,
                  draft.is_active, vat_code, purchase_price, purchase_account});
        saved = db.getLastInsertRowid();
    }
    tx.commit();
    ResultRecord result = done();
    result.record_id = saved;
    return result;
}

ResultRecord set_item_active(DatabaseService& store, std::int64_t id, bool active) {
    SQLite::Database& db = ServiceAccess::connection(store);
    database::WriteTransaction tx(db);
    if (sql::run(db, "UPDATE inventory_items SET is_active = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                 {active, id}) != 1) {
        return refused("There is no such item.");
    }
    tx.commit();
    return done();
}

ResultRecord delete_item(DatabaseService& store, std::int64_t id) {
    const auto item = find_item(store, id);
    if (!item) return refused("There is no such item.");
    for (const char* lines : ITEM_LINE_TABLES) {
        if (!store.query(std::string("SELECT 1 FROM ") + lines + " WHERE inventory_item_id = ? LIMIT 1", {id}).empty()) {
            return refused("Item " + item->code + " is named on documents and stays in the books; deactivate it instead.");
        }
    }
    SQLite::Database& db = ServiceAccess::connection(store);
    database::WriteTransaction tx(db);
    sql::run(db, "DELETE FROM inventory_items WHERE id = ?", {id});
    tx.commit();
    return done();
}

std::vector<ItemListing> list_items(DatabaseService& store) {
    std::vector<ItemListing> out;
    for (const Row& r : store.query("SELECT * FROM inventory_items ORDER BY code")) out.push_back(item_of(r));
    return out;
}

std::optional<ItemListing> find_item(DatabaseService& store, std::int64_t id) {
    const Rows rows = store.query("SELECT * FROM inventory_items WHERE id = ?", {id});
    if (rows.empty()) return std::nullopt;
    return item_of(rows.front());
}

std::optional<ItemListing> find_item_by_code(DatabaseService& store, const std::string& code) {
    const Rows rows = store.query("SELECT * FROM inventory_items WHERE code = ?", {text::trim(code)});
    if (rows.empty()) return std::nullopt;
    return item_of(rows.front());
}

}  // namespace tamsadle::trade
