// The history's tables, the triggers that fill them and the seal chain.
#include "shared/database/history_recording.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sodium.h>
#include <sqlite3.h>

#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <cstring>
#include <stdexcept>

#include "shared/database/schema_info.hpp"
#include "shared/text_utils.hpp"

namespace tamsadle::database {

namespace {

// Keeps a history of row changes and a hash chain over the bookkeeping entries, both filled by
// SQLite triggers. add_history_tables must come first, since it makes the tables and gives each
// recorded table the id that the triggers carry. A HistoryRecorder then registers two SQL
// functions on its connection and writes temporary triggers that call them: one leads to record,
// which stores what changed, the other to seal, which hashes an entry's content onto the chain.
// Both take their change row from current_change, so work done in one transaction is grouped. The
// SQL that builds an entry's content is shared by the first sealing and the later ones, so their
// hashes agree.
const std::vector<RecordedTable> RECORDED = {
    {"app_settings", "setting"},
    {"company_settings", "company profile"},
    {"currencies", "currency"},
    {"exchange_rates", "exchange rate"},
    {"coa_categories", "account category"},
    {"chart_of_accounts", "account"},
    {"bank_accounts", "bank account"},
    {"bank_transactions", "bank line"},
    {"journal_entries", "journal"},
    {"journal_entry_lines", "journal line"},
    {"customers", "customer"},
    {"suppliers", "supplier"},
    {"inventory_items", "item"},
    {"vat_codes", "VAT code"},
    {"sales_invoices", "invoice"},
    {"sales_invoice_lines", "invoice line"},
    {"sales_estimates", "estimate"},
    {"sales_estimate_lines", "estimate line"},
    {"sales_credit_notes", "credit note"},
    {"sales_credit_note_lines", "credit note line"},
    {"sales_receipts", "receipt"},
    {"sales_allocations", "receipt allocation"},
    {"purchase_bills", "bill"},
    {"purchase_bill_lines", "bill line"},
    {"purchase_orders", "purchase order"},
    {"purchase_order_lines", "purchase order line"},
    {"purchase_debit_notes", "debit note"},
    {"purchase_debit_note_lines", "debit note line"},
    {"purchase_payments", "payment"},
    {"purchase_allocations", "payment allocation"},
    {"year_end_closings", "closing"},
    {"users", "user"},
    {"user_permissions", "user right"},
    {"email_settings", "mail settings"},
    {"email_templates", "mail template"},
    {"branding_assets", "branding"},
    {"bank_imports", "import"},
    {"bank_line_identifiers", "imported line"},
    {"bank_csv_mappings", "import mapping"},
    {"bank_rules", "bank rule"},
    {"bank_reconciliations", "reconciliation"},
    {"bank_line_clearings", "cleared line"},
    {"vat_postings", "VAT posting"},
    {"vat_returns", "VAT return"},
    {"vat_return_lines", "VAT return line"},
    {"vat_schemes", "VAT scheme"},
    {"vat_adjustments", "VAT correction"},
    {"vat_submissions", "VAT submission"},
    {"budgets", "budget"},
    {"budget_amounts", "budget amount"},
    {"recurring_entries", "repeating entry"},
    {"recurring_made", "repeated entry made"},
};

// A money or rate column in content: all seventeen digits, so that the
// smallest change shows.
std::string real(const std::string& column) {
    // The "!" flag lets SQLite's printf go past its usual 16 significant digits: 0.1 becomes
    // 0.10000000000000001, while the sum of 0.1 and 0.2 becomes 0.30000000000000004. NULL is kept
    // apart because printf would turn it into a number.
    return "CASE WHEN " + column + " IS NULL THEN NULL ELSE printf('%!.17g', " + column + ") END";
}

// What is sealed of one kind of entry: columns of its header and, where lines_table is set,
// columns of its lines. A null lines_table means the entry has no lines, and parent_column is then
// null too. A column marked true goes through real, so it enters the content as text with its full
// digits.
struct SealedShape {
    const char* table;
    const char* kind;
    std::vector<std::pair<std::string, bool>> columns;  // name, is money
    const char* lines_table;
    const char* parent_column;
    std::vector<std::pair<std::string, bool>> line_columns;
};

// Shared by the shapes below, which copy it while they are being built. It has to stay above
// SEALED_SHAPES, because constants in one file are initialised in the order they are written.
const std::vector<std::pair<std::string, bool>> DOCUMENT_LINE = {
    {"inventory_item_id", false}, {"description", false}, {"quantity", true},  {"unit_price", true},
    {"total", true},              {"account_code", false}, {"vat_code", false}, {"vat_amount", true}};

// The order and choice of columns here fix the content text and so the hashes. Adding, removing or
// moving a column gives untouched entries a different hash from the one already stored, so such a
// change calls for sealing the books anew. The order of the kinds is also the order in which
// seal_entries builds the chain.
const std::vector<SealedShape> SEALED_SHAPES = {
    {"journal_entries", "journal",
     {{"entry_date", false}, {"reference", false}, {"description", false}, {"is_system", false}, {"is_year_end", false}},
     "journal_entry_lines", "journal_entry_id",
     {{"account_code", false}, {"debit", true}, {"credit", true}, {"description", false}}},
    {"bank_transactions", "bank line",
     {{"bank_account_id", false}, {"transaction_date", false}, {"description", false}, {"amount", true},
      {"nominal_code", false}, {"is_opening_balance", false}},
     nullptr, nullptr, {}},
    {"sales_invoices", "invoice",
     {{"invoice_number", false}, {"customer_id", false}, {"invoice_date", false}, {"due_date", false},
      {"reference", false}, {"subtotal", true}, {"total", true}, {"currency", false}, {"status", false},
      {"exchange_rate", true}},
     "sales_invoice_lines", "invoice_id", DOCUMENT_LINE},
    {"sales_credit_notes", "credit note",
     {{"credit_note_number", false}, {"invoice_id", false}, {"customer_id", false}, {"credit_note_date", false},
      {"reference", false}, {"subtotal", true}, {"total", true}, {"currency", false}, {"status", false},
      {"is_deleted", false}, {"exchange_rate", true}},
     "sales_credit_note_lines", "credit_note_id", DOCUMENT_LINE},
    {"purchase_bills", "bill",
     {{"bill_number", false}, {"supplier_id", false}, {"bill_date", false}, {"due_date", false},
      {"reference", false}, {"subtotal", true}, {"total", true}, {"currency", false}, {"status", false},
      {"exchange_rate", true}},
     "purchase_bill_lines", "bill_id", DOCUMENT_LINE},
    {"purchase_debit_notes", "debit note",
     {{"debit_note_number", false}, {"bill_id", false}, {"supplier_id", false}, {"debit_note_date", false},
      {"reference", false}, {"subtotal", true}, {"total", true}, {"currency", false}, {"status", false},
      {"is_deleted", false}, {"exchange_rate", true}},
     "purchase_debit_note_lines", "debit_note_id", DOCUMENT_LINE},
};

// Gives the columns as one comma-separated SQL list, each with the alias in front: with alias "h",
// reference becomes h.reference, and a money column becomes the CASE expression from real.
std::string column_list(const std::vector<std::pair<std::string, bool>>& columns, const std::string& alias) {
    std::string out;
    for (const auto& [name, money] : columns) {
        if (!out.empty()) out += ", ";
        const std::string column = alias + "." + name;
        out += money ? real(column) : column;
    }
    return out;
}

// The content of one header as one JSON text: its columns, then its lines
// in the order of their ids.
std::string content_expression(const SealedShape& shape, const std::string& header) {
    // The header's own id is not part of the JSON; chain_hash brings it in as record_id instead.
    std::string out = "json_array(" + column_list(shape.columns, header);
    if (shape.lines_table) {
        // The inner SELECT sorts before json_group_array gathers the rows, so the same lines give
        // the same text each time. A header without lines yields an empty array, not NULL. The
        // line's id is included, so deleting a line and adding an equal one under a new id changes
        // the content.
        out += ", (SELECT json_group_array(json_array(l.id, " + column_list(shape.line_columns, "l") +
               ")) FROM (SELECT * FROM main." + shape.lines_table + " WHERE " + shape.parent_column + " = " + header +
               ".id ORDER BY id) l)";
    }
    return out + ")";
}

// Turns the shapes into ready SQL. Both queries embed the same content expression: one reads a
// single entry by its bound id, the other reads id and content of the whole table for a first
// sealing.
std::vector<SealedKind> make_sealed() {
    std::vector<SealedKind> out;
    for (const SealedShape& shape : SEALED_SHAPES) {
        SealedKind kind;
        kind.table = shape.table;
        kind.kind = shape.kind;
        kind.content_sql = "SELECT " + content_expression(shape, "h") + " FROM main." + shape.table + " h WHERE h.id = ?1";
        kind.all_content_sql = "SELECT h.id, " + content_expression(shape, "h") + " FROM main." + shape.table + " h";
        // For a kind without lines, lines_table and parent_column stay unset, which
        // create_triggers_on tests before it makes triggers on a lines table.
        if (shape.lines_table) {
            kind.lines_table = shape.lines_table;
            kind.parent_column = shape.parent_column;
        }
        out.push_back(std::move(kind));
    }
    return out;
}

// Hashes travel as std::string of raw bytes. The explicit size matters, because a hash may contain
// zero bytes that would otherwise end the string early.
std::string bytes(const unsigned char* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

void ensure_sodium() {
    // sodium_init returns 0 the first time, 1 when it has already run and -1 on failure, so
    // calling it before each hash does no harm.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
}

// Each recorded table's id in the history (made the first time).
std::map<std::string, std::int64_t> table_ids(SQLite::Database& db) {
    std::map<std::string, std::int64_t> ids;
    SQLite::Statement read(db, "SELECT name, id FROM history_tables");
    while (read.executeStep()) ids[read.getColumn(0).getString()] = read.getColumn(1).getInt64();
    return ids;
}

// Gives each recorded table its row, and with it its id, in history_tables. Because name is unique
// and the insert ignores duplicates, running it again adds the names still lacking and leaves
// existing ids alone; records and seals refer to those ids.
void name_tables(SQLite::Database& db) {
    SQLite::Statement add(db, "INSERT OR IGNORE INTO history_tables(name) VALUES (?)");
    for (const RecordedTable& t : RECORDED) {
        add.bind(1, t.table);
        add.exec();
        // A stepped statement must be reset before it can be bound again for the next name.
        add.reset();
    }
}

// Stands in for the previous hash at the first seal, which has none before it. It is as long as a
// real SHA-256 hash, so the input of chain_hash keeps the same layout from the first seal on.
const std::string ZERO_CHAIN(crypto_hash_sha256_BYTES, '\0');

}  // namespace

const std::vector<RecordedTable>& recorded_tables() { return RECORDED; }

// The name must match exactly, case included; a table that is not recorded gives nullopt.
std::optional<std::string> kind_of_table(const std::string& table) {
    for (const RecordedTable& t : RECORDED) {
        if (table == t.table) return std::string(t.kind);
    }
    return std::nullopt;
}

// Accepts a kind or a table name in loose spelling, with case ignored and hyphens and underscores
// read as spaces. "Journal-Line" becomes "journal line" and gives journal_entry_lines;
// "Sales_Invoices" becomes "sales invoices" and matches the table name sales_invoices. An unknown
// word gives nullopt.
std::optional<std::string> table_of_kind(const std::string& kind) {
    std::string wanted = text::to_lower(kind);
    for (char& c : wanted) {
        if (c == '-' || c == '_') c = ' ';
    }
    for (const RecordedTable& t : RECORDED) {
        std::string table = t.table;
        for (char& c : table) {
            if (c == '_') c = ' ';
        }
        if (wanted == text::to_lower(t.kind) || wanted == table) return std::string(t.table);
    }
    return std::nullopt;
}

// Built on the first call and then kept for the life of the program, so callers may hold on to the
// reference.
const std::vector<SealedKind>& sealed_kinds() {
    static const std::vector<SealedKind> kinds = make_sealed();
    return kinds;
}

// Hashes an entry's content, or the fact that there is none.
std::string content_hash(const std::optional<std::string>& content) {
    ensure_sodium();
    std::array<unsigned char, crypto_hash_sha256_BYTES> out{};
    // The leading mark keeps an absent entry apart from one with content: a deleted entry hashes
    // "0", while existing content starts with "1", even if the text after it were empty.
    const std::string text = content ? "1" + *content : "0";
    crypto_hash_sha256(out.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return bytes(out.data(), out.size());
}

// Ties a seal to the one before it by hashing the previous chain hash, the two ids and the content
// hash, in that order. A change to an earlier seal therefore shows in every chain hash computed
// after it. With 32-byte hashes the input is 32 + 16 + 32 = 80 bytes, so the parts need no
// separators.
std::string chain_hash(const std::string& previous, std::int64_t table_id, std::int64_t record_id,
                       const std::string& content_hash) {
    ensure_sodium();
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(previous.data()), previous.size());
    unsigned char ids[16];
    // Writes both ids with the lowest byte first, whatever the machine's own byte order, so a
    // database gives the same hashes everywhere. A table_id of 258 becomes the bytes 2, 1 and six
    // zeros; record_id fills the second eight.
    for (int i = 0; i < 8; ++i) {
        ids[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(table_id) >> (8 * i));
        ids[8 + i] = static_cast<unsigned char>(static_cast<std::uint64_t>(record_id) >> (8 * i));
    }
    crypto_hash_sha256_update(&state, ids, sizeof ids);
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(content_hash.data()), content_hash.size());
    std::array<unsigned char, crypto_hash_sha256_BYTES> out{};
    crypto_hash_sha256_final(&state, out.data());
    return bytes(out.data(), out.size());
}

namespace {

// Columns whose value must not reach the history. Both recorded_value and record ask here, so a
// new secret column needs to be added in this one place.
bool is_secret_column(const std::string& table, const std::string& column) {
    return (table == "users" && column == "password_hash") || (table == "email_settings" && column == "smtp_password");
}

// A column's value as the history keeps it: a real with all its digits, a
// blob in hex, a secret only as "(hidden)".
std::string recorded_value(const std::string& table, const std::string& row, const std::string& column) {
    const std::string c = row + ".\"" + column + "\"";
    // NULL stays visible as NULL, so the history still tells whether a secret was set, though not
    // what it was.
    const std::string hidden = "CASE WHEN " + c + " IS NULL THEN NULL ELSE '" + std::string(HIDDEN_VALUE) + "' END";
    if (is_secret_column(table, column)) return hidden;
    // Integers and text pass unchanged. The "hex:" mark and the digit format have to match
    // kept_value, or the same row would look different depending on which of the two wrote it.
    const std::string plain =
        "CASE typeof(" + c + ") WHEN 'real' THEN printf('%!.17g', " + c + ") WHEN 'blob' THEN 'hex:' || hex(" + c +
        ") ELSE " + c + " END";
    // Whether a setting is secret depends on its key, which is known only row by row, so the test
    // is made in SQL. SQLite's LIKE ignores the case of ASCII letters by default, in line with the
    // lower-cased key in record.
    if (table == "app_settings" && column == "setting_value") {
        const std::string key = row + ".setting_key";
        return "CASE WHEN " + key + " LIKE '%secret%' OR " + key + " LIKE '%token%' OR " + key +
               " LIKE '%password%' THEN " + hidden + " ELSE " + plain + " END";
    }
    return plain;
}

std::string quoted(const std::string& name) { return "'" + name + "'"; }

// Called by SQLite for tamsadle_record; the recorder is the pointer given at registration.
// Exceptions must not pass through SQLite's C code, so they become an SQL error, which makes the
// statement that fired the trigger fail rather than let a change in without its record.
void record_function(sqlite3_context* context, int count, sqlite3_value** values) {
    auto* recorder = static_cast<HistoryRecorder*>(sqlite3_user_data(context));
    try {
        recorder->record(values, count);
        sqlite3_result_null(context);
    } catch (const std::exception& e) {
        sqlite3_result_error(context, e.what(), -1);
    }
}

// The same bridge for tamsadle_seal, whose two arguments are the table's id in the history and the
// entry's id.
void seal_function(sqlite3_context* context, int, sqlite3_value** values) {
    auto* recorder = static_cast<HistoryRecorder*>(sqlite3_user_data(context));
    try {
        recorder->seal(sqlite3_value_int64(values[0]), sqlite3_value_int64(values[1]));
        sqlite3_result_null(context);
    } catch (const std::exception& e) {
        sqlite3_result_error(context, e.what(), -1);
    }
}

// A value as the history keeps it, as recorded_row_json writes it in SQL.
nlohmann::json kept_value(sqlite3_value* v, bool secret) {
    const int type = sqlite3_value_type(v);
    // Tested before the secret, so that an unset secret is kept as null, as recorded_value does.
    if (type == SQLITE_NULL) return nullptr;
    if (secret) return HIDDEN_VALUE;
    switch (type) {
        case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_value_int64(v));
        case SQLITE_FLOAT: {
            char* text = sqlite3_mprintf("%!.17g", sqlite3_value_double(v));
            std::string out = text ? text : "";
            sqlite3_free(text);
            return out;
        }
        case SQLITE_BLOB: {
            static const char* hex = "0123456789ABCDEF";
            const auto* bytes = static_cast<const unsigned char*>(sqlite3_value_blob(v));
            // Each byte gives two upper-case digits, as SQLite's hex() writes them: the bytes 10
            // and 255 become "hex:0AFF". An empty blob leaves just "hex:".
            std::string out = "hex:";
            for (int i = 0; i < sqlite3_value_bytes(v); ++i) {
                out += hex[bytes[i] >> 4];
                out += hex[bytes[i] & 15];
            }
            return out;
        }
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
            // The length comes from SQLite rather than from a closing zero, so text with a zero
            // byte inside is kept whole.
            return std::string(text ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(v)));
        }
    }
}

