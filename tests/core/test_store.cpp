// Opening a ledger: the query primitives, the schema, the default data and
// the packaged program's template step.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <thread>

#include "shared/assets.hpp"
#include "shared/database.hpp"
#include "tests/support/test_support.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using database::DatabaseService;
using database::Rows;
using platform::RunMode;

namespace {

// What the upgrade prints on the first open of a file the schema step made.
const std::string UPGRADE_LINES =
    "✔ Added is_year_end column to journal_entries table\n"
    "Added bank_account_id column to sales_receipts\n"
    "Added bank_account_id column to purchase_payments\n"
    "Added show_logo_in_header column to company_settings\n"
    "Added header_logo_size column to company_settings\n"
    "Added invoice_logo_height column to company_settings\n"
    "Added invoice_logo_width column to company_settings\n"
    "Added logo_data BLOB column to company_settings\n"
    "Added converted_from_estimate_id column to sales_invoices\n"
    "Added converted_from_po_id column to purchase_bills\n"
    "Added attachment_path column to bank_transactions\n"
    "Added attachment_path column to sales_estimates\n"
    "Added exchange_rate column to sales_invoices\n"
    "Added exchange_rate column to sales_receipts\n"
    "Added exchange_rate column to purchase_payments\n"
    "Added attachment_path column to purchase_bills\n"
    "Added attachment_path column to purchase_orders\n";

// The chart that ships with the project, read from the source tree; the odd spelling is the file's
// real name and has to match.
const fs::path SHIPPED_CSV = assets::source_project_root() / "Assets" / "Import_CoA_bookkeepig.csv";

// Gives each test a temporary folder with a platform set up in it and a copy of the shipped chart
// in the project's Assets folder. Opening a DatabaseService does the work under test, so the tests
// arrange files first, then open, then look at the ledger and at what was printed.
class Store : public ::testing::Test {
protected:
    void SetUp() override { use(RunMode::development); }
    // Sets the current platform before anything is opened, since the service finds its folders
    // through it. XDG_DATA_HOME points into the temporary folder and keeps the user's own data out
    // of the tests.
    void use(RunMode mode) {
        auto p = make_platform(tmp.path(), "Linux", mode, {{"XDG_DATA_HOME", (tmp / "xdg").string()}});
        platform::set_current(p);
        fs::create_directories(tmp / "project" / "Assets");
        // Copied, so that a test can remove or overwrite the chart without touching the source
        // tree. One that is already there is kept.
        if (!fs::exists(csv_path())) fs::copy_file(SHIPPED_CSV, csv_path());
    }
    fs::path csv_path() const { return tmp / "project" / "Assets" / "Import_CoA_bookkeepig.csv"; }
    fs::path folder() const { return tmp / "books"; }
    // Creating the service opens the file, builds the schema and fills in the defaults. Dropping
    // the pointer closes it again, which the reopening tests rely on.
    std::unique_ptr<DatabaseService> open(const std::string& name = "bookkeeping.db") {
        return std::make_unique<DatabaseService>(name, folder());
    }
    // The argument is pasted into the SQL as it stands, so it may carry a WHERE clause, as in
    // "chart_of_accounts WHERE is_system = 1". It suits literals in the tests and not outside
    // text.
    static long long count(DatabaseService& s, const std::string& table) {
        return *s.query("SELECT COUNT(*) AS n FROM " + table).front().integer("n");
    }
    TempDir tmp;
    // Declared after tmp and so destroyed before it, while the temporary folder still stands.
    PlatformGuard guard;
};

// Every row of every table, as text, to compare a file before and after.
std::string dump(DatabaseService& s) {
    std::string out;
    // sqlite_sequence is left out: SQLite moves it on every ignored insert.
    for (const auto& t : s.query("SELECT name, sql FROM sqlite_master WHERE name != 'sqlite_sequence' ORDER BY name")) {
        // The definition goes in along with the name, so a changed schema shows as well as changed
        // rows. SQLite keeps no SQL for the indexes it makes itself, hence the empty fallback.
        out += *t.text("name") + ":" + t.text("sql").value_or("") + "\n";
        // Indexes, triggers and virtual tables give just their definition line. The ordinary
        // tables in which a search index keeps its content do start with CREATE TABLE, so their
        // rows are compared.
        if (t.text("sql").value_or("").starts_with("CREATE TABLE")) {
            for (const auto& row : s.query("SELECT * FROM \"" + *t.text("name") + "\"")) {
                // A NULL is written out as NULL, which keeps it apart from an empty text.
                for (const auto& [col, value] : row.columns()) out += col + "=" + value.as_text().value_or("NULL") + ";";
                out += "\n";
            }
        }
    }
    return out;
}

TEST_F(Store, NewFileHoldsTheWholeSchemaAndDefaults) {
    // Capture has to start before the opening, because the lines are printed while the service is
    // being created.
    testing::internal::CaptureStdout();
    auto store = open();
    // The whole output is compared, so the order counts too: the chart is loaded first and the
    // upgrade lines follow.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Loaded default chart of accounts from " + csv_path().string() + "\n" + UPGRADE_LINES);

    // Row order in sqlite_master follows creation, so the list below fixes the order of the tables
    // as well as their names. SQLite's own sequence table and the search tables are left out; the
    // search tables are looked at on their own further down.
    const Rows tables = store->query(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name != 'sqlite_sequence' AND name NOT LIKE "
        "'tamsadle_search_%' ORDER BY rowid");
    std::vector<std::string> names;
    for (const auto& t : tables) names.push_back(*t.text("name"));
    const std::vector<std::string> expected{
        "app_settings", "company_settings", "currencies", "exchange_rates", "coa_categories", "chart_of_accounts",
        "bank_accounts", "bank_transactions", "journal_entries", "journal_entry_lines", "customers", "sales_invoices",
        "sales_invoice_lines", "sales_receipts", "sales_estimates", "sales_estimate_lines", "sales_credit_notes",
        "sales_credit_note_lines", "inventory_items", "email_settings", "email_templates", "suppliers",
        "purchase_bills", "purchase_bill_lines", "purchase_payments", "purchase_orders", "purchase_order_lines",
        "purchase_debit_notes", "purchase_debit_note_lines", "year_end_closings", "users", "user_permissions",
        "document_activity_log", "branding_assets", "vat_codes", "sales_allocations", "purchase_allocations",
        "sign_in_failures", "bank_csv_mappings", "bank_rules", "bank_imports", "bank_line_identifiers",
        "bank_reconciliations", "bank_line_clearings", "vat_postings", "vat_returns", "vat_return_lines",
        "vat_schemes", "vat_adjustments", "vat_submissions", "lock_date_changes", "budgets", "budget_amounts",
        "recurring_entries", "recurring_made", "history_tables", "history_changes", "history_records", "record_seals"};
    EXPECT_EQ(names, expected);
    // The search indexes of the documents, money and parties, each kept by its triggers.
    const Rows search = store->query(
        "SELECT i.name, (SELECT COUNT(*) FROM sqlite_master t WHERE t.type = 'trigger' AND t.name LIKE i.name || '\\_%' "
        "ESCAPE '\\') AS triggers FROM sqlite_master i WHERE i.type = 'table' AND i.sql LIKE '%fts5%' ORDER BY i.name");
    std::vector<std::pair<std::string, std::int64_t>> indexed;
    for (const auto& t : search) indexed.emplace_back(*t.text("name"), *t.integer("triggers"));
    std::vector<std::pair<std::string, std::int64_t>> expected_search;
    for (const char* table : {"customers", "purchase_bills", "purchase_debit_notes", "purchase_orders", "purchase_payments",
                              "sales_credit_notes", "sales_estimates", "sales_invoices", "sales_receipts", "suppliers"}) {
        // Three triggers for each searched table. A missing one would let the index drift away
        // from the rows it covers.
        expected_search.emplace_back(std::string("tamsadle_search_") + table, 3);
    }
    EXPECT_EQ(indexed, expected_search);
    // The sqlite_autoindex entries are made by SQLite for UNIQUE and PRIMARY KEY constraints, so
    // they say nothing about the indexes the schema asks for by name.
    const Rows indexes = store->query(
        "SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_autoindex%' "
        "ORDER BY name");
    std::vector<std::string> index_names;
    for (const auto& i : indexes) index_names.push_back(*i.text("name"));
    EXPECT_EQ(index_names, (std::vector<std::string>{
                               "idx_doc_activity_date", "idx_doc_activity_doc", "idx_purchase_bills_converted_from_po",
                               "idx_purchase_payments_bank_account", "idx_sales_invoices_converted_from_estimate", "idx_sales_receipts_bank_account",
                               "tamsadle_bank_line_clearings_reconciliation",
                               "tamsadle_bank_line_identifiers_import", "tamsadle_bank_line_identifiers_key",
                               "tamsadle_bank_lines_account_amount", "tamsadle_bank_lines_date", "tamsadle_bank_lines_nominal",
                               "tamsadle_bank_reconciliations_account", "tamsadle_bank_reconciliations_open",
                               "tamsadle_bill_lines_bill", "tamsadle_bills_date", "tamsadle_bills_supplier",
                               "tamsadle_credit_note_lines_note", "tamsadle_credit_notes_customer", "tamsadle_credit_notes_date",
                               "tamsadle_credit_notes_invoice", "tamsadle_customers_name", "tamsadle_debit_note_lines_note", "tamsadle_debit_notes_bill",
                               "tamsadle_debit_notes_date", "tamsadle_debit_notes_supplier", "tamsadle_estimate_lines_estimate",
                               "tamsadle_estimates_customer", "tamsadle_estimates_date", "tamsadle_history_changes_at",
                               "tamsadle_history_records_change", "tamsadle_history_records_of", "tamsadle_invoice_lines_invoice",
                               "tamsadle_invoices_customer", "tamsadle_invoices_date", "tamsadle_journal_lines_account",
                               "tamsadle_journal_lines_entry", "tamsadle_journals_date", "tamsadle_journals_reference",
                               "tamsadle_order_lines_order", "tamsadle_orders_date", "tamsadle_orders_supplier",
                               "tamsadle_payments_bill", "tamsadle_payments_date", "tamsadle_payments_supplier",
                               "tamsadle_purchase_allocations_bill", "tamsadle_purchase_allocations_note", "tamsadle_purchase_allocations_payment",
                               "tamsadle_receipts_customer", "tamsadle_receipts_date", "tamsadle_receipts_invoice",
                               "tamsadle_record_seals_of",
                               "tamsadle_sales_allocations_invoice", "tamsadle_sales_allocations_note", "tamsadle_sales_allocations_receipt",
                               "tamsadle_suppliers_name", "tamsadle_users_key",
                               "tamsadle_vat_adjustments_date", "tamsadle_vat_postings_journal", "tamsadle_vat_return_lines_return",
                               "tamsadle_vat_returns_end"}));

    // In the order they were inserted: the pound first, as the default, then the dollar and the
    // euro.
    const Rows currencies = store->query("SELECT code, name, country, symbol, is_default FROM currencies ORDER BY rowid");
    ASSERT_EQ(currencies.size(), 3u);
    EXPECT_EQ(currencies[0].text("symbol"), "£");
    EXPECT_EQ(currencies[0].integer("is_default"), 1);
    EXPECT_EQ(currencies[1].text("code"), "USD");
    EXPECT_EQ(currencies[2].text("symbol"), "€");
    EXPECT_EQ(currencies[2].text("country"), "European Union");

    const Rows company = store->query("SELECT * FROM company_settings");
    ASSERT_EQ(company.size(), 1u);
    EXPECT_EQ(company[0].text("business_name"), "My Company");
    // The year end is kept as day/month/year text, unlike the year-first dates used for invoices
    // and rates in these tests.
    EXPECT_EQ(company[0].text("year_end"), "31/12/2024");
    EXPECT_EQ(company[0].text("default_currency"), "GBP");

    // Thirteen categories, numbered for display in the order they are inserted, so the last has
    // display order 13. Their code ranges decide the category of an account whose type does not.
    const Rows categories = store->query("SELECT name, range_from, range_to, display_order FROM coa_categories ORDER BY id");
    ASSERT_EQ(categories.size(), 13u);
    EXPECT_EQ(categories[0].text("name"), "Income");
    EXPECT_EQ(categories[12].text("name"), "Equity and Reserves");
    EXPECT_EQ(categories[12].integer("range_from"), 7000);
    EXPECT_EQ(categories[12].integer("display_order"), 13);

    EXPECT_EQ(count(*store, "chart_of_accounts"), 138);
    // The same 138 again: an account from the shipped chart arrives both active and marked as the
    // system's own.
    EXPECT_EQ(count(*store, "chart_of_accounts WHERE is_system = 1 AND is_active = 1"), 138);
    for (const char* code : {"7001", "7002", "2044", "5001", "5500", "6000"}) {
        EXPECT_EQ(count(*store, std::string("chart_of_accounts WHERE code = '") + code + "'"), 1) << code;
    }
    // The import writes the type Income, whereas get_type_from_category gives Revenue for the same
    // category. Code that compares types has to expect both words.
    const Rows income = store->query("SELECT type, category FROM chart_of_accounts WHERE code = '1000'");
    EXPECT_EQ(income[0].text("type"), "Income");
    const Rows cos = store->query("SELECT type, category FROM chart_of_accounts WHERE code = '1500'");
    EXPECT_EQ(cos[0].text("type"), "COS");
    EXPECT_EQ(cos[0].text("category"), "Cost of Sale");

    // Every category of the shipped chart is one of the defaults.
    EXPECT_EQ(count(*store, "chart_of_accounts WHERE category IS NULL"), 0);
}

// Returns ptrdiff_t because that is what std::count gives for these iterators.
std::ptrdiff_t line_feeds(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

TEST_F(Store, DefaultEmailTemplatesInOrder) {
    auto store = open();
    const Rows t = store->query("SELECT id, template_type, subject, body FROM email_templates ORDER BY id");
    ASSERT_EQ(t.size(), 7u);
    const char* types[] = {"customer", "estimate", "invoice", "credit_note", "statement", "payment_receipt",
                           "invoice_reminder"};
    // A fresh ledger numbers the templates from 1 in this order, so t[2] is the invoice template
    // with id 3.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(t[i].integer("id"), i + 1);
        EXPECT_EQ(t[i].text("template_type"), types[i]);
    }
    // The names in braces are stored unfilled; the template holds them as plain text.
    EXPECT_EQ(t[0].text("body"), "Dear {customer_name},\n\nThank you for being our customer.\n\nBest regards,\n{company_name}");
    EXPECT_EQ(t[2].text("subject"), "Invoice {invoice_number} from {company_name}");
    EXPECT_EQ(t[2].text("body"),
              "Dear {customer_name},\n\nPlease find attached invoice {invoice_number} dated {invoice_date}.\n\n"
              "Total Amount: {total_amount}\nDue Date: {due_date}\n\nPlease make payment by the due date.\n\n"
              "Best regards,\n{company_name}");
    EXPECT_EQ(t[5].text("body"),
              "Dear {customer_name},\n\nThank you for your payment. This is a confirmation of payment received.\n\n"
              "Receipt Number: {receipt_number}\nPayment Amount: {payment_amount}\nPayment Date: {payment_date}\n\n"
              "Best regards,\n{company_name}");
    EXPECT_EQ(t[6].text("subject"), "Payment Reminder - Invoice {invoice_number}");
    // For bodies not spelled out in this test the number of line feeds stands in for the layout.
    // Seven is a greeting, two paragraphs and a closing: 2 + 2 + 2 + 1.
    EXPECT_EQ(line_feeds(*t[6].text("body")), 11);
    EXPECT_EQ(line_feeds(*t[1].text("body")), 7);
    EXPECT_EQ(line_feeds(*t[4].text("body")), 7);
    EXPECT_EQ(line_feeds(*t[3].text("body")), 7);
}

TEST_F(Store, ReopeningChangesNothing) {
    std::string before;
    {
        // The inner block closes the first store before the file is opened again.
        auto store = open();
        // A changed subject, so that the comparison also shows whether reopening puts a default
        // back over the user's own wording.
        store->execute("UPDATE email_templates SET subject = 'Mine' WHERE template_type = 'invoice'");
        before = dump(*store);
    }
    testing::internal::CaptureStdout();
    auto store = open();
    // Silence means that neither the chart nor the added columns were done a second time.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(dump(*store), before);
    // Guards the comparison itself: without the edit in the dump, two equal dumps would prove
    // less.
    EXPECT_NE(before.find("subject=Mine;"), std::string::npos);
}

// Templates are filled in one type at a time: a missing type comes back on opening even though the
// table still holds the other six.
TEST_F(Store, ReopeningRestoresADeletedTemplate) {
    {
        auto store = open();
        store->execute("DELETE FROM email_templates WHERE template_type = 'statement'");
    }
    auto store = open();
    const Rows statement = store->query("SELECT id, subject, body FROM email_templates WHERE template_type = 'statement'");
    ASSERT_EQ(statement.size(), 1u);
    // The statement template was row 5 and does not get that number back. The test asks for more
    // than 7 and not exactly 8, because ignored inserts may have moved the sequence on.
    EXPECT_GT(statement[0].integer("id"), 7);
    EXPECT_EQ(statement[0].text("subject"), "Account Statement from {company_name}");
    EXPECT_EQ(statement[0].text("body"),
              "Dear {customer_name},\n\nPlease find attached your account statement as of {statement_date}.\n\n"
              "Outstanding Balance: {outstanding_balance}\n\nBest regards,\n{company_name}");
    EXPECT_EQ(count(*store, "email_templates"), 7);
}

TEST_F(Store, ConstraintsOfTheSchema) {
    auto store = open();
    // Passes when the statement is refused as a constraint violation and as nothing else; a
    // misspelt table would be an operational error and fail here. An accepted statement is
    // recorded as a failure and the test goes on, so one run shows each one that slipped through.
    auto expect_constraint = [&](const std::string& sql) {
        try {
            store->execute(sql);
            ADD_FAILURE() << "accepted: " << sql;
        } catch (const SQLite::Exception& e) {
            EXPECT_TRUE(database::is_constraint_violation(e)) << sql << ": " << e.what();
            EXPECT_FALSE(database::is_operational_error(e));
        }
    };
    // XYZ is not among the three default currencies, so the rate has nothing to belong to.
    expect_constraint("INSERT INTO exchange_rates (currency_code, rate_to_default, effective_date) VALUES ('XYZ', 1.0, '2024-01-01')");
    store->execute("INSERT INTO exchange_rates (currency_code, rate_to_default, effective_date) VALUES ('EUR', 0.85, '2024-01-01')");
    // EUR already has a rate for that day from the line before; one currency takes one rate a day.
    expect_constraint("INSERT INTO exchange_rates (currency_code, rate_to_default, effective_date) VALUES ('EUR', 0.86, '2024-01-01')");
    expect_constraint("INSERT INTO chart_of_accounts (code, name, category) VALUES ('9999', 'X', 'Nowhere')");
    // An account may have no category at all, but not one that does not exist.
    store->execute("INSERT INTO chart_of_accounts (code, name, category) VALUES ('9999', 'X', NULL)");
    // The allowed types are matched by case: 'product' is refused, 'Product' goes in.
    expect_constraint("INSERT INTO inventory_items (code, name, type) VALUES ('P1', 'Widget', 'product')");
    store->execute("INSERT INTO inventory_items (code, name, type) VALUES ('P1', 'Widget', 'Product')");
    store->execute("INSERT INTO customers (code, name) VALUES ('C1', 'Customer')");
    store->execute("INSERT INTO sales_invoices (invoice_number, customer_id, invoice_date, due_date) VALUES ('INV-1', 1, '2024-01-01', '2024-01-31')");
    // Customer 1 and invoice 1 exist from the lines above, so the item number 99 is what gets this
    // refused. With NULL in its place the same line is accepted.
    expect_constraint("INSERT INTO sales_invoice_lines (invoice_id, inventory_item_id, description, unit_price, total) VALUES (1, 99, 'x', 1, 1)");
    store->execute("INSERT INTO sales_invoice_lines (invoice_id, inventory_item_id, description, unit_price, total) VALUES (1, NULL, 'x', 1, 1)");
    store->execute("INSERT INTO users (username) VALUES ('ann')");
    store->execute("INSERT INTO user_permissions (user_id, feature_name) VALUES (1, 'journals')");
    expect_constraint("INSERT INTO user_permissions (user_id, feature_name) VALUES (1, 'journals')");
    // Deleting the user takes the permissions along, which the count of 0 below shows.
    store->execute("DELETE FROM users WHERE id = 1");
    EXPECT_EQ(count(*store, "user_permissions"), 0);
    // Two rows of one mode in a single insert. The second breaks the rule and the whole statement
    // is undone, which is why the table is still empty at the end of the test.
    expect_constraint("INSERT INTO email_settings (mode) VALUES ('live'), ('live')");

    // One row comes back for each column, in table order. A default is given as SQL text, hence
    // "0" in quotes.
    const Rows columns = store->query("PRAGMA table_info(email_settings)");
    ASSERT_EQ(columns.size(), 12u);
    EXPECT_EQ(columns.back().text("name"), "skip_ssl_verify");
    EXPECT_EQ(columns.back().text("dflt_value"), "0");
    EXPECT_EQ(count(*store, "email_settings"), 0);
}

TEST_F(Store, QueryPrimitives) {
    auto store = open();
    // A statement that creates something has no number of changed rows, and execute answers -1.
    EXPECT_EQ(store->execute("CREATE TABLE scratch (id INTEGER PRIMARY KEY, v REAL, t TEXT, b BLOB)"), -1);
    // Answers the id of the new row, here the first. The values go in as real, text and blob and
    // are read back below as the same kinds.
    EXPECT_EQ(store->execute_return_id("INSERT INTO scratch (v, t, b) VALUES (?, ?, ?)",
                                       {2.5, "text", database::Blob{1, 2, 3}}),
              1);
    // Two rows in one statement, so the answer is 2. The integer 1 is bound on purpose, to see
    // what the REAL column makes of it, and nullptr is stored as NULL.
    EXPECT_EQ(store->execute("INSERT INTO scratch (v) VALUES (?), (?)", {1, nullptr}), 2);
    EXPECT_EQ(store->execute("UPDATE scratch SET t = ? WHERE v IS NULL", {"none"}), 1);
    EXPECT_TRUE(store->query("SELECT * FROM scratch WHERE id = ?", {42}).empty());

    const Rows rows = store->query("SELECT id, v, t, b FROM scratch ORDER BY id");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0]["v"].is_real());
    EXPECT_EQ(rows[0]["v"].real(), 2.5);
    EXPECT_EQ(rows[0]["b"].blob(), (database::Blob{1, 2, 3}));
    EXPECT_TRUE(rows[1]["v"].is_integer() == false && rows[1]["v"].is_real());  // REAL affinity
    EXPECT_TRUE(rows[2]["v"].is_null());
    EXPECT_EQ(rows[2].text("t"), "none");
    // A NULL read as text is an empty optional, not an empty string.
    EXPECT_FALSE(rows[1].text("t"));
    // A column the query did not select is an error and not a NULL, so a misspelt name cannot pass
    // for an empty value.
    EXPECT_THROW(rows[0]["missing"], std::out_of_range);

    try {
        store->query("SELECT * FROM no_such_table");
        FAIL();
    } catch (const SQLite::Exception& e) {
        // A missing table counts as an operational error, the other side of the distinction made
        // for constraints above.
        EXPECT_TRUE(database::is_operational_error(e));
    }
}

