#include "shared/database/search_index.hpp"

#include <array>
#include <vector>

#include "shared/database/schema_info.hpp"

namespace tamsadle::database::search {

namespace {

struct Indexed {
    const char* table;
    std::array<const char*, 5> columns;  // null after the last
};

// Each searched table and the texts a search looks in.
constexpr Indexed INDEXED[] = {
    {"sales_invoices", {"invoice_number", "reference"}},
    {"sales_estimates", {"estimate_number", "reference"}},
    {"sales_credit_notes", {"credit_note_number", "reference"}},
    {"sales_receipts", {"receipt_number", "reference"}},
    {"purchase_bills", {"bill_number", "reference"}},
    {"purchase_orders", {"po_number", "reference"}},
    {"purchase_debit_notes", {"debit_note_number", "reference"}},
    {"purchase_payments", {"payment_number", "reference"}},
    {"customers", {"code", "name", "contact_name", "email", "phone"}},
    {"suppliers", {"code", "name", "contact_name", "email", "phone"}},
};

std::string index_name(const std::string& table) { return "tamsadle_search_" + table; }

// "a, b" or, with a prefix, "new.a, new.b".
std::string column_list(const Indexed& t, const std::string& prefix = "") {
    std::string out;
    for (const char* c : t.columns) {
        if (c == nullptr) break;
        out += (out.empty() ? "" : ", ") + prefix + c;
    }
    return out;
}

// A table's index and its triggers, filled from the table, inside the
// caller's transaction.
void create_index(SQLite::Database& db, const Indexed& t) {
    const std::string index = index_name(t.table);
    const std::string columns = column_list(t);
    const std::string added = "INSERT INTO " + index + " (rowid, " + columns + ") VALUES (new.id, " +
                              column_list(t, "new.") + ");";
    const std::string removed = "INSERT INTO " + index + " (" + index + ", rowid, " + columns + ") VALUES ('delete', old.id, " +
                                column_list(t, "old.") + ");";
    db.exec("CREATE VIRTUAL TABLE " + index + " USING fts5(" + columns + ", content='" + t.table +
            "', content_rowid='id', tokenize='trigram')");
    db.exec("CREATE TRIGGER " + index + "_added AFTER INSERT ON " + t.table + " BEGIN " + added + " END");
    db.exec("CREATE TRIGGER " + index + "_removed AFTER DELETE ON " + t.table + " BEGIN " + removed + " END");
    db.exec("CREATE TRIGGER " + index + "_changed AFTER UPDATE OF id, " + columns + " ON " + t.table + " BEGIN " +
            removed + " " + added + " END");
    db.exec("INSERT INTO " + index + " (" + index + ") VALUES ('rebuild')");
}

}  // namespace

void create_indexes(SQLite::Database& db) {
    std::vector<const Indexed*> missing;
    for (const Indexed& t : INDEXED) {
        if (table_exists(db, t.table) && !table_exists(db, index_name(t.table))) missing.push_back(&t);
    }
    if (missing.empty()) return;
    // All in one transaction: new books pay one commit for them.
    try {
        SQLite::Transaction tx(db, schema_transaction(db));
        for (const Indexed* t : missing) create_index(db, *t);
        tx.commit();
    } catch (const SQLite::Exception&) {
        // Read-only books, or no FTS5: searched by scanning.
    }
}

std::optional<std::string> index_of(SQLite::Database& db, const std::string& table) {
    const std::string index = index_name(table);
    if (!table_exists(db, index)) return std::nullopt;
    return index;
}

std::optional<std::string> phrase(const std::string& text) {
    std::size_t characters = 0;
    for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (characters < 3) return std::nullopt;
    std::string out = "\"";
    for (const char c : text) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

std::string rows_matching(const std::string& id, const std::string& index) {
    return id + " IN (SELECT rowid FROM " + index + " WHERE " + index + " MATCH ?)";
}

}  // namespace tamsadle::database::search