// Decides whether an update really changed a column. Types must agree first, so the integer 1 and
// the real 1.0 count as different. Text and blobs are compared byte by byte, which makes a change
// of case a change.
bool same_value(sqlite3_value* a, sqlite3_value* b) {
    const int type = sqlite3_value_type(a);
    if (type != sqlite3_value_type(b)) return false;
    switch (type) {
        case SQLITE_NULL: return true;
        case SQLITE_INTEGER: return sqlite3_value_int64(a) == sqlite3_value_int64(b);
        case SQLITE_FLOAT: return sqlite3_value_double(a) == sqlite3_value_double(b);
        default: {
            const int n = sqlite3_value_bytes(a);
            const void* x = type == SQLITE_BLOB ? sqlite3_value_blob(a) : static_cast<const void*>(sqlite3_value_text(a));
            const int m = sqlite3_value_bytes(b);
            const void* y = type == SQLITE_BLOB ? sqlite3_value_blob(b) : static_cast<const void*>(sqlite3_value_text(b));
            // The test for length 0 comes before memcmp, because SQLite may give a null pointer
            // for an empty blob.
            return n == m && (n == 0 || std::memcmp(x, y, static_cast<std::size_t>(n)) == 0);
        }
    }
}

// SQLite calls this as a transaction is about to commit. Returning 0 lets the commit go on; any
// other value would turn it into a rollback. The connection must not be used from inside a hook,
// so end_transaction has to keep away from SQL.
int on_commit(void* recorder) {
    static_cast<HistoryRecorder*>(recorder)->end_transaction();
    return 0;
}

