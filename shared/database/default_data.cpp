// Default data of a new ledger: currencies, the company profile, the account
// categories and a chart of accounts. Each table is filled only when empty.
#include <SQLiteCpp/SQLiteCpp.h>


#include "shared/diagnostics.hpp"
#include "shared/database.hpp"
#include "shared/database/schema_info.hpp"
#include "shared/database/account_classes.hpp"
#include "shared/database/statement.hpp"
#include "shared/file_utils.hpp"
#include "shared/platform.hpp"
#include "shared/stack_trace.hpp"
#include "shared/text_utils.hpp"

namespace fs = std::filesystem;

namespace tamsadle::database {

namespace {

// Seeds an empty ledger and answers which category and type an account code belongs to.
// _init_default_data fills currencies, company settings and categories, then the chart of
// accounts, which comes either from a demo database or from the CSV file. The copy from the demo
// database falls back on the CSV import when there is no source, no account in it or an error. The
// CSV import in turn uses the category lookups here, which read coa_categories, so the categories
// have to be in place before the chart.
struct Category {
    const char* name;
    int range_from;
    int range_to;
    int display_order;
};

// Both ends of a range belong to it, and the ranges do not overlap: 4499 is still "Fixed Assets"
// and 4500 is already "Accumulated Depreciation(BS)". Codes below 1000 or above 7499 have no
// default category.
const Category DEFAULT_CATEGORIES[] = {
    {"Income", 1000, 1499, 1},
    {"Cost of Sale", 1500, 1999, 2},
    {"Admin Expenses", 2000, 2499, 3},
    {"Depreciation(P&L)", 2500, 2999, 4},
    {"Finance Cost", 3000, 3499, 5},
    {"Taxation(P&L)", 3500, 3999, 6},
    {"Fixed Assets", 4000, 4499, 7},
    {"Accumulated Depreciation(BS)", 4500, 4999, 8},
    {"Bank & Cash", 5000, 5499, 9},
    {"Current Assets", 5500, 5999, 10},
    {"Current Liabilities", 6000, 6499, 11},
    {"Long Term Liabilities", 6500, 6999, 12},
    {"Equity and Reserves", 7000, 7499, 13},
};

// SQLite cannot bind a table name as a parameter, so it is joined into the text; pass only fixed
// names from the code. LIMIT 1 makes the test stop at the first row.
bool table_is_empty(SQLite::Database& db, const char* table) {
    SQLite::Statement q(db, std::string("SELECT 1 FROM ") + table + " LIMIT 1");
    return !q.executeStep();
}

// Reads a whole number written in base 10, white space around it allowed.
std::optional<long long> read_integer(const Value& code) {
    // An integer is taken as it is and text is parsed; a value of another kind, such as null,
    // gives no number.
    if (code.is_integer()) return code.integer();
    if (!code.is_text()) return std::nullopt;
    return text::parse_integer(code.text());
}

// The chart's source for a new live ledger of the packaged program.
std::optional<fs::path> demo_chart_source() {
    // The first existing file wins: the demo folder before the root itself, and in each the ledger
    // before the template. The last resort is the template in the bundle folder, or beside the
    // executable when there is no bundle.
    const fs::path exe_root = get_exe_data_root();
    for (const auto& candidate :
         {exe_root / DEMO_DATA_FOLDER / DEMO_DB_NAME, exe_root / DEMO_DATA_FOLDER / DEMO_TEMPLATE_NAME,
          exe_root / DEMO_DB_NAME, exe_root / DEMO_TEMPLATE_NAME}) {
        if (files::exists(candidate)) return candidate;
    }
    const auto& p = platform::current();
    const fs::path last = (p.bundle_dir ? *p.bundle_dir : p.executable_dir) / DEMO_TEMPLATE_NAME;
    if (files::exists(last)) return last;
    return std::nullopt;
}

// Inserts a row, skipping it on a constraint violation.
void insert_or_skip(SQLite::Statement& insert, const Params& params) {
    try {
        // One prepared statement serves many rows, so it is reset without throwing the previous
        // row's error again, and the old bindings are cleared.
        insert.tryReset();
        insert.clearBindings();
        sql::bind_all(insert, params);
        insert.exec();
    } catch (const SQLite::Exception& e) {
        if (!is_constraint_violation(e)) throw;
    }
}

// The fallback stands in only for a column that the row does not have. A column that is present
// but null is passed on as null.
Value column_or(const Row& row, const char* column, Value fallback) {
    return row.contains(column) ? row[column] : fallback;
}

}  // namespace

void DatabaseService::_init_default_data() {
    SQLite::Database& cursor = connection();
    shape_step(cursor, [&] {
        if (table_is_empty(cursor, "currencies")) {
            // The two bound symbols are written as escaped bytes, so they do not depend on the
            // encoding of the source file.
            sql::run(cursor,
                     "INSERT INTO currencies (code, name, country, symbol, is_default) VALUES "
                     "('GBP', 'British Pound', 'United Kingdom', ?, 1), "
                     "('USD', 'US Dollar', 'United States', '$', 0), "
                     "('EUR', 'Euro', 'European Union', ?, 0)",
                     {"\xC2\xA3", "\xE2\x82\xAC"});
        }
        if (table_is_empty(cursor, "company_settings")) {
            sql::run(cursor,
                     "INSERT INTO company_settings (business_name, year_end, default_currency) VALUES (?, ?, ?)",
                     {"My Company", "31/12/2024", "GBP"});
        }
        // This must come before the chart: the CSV import finds the category of an unmapped type
        // by its code in this table.
        if (table_is_empty(cursor, "coa_categories")) {
            _load_default_coa_categories(cursor);
        }
        if (table_is_empty(cursor, "chart_of_accounts")) {
            // The whole path is tested in lower case, so "demo" in a folder name counts as much as
            // in the file name. Only a packaged program whose path lacks it copies from the demo
            // database.
            if (platform::is_exe_mode() && !text::contains(text::to_lower(db_path.string()), "demo")) {
                copy_chart_from_demo_database(cursor);
            } else {
                _load_default_chart_of_accounts_from_csv(cursor);
            }
        }
    });
}

void DatabaseService::_load_default_coa_categories(SQLite::Database& cursor) {
    SQLite::Statement insert(cursor,
                             "INSERT INTO coa_categories (name, range_from, range_to, display_order) VALUES (?, ?, ?, ?)");
    for (const auto& c : DEFAULT_CATEGORIES) {
        insert.tryReset();
        insert.bind(1, c.name);
        insert.bind(2, c.range_from);
        insert.bind(3, c.range_to);
        insert.bind(4, c.display_order);
        insert.exec();
    }
}

// Failures do not leave here as long as the CSV import can take over. Rows copied before an error
// are not removed first; the import then adds to them and skips accounts that break a constraint.
void DatabaseService::copy_chart_from_demo_database(SQLite::Database& cursor) {
    try {
        const auto source = demo_chart_source();
        if (!source) {
            _load_default_chart_of_accounts_from_csv(cursor);
            return;
        }
        // Opened read-only, so the copy cannot change the demo ledger or create a missing file.
        SQLite::Database demo(source->string(), SQLite::OPEN_READONLY);
        const Rows accounts = sql::query(demo, "SELECT * FROM chart_of_accounts");
        if (accounts.empty()) {
            _load_default_chart_of_accounts_from_csv(cursor);
            return;
        }
        SQLite::Statement insert_account(cursor,
                                         "INSERT INTO chart_of_accounts (code, name, type, category, parent_code, "
                                         "is_active, is_locked, is_system, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        // Reading with SELECT * and filling gaps through column_or lets a demo table without the
        // optional columns be copied. An account without an is_system column is stored with 0,
        // whereas the CSV import stores 1.
        for (const Row& a : accounts) {
            insert_or_skip(insert_account,
                           {a["code"], a["name"], column_or(a, "type", nullptr), column_or(a, "category", nullptr),
                            column_or(a, "parent_code", nullptr), column_or(a, "is_active", 1),
                            column_or(a, "is_locked", 0), column_or(a, "is_system", 0),
                            column_or(a, "created_at", nullptr)});
        }
        const Rows categories = sql::query(demo, "SELECT * FROM coa_categories");
        SQLite::Statement insert_category(cursor,
                                          "INSERT INTO coa_categories (name, range_from, range_to, display_order, "
                                          "is_active, created_at) VALUES (?, ?, ?, ?, ?, ?)");
        // On a new ledger the default categories are already there, so a copied row that conflicts
        // with one under a constraint is skipped and the default stays.
        for (const Row& c : categories) {
            insert_or_skip(insert_category, {c["name"], c["range_from"], c["range_to"],
                                             column_or(c, "display_order", 0), column_or(c, "is_active", 1),
                                             column_or(c, "created_at", nullptr)});
        }
        // The number is that of the accounts read, including those skipped on a constraint.
        diagnostics::say("Copied ", accounts.size(), " Chart of Accounts from demo database to live database");
    } catch (const std::exception& e) {
        diagnostics::say("Error copying CoA from demo database: ", e.what());
        print_stack_trace();
        _load_default_chart_of_accounts_from_csv(cursor);
    }
}

std::optional<std::string> DatabaseService::get_category_from_code(const Value& code) {
    const auto number = read_integer(code);
    if (!number) return std::nullopt;
    // The number is bound twice, once for each end of the range. Where active ranges overlap, the
    // category with the lowest display_order wins.
    const Rows rows = query(
        "SELECT name FROM coa_categories WHERE is_active = 1 AND range_from <= ? AND range_to >= ? "
        "ORDER BY display_order ASC LIMIT 1",
        {*number, *number});
    if (rows.empty()) return std::nullopt;
    return rows.front().text("name");
}

// No category, or one that account_class does not know, gives no type rather than a guess.
std::optional<std::string> DatabaseService::get_type_from_category(const std::optional<std::string>& category_name) {
    if (!category_name) return std::nullopt;
    if (const AccountClass* c = account_class(*category_name)) return std::string(c->type);
    return std::nullopt;
}

}  // namespace tamsadle::database