// After close, query opens the file again by itself, but execute_return_id does not and throws. A
// caller that inserts after closing has to reopen first.
TEST_F(Store, CloseThenReopen) {
    auto store = open();
    store->close();
    EXPECT_FALSE(store->is_open());
    try {
        store->execute_return_id("INSERT INTO app_settings (setting_key) VALUES ('a')");
        FAIL() << "a closed store took an insert";
    } catch (const SQLite::Exception& e) {
        // Using a closed store is neither an operational error nor a constraint violation, so code
        // that handles just those two kinds will not catch it.
        EXPECT_EQ(database::primary_result_code(e), SQLITE_MISUSE);
        EXPECT_FALSE(database::is_operational_error(e));
        EXPECT_FALSE(database::is_constraint_violation(e));
    }
    EXPECT_EQ(count(*store, "chart_of_accounts"), 138);  // query reopens
    EXPECT_TRUE(store->is_open());
    // Id 1 shows that the insert refused while the store was closed left nothing behind.
    EXPECT_EQ(store->execute_return_id("INSERT INTO app_settings (setting_key) VALUES ('a')"), 1);
    // Foreign keys are enforced on the reopened connection too.
    EXPECT_THROW(store->execute("INSERT INTO bank_accounts (name, currency) VALUES ('x', 'XYZ')"), SQLite::Exception);
}