void on_rollback(void* recorder) { static_cast<HistoryRecorder*>(recorder)->end_transaction(); }

// One statement on the raw connection, its parameters bound by `bind`.
template <typename Bind>
sqlite3_stmt* prepare(sqlite3* db, const char* text, Bind bind) {
    // Goes back to the caller, who owns it and puts it in a Finalize. When preparing fails SQLite
    // leaves it null, so there is nothing to free before the throw.
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, text, -1, &statement, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("history: ") + sqlite3_errmsg(db));
    }
    bind(statement);
    return statement;
}

// Frees a statement when its scope ends, on an early return or a throw as well.
struct Finalize {
    sqlite3_stmt* statement;
    ~Finalize() { sqlite3_finalize(statement); }
};

// Runs a statement by a single step, which is enough for a write. The error text is copied before
// the caller's Finalize runs, while it still belongs to this failure.
void step_done(sqlite3* db, sqlite3_stmt* statement) {
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(std::string("history: ") + sqlite3_errmsg(db));
}

// NULL gives nullopt, which never equals a hash, so seal can compare the result directly.
std::optional<std::string> blob_column(sqlite3_stmt* statement, int column) {
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) return std::nullopt;
    const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
    return bytes(data, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

}  // namespace

std::vector<std::string> table_columns(SQLite::Database& db, const std::string& table) {
    std::vector<std::string> out;
    SQLite::Statement read(db, "SELECT name FROM pragma_table_info(?)");
    read.bind(1, table);
    while (read.executeStep()) out.push_back(read.getColumn(0).getString());
    return out;
}

