// The schema step: creates every table of a ledger database that is missing
// and repairs older document tables in place (the e-mail tables and their
// default templates in schema_mail.cpp). Safe to repeat at every open.
#include <SQLiteCpp/SQLiteCpp.h>

#include "shared/database.hpp"
#include "shared/database/schema_info.hpp"
#include "shared/database/statement.hpp"

namespace tamsadle::database {

namespace {

// IF NOT EXISTS leaves a table that is already there exactly as it is, so a column added to one of
// these texts reaches new files only; older files need an ALTER TABLE as well. The updated_at
// default is applied on insert, so an UPDATE has to set the column itself.
const char* const CREATE_APP_SETTINGS = R"(CREATE TABLE IF NOT EXISTS app_settings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    setting_key TEXT UNIQUE NOT NULL,
    setting_value TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP
))";

// Every business field may be null, and nothing in the table limits it to a single row.
const char* const CREATE_COMPANY_SETTINGS = R"(CREATE TABLE IF NOT EXISTS company_settings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    business_name TEXT,
    year_end TEXT,
    default_currency TEXT DEFAULT 'GBP',
    logo_path TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP
))";

// The code itself is the key that accounts, documents and rates refer to. is_default is a plain
// 0/1 flag; the table does not enforce that one row alone carries it.
const char* const CREATE_CURRENCIES = R"(CREATE TABLE IF NOT EXISTS currencies (
    code TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    country TEXT NOT NULL,
    symbol TEXT,
    is_default BOOLEAN DEFAULT 0,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
))";

// One rate per currency and date: a second insert for the same pair fails on the UNIQUE
// constraint, so a changed rate has to update or replace the row.
const char* const CREATE_EXCHANGE_RATES = R"(CREATE TABLE IF NOT EXISTS exchange_rates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    currency_code TEXT NOT NULL,
    rate_to_default REAL NOT NULL,
    effective_date TEXT NOT NULL,
    source TEXT DEFAULT 'MANUAL',
    is_manual_override INTEGER DEFAULT 0,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (currency_code) REFERENCES currencies(code),
    UNIQUE(currency_code, effective_date)
))";

// The UNIQUE on name is more than tidiness: chart_of_accounts refers to categories by name, and
// SQLite accepts only a primary key or unique column as the target of a foreign key. The table
// does not check that range_from is below range_to or that ranges stay apart.
const char* const CREATE_COA_CATEGORIES = R"(CREATE TABLE IF NOT EXISTS coa_categories (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE,
    range_from INTEGER NOT NULL,
    range_to INTEGER NOT NULL,
    display_order INTEGER DEFAULT 0,
    is_active BOOLEAN DEFAULT 1,
    is_system_default BOOLEAN DEFAULT 0,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
))";

// Accounts form a tree through parent_code, which is null for an account without a parent. Other
// tables store the account code rather than a number, so changing a code affects every row that
// uses it.
const char* const CREATE_CHART_OF_ACCOUNTS = R"(CREATE TABLE IF NOT EXISTS chart_of_accounts (
    code TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    type TEXT,
    category TEXT,
    parent_code TEXT,
    is_active BOOLEAN DEFAULT 1,
    is_locked BOOLEAN DEFAULT 0,
    is_customized BOOLEAN DEFAULT 0,
    is_system BOOLEAN DEFAULT 0,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (parent_code) REFERENCES chart_of_accounts(code),
    FOREIGN KEY (category) REFERENCES coa_categories(name)
))";

// The 'GBP' default is also a foreign key. Where foreign keys are enforced, an account that relies
// on it can be inserted only once currencies holds a GBP row. The same goes for the customer,
// supplier and document tables below.
const char* const CREATE_BANK_ACCOUNTS = R"(CREATE TABLE IF NOT EXISTS bank_accounts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    account_number TEXT,
    bank_name TEXT,
    coa_code TEXT,
    opening_balance REAL DEFAULT 0,
    currency TEXT NOT NULL DEFAULT 'GBP',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (currency) REFERENCES currencies(code),
    FOREIGN KEY (coa_code) REFERENCES chart_of_accounts(code)
))";

// nominal_code is null for a transaction with no ledger account assigned, and balance may be null
// too; only the account, date and amount are required.
const char* const CREATE_BANK_TRANSACTIONS = R"(CREATE TABLE IF NOT EXISTS bank_transactions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    bank_account_id INTEGER NOT NULL,
    transaction_date TEXT NOT NULL,
    description TEXT,
    amount REAL NOT NULL,
    balance REAL,
    nominal_code TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (bank_account_id) REFERENCES bank_accounts(id),
    FOREIGN KEY (nominal_code) REFERENCES chart_of_accounts(code)
))";

