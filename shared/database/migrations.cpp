// The schema upgrade: brings ledger files of every earlier shape up to date.
// The shape of the tables is the version: every step looks at the file and
// acts only where it is behind, so a current file passes through unchanged.
#include <SQLiteCpp/SQLiteCpp.h>

#include <map>
#include <vector>

#include "shared/diagnostics.hpp"
#include "shared/database.hpp"
#include "shared/database/schema_info.hpp"
#include "shared/database/search_index.hpp"
#include "shared/database/statement.hpp"
#include "shared/database/upgrade_steps.hpp"
#include "shared/database/history_recording.hpp"

namespace tamsadle::database {

namespace {

// migrate_database runs these one by one in array order, so the drop of
// tamsadle_bank_lines_account goes before the create that takes its place. IF NOT EXISTS goes by
// the name alone: a changed column list under an old name would leave existing files with the old
// index, so a new definition needs a new name and a drop of the old one.
const char* const ENGINE_INDEXES[] = {
    "CREATE INDEX IF NOT EXISTS tamsadle_journal_lines_account ON journal_entry_lines(account_code)",
    "CREATE INDEX IF NOT EXISTS tamsadle_journal_lines_entry ON journal_entry_lines(journal_entry_id)",
    "CREATE INDEX IF NOT EXISTS tamsadle_bank_lines_nominal ON bank_transactions(nominal_code, transaction_date)",
    // An account's lines by date, with their keys and amounts: its running
    // balance is read from the index alone (it replaced one without them).
    "DROP INDEX IF EXISTS tamsadle_bank_lines_account",
    "CREATE INDEX IF NOT EXISTS tamsadle_bank_lines_account_amount ON bank_transactions(bank_account_id, "
    "transaction_date, id, amount)",
    // A document's journals are found by its number, and what settles it by its id.
    "CREATE INDEX IF NOT EXISTS tamsadle_journals_reference ON journal_entries(reference)",
    // A period of a few months or a year is read by its dates.
    "CREATE INDEX IF NOT EXISTS tamsadle_journals_date ON journal_entries(entry_date)",
    "CREATE INDEX IF NOT EXISTS tamsadle_bank_lines_date ON bank_transactions(transaction_date)",
    "CREATE INDEX IF NOT EXISTS tamsadle_receipts_invoice ON sales_receipts(invoice_id)",
    "CREATE INDEX IF NOT EXISTS tamsadle_credit_notes_invoice ON sales_credit_notes(invoice_id)",
    "CREATE INDEX IF NOT EXISTS tamsadle_payments_bill ON purchase_payments(bill_id)",
    "CREATE INDEX IF NOT EXISTS tamsadle_debit_notes_bill ON purchase_debit_notes(bill_id)",
    // A document's lines are read by its key; a list's page by its date, a
    // party's documents by the party: each in time that does not grow with
    // the books.
    "CREATE INDEX IF NOT EXISTS tamsadle_invoice_lines_invoice ON sales_invoice_lines(invoice_id)",
    "CREATE INDEX IF NOT EXISTS tamsadle_estimate_lines_estimate ON sales_estimate_lines(estimate_id)",
    "CREATE INDEX IF NOT EXISTS tamsadle_credit_note_lines_note ON sales_credit_note_lines(credit_note_id)",
    "CREATE INDEX IF NOT EXISTS tamsadle_bill_lines_bill ON purchase_bill_lines(bill_id)",
    "CREATE INDEX IF NOT EXISTS tamsadle_order_lines_order ON purchase_order_lines(po_id)",
    "CREATE INDEX IF NOT EXISTS tamsadle_debit_note_lines_note ON purchase_debit_note_lines(debit_note_id)",
    "CREATE INDEX IF NOT EXISTS tamsadle_invoices_date ON sales_invoices(invoice_date)",
    "CREATE INDEX IF NOT EXISTS tamsadle_invoices_customer ON sales_invoices(customer_id, invoice_date)",
    "CREATE INDEX IF NOT EXISTS tamsadle_estimates_date ON sales_estimates(estimate_date)",
    "CREATE INDEX IF NOT EXISTS tamsadle_estimates_customer ON sales_estimates(customer_id, estimate_date)",
    "CREATE INDEX IF NOT EXISTS tamsadle_credit_notes_date ON sales_credit_notes(credit_note_date)",
    "CREATE INDEX IF NOT EXISTS tamsadle_credit_notes_customer ON sales_credit_notes(customer_id, credit_note_date)",
    "CREATE INDEX IF NOT EXISTS tamsadle_receipts_date ON sales_receipts(receipt_date)",
    "CREATE INDEX IF NOT EXISTS tamsadle_receipts_customer ON sales_receipts(customer_id, receipt_date)",
    "CREATE INDEX IF NOT EXISTS tamsadle_bills_date ON purchase_bills(bill_date)",
    "CREATE INDEX IF NOT EXISTS tamsadle_bills_supplier ON purchase_bills(supplier_id, bill_date)",
    "CREATE INDEX IF NOT EXISTS tamsadle_orders_date ON purchase_orders(po_date)",
    "CREATE INDEX IF NOT EXISTS tamsadle_orders_supplier ON purchase_orders(supplier_id, po_date)",
    "CREATE INDEX IF NOT EXISTS tamsadle_debit_notes_date ON purchase_debit_notes(debit_note_date)",
    "CREATE INDEX IF NOT EXISTS tamsadle_debit_notes_supplier ON purchase_debit_notes(supplier_id, debit_note_date)",
    "CREATE INDEX IF NOT EXISTS tamsadle_payments_date ON purchase_payments(payment_date)",
    "CREATE INDEX IF NOT EXISTS tamsadle_payments_supplier ON purchase_payments(supplier_id, payment_date)",
    // The parties' list by name.
    "CREATE INDEX IF NOT EXISTS tamsadle_customers_name ON customers(name COLLATE NOCASE)",
    "CREATE INDEX IF NOT EXISTS tamsadle_suppliers_name ON suppliers(name COLLATE NOCASE)",
};

// The name under which an old exchange-rate table is kept.
std::string free_legacy_name(SQLite::Database& db) {
    std::string name = "exchange_rates_legacy";
    // The first free name is taken, so a table kept earlier is not touched: with
    // exchange_rates_legacy present the answer is exchange_rates_legacy_2, with both present
    // exchange_rates_legacy_3.
    for (int n = 2; table_exists(db, name); ++n) name = "exchange_rates_legacy_" + std::to_string(n);
    return name;
}

}  // namespace

// Fills in the category of accounts that have none, and with it the type, both derived from the
// account code. It opens no transaction of its own; migrate_database wraps the call in one. A
// database error is reported here and not passed on, so the caller still commits the accounts
// updated before it.
void DatabaseService::_update_account_categories(SQLite::Database& cursor) {
    // The step that adds the column may have failed, and the query below cannot run without it.
    if (!has_column(column_names(cursor, "chart_of_accounts"), "category")) return;
    try {
        // Null and empty both count as missing. Accounts that already have a category are not
        // selected, so neither it nor their type is touched.
        const Rows accounts =
            sql::query(cursor, "SELECT code, type FROM chart_of_accounts WHERE category IS NULL OR category = ''");
        for (const Row& account : accounts) {
            const auto category = get_category_from_code(account["code"]);
            // A code that yields no category leaves the account as it was, and the next upgrade
            // looks at it again.
            if (!category || category->empty()) continue;
            // The type is overwritten even where the account had one, so that it agrees with the
            // category just found.
            sql::run(cursor, "UPDATE chart_of_accounts SET category = ?, type = ? WHERE code = ?",
                     {*category, get_type_from_category(category), account["code"]});
        }
    } catch (const SQLite::Exception& e) {
        diagnostics::say("Error updating categories: ", e.what());
    }
}

// Turns a table of currency pairs into one rate per currency against the default currency. The old
// shape is recognised by from_currency and to_currency without rate_to_default, so a converted
// table is left alone on later runs. The new table is built beside the old one and then takes its
// name, all in one transaction: if a rename or the commit fails, the old table stays in place and
// the next upgrade tries again.
void DatabaseService::migrate_exchange_rates(SQLite::Database& db) {
    try {
        if (!table_exists(db, "exchange_rates")) return;
        const auto columns = column_names(db, "exchange_rates");
        if (!has_column(columns, "from_currency") || !has_column(columns, "to_currency") ||
            has_column(columns, "rate_to_default")) {
            return;
        }
        diagnostics::say("Migrating exchange_rates table to new schema...");
        // Stays in force when there are no settings or they hold no currency.
        std::string default_currency = "GBP";
        try {
            if (auto profile = get_company_settings()) {
                if (auto currency = profile->text("default_currency")) default_currency = *currency;
            }
        } catch (...) {
            // A profile that cannot be read restates the rates against GBP,
            // the currency of books made before the profile kept one.
        }

        // The write lock is taken at the start, so no other connection can change the rates
        // between the reading and the renames. Leaving the scope by an exception before the commit
        // rolls everything back, table creation and renames included.
        SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
        // The table can hold a history, one rate per currency and effective date, though the
        // conversion writes at most one row per currency. The source and is_manual_override
        // columns are not made here: migrate_database adds them after this step.
        db.exec(R"(CREATE TABLE IF NOT EXISTS exchange_rates_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    currency_code TEXT NOT NULL,
    rate_to_default REAL NOT NULL,
    effective_date TEXT NOT NULL,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (currency_code) REFERENCES currencies(code),
    UNIQUE(currency_code, effective_date)
))");
        // The newest rate of each currency against the default currency.
        struct Rate {
            std::string currency;
            Value rate;
            Value effective_date;
        };
        std::vector<Rate> rates;
        // Currencies already settled. An entry turns true only after its rate has been accepted,
        // so a rejected row does not block an older one of the same currency.
        std::map<std::string, bool> seen;
        try {
            // The order decides which rate survives, because the first usable row of a currency is
            // taken: the newest effective date wins and, on the same date, the row created last.
            // Both directions compete: with GBP as default, a newer EUR to GBP row beats an older
            // GBP to EUR row.
            const Rows old_rows = sql::query(db,
                                             "SELECT DISTINCT from_currency, to_currency, rate, effective_date "
                                             "FROM exchange_rates ORDER BY effective_date DESC, created_at DESC");
            for (const Row& row : old_rows) {
                try {
                    const auto from = row.text("from_currency");
                    const auto to = row.text("to_currency");
                    // A row that cannot be carried over is skipped with a
                    // warning, so that an older sound row of its currency wins.
                    auto usable_rate = [&row](const std::string& currency) {
                        const auto rate = row["rate"].as_double();
                        if (!rate) throw std::runtime_error("rate of " + currency + " is not a number");
                        // The new table declares effective_date NOT NULL. Without this test the
                        // insert would fail later, after the currency had been marked as seen and
                        // its older rows passed over.
                        if (row["effective_date"].is_null()) {
                            throw std::runtime_error("rate of " + currency + " has no effective date");
                        }
                        return *rate;
                    };
                    // A rate towards the default currency is already in the wanted direction and
                    // is taken as it is. The last test drops a null currency, which would
                    // otherwise pass as different from the default. Pairs that match neither
                    // branch, such as EUR to USD with GBP as default, are not carried over and
                    // remain in the renamed old table.
                    if (to == default_currency && from != default_currency && from) {
                        if (seen[*from]) continue;
                        rates.push_back({*from, usable_rate(*from), row["effective_date"]});
                        seen[*from] = true;
                    } else if (from == default_currency && to != default_currency && to) {
                        if (seen[*to]) continue;
                        const double rate = usable_rate(*to);
                        // This direction is turned round: GBP to EUR at 1.25 becomes 1 / 1.25 =
                        // 0.8 for EUR. A rate of zero has no reciprocal and is stored as 1.0.
                        rates.push_back({*to, rate == 0.0 ? 1.0 : 1.0 / rate, row["effective_date"]});
                        seen[*to] = true;
                    }
                } catch (const std::exception& e) {
                    diagnostics::say("Warning: Could not migrate exchange rate data: ", e.what());
                }
            }
            // Each insert has its own handler, so a row the table refuses is reported and the loop
            // goes on with the other currencies.
            for (const Rate& rate : rates) {
                try {
                    sql::run(db,
                             "INSERT OR REPLACE INTO exchange_rates_new (currency_code, rate_to_default, "
                             "effective_date, created_at, updated_at) VALUES (?, ?, ?, CURRENT_TIMESTAMP, "
                             "CURRENT_TIMESTAMP)",
                             {rate.currency, rate.rate, rate.effective_date});
                } catch (const SQLite::Exception& e) {
                    diagnostics::say("Warning: Could not migrate exchange rate data: ", e.what());
                }
            }
        } catch (const std::exception& e) {
            // The renames below still run after this, so the new table may hold fewer currencies
            // than the old one, or none; the old rows are kept in the legacy table.
            diagnostics::say("Warning: Could not migrate exchange rate data: ", e.what());
        }
        // The old table, with its whole history, is kept under another name.
        db.exec("ALTER TABLE exchange_rates RENAME TO " + free_legacy_name(db));
        // This works only once the old table has given up the name, hence the order of the two
        // renames.
        db.exec("ALTER TABLE exchange_rates_new RENAME TO exchange_rates");
        tx.commit();
        diagnostics::say("Exchange rates migration completed successfully");
    } catch (const SQLite::Exception& e) {
        // The error stops here so that the later steps of the upgrade still run.
        diagnostics::say("Exchange rates migration error: ", e.what());
    }
}