std::string recorded_row_json(const std::string& table, const std::vector<std::string>& columns,
                              const std::string& row) {
    // Builds the key and value pairs for json_object, where `row` is the alias or row name the
    // values are read from. For a column id and a row r, the list starts with 'id', followed by
    // the expression that reads r."id".
    std::string whole;
    for (const std::string& c : columns) {
        whole += (whole.empty() ? "" : ", ") + quoted(c) + ", " + recorded_value(table, row, c);
    }
    return "json_object(" + whole + ")";
}

namespace {

// Seals every entry of the books in one chain, in the order of the kinds and ids.
void seal_entries(SQLite::Database& db) {
    const auto ids = table_ids(db);
    // Each round feeds its result into the next, so the rows must be inserted in exactly the order
    // they are hashed. The change_id is left NULL, since no recorded change lies behind these
    // seals.
    std::string previous = ZERO_CHAIN;
    SQLite::Statement add(db, "INSERT INTO record_seals(table_id, record_id, content_hash, chain_hash) VALUES (?, ?, ?, ?)");
    for (const SealedKind& kind : sealed_kinds()) {
        if (!table_exists(db, kind.table)) continue;
        // Throws if the table has no id yet, so name_tables has to run before this.
        const std::int64_t table = ids.at(kind.table);
        SQLite::Statement read(db, kind.all_content_sql + " ORDER BY h.id");
        while (read.executeStep()) {
            const std::int64_t id = read.getColumn(0).getInt64();
            const std::string hash = content_hash(read.getColumn(1).getString());
            previous = chain_hash(previous, table, id, hash);
            add.bind(1, table);
            add.bind(2, id);
            add.bind(3, hash.data(), static_cast<int>(hash.size()));
            add.bind(4, previous.data(), static_cast<int>(previous.size()));
            add.exec();
            add.reset();
        }
    }
}

}  // namespace