// This is only the head of an entry; its amounts are in journal_entry_lines. The reference is not
// unique, so it cannot serve to identify an entry.
const char* const CREATE_JOURNAL_ENTRIES = R"(CREATE TABLE IF NOT EXISTS journal_entries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    entry_date TEXT NOT NULL,
    reference TEXT,
    description TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    is_system BOOLEAN DEFAULT 0
))";

// Debit and credit are separate columns that both default to 0. No constraint makes the lines of
// an entry balance, so that rule rests with whoever writes them. There is no cascade either: where
// foreign keys are enforced, the lines must be deleted before their entry.
const char* const CREATE_JOURNAL_ENTRY_LINES = R"(CREATE TABLE IF NOT EXISTS journal_entry_lines (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    journal_entry_id INTEGER NOT NULL,
    account_code TEXT NOT NULL,
    debit REAL DEFAULT 0,
    credit REAL DEFAULT 0,
    description TEXT,
    FOREIGN KEY (journal_entry_id) REFERENCES journal_entries(id),
    FOREIGN KEY (account_code) REFERENCES chart_of_accounts(code)
))";

// Documents refer to the numeric id, so the code can be changed without touching them, as long as
// it stays unique.
const char* const CREATE_CUSTOMERS = R"(CREATE TABLE IF NOT EXISTS customers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    code TEXT UNIQUE NOT NULL,
    name TEXT NOT NULL,
    contact_name TEXT,
    email TEXT,
    phone TEXT,
    address TEXT,
    credit_limit REAL DEFAULT 0,
    payment_terms TEXT,
    currency TEXT DEFAULT 'GBP',
    is_active BOOLEAN DEFAULT 1,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (currency) REFERENCES currencies(code)
))";

// The status is free text with no CHECK, so a misspelt status is stored without complaint.
// subtotal and total are stored figures that the database does not derive from the lines; code
// that changes lines must also write them.
const char* const CREATE_SALES_INVOICES = R"(CREATE TABLE IF NOT EXISTS sales_invoices (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    invoice_number TEXT UNIQUE NOT NULL,
    customer_id INTEGER NOT NULL,
    invoice_date TEXT NOT NULL,
    due_date TEXT NOT NULL,
    reference TEXT,
    subtotal REAL DEFAULT 0,
    total REAL DEFAULT 0,
    currency TEXT DEFAULT 'GBP',
    status TEXT DEFAULT 'Draft',
    paid_date TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (customer_id) REFERENCES customers(id),
    FOREIGN KEY (currency) REFERENCES currencies(code)
))";

// The line tables share one shape: the key of their document, then the item.
std::string line_table(const char* table, const char* document_key, const char* document_table,
                       bool with_inventory_item) {
    // Names of tables and columns cannot be bound as parameters, so they are joined into the text;
    // the callers pass literals. With "sales_estimate_lines", "estimate_id", "sales_estimates" and
    // false, the result has an estimate_id column that references sales_estimates(id) and no
    // inventory column.
    std::string sql = std::string("CREATE TABLE IF NOT EXISTS ") + table +
                      " (\n    id INTEGER PRIMARY KEY AUTOINCREMENT,\n    " + document_key + " INTEGER NOT NULL,\n";
    // Nullable, so a line can be typed in freely without an inventory item behind it.
    if (with_inventory_item) sql += "    inventory_item_id INTEGER,\n";
    sql +=
        "    description TEXT NOT NULL,\n"
        "    quantity REAL DEFAULT 1,\n"
        "    unit_price REAL NOT NULL,\n"
        "    total REAL NOT NULL,\n"
        "    account_code TEXT,\n";
    sql += std::string("    FOREIGN KEY (") + document_key + ") REFERENCES " + document_table + "(id),\n";
    // The flag is tested a second time because SQLite wants all column definitions before the
    // first table constraint; the key cannot be written next to its column above.
    if (with_inventory_item) sql += "    FOREIGN KEY (inventory_item_id) REFERENCES inventory_items(id),\n";
    // This clause comes last in both shapes, which is why it alone ends without a comma.
    sql += "    FOREIGN KEY (account_code) REFERENCES chart_of_accounts(code)\n)";
    return sql;
}