TEST_F(Store, InterruptStopsTheRunningStatementFromAnotherThread) {
    auto store = open();
    ASSERT_EQ(count(*store, "chart_of_accounts"), 138);
    // Written by the worker and read by the loop below at the same time, so it has to be atomic.
    // The code needs no such care: it is read after join.
    std::atomic<bool> finished = false;
    std::optional<int> code;
    std::thread worker([&] {
        try {
            // Counts for ever unless stopped.
            store->query("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT COUNT(*) FROM n");
        } catch (const SQLite::Exception& e) {
            code = e.getErrorCode();
        }
        // Set after the catch block, so the loop ends whether the query was stopped or returned. A
        // query that returned would leave the code empty and fail the comparison.
        finished = true;
    });
    // Sent again every few milliseconds, because a single interrupt could come before the worker's
    // query has begun and be lost, and the join would then wait for ever.
    while (!finished) {  // an interrupt before the statement starts does nothing
        store->interrupt();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    worker.join();
    EXPECT_EQ(code, SQLITE_INTERRUPT);
    // The interrupt stops the statement that was running and leaves the connection usable.
    EXPECT_EQ(count(*store, "chart_of_accounts"), 138);  // the store goes on
}

TEST_F(Store, ConnectionFailurePrintsItsLine) {
    // A folder of the ledger's name stands where the file should be, which SQLite cannot open as a
    // database.
    fs::create_directories(folder() / "dir.db");
    testing::internal::CaptureStdout();
    // The error is printed and also thrown on, so the caller gets no half-opened store.
    EXPECT_THROW(open("dir.db"), SQLite::Exception);
    EXPECT_TRUE(testing::internal::GetCapturedStdout().starts_with("Database connection error: "));
}

// ---- Repairs of older table shapes ------------------------------------------------

TEST_F(Store, RepairsOlderDocumentTables) {
    {
        // SQLite creates a missing file but not the folder for it.
        fs::create_directories(folder());
        // Built with a plain connection, so that none of the service's own schema gets in, and
        // closed at the end of the block before the service opens the same file.
        SQLite::Database old((folder() / "bookkeeping.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        old.exec("CREATE TABLE email_settings (id INTEGER PRIMARY KEY AUTOINCREMENT, smtp_server TEXT, smtp_port INTEGER)");
        // Two rows and no mode column: after the repair both become 'live', a state that the
        // UNIQUE mode of a new table would refuse.
        old.exec("INSERT INTO email_settings (smtp_server) VALUES ('smtp.one'), ('smtp.two')");
        old.exec("CREATE TABLE purchase_order_lines (id INTEGER PRIMARY KEY AUTOINCREMENT, po_id INTEGER NOT NULL, "
                 "description TEXT NOT NULL, quantity REAL DEFAULT 1, unit_price REAL NOT NULL, total REAL NOT NULL, "
                 "account_code TEXT)");
        old.exec("INSERT INTO purchase_order_lines (po_id, description, unit_price, total) VALUES (1, 'old', 2, 2)");
    }
    auto store = open();
    const Rows settings = store->query("SELECT * FROM email_settings ORDER BY id");
    ASSERT_EQ(settings.size(), 2u);
    for (const auto& row : settings) {
        EXPECT_EQ(row.text("mode"), "live");
        EXPECT_EQ(row.integer("skip_ssl_verify"), 0);
    }
    // A column added to an existing table goes to the end, which puts skip_ssl_verify last, as it
    // is in a new file.
    EXPECT_EQ(settings[0].columns().back().first, "skip_ssl_verify");
    // The repaired table has no UNIQUE(mode): a second live row goes in.
    store->execute("INSERT INTO email_settings (mode) VALUES ('live')");

    const Rows lines = store->query("SELECT * FROM purchase_order_lines");
    EXPECT_TRUE(lines[0].contains("inventory_item_id"));
    EXPECT_TRUE(lines[0]["inventory_item_id"].is_null());
    // The added column carries no foreign key, so the insert below may name item 77, which does
    // not exist. In a new ledger's sales_invoice_lines such a link is refused.
    EXPECT_TRUE(store->query("PRAGMA foreign_key_list(purchase_order_lines)").empty());
    store->execute("INSERT INTO purchase_order_lines (po_id, description, unit_price, total, inventory_item_id) "
                   "VALUES (1, 'new', 1, 1, 77)");
}

TEST_F(Store, FailingActivityIndexLeavesBothOut) {
    {
        fs::create_directories(folder());
        SQLite::Database old((folder() / "bookkeeping.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // The table has no columns besides id and created_at. The schema step leaves a table that
        // exists as it is and then cannot build its activity indexes on it.
        old.exec("CREATE TABLE document_activity_log (id INTEGER PRIMARY KEY, created_at TEXT)");
    }
    auto store = open();
    // Neither index is there, and yet the opening goes through and loads the full chart.
    EXPECT_TRUE(store->query("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_doc_activity%'").empty());
    EXPECT_EQ(count(*store, "chart_of_accounts"), 138);
}

TEST_F(Store, DefaultDataOnlyFillsEmptyTables) {
    {
        auto store = open();
        // An emptied table looks like a new one on the next opening and gets its three defaults
        // back, while the chart that is still full stays at 138.
        store->execute("DELETE FROM currencies");
    }
    auto store = open();
    EXPECT_EQ(count(*store, "currencies"), 3);
    EXPECT_EQ(count(*store, "chart_of_accounts"), 138);
}

// ---- Chart-of-accounts import ---------------------------------------------------

struct CsvCase {
    // Also used as the test's name by the last argument of the instantiation, so it must be
    // letters and digits and differ from the others.
    const char* name;
    std::string content;
    std::string expected_accounts;  // "code|type|category" lines, by code
    // Set when the opening is expected to print an error line in place of the "Loaded" line.
    // Accounts read before the error may still be expected.
    bool error;
    // GoogleTest looks for this function when it prints a parameter; without it the output would
    // show the bytes of the struct.
    friend void PrintTo(const CsvCase& c, std::ostream* os) { *os << c.name; }
};

// Adds a parameter to the existing fixture, so that each case gets its own temporary folder and a
// new ledger.
class CsvImport : public Store, public ::testing::WithParamInterface<CsvCase> {};

TEST_P(CsvImport, ReadsTheFile) {
    const auto& c = GetParam();
    // Takes the place of the shipped chart that SetUp copied, and has to happen before the
    // opening, which is when the file is read.
    write_file(csv_path(), c.content);
    testing::internal::CaptureStdout();
    auto store = open();
    const std::string out = testing::internal::GetCapturedStdout();
    if (c.error) {
        // Just the start is compared, since the rest gives the reason in words that depend on the
        // failure. The opening itself does not throw.
        EXPECT_TRUE(out.starts_with("Error loading chart of accounts from CSV: ")) << out;
    } else {
        // A file that yields no account at all still counts as loaded, as the cases with an empty
        // result show.
        EXPECT_EQ(out, "Loaded default chart of accounts from " + csv_path().string() + "\n" + UPGRADE_LINES);
    }
    std::string accounts;
    for (const auto& r : store->query("SELECT code, name, type, category, is_system FROM chart_of_accounts ORDER BY code")) {
        // Builds code|name|type|category for each account, with "-" for a NULL type or category.
        accounts += *r.text("code") + "|" + *r.text("name") + "|" + r.text("type").value_or("-") + "|" +
                    r.text("category").value_or("-") + "\n";
        EXPECT_EQ(r.integer("is_system"), 1);
    }
    EXPECT_EQ(accounts, c.expected_accounts);
}

// Columns are found by header, in any order. A known type sets the category; otherwise the code's
// range does, and 8000 or ABC gets neither type nor category. The first of two equal codes wins,
// and rows with a blank code or name are passed over. A byte order mark stays part of the first
// header, so no code is found and no account comes in. A short record stops the import but keeps
// what came before it: 1000 stays, 1020 is not reached.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvImport,
    ::testing::Values(
        CsvCase{"TypeDecidesNotCode", "Account Code,Account Name,Type\n4000,Odd Sales,Income\n", "4000|Odd Sales|Income|Income\n", false},
        CsvCase{"CodeRangeFallback", "Type,Account Name,Account Code,Extra\nBank,Till,5000,x\nWhatever,Big,8000,y\nNope,Letters,ABC,z\n",
                "5000|Till|Asset|Bank & Cash\n8000|Big|-|-\nABC|Letters|-|-\n", false},
        CsvCase{"DuplicatesAndBlanksSkipped",
                "Account Code,Account Name,Type\r\n1000,First,Income\r\n\r\n1000,Second,Income\r\n1020,After,Income\r\n   ,No code,Income\r\n1010,  ,Income\r\n",
                "1000|First|Income|Income\n1020|After|Income|Income\n", false},
        CsvCase{"QuotedFieldsAndCrLineEnds",
                "\"Account Code\",\"Account Name\",\"Type\"\r\" 2000 \",\"Rent, \"\"Shop\"\"\",Expense\r2500,Depreciation,Dep_Exp_P&L",
                "2000|Rent, \"Shop\"|Expense|Admin Expenses\n2500|Depreciation|Expense|Depreciation(P&L)\n", false},
        CsvCase{"ByteOrderMarkHidesTheFirstHeader", "\xEF\xBB\xBF" "Account Code,Account Name,Type\n1000,Sales,Income\n", "", false},
        CsvCase{"MissingHeaderReadsEmpty", "Code,Account Name,Type\n1000,Sales,Income\n", "", false},
        CsvCase{"ShortRecordStopsTheImport", "Account Code,Account Name,Type\n1000,Sales,Income\n1010,Short\n1020,Later,Income\n",
                "1000|Sales|Income|Income\n", true},
        CsvCase{"NotUtf8", "Account Code,Account Name,Type\n1000,Caf\xE9,Income\n", "", true},
        CsvCase{"HeaderOnly", "Account Code,Account Name,Type\n", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty chart is the sign that it still has to be loaded, so the file is looked for on each
// opening until accounts are there.
TEST_F(Store, MissingCsvLeavesTheChartEmptyAndIsTriedAgain) {
    fs::remove(csv_path());
    const std::string line = "Assets/Import_CoA_bookkeepig.csv not found. Add CoA to Assets folder for new DBs.\n";
    testing::internal::CaptureStdout();
    // The returned store is dropped at once, which closes the ledger before the second opening.
    open();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line + UPGRADE_LINES);
    testing::internal::CaptureStdout();
    auto store = open();
    // The upgrade lines are gone the second time, because the columns were added by the first
    // opening; the search for the chart is repeated.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line);
    EXPECT_EQ(count(*store, "chart_of_accounts"), 0);
    EXPECT_EQ(count(*store, "coa_categories"), 13);
}

TEST_F(Store, CsvAboveTheProjectRootIsTheLastPlace) {
    // The project's own copy has to go first, or it would be found before the one above the root.
    // A chart of one account then shows which file was read.
    fs::remove(csv_path());
    write_file(tmp / "Assets" / "Import_CoA_bookkeepig.csv", "Account Code,Account Name,Type\n7001,Retained Earnings,Equity_Reserve\n");
    auto store = open();
    EXPECT_EQ(count(*store, "chart_of_accounts"), 1);
}

// A code may come as text, with blanks around it, or as a number. What is not a whole number, or
// lies outside the ranges, gives no category: 999 is below the first range and 7500 above the
// last.
TEST_F(Store, CategoryFromCode) {
    auto store = open();
    using database::Value;
    EXPECT_EQ(store->get_category_from_code(Value(" 1499 ")), "Income");
    EXPECT_EQ(store->get_category_from_code(Value(5500)), "Current Assets");
    EXPECT_FALSE(store->get_category_from_code(Value("12.5")));
    EXPECT_FALSE(store->get_category_from_code(Value("ABC")));
    EXPECT_FALSE(store->get_category_from_code(Value(nullptr)));
    EXPECT_FALSE(store->get_category_from_code(Value("999")));
    EXPECT_FALSE(store->get_category_from_code(Value("7500")));
    // A range of a single code, which shows that both ends count as inside. Income covers 1000
    // too, and the category with display order 0 is the one chosen.
    store->execute("INSERT INTO coa_categories (name, range_from, range_to, display_order) VALUES ('Early', 1000, 1000, 0)");
    EXPECT_EQ(store->get_category_from_code(Value("1000")), "Early");
    // With both categories switched off, 1000 belongs to none, although the rows are still there.
    store->execute("UPDATE coa_categories SET is_active = 0 WHERE name IN ('Early', 'Income')");
    EXPECT_FALSE(store->get_category_from_code(Value("1000")));

    EXPECT_EQ(DatabaseService::get_type_from_category("Income"), "Revenue");
    EXPECT_EQ(DatabaseService::get_type_from_category("Taxation(P&L)"), "Expense");
    EXPECT_EQ(DatabaseService::get_type_from_category("Bank & Cash"), "Asset");
    EXPECT_EQ(DatabaseService::get_type_from_category("Long Term Liabilities"), "Liability");
    EXPECT_EQ(DatabaseService::get_type_from_category("Equity and Reserves"), "Equity");
    // Category names are matched exactly, case included; an unknown or missing name gives no type.
    EXPECT_FALSE(DatabaseService::get_type_from_category("income"));
    EXPECT_FALSE(DatabaseService::get_type_from_category(std::nullopt));
}

// ---- The packaged program --------------------------------------------------------

class PackagedStore : public Store {
protected:
    // Replaces the fixture's own SetUp instead of adding to it, so the platform is the packaged
    // one from the start.
    void SetUp() override { use(RunMode::exe); }
    fs::path exe_root() const { return tmp / "xdg" / "Tamsadle" / "EXE"; }
    fs::path bundle() const { return tmp / "app" / "bundle"; }
    // The file that a DatabaseService created without arguments opens in this mode.
    fs::path live() const { return exe_root() / "Live Data" / "bookkeeping.db"; }
};

TEST_F(PackagedStore, TooFewAccountsAreReplacedByTheTemplate) {
    make_ledger(bundle() / "bookkeeping_live_default.db", 20, 0, false);
    // Nine accounts are one too few: the live file is replaced by the template with 20. The ledger
    // with ten that follows is left alone, which puts the limit between 9 and 10.
    make_ledger(live(), 9, 0, false);
    { DatabaseService store; }
    EXPECT_EQ(database::count_accounts(live()), 20);
    make_ledger(tmp / "ten.db", 10, 0, false);
    // The first opening left a live file behind, and copy_file refuses an existing target unless
    // told to overwrite it.
    fs::copy_file(tmp / "ten.db", live(), fs::copy_options::overwrite_existing);
    { DatabaseService store; }
    EXPECT_EQ(database::count_accounts(live()), 10);
}

TEST_F(PackagedStore, SavedDefaultReplacesASmallTemplate) {
    make_ledger(bundle() / "bookkeeping_live_default.db", 20, 0, false);
    const fs::path saved = tmp / "xdg" / "Tamsadle" / "bookkeeping_live_default.db";
    // The saved default lies in the data folder and not in the bundle. At 400000 bytes it is
    // preferred to the bundled template, so the ledger gets 30 accounts and not 20.
    make_ledger(saved, 30, 400000, false);
    { DatabaseService store; }
    EXPECT_EQ(database::count_accounts(live()), 30);

    // Without a live file the next opening has to choose a template again.
    fs::remove(live());
    // One byte less, and the saved file is passed over for the bundled template, although its
    // content was usable at the size before. The size alone decides here.
    fs::resize_file(saved, 399999);
    { DatabaseService store; }
    EXPECT_EQ(database::count_accounts(live()), 20);
}

TEST_F(PackagedStore, TemplateBesideTheExecutableIsMovedIn) {
    // Beside the program and not in its bundle folder. The accounts arrive in the live ledger, and
    // the file is gone from its old place afterwards: it is moved, not copied.
    make_ledger(tmp / "app" / "bookkeeping_live_default.db", 25, 0, false);
    { DatabaseService store; }
    EXPECT_EQ(database::count_accounts(live()), 25);
    EXPECT_FALSE(fs::exists(tmp / "app" / "bookkeeping_live_default.db"));
}

TEST_F(PackagedStore, DemoNameInAnyFolderGetsTheDemoTemplate) {
    // The name "Demo_Ledger.db" selects the demo template in spite of its capital and of a folder
    // that is not the demo one.
    make_ledger(bundle() / "bookkeeping_demo_default.db", 15, 0, false);
    { DatabaseService store("Demo_Ledger.db", folder()); }
    EXPECT_EQ(database::count_accounts(folder() / "Demo_Ledger.db"), 15);
}

TEST_F(PackagedStore, DemoStoreRestoresAndProtectsTheDemoDatabase) {
    make_ledger(bundle() / "bookkeeping_demo_default.db", 60, 1048576, false);
    testing::internal::CaptureStdout();
    // Created with a name alone, so the service chooses the folder. Two files come of it: the
    // protected copy under the home folder and the store's own file, which db_path names.
    DatabaseService store("bookkeeping_demo.db");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("✓ Protected demo database restored from bundle"),
              std::string::npos);
    const fs::path protected_file = tmp / "home" / "Tamsadle" / "EXE" / "Demo Data" / "bookkeeping_demo.db";
    ASSERT_TRUE(fs::exists(protected_file));
    // Readable by everyone and writable by no one; the mask brings in the special permission bits
    // as well, which must be clear.
    EXPECT_EQ(fs::status(protected_file).permissions() & fs::perms::mask, fs::perms(0444));
    // The store's own file (under the data folder on Linux) stays writable and usable.
    EXPECT_EQ(database::count_accounts(store.db_path), 60);
    // Would throw, and so fail the test, if the store had opened the write-protected copy.
    store.execute("INSERT INTO app_settings (setting_key, setting_value) VALUES ('k', 'v')");
}

TEST_F(PackagedStore, NoTemplateAnywhereCreatesAFreshDemoDatabase) {
    testing::internal::CaptureStdout();
    DatabaseService store("bookkeeping_demo.db");
    const std::string out = testing::internal::GetCapturedStdout();
    // With nothing to restore from, the demo ledger is created in its usual folder and filled like
    // a new one.
    EXPECT_EQ(store.db_path, exe_root() / "Demo Data" / "bookkeeping_demo.db");
    EXPECT_EQ(count(store, "chart_of_accounts"), 138);  // a demo path imports the CSV
    EXPECT_NE(out.find("Loaded default chart of accounts"), std::string::npos) << out;
}

TEST_F(PackagedStore, NewLiveLedgerCopiesTheDemoChart) {
    const fs::path demo = exe_root() / "Demo Data" / "bookkeeping_demo.db";
    fs::create_directories(demo.parent_path());
    {
        // A demo ledger of an older shape, written by a plain connection that closes at the end of
        // the block. Its chart has no is_active or is_locked column, so the copy must supply them.
        SQLite::Database d(demo.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        d.exec("CREATE TABLE chart_of_accounts (code TEXT PRIMARY KEY, name TEXT, type TEXT, category TEXT, "
               "is_system INTEGER, created_at TEXT)");
        d.exec("CREATE TABLE coa_categories (name TEXT, range_from INTEGER, range_to INTEGER)");
        // Income has a range here that differs from the default one, and Special is not among the
        // defaults; the end of the test looks at what becomes of each.
        d.exec("INSERT INTO coa_categories VALUES ('Income', 1, 2), ('Special', 8000, 8999)");
        // Codes 1000 to 1119. With account 8000 after the loop the demo chart holds 121, and that
        // is the number in the printed line, though 120 arrive.
        for (int i = 0; i < 120; ++i) {
            d.exec("INSERT INTO chart_of_accounts VALUES ('" + std::to_string(1000 + i) + "', 'Account " +
                   std::to_string(i) + "', 'Revenue', 'Income', 0, '2020-01-02 03:04:05')");
        }
        d.exec("INSERT INTO chart_of_accounts VALUES ('8000', 'Special', 'X', 'Special', 1, NULL)");
    }
    testing::internal::CaptureStdout();
    DatabaseService store;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Copied 121 Chart of Accounts from demo database to live database\n" + UPGRADE_LINES);
    EXPECT_EQ(count(store, "chart_of_accounts"), 120);  // the account of a category only the source has is skipped
    const Rows a = store.query("SELECT * FROM chart_of_accounts WHERE code = '1005'");
    // What the source has is kept, down to the type, the is_system of 0 and the creation time. The
    // columns it lacks take 1 for active and 0 for locked.
    EXPECT_EQ(a[0].text("type"), "Revenue");
    EXPECT_EQ(a[0].integer("is_system"), 0);
    EXPECT_EQ(a[0].integer("is_active"), 1);
    EXPECT_EQ(a[0].integer("is_locked"), 0);
    EXPECT_EQ(a[0].text("created_at"), "2020-01-02 03:04:05");
    const Rows special = store.query("SELECT range_from, display_order FROM coa_categories WHERE name = 'Special'");
    ASSERT_EQ(special.size(), 1u);
    // The category itself does come across, with display order 0, although its account did not.
    EXPECT_EQ(special[0].integer("display_order"), 0);
    // A category that the live ledger already has keeps its own range: still 1000, not the 1 of
    // the demo file.
    EXPECT_EQ(store.query("SELECT range_from FROM coa_categories WHERE name = 'Income'")[0].integer("range_from"), 1000);
}

TEST_F(PackagedStore, BrokenDemoSourceFallsBackToTheCsv) {
    // There is a file at the demo path, so the copy is attempted and fails when it is read as a
    // database.
    write_file(exe_root() / "Demo Data" / "bookkeeping_demo.db", "this is not a database");
    testing::internal::CaptureStdout();
    // Standard error is captured as well, because the failure is reported there too.
    testing::internal::CaptureStderr();
    DatabaseService store;
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // The failed copy is reported first and the CSV is loaded after it, so a damaged demo file
    // does not leave the new ledger without a chart.
    EXPECT_TRUE(out.starts_with("Error copying CoA from demo database: ")) << out;
    EXPECT_NE(out.find("Loaded default chart of accounts from"), std::string::npos);
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(count(store, "chart_of_accounts"), 138);
}

TEST_F(PackagedStore, LivePathWithDemoInItImportsTheCsv) {
    make_ledger(exe_root() / "Demo Data" / "bookkeeping_demo.db", 60);
    // "DEMO" in the folder's name is enough, in any case, for the path to count as a demo path.
    // The chart then comes from the CSV with 138 accounts, and the demo ledger with 60 is not
    // copied.
    DatabaseService store("books.db", tmp / "My DEMO books");
    EXPECT_EQ(count(store, "chart_of_accounts"), 138);
}

// The counterpart of the template tests above: the same file beside the program is neither used
// nor moved when the program runs from its sources.
TEST(StoreDevelopment, NoTemplateIsLookedFor) {
    TempDir tmp;
    PlatformGuard guard;
    platform::set_current(make_platform(tmp.path(), "Linux", RunMode::development,
                                        {{"XDG_DATA_HOME", (tmp / "xdg").string()}}));
    make_ledger(tmp / "app" / "bookkeeping_live_default.db", 20);
    testing::internal::CaptureStdout();
    DatabaseService store;
    // The text is not needed, but the capture has to be ended before another can begin.
    testing::internal::GetCapturedStdout();
    // The development ledger has its own place, without the EXE folder that the packaged program
    // puts in the path.
    EXPECT_EQ(store.db_path, tmp / "xdg" / "Tamsadle" / "Live Data" / "bookkeeping.db");
    EXPECT_TRUE(fs::exists(tmp / "app" / "bookkeeping_live_default.db"));
}

}  // namespace