// Drops the seals and builds a new chain from the books' present content. The transaction makes it
// one step: if sealing fails, the old seals come back. It begins a transaction of its own, so it
// must not be called while one is open on this connection.
void seal_books_as_they_stand(SQLite::Database& db) {
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    db.exec("DELETE FROM record_seals");
    seal_entries(db);
    tx.commit();
}

// Can be called at each opening. When the tables are there it only adds names that RECORDED has
// gained; otherwise it creates what is lacking in one transaction, so a failure does not leave
// tables without their names or first seals.
void add_history_tables(SQLite::Database& db) {
    const bool sealed_before = table_exists(db, "record_seals");
    if (sealed_before && table_exists(db, "history_records")) {
        // An extra write is avoided on ordinary openings. Names gained since then get ids here,
        // and without an id create_triggers_on would pass the table over.
        if (table_ids(db).size() < RECORDED.size()) name_tables(db);
        return;
    }
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    db.exec(R"(CREATE TABLE IF NOT EXISTS history_tables (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE
))");
    db.exec(R"(CREATE TABLE IF NOT EXISTS history_changes (
    id INTEGER PRIMARY KEY,
    changed_at TEXT NOT NULL,
    user_name TEXT,
    program TEXT NOT NULL,
    restores INTEGER
))");
    db.exec(R"(CREATE TABLE IF NOT EXISTS history_records (
    id INTEGER PRIMARY KEY,
    change_id INTEGER NOT NULL,
    table_id INTEGER NOT NULL,
    record_id INTEGER NOT NULL,
    action INTEGER NOT NULL,
    before TEXT,
    after TEXT
))");
    db.exec("CREATE INDEX IF NOT EXISTS tamsadle_history_records_of ON history_records(table_id, record_id)");
    db.exec("CREATE INDEX IF NOT EXISTS tamsadle_history_records_change ON history_records(change_id)");
    db.exec("CREATE INDEX IF NOT EXISTS tamsadle_history_changes_at ON history_changes(changed_at)");
    db.exec(R"(CREATE TABLE IF NOT EXISTS record_seals (
    seq INTEGER PRIMARY KEY,
    table_id INTEGER NOT NULL,
    record_id INTEGER NOT NULL,
    change_id INTEGER,
    content_hash BLOB NOT NULL,
    chain_hash BLOB NOT NULL
))");
    db.exec("CREATE INDEX IF NOT EXISTS tamsadle_record_seals_of ON record_seals(table_id, record_id)");
    name_tables(db);
    // The entries already in the books are sealed as they stand, once.
    if (!sealed_before) seal_entries(db);
    tx.commit();
}

// Both functions and hooks keep `this`, so the recorder must stay at the same address while
// registered. A connection has one commit hook and one rollback hook, so a second recorder on it
// would displace the first. tamsadle_record takes a varying number of arguments because tables
// differ in width, and SQLite's limit on function arguments therefore bounds how many columns a
// recorded table can have.
HistoryRecorder::HistoryRecorder(SQLite::Database& db, const std::string& user, const std::string& program)
    : db_(db.getHandle()), user_(user), program_(program) {
    sqlite3_create_function_v2(db_, "tamsadle_record", -1, SQLITE_UTF8, this, record_function, nullptr, nullptr,
                               nullptr);
    sqlite3_create_function_v2(db_, "tamsadle_seal", 2, SQLITE_UTF8, this, seal_function, nullptr, nullptr, nullptr);
    sqlite3_commit_hook(db_, on_commit, this);
    sqlite3_rollback_hook(db_, on_rollback, this);
    // A row that INSERT OR REPLACE takes the place of is recorded as deleted.
    sqlite3_exec(db_, "PRAGMA recursive_triggers = ON", nullptr, nullptr, nullptr);
    create_triggers_on(db);
}

