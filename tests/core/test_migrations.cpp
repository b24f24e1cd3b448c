// Upgrading ledger files of earlier shapes.
#include <SQLiteCpp/SQLiteCpp.h>

#include "tests/support/store_fixture.hpp"
#include "tests/support/raw_sql.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using database::Rows;

namespace {

// Puts ledger files of older shapes on disk, opens them and checks the added columns, the
// converted rows and the printed upgrade log. The usual path is make_old_file, then
// open_printing() for the log, then open() to read the result. That order matters, because the
// upgrade prints only when it has work to do: once a file is current, opening it prints nothing.
// Column lists are compared in order, and SQLite appends added columns, so the lists also pin down
// the order of the upgrade steps.
class Migration : public StoreTest {
protected:
    // Writes an old-shape file by plain SQL before any store sees it.
    void make_old_file(const std::string& sql) {
        // SQLite creates a missing file but not a missing folder.
        fs::create_directories(folder());
        // The connection closes when this function returns, before a test opens a store on the
        // same file.
        SQLite::Database db(file().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(sql);
    }
    // Returns the names in table order. A table that does not exist gives an empty list and no
    // error, which lets a test use the result to see whether a table is there.
    std::vector<std::string> columns(database::DatabaseService& s, const std::string& table) {
        std::vector<std::string> names;
        for (const auto& row : sql_rows(s, "SELECT name FROM pragma_table_info(?)", {table})) names.push_back(*row.text("name"));
        return names;
    }
};

using Strings = std::vector<std::string>;

// Takes a file with only a few narrow tables through the whole upgrade. Tables it lacks are
// created first and then altered like the rest, which is why the log mentions sales_receipts.
TEST_F(Migration, FileFromBeforeMostColumns) {
    // The rows are picked to take different branches: 1000 and 5001 fall in active ranges, 6000 in
    // an inactive one and ABC in none. The bank accounts are inserted in the order 9, 2, 5 to tell
    // id order from insertion order.
    make_old_file(R"(
        CREATE TABLE company_settings (id INTEGER PRIMARY KEY AUTOINCREMENT, business_name TEXT, year_end TEXT,
                                       default_currency TEXT DEFAULT 'GBP');
        INSERT INTO company_settings (business_name, year_end, default_currency) VALUES ('Old Firm', '31/03/2020', 'GBP');
        CREATE TABLE coa_categories (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE,
                                     range_from INTEGER NOT NULL, range_to INTEGER NOT NULL,
                                     display_order INTEGER DEFAULT 0, is_active BOOLEAN DEFAULT 1);
        INSERT INTO coa_categories (name, range_from, range_to, display_order) VALUES
            ('Income', 1000, 1499, 1), ('Bank & Cash', 5000, 5499, 9), ('Inactive', 6000, 6499, 11);
        UPDATE coa_categories SET is_active = 0 WHERE name = 'Inactive';
        CREATE TABLE chart_of_accounts (code TEXT PRIMARY KEY, name TEXT NOT NULL, type TEXT, created_at TEXT);
        INSERT INTO chart_of_accounts VALUES
            ('1000', 'Sales', 'Old', '2020-01-01 09:00:00'),
            ('5001', 'Bank', NULL, '2020-01-01 09:00:00'),
            ('6000', 'Creditors', 'Liab', '2020-02-01 10:00:00'),
            ('ABC', 'Odd', 'Odd type', NULL);
        CREATE TABLE bank_accounts (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,
                                    currency TEXT NOT NULL DEFAULT 'GBP');
        INSERT INTO bank_accounts (id, name) VALUES (9, 'Savings'), (2, 'Current'), (5, 'Euro');
        CREATE TABLE journal_entries (id INTEGER PRIMARY KEY AUTOINCREMENT, entry_date TEXT NOT NULL,
                                      reference TEXT, description TEXT);
        INSERT INTO journal_entries (entry_date, reference) VALUES ('2020-05-01', 'J1');
    )");

    const std::string out = open_printing();
    EXPECT_TRUE(out.starts_with("✔ Added is_year_end column to journal_entries table\n"
                                "Added bank_account_id column to sales_receipts\n"))
        << out;
    EXPECT_EQ(out.find("Loaded default chart"), std::string::npos);  // the chart had rows

    auto store = open();
    EXPECT_EQ(columns(*store, "chart_of_accounts"),
              (Strings{"code", "name", "type", "created_at", "category", "is_system", "locked_by_dev",
                       "is_system_default"}));
    EXPECT_EQ(columns(*store, "company_settings"),
              (Strings{"id", "business_name", "year_end", "default_currency", "company_address", "company_email",
                       "company_website", "show_logo_in_header", "header_logo_size", "invoice_logo_height",
                       "invoice_logo_width", "logo_data"}));
    // The log begins with is_year_end, yet is_system stands before it here, so that column is
    // added without a log line at that point.
    EXPECT_EQ(columns(*store, "journal_entries"),
              (Strings{"id", "entry_date", "reference", "description", "is_system", "is_year_end"}));
    EXPECT_EQ(columns(*store, "bank_accounts"), (Strings{"id", "name", "currency", "coa_code"}));
    EXPECT_EQ(columns(*store, "coa_categories").back(), "is_system_default");

    // Categories backfilled from the code ranges; the type follows the category.
    const Rows accounts = sql_rows(*store, "SELECT code, type, category, is_system FROM chart_of_accounts ORDER BY code");
    // Codes sort as text, so the indexes 0 to 3 are 1000, 5001, 6000 and ABC. For 1000, the range
    // 1000 to 1499 gives Income, and Income turns the type from Old into Revenue; for 5001 the
    // missing type becomes Asset.
    EXPECT_EQ(accounts[0].text("category"), "Income");
    EXPECT_EQ(accounts[0].text("type"), "Revenue");
    EXPECT_EQ(accounts[1].text("category"), "Bank & Cash");
    EXPECT_EQ(accounts[1].text("type"), "Asset");
    EXPECT_FALSE(accounts[2].text("category"));  // its range's category is inactive
    EXPECT_EQ(accounts[2].text("type"), "Liab");
    // ABC matches no numeric range, so it gets no category, and without a category the old type is
    // left as it was.
    EXPECT_FALSE(accounts[3].text("category"));
    EXPECT_EQ(accounts[3].text("type"), "Odd type");
    // The accounts loaded first are the system accounts.
    EXPECT_EQ(accounts[0].integer("is_system"), 1);
    // 1000 and 5001 share the earliest created_at. 6000 came a month later and ABC has no time at
    // all, so neither of them is marked.
    EXPECT_EQ(accounts[1].integer("is_system"), 1);
    EXPECT_EQ(accounts[2].integer("is_system"), 0);
    EXPECT_EQ(accounts[3].integer("is_system"), 0);

    const Rows banks = sql_rows(*store, "SELECT id, coa_code FROM bank_accounts ORDER BY id");
    // Codes are handed out from 5001 upwards by rising id. By insertion order Savings, id 9, would
    // have got 5001. That the chart already holds 5001 does not stop its use.
    EXPECT_EQ(banks[0].text("coa_code"), "5001");  // id 2
    EXPECT_EQ(banks[1].text("coa_code"), "5002");  // id 5
    EXPECT_EQ(banks[2].text("coa_code"), "5003");  // id 9

    const auto profile = store->get_company_settings();
    EXPECT_EQ(profile->text("business_name"), "Old Firm");
    // The row is older than these columns, so it shows their defaults.
    EXPECT_EQ(profile->integer("show_logo_in_header"), 1);
    EXPECT_EQ(profile->integer("header_logo_size"), 32);
    EXPECT_EQ(profile->integer("invoice_logo_width"), 150);
    EXPECT_EQ(sql_rows(*store, "SELECT is_year_end, is_system FROM journal_entries")[0].integer("is_year_end"), 0);

    EXPECT_EQ(open_printing(), "");
}

// Pins the size and the end of the log for a new file. A further upgrade step that prints a line
// changes the count of 18, and one that runs last changes the ending too.
TEST_F(Migration, NewFilePrintsTheUpgradeOnceAndIsThenCurrent) {
    const std::string first = open_printing();
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 18);  // the chart line and seventeen upgrade lines
    EXPECT_TRUE(first.ends_with("Added attachment_path column to purchase_orders\n"));
    EXPECT_EQ(open_printing(), "");
    auto store = open();
    // In a new file source and is_manual_override stand before created_at, whereas a converted
    // file has them at the end. Column positions therefore differ between current files.
    EXPECT_EQ(columns(*store, "exchange_rates"),
              (Strings{"id", "currency_code", "rate_to_default", "effective_date", "source", "is_manual_override",
                       "created_at", "updated_at"}));
    EXPECT_EQ(columns(*store, "branding_assets"), (Strings{"asset_key", "blob_data", "updated_at"}));
}

// The old table holds rates between pairs of currencies, the new one a single rate per currency
// against the default, here GBP. For each currency the newest usable row moves, and the old table
// stays under another name.
TEST_F(Migration, OldExchangeRateTableIsConvertedAndKept) {
    // USD has two rows that involve GBP, and the one of 2024-03-01 is the newer. The EUR to USD
    // row is the newest of all but has no GBP side, so EUR must fall back on its row of
    // 2024-01-01.
    make_old_file(R"(
        CREATE TABLE currencies (code TEXT PRIMARY KEY, name TEXT NOT NULL, country TEXT NOT NULL, symbol TEXT,
                                 is_default BOOLEAN DEFAULT 0, created_at TEXT DEFAULT CURRENT_TIMESTAMP);
        INSERT INTO currencies (code, name, country) VALUES ('GBP', 'Pound', 'UK'), ('USD', 'Dollar', 'US'),
                                                            ('EUR', 'Euro', 'EU');
        CREATE TABLE exchange_rates (id INTEGER PRIMARY KEY AUTOINCREMENT, from_currency TEXT, to_currency TEXT,
                                     rate REAL, effective_date TEXT, created_at TEXT);
        INSERT INTO exchange_rates (from_currency, to_currency, rate, effective_date, created_at) VALUES
            ('USD', 'GBP', 0.8, '2024-03-01', '2024-03-01 10:00:00'),
            ('GBP', 'USD', 1.25, '2024-02-01', '2024-02-01 10:00:00'),
            ('EUR', 'USD', 1.1, '2024-03-05', '2024-03-05 10:00:00'),
            ('GBP', 'EUR', 0, '2024-01-01', '2024-01-01 10:00:00');
    )");
    const std::string out = open_printing();
    EXPECT_NE(out.find("Migrating exchange_rates table to new schema...\n"
                       "Exchange rates migration completed successfully\n"),
              std::string::npos)
        << out;
    // The conversion builds the table without these two columns and a later step adds them, which
    // explains their place at the end of the column list below.
    EXPECT_NE(out.find("Added source column to exchange_rates\nAdded is_manual_override column to exchange_rates\n"),
              std::string::npos);

    auto store = open();
    const Rows rates = sql_rows(*store, 
        "SELECT currency_code, rate_to_default, effective_date, source, is_manual_override FROM exchange_rates ORDER BY id");
    ASSERT_EQ(rates.size(), 2u);
    EXPECT_EQ(rates[0].text("currency_code"), "USD");
    EXPECT_EQ(rates[0].real("rate_to_default"), 0.8);
    // The date is what proves the choice of row: the older rate of 1.25 from GBP to USD, turned
    // round, is 1 / 1.25 = 0.8 as well.
    EXPECT_EQ(rates[0].text("effective_date"), "2024-03-01");
    EXPECT_EQ(rates[0].text("source"), "MANUAL");
    EXPECT_EQ(rates[1].text("currency_code"), "EUR");
    // The rate from GBP to EUR is 0, which cannot be turned round, and 1.0 takes its place.
    EXPECT_EQ(rates[1].real("rate_to_default"), 1.0);
    EXPECT_EQ(rates[1].text("effective_date"), "2024-01-01");
    EXPECT_EQ(columns(*store, "exchange_rates"),
              (Strings{"id", "currency_code", "rate_to_default", "effective_date", "created_at", "updated_at",
                       "source", "is_manual_override"}));
    // The whole old history stays readable.
    EXPECT_EQ(count(*store, "exchange_rates_legacy"), 4);
    EXPECT_EQ(open_printing(), "");
}

// Each row is moved on its own: one that fails costs a warning and does not stop the others.
TEST_F(Migration, RatesThatCannotMoveAreWarnedAboutAndKept) {
    // No currencies are written here, so the store's own list decides which codes exist. The text
    // 'n/a' stays text even in a REAL column, because SQLite converts only what looks like a
    // number.
    make_old_file(R"(
        CREATE TABLE exchange_rates (id INTEGER PRIMARY KEY AUTOINCREMENT, from_currency TEXT, to_currency TEXT,
                                     rate REAL, effective_date TEXT, created_at TEXT);
        INSERT INTO exchange_rates (from_currency, to_currency, rate, effective_date, created_at) VALUES
            ('JPY', 'GBP', 0.005, '2024-03-01', '2024-03-01'),
            ('GBP', 'EUR', NULL, '2024-02-01', '2024-02-01'),
            ('USD', 'GBP', NULL, '2024-06-01', '2024-06-01'),
            ('USD', 'GBP', 'n/a', '2024-05-01', '2024-05-01'),
            ('USD', 'GBP', 0.79, '2024-01-01', '2024-01-01');
    )");
    const std::string out = open_printing();
    EXPECT_NE(out.find("Warning: Could not migrate exchange rate data: rate of EUR is not a number\n"), std::string::npos)
        << out;
    // The newer rows of USD cannot move, so its older sound rate wins.
    EXPECT_NE(out.find("Warning: Could not migrate exchange rate data: rate of USD is not a number\n"
                       "Warning: Could not migrate exchange rate data: rate of USD is not a number\n"),
              std::string::npos)
        << out;
    // This is the JPY row: its rate is sound, but its code breaks the foreign key to the
    // currencies.
    EXPECT_NE(out.find("Warning: Could not migrate exchange rate data: FOREIGN KEY constraint failed\n"),
              std::string::npos)
        << out;
    // Success is reported in spite of the warnings, so this line does not mean that every row was
    // moved.
    EXPECT_NE(out.find("Exchange rates migration completed successfully\n"), std::string::npos);
    auto store = open();
    const Rows rates = sql_rows(*store, "SELECT currency_code, rate_to_default, effective_date FROM exchange_rates");
    // Of the five rows only USD at 0.79 passes. ASSERT guards the indexing below.
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_EQ(rates[0].text("currency_code"), "USD");
    EXPECT_EQ(rates[0].real("rate_to_default"), 0.79);
    EXPECT_EQ(rates[0].text("effective_date"), "2024-01-01");
    // The legacy table keeps all five rows, including the four that did not move.
    EXPECT_EQ(count(*store, "exchange_rates_legacy"), 5);
}

// Each column is looked for by itself. The presence of header_logo_size must not be taken as a
// sign that the later logo columns exist too.
TEST_F(Migration, OnlyTheMissingProfileColumnsAreAdded) {
    make_old_file(R"(
        CREATE TABLE company_settings (id INTEGER PRIMARY KEY AUTOINCREMENT, business_name TEXT, year_end TEXT,
            default_currency TEXT DEFAULT 'GBP', logo_path TEXT, created_at TEXT, updated_at TEXT,
            company_address TEXT, company_email TEXT, company_website TEXT, show_logo_in_header BOOLEAN DEFAULT 1,
            header_logo_size INTEGER DEFAULT 32, invoice_logo_height INTEGER DEFAULT 50);
        INSERT INTO company_settings (business_name, company_email) VALUES ('Kept', 'a@b.c');
    )");
    const std::string out = open_printing();
    EXPECT_EQ(out.find("Added header_logo_size"), std::string::npos);
    EXPECT_EQ(out.find("Added invoice_logo_height"), std::string::npos);
    EXPECT_EQ(out.find("Added show_logo_in_header"), std::string::npos);
    EXPECT_NE(out.find("Added invoice_logo_width column to company_settings\n"
                       "Added logo_data BLOB column to company_settings\n"),
              std::string::npos)
        << out;
    auto store = open();
    const auto profile = store->get_company_settings();
    EXPECT_EQ(profile->text("business_name"), "Kept");
    EXPECT_EQ(profile->text("company_email"), "a@b.c");
    // The stored row had no such column and reads the default of 150.
    EXPECT_EQ(profile->integer("invoice_logo_width"), 150);
}

// Books from before imports paid documents and rules named parties, and
// before reconciliations: the columns and tables are added, the rows kept.
TEST_F(Migration, BankTablesOfTheLastShapeGainTheirNewColumns) {
    {
        // The inner scope closes the store before plain SQL reshapes the file. The old shape is
        // made here by cutting down a current file, so all other tables are already up to date.
        auto store = open();
        ASSERT_TRUE(store->execute("INSERT INTO bank_rules (position, name, match_kind, text, account_code) "
                                   "VALUES (1, 'Rent', 'contains', 'rent', '2050')") == 1);
    }
    {
        // Without OPEN_CREATE a missing file throws, where otherwise an empty one would be
        // created.
        SQLite::Database db(file().string(), SQLite::OPEN_READWRITE);
        db.exec("ALTER TABLE bank_rules DROP COLUMN party_id; ALTER TABLE bank_line_identifiers DROP COLUMN money_id; "
                "ALTER TABLE bank_line_identifiers DROP COLUMN money_kind; DROP TABLE bank_line_clearings; "
                "DROP TABLE bank_reconciliations;");
    }
    auto store = open();
    EXPECT_EQ(columns(*store, "bank_rules").back(), "party_id");
    const auto identifiers = columns(*store, "bank_line_identifiers");
    // Added columns go to the end, so the last two names are enough, and their order shows that
    // money_kind is added before money_id.
    EXPECT_EQ(Strings(identifiers.end() - 2, identifiers.end()), (Strings{"money_kind", "money_id"}));
    // A missing table would give an empty list, so this shows that the dropped table was created
    // again.
    EXPECT_FALSE(columns(*store, "bank_line_clearings").empty());
    EXPECT_FALSE(columns(*store, "bank_reconciliations").empty());
    EXPECT_EQ(sql_rows(*store, "SELECT name FROM bank_rules").front().text("name"), "Rent");
}

// SQLite cannot add a column to a view, which makes one step fail without damaging the file.
TEST_F(Migration, FailingStepIsReportedAndTheRestGoOn) {
    // A view named like a table the upgrade must alter: that step fails, the others run.
    make_old_file(R"(
        CREATE TABLE sales_receipts_base (id INTEGER);
        CREATE VIEW sales_receipts AS SELECT id FROM sales_receipts_base;
    )");
    const std::string out = open_printing();
    // Only the prefix is compared, as the rest of the line is the error's own text.
    EXPECT_NE(out.find("Sales receipts migration error: "), std::string::npos) << out;
    EXPECT_NE(out.find("Added bank_account_id column to purchase_payments\n"), std::string::npos);
    // In a new file this is the last line of the log, so the upgrade ran to its end after the
    // failure.
    EXPECT_NE(out.find("Added attachment_path column to purchase_orders\n"), std::string::npos);
}

}  // namespace