// The customer is required but the invoice is not, so money can be recorded that belongs to no
// particular invoice.
const char* const CREATE_SALES_RECEIPTS = R"(CREATE TABLE IF NOT EXISTS sales_receipts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    receipt_number TEXT UNIQUE NOT NULL,
    invoice_id INTEGER,
    customer_id INTEGER NOT NULL,
    receipt_date TEXT NOT NULL,
    amount REAL NOT NULL,
    payment_method TEXT,
    reference TEXT,
    currency TEXT DEFAULT 'GBP',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (invoice_id) REFERENCES sales_invoices(id),
    FOREIGN KEY (customer_id) REFERENCES customers(id),
    FOREIGN KEY (currency) REFERENCES currencies(code)
))";

// converted_to_invoice_id stays null until an invoice is linked. is_deleted lets a row be marked
// instead of removed; a marked row still occupies its estimate_number, because the UNIQUE
// constraint does not look at the flag.
const char* const CREATE_SALES_ESTIMATES = R"(CREATE TABLE IF NOT EXISTS sales_estimates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    estimate_number TEXT UNIQUE NOT NULL,
    customer_id INTEGER NOT NULL,
    estimate_date TEXT NOT NULL,
    expiry_date TEXT,
    reference TEXT,
    subtotal REAL DEFAULT 0,
    total REAL DEFAULT 0,
    currency TEXT DEFAULT 'GBP',
    status TEXT DEFAULT 'Draft',
    converted_to_invoice_id INTEGER,
    is_deleted BOOLEAN DEFAULT 0,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (customer_id) REFERENCES customers(id),
    FOREIGN KEY (converted_to_invoice_id) REFERENCES sales_invoices(id),
    FOREIGN KEY (currency) REFERENCES currencies(code)
))";

// invoice_id may be null, so a credit note can stand without an invoice, while the customer is
// always required.
const char* const CREATE_SALES_CREDIT_NOTES = R"(CREATE TABLE IF NOT EXISTS sales_credit_notes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    credit_note_number TEXT UNIQUE NOT NULL,
    invoice_id INTEGER,
    customer_id INTEGER NOT NULL,
    credit_note_date TEXT NOT NULL,
    reference TEXT,
    subtotal REAL DEFAULT 0,
    total REAL DEFAULT 0,
    currency TEXT DEFAULT 'GBP',
    status TEXT DEFAULT 'Draft',
    is_deleted BOOLEAN DEFAULT 0,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (invoice_id) REFERENCES sales_invoices(id),
    FOREIGN KEY (customer_id) REFERENCES customers(id),
    FOREIGN KEY (currency) REFERENCES currencies(code)
))";

// The CHECK compares case-sensitively: 'Product' is accepted and 'product' is refused. A further
// kind of item would need existing tables rebuilt, as SQLite cannot alter a CHECK in place with
// ADD COLUMN.
const char* const CREATE_INVENTORY_ITEMS = R"(CREATE TABLE IF NOT EXISTS inventory_items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    code TEXT UNIQUE NOT NULL,
    name TEXT NOT NULL,
    type TEXT NOT NULL CHECK(type IN ('Product', 'Service')),
    description TEXT,
    unit_price REAL NOT NULL DEFAULT 0,
    account_code TEXT,
    is_active BOOLEAN DEFAULT 1,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (account_code) REFERENCES chart_of_accounts(code)
))";

// Same shape as customers without the credit limit, and likewise referred to by id.
const char* const CREATE_SUPPLIERS = R"(CREATE TABLE IF NOT EXISTS suppliers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    code TEXT UNIQUE NOT NULL,
    name TEXT NOT NULL,
    contact_name TEXT,
    email TEXT,
    phone TEXT,
    address TEXT,
    payment_terms TEXT,
    currency TEXT DEFAULT 'GBP',
    is_active BOOLEAN DEFAULT 1,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (currency) REFERENCES currencies(code)
))";

// bill_number is unique over the whole table and not per supplier, so two suppliers cannot both
// have a bill stored as "1001".
const char* const CREATE_PURCHASE_BILLS = R"(CREATE TABLE IF NOT EXISTS purchase_bills (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    bill_number TEXT UNIQUE NOT NULL,
    supplier_id INTEGER NOT NULL,
    bill_date TEXT NOT NULL,
    due_date TEXT NOT NULL,
    reference TEXT,
    subtotal REAL DEFAULT 0,
    total REAL DEFAULT 0,
    currency TEXT DEFAULT 'GBP',
    status TEXT DEFAULT 'Draft',
    paid_date TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (supplier_id) REFERENCES suppliers(id),
    FOREIGN KEY (currency) REFERENCES currencies(code)
))";

