// The schema upgrade's column steps, and the steps that came with the sales
// and purchase side and the users. Each looks at the file and writes only
// where it is behind.
#include "shared/database/upgrade_steps.hpp"

#include <map>
#include <memory>

#include "shared/access/access.hpp"
#include "shared/database.hpp"
#include "shared/database/schema_info.hpp"
#include "shared/database/statement.hpp"
#include "shared/diagnostics.hpp"

namespace tamsadle::database {

namespace {

void add_column(SQLite::Database& db, const char* table, const NewColumn& column) {
    db.exec(std::string("ALTER TABLE ") + table + " ADD COLUMN " + column.name + " " + column.definition);
    if (column.index != nullptr && !index_exists(db, column.index)) {
        db.exec(std::string("CREATE INDEX ") + column.index + " ON " + table + "(" + column.name + ")");
    }
}

void print_line(const char* line) {
    if (line != nullptr) diagnostics::say(line);
}

}  // namespace

// A step that adds missing columns. With commit_each, each column is
// committed (and its line printed) on its own; else one commit ends the step.
// An error ends the step; with rollback, what is not committed is undone.
void column_step(SQLite::Database& db, const char* table, const std::vector<NewColumn>& columns,
                 const char* error_prefix, bool rollback, bool commit_each) {
    try {
        const auto existing = column_names(db, table);
        std::vector<const NewColumn*> missing;
        for (const auto& column : columns) {
            if (!has_column(existing, column.name)) missing.push_back(&column);
        }
        if (missing.empty()) return;
        auto tx = std::make_unique<SQLite::Transaction>(db, SQLite::TransactionBehavior::IMMEDIATE);
        try {
            for (const NewColumn* column : missing) {
                add_column(db, table, *column);
                if (commit_each) {
                    tx->commit();
                    print_line(column->success);
                    if (column != missing.back()) tx = std::make_unique<SQLite::Transaction>(db, SQLite::TransactionBehavior::IMMEDIATE);
                }
            }
            if (!commit_each) {
                tx->commit();
                for (const NewColumn* column : missing) print_line(column->success);
            }
        } catch (const SQLite::Exception&) {
            if (!rollback) tx->commit();  // what succeeded stays, as the step left it
            throw;
        }
    } catch (const SQLite::Exception& e) {
        diagnostics::say(error_prefix, e.what());
    }
}

// VAT and the stored rate of every posting document, which files made
// before them lack: the VAT codes with their dated rates, a VAT code and
// amount on each document line, and a rate on bills and notes (left empty on
// older rows, which then take the rate of their day). Silent, like a step
// that finds nothing to do; a file that has them is not written to.
namespace {

const char* const VAT_CODES_TABLE =
    "CREATE TABLE vat_codes (id INTEGER PRIMARY KEY AUTOINCREMENT, code TEXT NOT NULL, name TEXT NOT NULL, "
    "rate REAL NOT NULL, effective_from TEXT NOT NULL, in_return BOOLEAN DEFAULT 1, is_default BOOLEAN DEFAULT 0, "
    "UNIQUE(code, effective_from))";

struct VatRate {
    const char* code;
    const char* name;
    double rate;
    const char* from;
    bool in_return;  // outside the scope stays out of the return's net boxes
};
// The United Kingdom's rates, with the changes of the standard rate since
// 1991 so that documents of any date find the rate of their day.
const VatRate DEFAULT_VAT_RATES[] = {
    {"S", "Standard rate", 17.5, "1991-04-01", true}, {"S", "Standard rate", 15.0, "2008-12-01", true},
    {"S", "Standard rate", 17.5, "2010-01-01", true}, {"S", "Standard rate", 20.0, "2011-01-04", true},
    {"R", "Reduced rate", 5.0, "1997-09-01", true},   {"Z", "Zero rated", 0.0, "1900-01-01", true},
    {"E", "Exempt", 0.0, "1900-01-01", true},         {"O", "Outside the scope of VAT", 0.0, "1900-01-01", false},
};

const char* const LINE_TABLES[] = {"sales_invoice_lines",      "sales_estimate_lines", "sales_credit_note_lines",
                                   "purchase_bill_lines",      "purchase_order_lines", "purchase_debit_note_lines"};

}  // namespace

void add_vat_and_rates(SQLite::Database& db) {
    try {
        if (!table_exists(db, "vat_codes")) {
            SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
            db.exec(VAT_CODES_TABLE);
            for (const VatRate& r : DEFAULT_VAT_RATES) {
                sql::run(db, "INSERT INTO vat_codes (code, name, rate, effective_from, in_return) VALUES (?, ?, ?, ?, ?)",
                         {r.code, r.name, r.rate, r.from, r.in_return ? 1 : 0});
            }
            // New books charge the standard rate unless told otherwise;
            // books that already hold documents keep what they did.
            const bool new_books = sql::query(db, "SELECT 1 FROM sales_invoices LIMIT 1").empty() &&
                                   sql::query(db, "SELECT 1 FROM purchase_bills LIMIT 1").empty();
            if (new_books) db.exec("UPDATE vat_codes SET is_default = 1 WHERE code = 'S'");
            tx.commit();
        }
    } catch (const SQLite::Exception& e) {
        diagnostics::say("VAT codes migration error: ", e.what());
    }
    // The code new lines take (files made before it have none).
    column_step(db, "vat_codes", {{"is_default", "BOOLEAN DEFAULT 0"}}, "VAT migration error: ", true, false);
    for (const char* table : LINE_TABLES) {
        column_step(db, table, {{"vat_code", "TEXT"}, {"vat_amount", "REAL DEFAULT 0"}}, "VAT migration error: ", true,
                    false);
    }
    for (const char* table : {"purchase_bills", "sales_credit_notes", "purchase_debit_notes"}) {
        column_step(db, table, {{"exchange_rate", "REAL"}}, "Exchange rate migration error: ", true, false);
    }
    // The code a customer, supplier or item brings to its lines, and what
    // an item is bought at and into.
    for (const char* table : {"customers", "suppliers"}) {
        column_step(db, table, {{"vat_code", "TEXT"}}, "VAT migration error: ", true, false);
    }
    column_step(db, "sales_estimate_lines", {{"inventory_item_id", "INTEGER REFERENCES inventory_items(id)"}},
                "Items migration error: ", true, false);
    column_step(db, "inventory_items",
                {{"vat_code", "TEXT"}, {"purchase_price", "REAL"}, {"purchase_account_code", "TEXT"}},
                "Items migration error: ", true, false);
}

// What settles documents part by part and what starts the books, which
// files made before them lack: a table per side of the parts of receipts,
// payments and notes set against invoices and bills; a bank charge on
// receipts and payments; the marks of opening items and opening bank lines.
// Silent, like a step that finds nothing to do.
namespace {

const char* const ALLOCATION_TABLES[][2] = {
    {"sales_allocations",
     "CREATE TABLE sales_allocations (id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "invoice_id INTEGER NOT NULL REFERENCES sales_invoices(id), receipt_id INTEGER REFERENCES sales_receipts(id), "
     "credit_note_id INTEGER REFERENCES sales_credit_notes(id), amount REAL NOT NULL, booked REAL NOT NULL, "
     "allocation_date TEXT NOT NULL, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)"},
    {"purchase_allocations",
     "CREATE TABLE purchase_allocations (id INTEGER PRIMARY KEY AUTOINCREMENT, "
     "bill_id INTEGER NOT NULL REFERENCES purchase_bills(id), payment_id INTEGER REFERENCES purchase_payments(id), "
     "debit_note_id INTEGER REFERENCES purchase_debit_notes(id), amount REAL NOT NULL, booked REAL NOT NULL, "
     "allocation_date TEXT NOT NULL, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)"},
};
const char* const ALLOCATION_INDEXES[] = {
    "CREATE INDEX IF NOT EXISTS tamsadle_sales_allocations_invoice ON sales_allocations(invoice_id)",
    "CREATE INDEX IF NOT EXISTS tamsadle_sales_allocations_receipt ON sales_allocations(receipt_id)",
    "CREATE INDEX IF NOT EXISTS tamsadle_sales_allocations_note ON sales_allocations(credit_note_id)",
    "CREATE INDEX IF NOT EXISTS tamsadle_purchase_allocations_bill ON purchase_allocations(bill_id)",
    "CREATE INDEX IF NOT EXISTS tamsadle_purchase_allocations_payment ON purchase_allocations(payment_id)",
    "CREATE INDEX IF NOT EXISTS tamsadle_purchase_allocations_note ON purchase_allocations(debit_note_id)",
};

}  // namespace

void add_allocations_and_openings(SQLite::Database& db) {
    for (const auto& [table, create] : ALLOCATION_TABLES) {
        try {
            if (!table_exists(db, table)) {
                SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
                db.exec(create);
                tx.commit();
            }
        } catch (const SQLite::Exception& e) {
            diagnostics::say("Allocations migration error: ", e.what());
        }
    }
    for (const char* table : {"sales_receipts", "purchase_payments"}) {
        column_step(db, table, {{"bank_charge", "REAL DEFAULT 0"}}, "Bank charge migration error: ", true, false);
    }
    for (const char* table : {"sales_invoices", "purchase_bills"}) {
        column_step(db, table, {{"is_opening", "BOOLEAN DEFAULT 0"}}, "Opening items migration error: ", true, false);
    }
    column_step(db, "bank_transactions", {{"is_opening_balance", "BOOLEAN DEFAULT 0"}},
                "Opening balance migration error: ", true, false);
}

void create_allocation_indexes(SQLite::Database& db) {
    for (const char* index : ALLOCATION_INDEXES) db.tryExec(index);
}

// Usernames are one user whatever their case, in any alphabet: each user
// keeps its name's key, which the books hold unique. Books that already
// hold two names differing only in case keep both until one is renamed,
// and say so at each opening. Failed sign-ins are kept per name.
void add_user_keys(SQLite::Database& db) {
    try {
        if (!table_exists(db, "users")) return;
        column_step(db, "users", {{"username_key", "TEXT"}}, "Username key migration error: ", true, false);
        const Rows unkeyed = sql::query(db, "SELECT id, username FROM users WHERE username_key IS NULL");
        if (!unkeyed.empty()) {
            SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
            for (const Row& u : unkeyed) {
                sql::run(db, "UPDATE users SET username_key = ? WHERE id = ?",
                         {access::username_key(u.text("username").value_or("")), u["id"]});
            }
            tx.commit();
        }
        if (sql::query(db, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'tamsadle_users_key'").empty()) {
            const Rows clashes = sql::query(
                db, "SELECT group_concat(username, ' and ') AS names FROM users GROUP BY username_key HAVING COUNT(*) > 1");
            for (const Row& c : clashes) {
                diagnostics::say("Users ", c.text("names").value_or(""),
                                 " have names that differ only in case; rename all but one of them.");
            }
            if (clashes.empty()) db.exec("CREATE UNIQUE INDEX IF NOT EXISTS tamsadle_users_key ON users(username_key)");
        }
        if (!table_exists(db, "sign_in_failures")) {
            db.exec("CREATE TABLE IF NOT EXISTS sign_in_failures (username_key TEXT PRIMARY KEY, username TEXT NOT NULL, "
                    "failures INTEGER NOT NULL DEFAULT 0, last_failed_at TEXT NOT NULL)");
        }
    } catch (const SQLite::Exception& e) {
        diagnostics::say("Username key migration error: ", e.what());
    }
}

namespace {

const char* const BANK_IMPORTS = R"(CREATE TABLE IF NOT EXISTS bank_imports (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    bank_account_id INTEGER NOT NULL,
    file_name TEXT NOT NULL,
    format TEXT NOT NULL,
    sha256 TEXT NOT NULL,
    imported_by TEXT NOT NULL,
    imported_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    lines_added INTEGER NOT NULL DEFAULT 0,
    lines_already INTEGER NOT NULL DEFAULT 0,
    lines_same INTEGER NOT NULL DEFAULT 0,
    lines_left_out INTEGER NOT NULL DEFAULT 0,
    statement_date TEXT,
    closing_balance REAL,
    FOREIGN KEY (bank_account_id) REFERENCES bank_accounts(id)
))";

// A line leaves with its identifier, so that a line deleted by hand can be
// imported again. A line that paid documents was recorded as a receipt or
// payment ('receipt' or 'payment' and its key), which wrote the line.
const char* const BANK_LINE_IDENTIFIERS = R"(CREATE TABLE IF NOT EXISTS bank_line_identifiers (
    bank_transaction_id INTEGER PRIMARY KEY,
    bank_account_id INTEGER NOT NULL,
    identifier TEXT NOT NULL,
    import_id INTEGER NOT NULL,
    money_kind TEXT,
    money_id INTEGER,
    FOREIGN KEY (bank_transaction_id) REFERENCES bank_transactions(id) ON DELETE CASCADE,
    FOREIGN KEY (import_id) REFERENCES bank_imports(id)
))";