// Takes back whatever points to this object, so the connection must still be open. The temporary
// triggers remain until it closes, and with their functions gone a later write to a recorded table
// on it would fail.
HistoryRecorder::~HistoryRecorder() {
    sqlite3_commit_hook(db_, nullptr, nullptr);
    sqlite3_rollback_hook(db_, nullptr, nullptr);
    sqlite3_create_function_v2(db_, "tamsadle_record", -1, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db_, "tamsadle_seal", 2, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Entries whose content was never read are still null, which sqlite3_finalize accepts. A
    // statement left unfinalized would keep sqlite3_close from closing the connection.
    for (auto& [table, statement] : contents_) sqlite3_finalize(statement);
    sqlite3_finalize(add_record_);
}

// Writes the triggers as one script and fills shapes_ and content_sql_, which record and seal look
// up by table id. The triggers are temporary: they belong to this connection and are not stored in
// the database file, so they must be made anew for each connection.
void HistoryRecorder::create_triggers_on(SQLite::Database& db) {
    if (!table_exists(db, "history_tables")) return;
    const auto ids = table_ids(db);
    // Each trigger only hands the row's values to the recorder, which works
    // out what changed: short triggers, quick to set up at every opening.
    std::string script;
    for (const RecordedTable& t : RECORDED) {
        const auto id = ids.find(t.table);
        if (id == ids.end()) continue;
        const std::string table = t.table;
        Shape shape{table, table_columns(db, table), std::nullopt};
        if (shape.columns.empty()) continue;
        std::string old_values;
        std::string new_values;
        // Old and new values are listed in the order of shape.columns, and record finds each value
        // by that position alone.
        for (std::size_t i = 0; i < shape.columns.size(); ++i) {
            const std::string& c = shape.columns[i];
            old_values += ", OLD.\"" + c + "\"";
            new_values += ", NEW.\"" + c + "\"";
            // Remembered so that record can look at a setting's key when it decides whether the
            // value is secret.
            if (table == "app_settings" && c == "setting_key") shape.key_column = i;
        }
        const std::string table_id = std::to_string(id->second);
        const std::string name = "tamsadle_history_" + table;
        // The third argument is the action: 1 for an insert, 2 for an update, 3 for a delete. An
        // insert passes no column values, as the new row can be read from the table itself and
        // later records keep what it loses.
        script += "CREATE TEMP TRIGGER IF NOT EXISTS " + name + "_insert AFTER INSERT ON main." + table +
                  " BEGIN SELECT tamsadle_record(" + table_id + ", NEW.rowid, 1); END;\n";
        script += "CREATE TEMP TRIGGER IF NOT EXISTS " + name + "_update AFTER UPDATE ON main." + table +
                  " BEGIN SELECT tamsadle_record(" + table_id + ", NEW.rowid, 2" + old_values + new_values +
                  "); END;\n";
        script += "CREATE TEMP TRIGGER IF NOT EXISTS " + name + "_delete AFTER DELETE ON main." + table +
                  " BEGIN SELECT tamsadle_record(" + table_id + ", OLD.rowid, 3" + old_values + "); END;\n";
        shapes_[id->second] = std::move(shape);
    }
    for (const SealedKind& kind : sealed_kinds()) {
        const auto id = ids.find(kind.table);
        // A sealed table that is absent from the database has no shape and gets no triggers.
        if (id == ids.end() || !shapes_.count(id->second)) continue;
        // The start of a call that each trigger completes. With table id 9 it reads "SELECT
        // tamsadle_seal(9, " and the insert trigger adds "NEW.id);".
        const std::string seal = "SELECT tamsadle_seal(" + std::to_string(id->second) + ", ";
        const std::string name = "tamsadle_seal_" + kind.table;
        script += "CREATE TEMP TRIGGER IF NOT EXISTS " + name + "_insert AFTER INSERT ON main." + kind.table +
                  " BEGIN " + seal + "NEW.id); END;\n";
        script += "CREATE TEMP TRIGGER IF NOT EXISTS " + name + "_update AFTER UPDATE ON main." + kind.table +
                  " BEGIN " + seal + "NEW.id); END;\n";
        script += "CREATE TEMP TRIGGER IF NOT EXISTS " + name + "_delete AFTER DELETE ON main." + kind.table +
                  " BEGIN " + seal + "OLD.id); END;\n";
        // A placeholder; seal prepares the statement when an entry of this kind first changes.
        contents_[id->second] = nullptr;
        content_sql_[id->second] = kind.content_sql;
        if (kind.lines_table && table_exists(db, *kind.lines_table)) {
            const std::string parent = *kind.parent_column;
            const std::string lines_name = "tamsadle_seal_" + *kind.lines_table;
            // A change to a line seals its header, whose content includes the lines. The table id
            // passed is therefore the header's, not that of the lines table.
            script += "CREATE TEMP TRIGGER IF NOT EXISTS " + lines_name + "_insert AFTER INSERT ON main." +
                      *kind.lines_table + " BEGIN " + seal + "NEW." + parent + "); END;\n";
            // A line moved from invoice 7 to invoice 9 changes both, so 9 is sealed and then 7. IS
            // NOT also compares NULL, so a line that had a parent or gains one is handled, and
            // when the parent is unchanged the second call does not run.
            script += "CREATE TEMP TRIGGER IF NOT EXISTS " + lines_name + "_update AFTER UPDATE ON main." +
                      *kind.lines_table + " BEGIN " + seal + "NEW." + parent + "); " + seal + "OLD." + parent +
                      ") WHERE OLD." + parent + " IS NOT NEW." + parent + "; END;\n";
            script += "CREATE TEMP TRIGGER IF NOT EXISTS " + lines_name + "_delete AFTER DELETE ON main." +
                      *kind.lines_table + " BEGIN " + seal + "OLD." + parent + ") WHERE OLD." + parent +
                      " IS NOT NULL; END;\n";
        }
    }
    db.exec(script);
}

// Stores one row of history_records for one changed row. An update keeps just the columns that
// differ, a delete keeps the whole old row, and an insert leaves both before and after NULL.
void HistoryRecorder::record(sqlite3_value** values, int count) {
    const std::int64_t table_id = sqlite3_value_int64(values[0]);
    const std::int64_t record_id = sqlite3_value_int64(values[1]);
    const int action = sqlite3_value_int(values[2]);
    const auto shape = shapes_.find(table_id);
    if (shape == shapes_.end()) throw std::runtime_error("history: a table it does not know");
    const Shape& t = shape->second;
    const std::size_t n = t.columns.size();
    // Guards the access by position below. With 5 columns an insert brings 3 arguments, an update
    // 3 + 10 = 13 and a delete 3 + 5 = 8; any other count means the trigger and the stored shape
    // disagree, and values would land under wrong names.
    if (static_cast<std::size_t>(count) != 3 + (action == 2 ? 2 * n : action == 3 ? n : 0)) {
        throw std::runtime_error("history: the table " + t.table + " changed its columns while open");
    }
    sqlite3_value** old_row = values + 3;
    // Points at real values only for an update, and is read only there.
    sqlite3_value** new_row = values + 3 + n;
    // Looks at the key in the same row as the value, so if a setting's key itself changes, old and
    // new value are each judged by their own key.
    const auto secret = [&](std::size_t i, sqlite3_value** row) {
        if (is_secret_column(t.table, t.columns[i])) return true;
        if (!t.key_column || t.columns[i] != "setting_value") return false;
        const auto* key = reinterpret_cast<const char*>(sqlite3_value_text(row[*t.key_column]));
        const std::string k = key ? text::to_lower(key) : "";
        return k.find("secret") != std::string::npos || k.find("token") != std::string::npos ||
               k.find("password") != std::string::npos;
    };
    std::optional<std::string> before;
    std::optional<std::string> after;
    // Bytes that are not valid UTF-8 are replaced rather than making dump throw, since an
    // exception here would make the user's own change fail.
    const auto dump = [](const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); };
    if (action == 2) {
        nlohmann::json was = nlohmann::json::object();
        nlohmann::json now = nlohmann::json::object();
        for (std::size_t i = 0; i < n; ++i) {
            // Compares the real values, before secrets are hidden. A new password is thus recorded
            // as a change, though both sides show only the hidden mark.
            if (same_value(old_row[i], new_row[i])) continue;
            was[t.columns[i]] = kept_value(old_row[i], secret(i, old_row));
            now[t.columns[i]] = kept_value(new_row[i], secret(i, new_row));
        }
        // Leaves before current_change is called, so an update that writes the same values again
        // makes neither a record nor an empty change.
        if (was.empty()) return;  // nothing changed
        before = dump(was);
        after = dump(now);
    } else if (action == 3) {
        nlohmann::json was = nlohmann::json::object();
        for (std::size_t i = 0; i < n; ++i) was[t.columns[i]] = kept_value(old_row[i], secret(i, old_row));
        before = dump(was);
    }
    const std::int64_t change = current_change();
    // Prepared at the first record and kept until the destructor, because this insert runs for
    // each changed row.
    if (!add_record_ &&
        sqlite3_prepare_v3(db_,
                           "INSERT INTO main.history_records(change_id, table_id, record_id, action, before, after) "
                           "VALUES (?, ?, ?, ?, ?, ?)",
                           -1, SQLITE_PREPARE_PERSISTENT, &add_record_, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("history: ") + sqlite3_errmsg(db_));
    }
    sqlite3_reset(add_record_);
    sqlite3_bind_int64(add_record_, 1, change);
    sqlite3_bind_int64(add_record_, 2, table_id);
    sqlite3_bind_int64(add_record_, 3, record_id);
    sqlite3_bind_int(add_record_, 4, action);
    const auto bind_text = [&](int at, const std::optional<std::string>& text) {
        if (text) {
            // SQLITE_TRANSIENT makes SQLite take its own copy, so the binding does not depend on
            // the string's lifetime.
            sqlite3_bind_text(add_record_, at, text->c_str(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(add_record_, at);
        }
    };
    bind_text(5, before);
    bind_text(6, after);
    const int rc = sqlite3_step(add_record_);
    // Ends the insert at once, as a statement left active could stand in the way of the
    // transaction's end. The outcome is already held in rc.
    sqlite3_reset(add_record_);
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("history: ") + sqlite3_errmsg(db_));
}

// Gives the history_changes row that records and seals are filed under. Its id is kept in
// open_change_ and reused while the row exists, so many changed rows share one time, user and
// program. The row is made only when something is really recorded.
std::int64_t HistoryRecorder::current_change() {
    if (open_change_) {
        // A savepoint rolled back may have taken the change away.
        sqlite3_stmt* check = prepare(db_, "SELECT 1 FROM main.history_changes WHERE id = ?",
                                      [&](sqlite3_stmt* s) { sqlite3_bind_int64(s, 1, *open_change_); });
        Finalize done{check};
        if (sqlite3_step(check) == SQLITE_ROW) return *open_change_;
    }
    // The time is in UTC, as SQLite's 'now' is. An empty user name is stored as NULL, and restores
    // is filled only while restoring_ is set. History tables are not in RECORDED, so this insert
    // fires no recording trigger and cannot call itself again.
    sqlite3_stmt* add = prepare(
        db_,
        "INSERT INTO main.history_changes(changed_at, user_name, program, restores) "
        "VALUES (strftime('%Y-%m-%d %H:%M:%S', 'now'), ?, ?, ?)",
        [&](sqlite3_stmt* s) {
            if (user_.empty()) {
                sqlite3_bind_null(s, 1);
            } else {
                sqlite3_bind_text(s, 1, user_.c_str(), -1, SQLITE_TRANSIENT);
            }
            sqlite3_bind_text(s, 2, program_.c_str(), -1, SQLITE_TRANSIENT);
            if (restoring_) {
                sqlite3_bind_int64(s, 3, *restoring_);
            } else {
                sqlite3_bind_null(s, 3);
            }
        });
    Finalize done{add};
    step_done(db_, add);
    open_change_ = sqlite3_last_insert_rowid(db_);
    return *open_change_;
}

// Seals an entry as it stands now. It reads the content afresh, stops if the hash equals the
// entry's last seal, and otherwise either rewrites the tail of the chain or adds a new seal behind
// it.
void HistoryRecorder::seal(std::int64_t table_id, std::int64_t record_id) {
    // A reference into the map, so the statement prepared below stays there for the next call and
    // for the destructor.
    sqlite3_stmt*& read = contents_[table_id];
    if (!read && sqlite3_prepare_v3(db_, content_sql_.at(table_id).c_str(), -1, SQLITE_PREPARE_PERSISTENT, &read,
                                    nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("history: ") + sqlite3_errmsg(db_));
    }
    sqlite3_reset(read);
    sqlite3_bind_int64(read, 1, record_id);
    std::optional<std::string> content;
    // No row means the entry has been deleted; content then stays empty and gets the hash for an
    // absent entry. If lines go after their header, their triggers arrive at that same hash and
    // add nothing more.
    if (sqlite3_step(read) == SQLITE_ROW && sqlite3_column_type(read, 0) != SQLITE_NULL) {
        content = std::string(reinterpret_cast<const char*>(sqlite3_column_text(read, 0)),
                              static_cast<std::size_t>(sqlite3_column_bytes(read, 0)));
    }
    // Closes the read before record_seals is written, and leaves the statement ready for the next
    // entry.
    sqlite3_reset(read);
    const std::string hash = content_hash(content);
    // Nothing sealed changed (a column outside the content): no new seal.
    {
        sqlite3_stmt* last = prepare(db_,
                                     "SELECT content_hash FROM main.record_seals WHERE table_id = ? AND record_id = ? "
                                     "ORDER BY seq DESC LIMIT 1",
                                     [&](sqlite3_stmt* s) {
                                         sqlite3_bind_int64(s, 1, table_id);
                                         sqlite3_bind_int64(s, 2, record_id);
                                     });
        Finalize done{last};
        if (sqlite3_step(last) == SQLITE_ROW && blob_column(last, 0) == hash) return;
    }
    // Asked for only now, so a call that finds nothing new to seal does not create a change.
    const std::int64_t change = current_change();
    // The last seal of the chain, which the same change of the same entry
    // (a journal and then each of its lines) brings up to date in place.
    std::optional<std::int64_t> tail_seq;
    std::string previous = ZERO_CHAIN;
    {
        sqlite3_stmt* tail = prepare(
            db_, "SELECT seq, table_id, record_id, change_id, chain_hash FROM main.record_seals ORDER BY seq DESC LIMIT 2",
            [](sqlite3_stmt*) {});
        Finalize done{tail};
        int row = 0;
        bool same = false;
        while (sqlite3_step(tail) == SQLITE_ROW) {
            if (row == 0) {
                // Rewriting is allowed only for the very last seal, because no later chain hash
                // has been built on it. It must also belong to this entry and this change; seals
                // from the first sealing have no change_id and are therefore left as they are.
                same = sqlite3_column_int64(tail, 1) == table_id && sqlite3_column_int64(tail, 2) == record_id &&
                       sqlite3_column_type(tail, 3) != SQLITE_NULL && sqlite3_column_int64(tail, 3) == change;
                if (same) {
                    tail_seq = sqlite3_column_int64(tail, 0);
                } else {
                    // A new seal follows the tail, so the tail's own chain hash is the previous
                    // one. On an empty table the loop does not run and ZERO_CHAIN remains.
                    previous = blob_column(tail, 4).value_or(ZERO_CHAIN);
                    break;
                }
            } else {
                // Reached when the tail is to be rewritten: the previous hash is then the one
                // before the tail. If seal 12 is being replaced, it comes from seal 11; if the
                // tail is the only seal, ZERO_CHAIN stays.
                previous = blob_column(tail, 4).value_or(ZERO_CHAIN);
            }
            ++row;
        }
    }
    const std::string chain = chain_hash(previous, table_id, record_id, hash);
    // A new journal with two lines is sealed three times in one change: the header adds a seal,
    // say 12, and each line then rewrites 12 with the fuller content. One seal is left, unless
    // another entry was sealed in between, in which case a further seal is added.
    if (tail_seq) {
        sqlite3_stmt* update = prepare(db_, "UPDATE main.record_seals SET content_hash = ?, chain_hash = ? WHERE seq = ?",
                                       [&](sqlite3_stmt* s) {
                                           sqlite3_bind_blob(s, 1, hash.data(), static_cast<int>(hash.size()), SQLITE_TRANSIENT);
                                           sqlite3_bind_blob(s, 2, chain.data(), static_cast<int>(chain.size()), SQLITE_TRANSIENT);
                                           sqlite3_bind_int64(s, 3, *tail_seq);
                                       });
        Finalize done{update};
        step_done(db_, update);
        return;
    }
    // seq is left out, so SQLite gives one more than the largest present, and the order by seq
    // stays the order of the chain.
    sqlite3_stmt* add = prepare(db_,
                                "INSERT INTO main.record_seals(table_id, record_id, change_id, content_hash, chain_hash) "
                                "VALUES (?, ?, ?, ?, ?)",
                                [&](sqlite3_stmt* s) {
                                    sqlite3_bind_int64(s, 1, table_id);
                                    sqlite3_bind_int64(s, 2, record_id);
                                    sqlite3_bind_int64(s, 3, change);
                                    sqlite3_bind_blob(s, 4, hash.data(), static_cast<int>(hash.size()), SQLITE_TRANSIENT);
                                    sqlite3_bind_blob(s, 5, chain.data(), static_cast<int>(chain.size()), SQLITE_TRANSIENT);
                                });
    Finalize done{add};
    step_done(db_, add);
}

}  // namespace tamsadle::database
