// The e-mail tables of a ledger database: the sending settings (with the
// columns older files lack added in place) and the templates, with the
// default templates a file does not hold yet. Part of the schema step.
#include <SQLiteCpp/SQLiteCpp.h>

#include <set>

#include "shared/database.hpp"
#include "shared/database/schema_info.hpp"
#include "shared/database/statement.hpp"

namespace tamsadle::database {

namespace {

// UNIQUE(mode) allows one row of settings per mode. skip_ssl_verify is absent here because
// add_skip_ssl_verify adds it to new and old tables alike.
const char* const CREATE_EMAIL_SETTINGS = R"(CREATE TABLE IF NOT EXISTS email_settings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    mode TEXT DEFAULT 'live',
    smtp_server TEXT,
    smtp_port INTEGER DEFAULT 587,
    smtp_username TEXT,
    smtp_password TEXT,
    use_tls BOOLEAN DEFAULT 1,
    from_email TEXT,
    from_name TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    UNIQUE(mode)
))";

// The UNIQUE template_type is the key by which defaults are recognised as present.
const char* const CREATE_EMAIL_TEMPLATES = R"(CREATE TABLE IF NOT EXISTS email_templates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    template_type TEXT NOT NULL UNIQUE,
    subject TEXT NOT NULL,
    body TEXT NOT NULL,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP
))";

// The pointers refer to string literals, so they stay valid for the whole run.
struct EmailTemplate {
    const char* type;
    const char* subject;
    const char* body;
};

// The names in braces are stored as written; nothing here fills them in. A changed text reaches
// only files that do not yet hold that type.
const EmailTemplate DEFAULT_EMAIL_TEMPLATES[] = {
    {"customer", "Welcome {customer_name}",
     "Dear {customer_name},\n\nThank you for being our customer.\n\nBest regards,\n{company_name}"},
    {"estimate", "Estimate {estimate_number} from {company_name}",
     "Dear {customer_name},\n\nPlease find attached your estimate {estimate_number} dated {estimate_date}.\n\n"
     "Total Amount: {total_amount}\n\nBest regards,\n{company_name}"},
    {"invoice", "Invoice {invoice_number} from {company_name}",
     "Dear {customer_name},\n\nPlease find attached invoice {invoice_number} dated {invoice_date}.\n\n"
     "Total Amount: {total_amount}\nDue Date: {due_date}\n\nPlease make payment by the due date.\n\n"
     "Best regards,\n{company_name}"},
    {"credit_note", "Credit Note {credit_note_number} from {company_name}",
     "Dear {customer_name},\n\nPlease find attached credit note {credit_note_number} dated {credit_note_date}.\n\n"
     "Total Amount: {total_amount}\n\nBest regards,\n{company_name}"},
    {"statement", "Account Statement from {company_name}",
     "Dear {customer_name},\n\nPlease find attached your account statement as of {statement_date}.\n\n"
     "Outstanding Balance: {outstanding_balance}\n\nBest regards,\n{company_name}"},
    {"payment_receipt", "Payment Receipt {receipt_number} from {company_name}",
     "Dear {customer_name},\n\nThank you for your payment. This is a confirmation of payment received.\n\n"
     "Receipt Number: {receipt_number}\nPayment Amount: {payment_amount}\nPayment Date: {payment_date}\n\n"
     "Best regards,\n{company_name}"},
    {"invoice_reminder", "Payment Reminder - Invoice {invoice_number}",
     "Dear {customer_name},\n\nThis is a reminder that invoice {invoice_number} dated {invoice_date} is now "
     "overdue.\n\nOutstanding Amount: {outstanding_amount}\nDue Date: {due_date}\nDays Overdue: {days_overdue}\n\n"
     "Please arrange payment at your earliest convenience.\n\nBest regards,\n{company_name}"},
};

void repair_email_settings_mode(SQLite::Database& db) {
    try {
        // This is a probe: the statement fails to compile when the column is missing, while an
        // empty table still passes.
        sql::query(db, "SELECT mode FROM email_settings LIMIT 1");
        return;
    } catch (const SQLite::Exception& e) {
        // A missing column is reported as SQLITE_ERROR, which counts as operational. Something
        // like a corrupt file does not, and is passed on.
        if (!is_operational_error(e)) throw;
    }
    try {
        // ADD COLUMN cannot bring a UNIQUE constraint with it, so a repaired table lacks the
        // UNIQUE(mode) of a new one.
        db.exec("ALTER TABLE email_settings ADD COLUMN mode TEXT DEFAULT 'live'");
        db.exec("UPDATE email_settings SET mode = 'live' WHERE mode IS NULL");
    } catch (const SQLite::Exception&) {
    }
}

void add_skip_ssl_verify(SQLite::Database& db) {
    try {
        db.exec("ALTER TABLE email_settings ADD COLUMN skip_ssl_verify BOOLEAN DEFAULT 0");
    } catch (const SQLite::Exception& e) {
        // From the second open onwards the column exists and the ALTER fails with SQLITE_ERROR,
        // which is the expected case and is dropped here.
        if (!is_operational_error(e)) throw;
    }
}

// Only the missing ones are inserted: an insert that ignores its row would
// still write the table's sequence, and so change every file at every open.
void insert_default_email_templates(SQLite::Database& db) {
    std::set<std::string> present;
    {
        // The inner block finalizes this reading statement before the inserts begin.
        SQLite::Statement q(db, "SELECT template_type FROM email_templates WHERE template_type IS NOT NULL");
        while (q.executeStep()) present.insert(q.getColumn(0).getString());
    }
    SQLite::Statement insert(db, "INSERT OR IGNORE INTO email_templates (template_type, subject, body) VALUES (?, ?, ?)");
    for (const auto& t : DEFAULT_EMAIL_TEMPLATES) {
        // Only the type is compared, so a template the user has edited is kept. A default that was
        // deleted comes back at the next open.
        if (present.count(t.type)) continue;
        insert.bind(1, t.type);
        insert.bind(2, t.subject);
        insert.bind(3, t.body);
        insert.exec();
        // SQLite refuses new bindings on a statement that has been stepped until it is reset, so
        // the next round depends on this.
        insert.reset();
    }
}

}  // namespace

// The order matters: both repairs need email_settings to exist, and the defaults need
// email_templates. It opens no transaction of its own and relies on the caller's.
void create_mail_tables(SQLite::Database& db) {
    db.exec(CREATE_EMAIL_SETTINGS);
    repair_email_settings_mode(db);
    add_skip_ssl_verify(db);
    db.exec(CREATE_EMAIL_TEMPLATES);
    insert_default_email_templates(db);
}

}  // namespace tamsadle::database