// The purchase counterpart of sales_receipts: the supplier is required, and the bill is optional.
const char* const CREATE_PURCHASE_PAYMENTS = R"(CREATE TABLE IF NOT EXISTS purchase_payments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    payment_number TEXT UNIQUE NOT NULL,
    bill_id INTEGER,
    supplier_id INTEGER NOT NULL,
    payment_date TEXT NOT NULL,
    amount REAL NOT NULL,
    payment_method TEXT,
    reference TEXT,
    currency TEXT DEFAULT 'GBP',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (bill_id) REFERENCES purchase_bills(id),
    FOREIGN KEY (supplier_id) REFERENCES suppliers(id),
    FOREIGN KEY (currency) REFERENCES currencies(code)
))";

// Follows sales_estimates, with the link going to a purchase bill. Deleted orders marked by
// is_deleted keep their po_number in use.
const char* const CREATE_PURCHASE_ORDERS = R"(CREATE TABLE IF NOT EXISTS purchase_orders (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    po_number TEXT UNIQUE NOT NULL,
    supplier_id INTEGER NOT NULL,
    po_date TEXT NOT NULL,
    expected_date TEXT,
    reference TEXT,
    subtotal REAL DEFAULT 0,
    total REAL DEFAULT 0,
    currency TEXT DEFAULT 'GBP',
    status TEXT DEFAULT 'Draft',
    converted_to_bill_id INTEGER,
    is_deleted BOOLEAN DEFAULT 0,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (supplier_id) REFERENCES suppliers(id),
    FOREIGN KEY (converted_to_bill_id) REFERENCES purchase_bills(id),
    FOREIGN KEY (currency) REFERENCES currencies(code)
))";

// Follows sales_credit_notes: bill_id is optional, supplier_id is not.
const char* const CREATE_PURCHASE_DEBIT_NOTES = R"(CREATE TABLE IF NOT EXISTS purchase_debit_notes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    debit_note_number TEXT UNIQUE NOT NULL,
    bill_id INTEGER,
    supplier_id INTEGER NOT NULL,
    debit_note_date TEXT NOT NULL,
    reference TEXT,
    subtotal REAL DEFAULT 0,
    total REAL DEFAULT 0,
    currency TEXT DEFAULT 'GBP',
    status TEXT DEFAULT 'Draft',
    is_deleted BOOLEAN DEFAULT 0,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (bill_id) REFERENCES purchase_bills(id),
    FOREIGN KEY (supplier_id) REFERENCES suppliers(id),
    FOREIGN KEY (currency) REFERENCES currencies(code)
))";

// The UNIQUE date allows one closing per year end; closing the same date again needs the earlier
// row removed or updated first. journal_entry_id may be null, so a closing can be recorded without
// an entry.
const char* const CREATE_YEAR_END_CLOSINGS = R"(CREATE TABLE IF NOT EXISTS year_end_closings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    year_end_date TEXT UNIQUE NOT NULL,
    journal_entry_id INTEGER,
    net_profit_loss REAL DEFAULT 0,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (journal_entry_id) REFERENCES journal_entries(id)
))";

// Usernames compare byte by byte under SQLite's default collation, so "Anna" and "anna" are two
// different users.
const char* const CREATE_USERS = R"(CREATE TABLE IF NOT EXISTS users (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    username TEXT UNIQUE NOT NULL,
    password_hash TEXT,
    full_name TEXT,
    role TEXT DEFAULT 'Standard',
    is_active BOOLEAN DEFAULT 1,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP
))";

// One row per user and feature. A row inserted with just those two fields grants viewing and
// nothing else. Removing a user removes these rows through the cascade, which SQLite performs only
// while foreign keys are enabled on the connection.
const char* const CREATE_USER_PERMISSIONS = R"(CREATE TABLE IF NOT EXISTS user_permissions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER NOT NULL,
    feature_name TEXT NOT NULL,
    can_view BOOLEAN DEFAULT 1,
    can_add BOOLEAN DEFAULT 0,
    can_edit BOOLEAN DEFAULT 0,
    can_delete BOOLEAN DEFAULT 0,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (user_id) REFERENCES users(id) ON DELETE CASCADE,
    UNIQUE(user_id, feature_name)
))";

// document_id carries no foreign key because the table it points into depends on document_type.
// Log rows therefore stay behind when their document is deleted.
const char* const CREATE_DOCUMENT_ACTIVITY_LOG = R"(CREATE TABLE IF NOT EXISTS document_activity_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    document_type TEXT NOT NULL,
    document_id INTEGER NOT NULL,
    activity_type TEXT NOT NULL,
    activity_description TEXT,
    user_name TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
))";