// How a bank's CSV files are read, columns counted from 1.
const char* const BANK_CSV_MAPPINGS = R"(CREATE TABLE IF NOT EXISTS bank_csv_mappings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE COLLATE NOCASE,
    delimiter TEXT NOT NULL DEFAULT ',',
    header_rows INTEGER NOT NULL DEFAULT 1,
    date_column INTEGER NOT NULL,
    date_format TEXT NOT NULL,
    amount_column INTEGER,
    debit_column INTEGER,
    credit_column INTEGER,
    description_column INTEGER NOT NULL,
    reference_column INTEGER,
    balance_column INTEGER,
    decimal_comma BOOLEAN NOT NULL DEFAULT 0,
    money_out_positive BOOLEAN NOT NULL DEFAULT 0
))";

// What a statement's line says decides its account: tried in their order.
const char* const BANK_RULES = R"(CREATE TABLE IF NOT EXISTS bank_rules (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    position INTEGER NOT NULL,
    name TEXT NOT NULL UNIQUE COLLATE NOCASE,
    match_kind TEXT NOT NULL,
    text TEXT NOT NULL,
    min_amount REAL,
    max_amount REAL,
    direction TEXT NOT NULL DEFAULT 'any',
    account_code TEXT NOT NULL,
    vat_code TEXT,
    description TEXT,
    party_id INTEGER,
    FOREIGN KEY (account_code) REFERENCES chart_of_accounts(code)
))";