// Works through the steps in a fixed order, since later ones build on earlier ones: a column
// before its backfill, the exchange-rate rebuild before the columns added to its result, tables
// before their indexes. The steps written out here report a database error and let the next one
// start, so a file can come out partly upgraded. Errors thrown by the add_ steps, other than an
// SQLite error from the history one, leave the function and end the upgrade.
void DatabaseService::migrate_database() {
    SQLite::Database& db = connection();

    // 1 and 2: the account category and its backfill.
    column_step(db, "chart_of_accounts", {{"category", "TEXT"}}, "Migration error: ", false);
    {
        // Its updates are committed here rather than by a later step.
        SQLite::Transaction tx(db, SQLite::TransactionBehavior::DEFERRED);
        _update_account_categories(db);
        tx.commit();
    }

    // 3: is_system, marking the accounts loaded first.
    try {
        // The missing column is the only sign that the accounts are still unmarked, so the marking
        // runs together with the adding: marks changed later are not reset by another upgrade.
        if (!has_column(column_names(db, "chart_of_accounts"), "is_system")) {
            SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
            try {
                db.exec("ALTER TABLE chart_of_accounts ADD COLUMN is_system BOOLEAN DEFAULT 0");
                // An account counts as loaded first when its created_at equals the earliest in the
                // table exactly. With three accounts stamped 10:00:00 and a fourth 10:00:01, the
                // three get 1 and the fourth keeps the default 0. A null created_at does not
                // match.
                db.exec("UPDATE chart_of_accounts SET is_system = 1 "
                        "WHERE created_at = (SELECT MIN(created_at) FROM chart_of_accounts)");
            } catch (const SQLite::Exception&) {
                // What succeeded before the error is kept, so a column that was added stays. The
                // error then goes to the outer handler, which reports it and lets the upgrade
                // continue.
                tx.commit();
                throw;
            }
            tx.commit();
        }
    } catch (const SQLite::Exception& e) {
        diagnostics::say("is_system migration error: ", e.what());
    }

    // Rows already in the file read the declared default of an added column, here 0; a column
    // added without one reads as null.
    column_step(db, "chart_of_accounts", {{"locked_by_dev", "BOOLEAN DEFAULT 0"}}, "locked_by_dev migration error: ",
                false);
    column_step(db, "chart_of_accounts", {{"is_system_default", "BOOLEAN DEFAULT 0"}},
                "is_system_default migration error: ", false);
    column_step(db, "coa_categories", {{"is_system_default", "BOOLEAN DEFAULT 0"}},
                "coa_categories is_system_default migration error: ", false);

    // 7: coa_code, numbering the bank accounts from 5001 in id order.
    try {
        // As with is_system, the absence of the column guards the numbering: codes changed later
        // are not renumbered.
        if (!has_column(column_names(db, "bank_accounts"), "coa_code")) {
            SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
            try {
                db.exec("ALTER TABLE bank_accounts ADD COLUMN coa_code TEXT");
                // The codes follow the order of the ids, not their values: accounts with ids 3, 7
                // and 9 get 5001, 5002 and 5003, stored as text.
                long long code = 5001;
                for (const Row& account : sql::query(db, "SELECT id FROM bank_accounts ORDER BY id ASC")) {
                    sql::run(db, "UPDATE bank_accounts SET coa_code = ? WHERE id = ?",
                             {std::to_string(code++), account["id"]});
                }
            } catch (const SQLite::Exception&) {
                // Accounts numbered before the error keep their codes.
                tx.commit();
                throw;
            }
            tx.commit();
        }
    } catch (const SQLite::Exception& e) {
        diagnostics::say("coa_code migration error: ", e.what());
    }

    column_step(db, "journal_entries", {{"is_system", "BOOLEAN DEFAULT 0"}},
                "journal_entries is_system migration error: ", false);
    column_step(db, "journal_entries",
                {{"is_year_end", "BOOLEAN DEFAULT 0", nullptr, "✔ Added is_year_end column to journal_entries table"}},
                "is_year_end migration error: ", false);
    column_step(db, "company_settings",
                {{"company_address", "TEXT"}, {"company_email", "TEXT"}, {"company_website", "TEXT"}},
                "Company settings migration error: ", false, /*commit_each=*/false);

    // This has to come before the source and is_manual_override columns are added. Added first,
    // they would go to the table that is then renamed away, and the new exchange_rates would lack
    // them.
    migrate_exchange_rates(db);

    // Receipts already recorded get no bank account: the column has no default, so they read null.
    // The same holds for the payments below.
    column_step(db, "sales_receipts",
                {{"bank_account_id", "INTEGER", "idx_sales_receipts_bank_account",
                  "Added bank_account_id column to sales_receipts"}},
                "Sales receipts migration error: ", true);
    column_step(db, "purchase_payments",
                {{"bank_account_id", "INTEGER", "idx_purchase_payments_bank_account",
                  "Added bank_account_id column to purchase_payments"}},
                "Purchase payments migration error: ", true);
    // Settings saved before these columns existed read 1 here, and 32, 50 and 150 for the sizes in
    // the next step.
    column_step(db, "company_settings",
                {{"show_logo_in_header", "BOOLEAN DEFAULT 1", nullptr,
                  "Added show_logo_in_header column to company_settings"}},
                "Show logo in header migration error: ", true);
    column_step(db, "company_settings",
                {{"header_logo_size", "INTEGER DEFAULT 32", nullptr, "Added header_logo_size column to company_settings"},
                 {"invoice_logo_height", "INTEGER DEFAULT 50", nullptr,
                  "Added invoice_logo_height column to company_settings"},
                 {"invoice_logo_width", "INTEGER DEFAULT 150", nullptr,
                  "Added invoice_logo_width column to company_settings"}},
                "Logo size settings migration error: ", true);
    column_step(db, "company_settings",
                {{"logo_data", "BLOB", nullptr, "Added logo_data BLOB column to company_settings"}},
                "Logo data BLOB migration error: ", true);

    // 17: the branding images.
    try {
        if (!table_exists(db, "branding_assets")) db.exec(CREATE_BRANDING_ASSETS);
    } catch (const SQLite::Exception& e) {
        diagnostics::say("branding_assets migration error: ", e.what());
    }

    // Null stands for an invoice with no recorded estimate, which is what existing invoices get;
    // the same goes for converted_from_po_id on bills.
    column_step(db, "sales_invoices",
                {{"converted_from_estimate_id", "INTEGER", "idx_sales_invoices_converted_from_estimate",
                  "Added converted_from_estimate_id column to sales_invoices"}},
                "Sales invoices conversion migration error: ", true);
    column_step(db, "purchase_bills",
                {{"converted_from_po_id", "INTEGER", "idx_purchase_bills_converted_from_po",
                  "Added converted_from_po_id column to purchase_bills"}},
                "Purchase bills conversion migration error: ", true);
    column_step(db, "bank_transactions",
                {{"attachment_path", "TEXT", nullptr, "Added attachment_path column to bank_transactions"}},
                "Bank transactions attachment migration error: ", true);
    column_step(db, "sales_estimates",
                {{"attachment_path", "TEXT", nullptr, "Added attachment_path column to sales_estimates"}},
                "Sales estimates attachment migration error: ", true);
    // Rates carried over by migrate_exchange_rates read MANUAL and 0 from these defaults, since
    // its inserts name neither column.
    column_step(db, "exchange_rates",
                {{"source", "TEXT DEFAULT 'MANUAL'", nullptr, "Added source column to exchange_rates"},
                 {"is_manual_override", "INTEGER DEFAULT 0", nullptr,
                  "Added is_manual_override column to exchange_rates"}},
                "Exchange rates migration error: ", true);
    // Invoices entered before the column existed read a rate of 1.0; the receipts and payments
    // below get the same default.
    column_step(db, "sales_invoices",
                {{"exchange_rate", "REAL DEFAULT 1.0", nullptr, "Added exchange_rate column to sales_invoices"}},
                "Sales invoices exchange_rate migration error: ", true);
    column_step(db, "sales_receipts",
                {{"exchange_rate", "REAL DEFAULT 1.0", nullptr, "Added exchange_rate column to sales_receipts"}},
                "Sales receipts exchange_rate migration error: ", true);
    column_step(db, "purchase_payments",
                {{"exchange_rate", "REAL DEFAULT 1.0", nullptr, "Added exchange_rate column to purchase_payments"}},
                "Purchase payments exchange_rate migration error: ", true);
    column_step(db, "purchase_bills",
                {{"attachment_path", "TEXT", nullptr, "Added attachment_path column to purchase_bills"}},
                "Purchase bills attachment migration error: ", true);
    column_step(db, "purchase_orders",
                {{"attachment_path", "TEXT", nullptr, "Added attachment_path column to purchase_orders"}},
                "Purchase orders attachment migration error: ", true);

    // Any transaction left open by the steps above is ended here, before the larger steps begin;
    // SQLite does not allow one BEGIN inside another.
    sql::commit_if_open(db);
    add_vat_and_rates(db);
    add_allocations_and_openings(db);
    add_user_keys(db);
    add_bank_imports(db);
    add_reconciliations(db);
    add_vat_records(db);
    add_vat_schemes(db);
    add_budgets_and_recurring(db);
    // An SQLite error in the history tables is only reported, so that the indexes below are still
    // made.
    try {
        add_history_tables(db);
    } catch (const SQLite::Exception& e) {
        diagnostics::say("History migration error: ", e.what());
    }

    // Indexes of our own that make the ledger engine's reading fast.
    for (const char* index : ENGINE_INDEXES) {
        // tryExec returns SQLite's error code instead of throwing, and the code is not looked at:
        // an index on a table or column the file lacks is left out and the rest are still made.
        // Queries give the same rows without it, only more slowly.
        db.tryExec(index);
    }
    // Indexes come last because they can be made only on tables and columns that exist by then.
    create_allocation_indexes(db);
    search::create_indexes(db);
}

}  // namespace tamsadle::database