// Adds inventory_item_id to a line table that predates it; a table that has
// it already answers with a duplicate-column failure, which is ignored.
void repair_line_table(SQLite::Database& db, const char* table) {
    // tryExec hands back a result code instead of throwing, so the duplicate-column answer does
    // not break off the surrounding transaction. The added column has no foreign key to
    // inventory_items, unlike the one in a newly created table.
    db.tryExec(std::string("ALTER TABLE ") + table + " ADD COLUMN inventory_item_id INTEGER");
}

}  // namespace

// Brings the tables up to shape through shape_step and then fills in the default data. If the step
// throws, its transaction is rolled back and the default data is not attempted.
void DatabaseService::init_database() {
    SQLite::Database& db = connection();
    // The whole step is one transaction, committed before the default data.
    shape_step(db, [&] {
        // shape_step may run this body a second time from the top after a lock conflict.
        // Everything in it must therefore be repeatable and must leave no trace outside the
        // database, since only the database work is rolled back.
        db.exec(CREATE_APP_SETTINGS);
        db.exec(CREATE_COMPANY_SETTINGS);
        db.exec(CREATE_CURRENCIES);
        db.exec(CREATE_EXCHANGE_RATES);
        db.exec(CREATE_COA_CATEGORIES);
        db.exec(CREATE_CHART_OF_ACCOUNTS);
        db.exec(CREATE_BANK_ACCOUNTS);
        db.exec(CREATE_BANK_TRANSACTIONS);
        db.exec(CREATE_JOURNAL_ENTRIES);
        db.exec(CREATE_JOURNAL_ENTRY_LINES);
        db.exec(CREATE_CUSTOMERS);
        db.exec(CREATE_SALES_INVOICES);
        // The table names here must match those given to repair_line_table, or an older file would
        // keep a line table without inventory_item_id.
        db.exec(line_table("sales_invoice_lines", "invoice_id", "sales_invoices", true));
        repair_line_table(db, "sales_invoice_lines");
        db.exec(CREATE_SALES_RECEIPTS);
        db.exec(CREATE_SALES_ESTIMATES);
        // Estimate lines are the one line table without an inventory item, so no repair call
        // follows; switching the flag to true would need one for older files.
        db.exec(line_table("sales_estimate_lines", "estimate_id", "sales_estimates", false));
        db.exec(CREATE_SALES_CREDIT_NOTES);
        db.exec(line_table("sales_credit_note_lines", "credit_note_id", "sales_credit_notes", true));
        repair_line_table(db, "sales_credit_note_lines");
        // Line tables above already refer to this one. SQLite allows that, because it looks for
        // the parent table when rows are written and not when the child table is created.
        db.exec(CREATE_INVENTORY_ITEMS);
        // Runs inside the same transaction, so an exception from the mail tables also undoes the
        // tables created before it.
        create_mail_tables(db);
        db.exec(CREATE_SUPPLIERS);
        db.exec(CREATE_PURCHASE_BILLS);
        db.exec(line_table("purchase_bill_lines", "bill_id", "purchase_bills", true));
        repair_line_table(db, "purchase_bill_lines");
        db.exec(CREATE_PURCHASE_PAYMENTS);
        db.exec(CREATE_PURCHASE_ORDERS);
        db.exec(line_table("purchase_order_lines", "po_id", "purchase_orders", true));
        repair_line_table(db, "purchase_order_lines");
        db.exec(CREATE_PURCHASE_DEBIT_NOTES);
        db.exec(line_table("purchase_debit_note_lines", "debit_note_id", "purchase_debit_notes", true));
        repair_line_table(db, "purchase_debit_note_lines");
        db.exec(CREATE_YEAR_END_CLOSINGS);
        db.exec(CREATE_USERS);
        db.exec(CREATE_USER_PERMISSIONS);
        db.exec(CREATE_DOCUMENT_ACTIVITY_LOG);
        // An index changes the speed of a lookup and not its result, so a failure here does not
        // cost the file its tables. If the first statement throws, the second is skipped.
        try {
            // With document_type first, the index serves a search by type or by type and id, but
            // not one by id alone.
            db.exec("CREATE INDEX IF NOT EXISTS idx_doc_activity_doc ON document_activity_log(document_type, document_id)");
            db.exec("CREATE INDEX IF NOT EXISTS idx_doc_activity_date ON document_activity_log(created_at)");
        } catch (const SQLite::Exception&) {
        }
    });
    // Comes after the commit because it needs the finished tables; an exception here leaves them
    // in place.
    _init_default_data();
}

}  // namespace tamsadle::database