// A bank statement agreed with the books: its date and closing balance in
// the account's currency, the opening balance it started from (the last
// one's closing), who started and finished it; finished_at is empty while
// it is in progress (one at a time per account).
const char* const BANK_RECONCILIATIONS = R"(CREATE TABLE IF NOT EXISTS bank_reconciliations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    bank_account_id INTEGER NOT NULL,
    statement_date TEXT NOT NULL,
    opening_balance REAL NOT NULL,
    closing_balance REAL NOT NULL,
    started_by TEXT,
    started_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    finished_by TEXT,
    finished_at TEXT,
    lines_cleared INTEGER,
    FOREIGN KEY (bank_account_id) REFERENCES bank_accounts(id)
))";

// The bank lines a reconciliation cleared, each with its date and amount as
// they were cleared (what a later change is found by).
const char* const BANK_LINE_CLEARINGS = R"(CREATE TABLE IF NOT EXISTS bank_line_clearings (
    bank_transaction_id INTEGER PRIMARY KEY,
    reconciliation_id INTEGER NOT NULL,
    transaction_date TEXT NOT NULL,
    amount REAL NOT NULL,
    FOREIGN KEY (bank_transaction_id) REFERENCES bank_transactions(id) ON DELETE CASCADE,
    FOREIGN KEY (reconciliation_id) REFERENCES bank_reconciliations(id)
))";

}  // namespace

void add_reconciliations(SQLite::Database& db) {
    if (table_exists(db, "bank_line_clearings")) return;
    try {
        SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
        db.exec(BANK_RECONCILIATIONS);
        db.exec(BANK_LINE_CLEARINGS);
        db.exec("CREATE UNIQUE INDEX IF NOT EXISTS tamsadle_bank_reconciliations_open ON "
                "bank_reconciliations(bank_account_id) WHERE finished_at IS NULL");
        db.exec("CREATE INDEX IF NOT EXISTS tamsadle_bank_reconciliations_account ON "
                "bank_reconciliations(bank_account_id, statement_date)");
        db.exec("CREATE INDEX IF NOT EXISTS tamsadle_bank_line_clearings_reconciliation ON "
                "bank_line_clearings(reconciliation_id)");
        tx.commit();
    } catch (const SQLite::Exception& e) {
        diagnostics::say("Bank reconciliations migration error: ", e.what());
    }
}

void add_bank_imports(SQLite::Database& db) {
    const bool mappings = table_exists(db, "bank_csv_mappings"), rules = table_exists(db, "bank_rules"),
               identifiers = table_exists(db, "bank_line_identifiers");
    // Books whose imports could not yet pay documents.
    const bool money = !identifiers || has_column(column_names(db, "bank_line_identifiers"), "money_id");
    const bool parties = !rules || has_column(column_names(db, "bank_rules"), "party_id");
    if (mappings && rules && identifiers && money && parties) return;
    try {
        // One transaction for them all: new books pay one commit.
        SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
        if (!mappings) db.exec(BANK_CSV_MAPPINGS);
        if (!rules) db.exec(BANK_RULES);
        if (!identifiers) {
            db.exec(BANK_IMPORTS);
            db.exec(BANK_LINE_IDENTIFIERS);
            db.exec("CREATE UNIQUE INDEX IF NOT EXISTS tamsadle_bank_line_identifiers_key ON "
                    "bank_line_identifiers(bank_account_id, identifier)");
            db.exec("CREATE INDEX IF NOT EXISTS tamsadle_bank_line_identifiers_import ON "
                    "bank_line_identifiers(import_id)");
        }
        if (!money) {
            db.exec("ALTER TABLE bank_line_identifiers ADD COLUMN money_kind TEXT");
            db.exec("ALTER TABLE bank_line_identifiers ADD COLUMN money_id INTEGER");
        }
        if (!parties) db.exec("ALTER TABLE bank_rules ADD COLUMN party_id INTEGER");
        tx.commit();
    } catch (const SQLite::Exception& e) {
        diagnostics::say("Bank imports migration error: ", e.what());
    }
}

// VAT carried by bank lines and journal lines, and the returns filed.
void add_vat_records(SQLite::Database& db) {
    if (table_exists(db, "vat_postings") && table_exists(db, "vat_return_lines")) return;
    try {
        SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
        // One row per bank line or journal line carrying VAT. net and vat are
        // in the books' currency as the return counts them (a refund
        // negative); own_vat is the VAT as entered, in the entry's currency;
        // journal_entry_id is the journal posting a bank line's VAT, or a
        // journal line's own journal; vat_line_id the journal line posting a
        // journal line's VAT.
        db.exec(R"(CREATE TABLE IF NOT EXISTS vat_postings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    bank_transaction_id INTEGER UNIQUE,
    journal_entry_line_id INTEGER UNIQUE,
    vat_code TEXT NOT NULL,
    rate REAL NOT NULL,
    side TEXT NOT NULL CHECK (side IN ('sales', 'purchases')),
    net REAL NOT NULL,
    vat REAL NOT NULL,
    own_vat REAL NOT NULL,
    journal_entry_id INTEGER,
    vat_line_id INTEGER,
    FOREIGN KEY (bank_transaction_id) REFERENCES bank_transactions(id),
    FOREIGN KEY (journal_entry_line_id) REFERENCES journal_entry_lines(id) ON DELETE CASCADE
))");
        db.exec("CREATE INDEX IF NOT EXISTS tamsadle_vat_postings_journal ON vat_postings(journal_entry_id)");
        // Whatever deletes a bank line takes the journal of its VAT with it.
        db.exec(R"(CREATE TRIGGER IF NOT EXISTS tamsadle_bank_line_vat_deleted BEFORE DELETE ON bank_transactions
WHEN EXISTS (SELECT 1 FROM vat_postings WHERE bank_transaction_id = old.id)
BEGIN
    DELETE FROM journal_entry_lines WHERE journal_entry_id =
        (SELECT journal_entry_id FROM vat_postings WHERE bank_transaction_id = old.id);
    DELETE FROM journal_entries WHERE id = (SELECT journal_entry_id FROM vat_postings WHERE bank_transaction_id = old.id);
    DELETE FROM vat_postings WHERE bank_transaction_id = old.id;
END)");
        // A filed return: its period, its nine boxes as filed, who filed it and
        // when; and the entries behind it as they were counted (late items,
        // dated before the period, marked).
        db.exec(R"(CREATE TABLE IF NOT EXISTS vat_returns (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    period_start TEXT NOT NULL UNIQUE,
    period_end TEXT NOT NULL,
    box1 REAL NOT NULL, box2 REAL NOT NULL, box3 REAL NOT NULL, box4 REAL NOT NULL, box5 REAL NOT NULL,
    box6 REAL NOT NULL, box7 REAL NOT NULL, box8 REAL NOT NULL, box9 REAL NOT NULL,
    filed_by TEXT,
    filed_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
))");
        db.exec(R"(CREATE TABLE IF NOT EXISTS vat_return_lines (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    return_id INTEGER NOT NULL,
    source TEXT NOT NULL,
    source_id INTEGER NOT NULL,
    posting_id INTEGER NOT NULL DEFAULT 0,
    entry_date TEXT NOT NULL,
    number TEXT,
    vat_code TEXT,
    side TEXT NOT NULL,
    net REAL NOT NULL,
    net_in_return REAL NOT NULL,
    vat REAL NOT NULL,
    is_late INTEGER NOT NULL DEFAULT 0,
    FOREIGN KEY (return_id) REFERENCES vat_returns(id)
))");
        db.exec("CREATE INDEX IF NOT EXISTS tamsadle_vat_return_lines_return ON vat_return_lines(return_id)");
        db.exec("CREATE INDEX IF NOT EXISTS tamsadle_vat_returns_end ON vat_returns(period_end)");
        tx.commit();
    } catch (const SQLite::Exception& e) {
        diagnostics::say("VAT postings migration error: ", e.what());
    }
}

// The VAT schemes the books account under, each from a day on; the
// corrections of errors found after a return was filed; the scheme a filed
// return was made under (returns filed before say "Standard"); HMRC's
// receipts of the returns sent; and the moves of the lock dates.
void add_vat_schemes(SQLite::Database& db) {
    if (table_exists(db, "lock_date_changes") && has_column(column_names(db, "vat_returns"), "scheme")) return;
    try {
        SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
        db.exec(R"(CREATE TABLE IF NOT EXISTS vat_schemes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    effective_from TEXT NOT NULL UNIQUE,
    scheme TEXT NOT NULL CHECK (scheme IN ('standard', 'cash', 'flat-rate')),
    flat_rate REAL
))");
        db.exec(R"(CREATE TABLE IF NOT EXISTS vat_adjustments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    entry_date TEXT NOT NULL,
    side TEXT NOT NULL CHECK (side IN ('sales', 'purchases')),
    net REAL NOT NULL,
    vat REAL NOT NULL,
    reason TEXT NOT NULL,
    error_period TEXT,
    entered_by TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
))");
        db.exec("CREATE INDEX IF NOT EXISTS tamsadle_vat_adjustments_date ON vat_adjustments(entry_date)");
        if (!has_column(column_names(db, "vat_returns"), "scheme")) db.exec("ALTER TABLE vat_returns ADD COLUMN scheme TEXT");
        // HMRC's answer to each return sent: the receipt, or word that a
        // return was sent and no answer came.
        db.exec(R"(CREATE TABLE IF NOT EXISTS vat_submissions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    period_start TEXT NOT NULL,
    period_end TEXT NOT NULL,
    period_key TEXT NOT NULL,
    status TEXT NOT NULL CHECK (status IN ('sending', 'unknown', 'accepted', 'duplicate')),
    processing_date TEXT,
    form_bundle_number TEXT,
    payment_indicator TEXT,
    charge_ref_number TEXT,
    receipt_id TEXT,
    receipt_timestamp TEXT,
    correlation_id TEXT,
    hmrc_boxes TEXT,
    submitted_by TEXT,
    submitted_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    UNIQUE (period_start, period_end)
))");
        // Each move of the lock dates, with who made it.
        db.exec(R"(CREATE TABLE IF NOT EXISTS lock_date_changes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    kind TEXT NOT NULL CHECK (kind IN ('lock', 'hard')),
    from_date TEXT,
    to_date TEXT,
    changed_by TEXT,
    changed_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
))");
        tx.commit();
    } catch (const SQLite::Exception& e) {
        diagnostics::say("VAT schemes migration error: ", e.what());
    }
}

void add_budgets_and_recurring(SQLite::Database& db) {
    if (table_exists(db, "recurring_made")) return;
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    db.exec(R"(CREATE TABLE IF NOT EXISTS budgets (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE COLLATE NOCASE,
    first_day TEXT NOT NULL,
    last_day TEXT NOT NULL,
    created_by TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
))");
    db.exec(R"(CREATE TABLE IF NOT EXISTS budget_amounts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    budget_id INTEGER NOT NULL REFERENCES budgets(id),
    account_code TEXT NOT NULL,
    month TEXT NOT NULL,
    amount REAL NOT NULL,
    UNIQUE (budget_id, account_code, month)
))");
    db.exec(R"(CREATE TABLE IF NOT EXISTS recurring_entries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE COLLATE NOCASE,
    kind TEXT NOT NULL CHECK (kind IN ('journal', 'bank_line', 'invoice', 'bill')),
    template TEXT NOT NULL,
    frequency TEXT NOT NULL CHECK (frequency IN ('weekly', 'monthly', 'quarterly', 'yearly')),
    day_of_month INTEGER CHECK (day_of_month IS NULL OR day_of_month BETWEEN 1 AND 31),
    last_day_of_month INTEGER NOT NULL DEFAULT 0,
    start_date TEXT NOT NULL,
    end_date TEXT,
    max_count INTEGER CHECK (max_count IS NULL OR max_count > 0),
    issue INTEGER NOT NULL DEFAULT 0,
    created_by TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
))");
    db.exec(R"(CREATE TABLE IF NOT EXISTS recurring_made (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    recurring_id INTEGER NOT NULL,
    due_date TEXT NOT NULL,
    made_kind TEXT NOT NULL,
    made_id INTEGER NOT NULL,
    made_by TEXT,
    made_at TEXT DEFAULT CURRENT_TIMESTAMP,
    UNIQUE (recurring_id, due_date)
))");
    tx.commit();
}

}  // namespace tamsadle::database
