// tamsadle-sample-books OUT_DIR [SEED]
//
// Writes the two template databases that the packaged program ships:
//   bookkeeping_demo_default.db  two financial years (2024 and 2025) of a small
//                                UK trading company, 2024 closed;
//   bookkeeping_live_default.db  the full chart and defaults, no trading;
// and sample_books_totals.json, the generator's own figures of the demo books.
// The same seed gives the same books.
#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/assets.hpp"
#include "shared/database.hpp"
#include "shared/diagnostics.hpp"
#include "shared/database/statement.hpp"
#include "shared/dates.hpp"
#include "shared/money.hpp"

namespace fs = std::filesystem;
using namespace tamsadle;
using database::DatabaseService;
using database::Value;
using money::round2;

namespace {

// Plain SQL on a connection of its own, so that the bulk of the books goes in
// within a few transactions.
class Writer {
public:
    explicit Writer(const fs::path& file) : db_(file.string(), SQLite::OPEN_READWRITE) {
        db_.exec("PRAGMA foreign_keys = ON");
    }
    void begin() { db_.exec("BEGIN"); }
    void commit() { db_.exec("COMMIT"); }
    void execute(const std::string& sql, const database::Params& params = {}) { database::sql::run(db_, sql, params); }
    std::int64_t execute_return_id(const std::string& sql, const database::Params& params = {}) {
        database::sql::run(db_, sql, params);
        return db_.getLastInsertRowid();
    }
    database::Rows query(const std::string& sql, const database::Params& params = {}) {
        return database::sql::query(db_, sql, params);
    }

private:
    SQLite::Database db_;
};

class Generator {
public:
    Generator(Writer& writer, DatabaseService& store, unsigned seed) : s_(writer), store_(store), rng_(seed) {}

    int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    double money_between(int low_pence, int high_pence) {
        return static_cast<double>(low_pence + pick(high_pence - low_pence + 1)) / 100.0;
    }

    // Every posting to a profit-and-loss account, by year, as the books will show it.
    void count(const std::string& year, const std::string& account, double debit, double credit) {
        const int code = std::stoi(account);
        if (code >= 1000 && code < 1500) income_[year] += credit - debit;
        if (code >= 1500 && code < 4000 && code != 2044) expenses_[year] += debit - credit;
    }

    std::int64_t journal(const std::string& date, const std::string& reference, const std::string& description,
                         const std::vector<std::tuple<std::string, double, double, std::string>>& lines) {
        const auto id = s_.execute_return_id(
            "INSERT INTO journal_entries (entry_date, reference, description, is_system) VALUES (?, ?, ?, 1)",
            {date, reference, "[System] " + description});
        for (const auto& [account, debit, credit, text] : lines) {
            s_.execute("INSERT INTO journal_entry_lines (journal_entry_id, account_code, debit, credit, description) "
                       "VALUES (?, ?, ?, ?, ?)",
                       {id, account, debit, credit, text});
            count(date.substr(0, 4), account, debit, credit);
        }
        return id;
    }

    // A statement line whose money a journal carries. Without a nominal code
    // the line posts nothing; a receipt or payment line names its control
    // account and is left out against its journal; a foreign line names the
    // card clearing account, posts the bank side and clears against the
    // journal, so that it counts in the exchange revaluation.
    void carried_bank_line(std::int64_t bank, const std::string& date, const std::string& text, double amount,
                           const std::optional<std::string>& nominal = std::nullopt) {
        s_.execute("INSERT INTO bank_transactions (bank_account_id, transaction_date, description, amount, nominal_code) "
                   "VALUES (?, ?, ?, ?, ?)",
                   {bank, date, text, amount, nominal ? database::Value(*nominal) : database::Value(nullptr)});
    }
    double in_pounds(double amount, const std::string& currency, const std::string& date) {
        return store_.convert_to_default_currency(amount, currency, date);
    }
    std::map<std::string, double> income_, expenses_;

private:
    Writer& s_;
    DatabaseService& store_;
    std::mt19937 rng_;
};

std::vector<std::string> days_of_years(int first, int last) {
    using namespace std::chrono;
    std::vector<std::string> out;
    for (sys_days d = sys_days{year{first} / January / 1}; d <= sys_days{year{last} / December / 31};
         d += std::chrono::days{1}) {
        out.push_back(dates::to_iso(year_month_day{d}));
    }
    return out;
}

database::Blob file_bytes(const std::optional<fs::path>& path) {
    if (!path) return {};
    std::ifstream in(*path, std::ios::binary);
    return database::Blob((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const char* CUSTOMERS[] = {"Abbott & Rowe Interiors", "Bramley Home Stores", "Castle Kitchen Co", "Dunmore Hotels",
                           "Elm Street Deli", "Fairhaven Cafe", "Greyfriars Books", "Holloway Garden Centre",
                           "Ironbridge Crafts", "Juniper Florists", "Kestrel Outdoor", "Larkspur Bakery",
                           "Merrow & Sons", "Northgate Pharmacy", "Oakfield School", "Penrose Galleries",
                           "Quayside Restaurant", "Riverside Lettings", "Stonegate Inn", "Thornbury Estates",
                           "Maison Lefevre (Lyon)", "Hoffmann Wohnen GmbH", "Brightwater Supply Inc (Boston)"};
const char* SUPPLIERS[] = {"Ashby Wholesale",  "Beacon Packaging", "Cotswold Ceramics", "Dalton Logistics",
                           "Eastwood Textiles", "Foxley Timber",    "Gowan Glassworks", "Harrow Office Supplies",
                           "Kiln & Co (Porto)", "Pacific Craft Imports (Seattle)"};
struct Item {
    const char* code;
    const char* name;
    const char* type;
    double price;
};
const Item ITEMS[] = {
    {"P-MUG", "Stoneware mug", "Product", 8.50},       {"P-BOWL", "Serving bowl", "Product", 24.00},
    {"P-VASE", "Glazed vase", "Product", 36.00},       {"P-THROW", "Wool throw", "Product", 58.00},
    {"P-CUSH", "Linen cushion", "Product", 22.50},     {"P-BOARD", "Oak chopping board", "Product", 31.00},
    {"P-LAMP", "Ceramic lamp base", "Product", 64.00}, {"P-TRAY", "Walnut tray", "Product", 42.00},
    {"P-CANDLE", "Soy candle", "Product", 12.00},      {"P-GLASS", "Hand-blown tumbler", "Product", 14.50},
    {"S-DELIV", "Local delivery", "Service", 15.00},   {"S-STYLE", "Interior styling hour", "Service", 75.00},
};

// Card takings and fees of the foreign accounts pass through here.
const char* const CLEARING = "5040";

void fill_demo(DatabaseService& store, unsigned seed, nlohmann::json& totals) {
    DatabaseService& s0 = store;
    s0.update_company_settings({{"business_name", "Harbour & Pine Trading Ltd"},
                               {"year_end", "31/12/2025"},
                               {"default_currency", "GBP"},
                               {"company_address", "14 Quay Street, Bristol BS1 4DB"},
                               {"company_email", "accounts@harbourandpine.co.uk"},
                               {"company_website", "www.harbourandpine.co.uk"},
                               {"logo_data", file_bytes(assets::get_company_logo_path())}});
    s0.set_branding_blob("software_icon", file_bytes(assets::get_software_logo_path()));
    s0.set_branding_blob("developer_logo", file_bytes(assets::get_developer_logo_path()));
    s0.set_app_setting("demo_company", "Harbour & Pine Trading Ltd");

    Writer s(store.db_path);
    Generator g(s, store, seed);
    const auto days = days_of_years(2024, 2025);

    // Daily rates for the two foreign bank accounts.
    double eur = 0.8512, usd = 0.7934;
    s.begin();
    for (const auto& d : days) {
        eur = round2(eur * 10000.0 * (1.0 + (g.pick(401) - 200) / 100000.0)) / 10000.0;
        usd = round2(usd * 10000.0 * (1.0 + (g.pick(401) - 200) / 100000.0)) / 10000.0;
        s.execute("INSERT INTO exchange_rates (currency_code, rate_to_default, effective_date, source) VALUES "
                  "('EUR', ?, ?, 'ECB reference'), ('USD', ?, ?, 'ECB reference')",
                  {eur, d, usd, d});
    }
    s.commit();

    const auto gbp = s.execute_return_id("INSERT INTO bank_accounts (name, account_number, bank_name, coa_code, "
                                         "opening_balance, currency) VALUES ('Current Account', '20-45-67 40118822', "
                                         "'Barclays', '5001', 0, 'GBP')");
    const auto eur_bank = s.execute_return_id("INSERT INTO bank_accounts (name, account_number, bank_name, coa_code, "
                                              "opening_balance, currency) VALUES ('Euro Account', 'GB29 BUKB 2045 6740 "
                                              "1188 33', 'Barclays', '5002', 0, 'EUR')");
    const auto usd_bank = s.execute_return_id("INSERT INTO bank_accounts (name, account_number, bank_name, coa_code, "
                                              "opening_balance, currency) VALUES ('US Dollar Account', '8831 2200 4410', "
                                              "'Wise', '5003', 0, 'USD')");

    s.begin();
    int n = 1;
    for (const char* name : CUSTOMERS) {
        const std::string currency = std::string(name).find("Lyon") != std::string::npos ||
                                             std::string(name).find("GmbH") != std::string::npos
                                         ? "EUR"
                                         : std::string(name).find("Boston") != std::string::npos ? "USD" : "GBP";
        s.execute("INSERT INTO customers (code, name, contact_name, email, phone, address, credit_limit, payment_terms, "
                  "currency) VALUES (?, ?, ?, ?, ?, ?, ?, '30 days', ?)",
                  {"C" + std::to_string(1000 + n), name, "Accounts Team",
                   "accounts@customer" + std::to_string(n) + ".example", "0117 496 0" + std::to_string(100 + n),
                   std::to_string(n) + " High Street", 5000.0 + 500 * n, currency});
        ++n;
    }
    n = 1;
    for (const char* name : SUPPLIERS) {
        s.execute("INSERT INTO suppliers (code, name, contact_name, email, phone, address, payment_terms, currency) "
                  "VALUES (?, ?, 'Sales Office', ?, ?, ?, '30 days', ?)",
                  {"S" + std::to_string(2000 + n), name, "sales@supplier" + std::to_string(n) + ".example",
                   "0161 496 0" + std::to_string(200 + n), std::to_string(10 + n) + " Trade Park",
                   std::string(name).find("Porto") != std::string::npos      ? "EUR"
                   : std::string(name).find("Seattle") != std::string::npos ? "USD"
                                                                             : "GBP"});
        ++n;
    }
    for (const auto& item : ITEMS) {
        s.execute("INSERT INTO inventory_items (code, name, type, description, unit_price, account_code) "
                  "VALUES (?, ?, ?, ?, ?, ?)",
                  {item.code, item.name, item.type, std::string(item.name) + " from the core range", item.price,
                   std::string(item.type) == "Product" ? "1000" : "1030"});
    }
    s.commit();

    const int customers = static_cast<int>(std::size(CUSTOMERS));
    const int suppliers = static_cast<int>(std::size(SUPPLIERS));
    const char* expense_accounts[] = {"2050", "2070", "2110", "2120", "2130", "2140", "2150", "2160", "2190"};
    const char* expense_names[] = {"Rent",      "Light and heat", "Telephone and internet", "Postage",
                                   "Stationery", "Software",      "Advertising",           "Travel",
                                   "Accountancy"};

    s.begin();
    int invoice_no = 1, receipt_no = 1, bill_no = 1, payment_no = 1, estimate_no = 1, credit_no = 1, po_no = 1,
        debit_no = 1;
    // The owners put the starting capital into the current account.
    g.journal(days.front(), "SHARES-2024", "Ordinary shares issued",
              {{"5001", 60000, 0, "Share capital received"}, {"7000", 0, 60000, "60,000 shares of 1.00"}});
    g.carried_bank_line(gbp, days.front(), "Share capital subscribed", 60000);
    for (std::size_t day = 0; day < days.size(); ++day) {
        const std::string& date = days[day];
        const std::string due = days[std::min(day + 30, days.size() - 1)];
        // Two or three sales a working day.
        const int sales = 1 + g.pick(3);
        for (int k = 0; k < sales; ++k) {
            const int customer = 1 + g.pick(customers);
            const std::string number = "INV-" + std::to_string(10000 + invoice_no++);
            const auto invoice = s.execute_return_id(
                "INSERT INTO sales_invoices (invoice_number, customer_id, invoice_date, due_date, reference, status) "
                "VALUES (?, ?, ?, ?, ?, 'Paid')",
                {number, customer, date, due, "PO " + std::to_string(4000 + g.pick(5000))});
            double net = 0.0;
            const int lines = 1 + g.pick(4);
            for (int l = 0; l < lines; ++l) {
                const Item& item = ITEMS[g.pick(static_cast<int>(std::size(ITEMS)))];
                const double quantity = 1 + g.pick(12);
                const double total = round2(quantity * item.price);
                net = round2(net + total);
                s.execute("INSERT INTO sales_invoice_lines (invoice_id, inventory_item_id, description, quantity, "
                          "unit_price, total, account_code) VALUES (?, (SELECT id FROM inventory_items WHERE code = ?), "
                          "?, ?, ?, ?, ?)",
                          {invoice, item.code, item.name, quantity, item.price, total,
                           std::string(item.type) == "Product" ? "1000" : "1030"});
            }
            const double vat = round2(net * 0.2);
            const double gross = round2(net + vat);
            s.execute("UPDATE sales_invoices SET subtotal = ?, total = ? WHERE id = ?", {net, gross, invoice});
            g.journal(date, number, "Sales invoice " + number,
                      {{"5500", gross, 0, "Invoice " + number}, {"1000", 0, net, "Sales"}, {"6040", 0, vat, "VAT"}});
            // Paid about three weeks later into the current account.
            const std::size_t paid_day = std::min(day + 14 + g.pick(14), days.size() - 1);
            if (paid_day < days.size() - 3) {
                const std::string paid = days[paid_day];
                const std::string receipt = "RCP-" + std::to_string(20000 + receipt_no++);
                s.execute("INSERT INTO sales_receipts (receipt_number, invoice_id, customer_id, receipt_date, amount, "
                          "payment_method, reference, bank_account_id) VALUES (?, ?, ?, ?, ?, 'Bank transfer', ?, ?)",
                          {receipt, invoice, customer, paid, gross, number, gbp});
                g.journal(paid, receipt, "Receipt " + receipt + " for " + number,
                          {{"5001", gross, 0, "Receipt " + number}, {"5500", 0, gross, "Receipt " + number}});
                g.carried_bank_line(gbp, paid, "Receipt " + receipt + " " + number, gross, "5500");
            }
        }
        // Card sales and fees of the foreign accounts: the statement line posts
        // to the card clearing account at the day's rate, and a journal moves
        // the same pounds from there to the profit and loss account.
        auto foreign = [&](std::int64_t bank, const char* currency, const std::string& what, double amount,
                           const std::string& account) {
            const double pounds = g.in_pounds(amount, currency, date);
            const std::string reference = (amount > 0 ? "CARD-" : "FEE-") + std::string(currency) + "-" + date;
            if (amount > 0) {
                g.journal(date, reference, what, {{CLEARING, pounds, 0, what}, {account, 0, pounds, what}});
            } else {
                g.journal(date, reference, what, {{account, -pounds, 0, what}, {CLEARING, 0, -pounds, what}});
            }
            g.carried_bank_line(bank, date, what, amount, CLEARING);
        };
        if (day % 3 == 0) foreign(eur_bank, "EUR", "Card sales EU", g.money_between(4000, 60000), "1010");
        if (day % 5 == 0) foreign(usd_bank, "USD", "Card sales US", g.money_between(5000, 80000), "1020");
        // Purchases most days.
        if (g.pick(3) != 0) {
            const int supplier = 1 + g.pick(suppliers);
            const std::string number = "BILL-" + std::to_string(30000 + bill_no++);
            const double net = g.money_between(2000, 90000);
            const double vat = round2(net * 0.2);
            const double gross = round2(net + vat);
            const auto bill = s.execute_return_id(
                "INSERT INTO purchase_bills (bill_number, supplier_id, bill_date, due_date, subtotal, total, status) "
                "VALUES (?, ?, ?, ?, ?, ?, 'Paid')",
                {number, supplier, date, due, net, gross});
            s.execute("INSERT INTO purchase_bill_lines (bill_id, description, quantity, unit_price, total, account_code) "
                      "VALUES (?, 'Stock for resale', 1, ?, ?, '1500')",
                      {bill, net, net});
            g.journal(date, number, "Purchase bill " + number,
                      {{"1500", net, 0, "Stock"}, {"5560", vat, 0, "VAT"}, {"6000", 0, gross, "Bill " + number}});
            const std::size_t paid_day = std::min(day + 20 + g.pick(10), days.size() - 1);
            if (paid_day < days.size() - 3) {
                const std::string paid = days[paid_day];
                const std::string payment = "PAY-" + std::to_string(40000 + payment_no++);
                s.execute("INSERT INTO purchase_payments (payment_number, bill_id, supplier_id, payment_date, amount, "
                          "payment_method, reference, bank_account_id) VALUES (?, ?, ?, ?, ?, 'Bank transfer', ?, ?)",
                          {payment, bill, supplier, paid, gross, number, gbp});
                g.journal(paid, payment, "Payment " + payment + " for " + number,
                          {{"6000", gross, 0, "Payment " + number}, {"5001", 0, gross, "Payment " + number}});
                g.carried_bank_line(gbp, paid, "Payment " + payment + " " + number, -gross, "6000");
            }
        }
        // Monthly direct debits, bank charges and wages from the current
        // account, each booked by its own journal.
        auto pay_from_current = [&](const std::string& what, double amount, const std::string& account,
                                    const std::string& reference) {
            g.journal(date, reference, what, {{account, amount, 0, what}, {"5001", 0, amount, what}});
            g.carried_bank_line(gbp, date, what, -amount);
        };
        if (date.ends_with("-01")) {
            const std::string month = date.substr(0, 7);
            for (int e = 0; e < 9; ++e) {
                pay_from_current(std::string("Direct debit: ") + expense_names[e], g.money_between(5000, 250000),
                                 expense_accounts[e], "DD-" + month + "-" + std::to_string(e + 1));
            }
            pay_from_current("Bank charges", g.money_between(1500, 4500), "3000", "CHG-GBP-" + month);
            foreign(eur_bank, "EUR", "Account fee", -g.money_between(500, 1500), "3000");
            foreign(usd_bank, "USD", "Account fee", -g.money_between(500, 1500), "3000");
            g.journal(date, "WAGES-" + month, "Monthly payroll",
                      {{"2000", 14500, 0, "Gross wages"}, {"2010", 1620, 0, "Employer's NI"},
                       {"6060", 0, 4310, "PAYE and NI"}, {"6080", 0, 11810, "Net wages"}});
            pay_from_current("Net wages", 11810, "6080", "SAL-" + month);
        }
        if (day % 7 == 3) {
            const std::string number = "EST-" + std::to_string(50000 + estimate_no++);
            const double net = g.money_between(10000, 200000);
            const auto estimate = s.execute_return_id(
                "INSERT INTO sales_estimates (estimate_number, customer_id, estimate_date, expiry_date, subtotal, total, "
                "status) VALUES (?, ?, ?, ?, ?, ?, 'Sent')",
                {number, 1 + g.pick(customers), date, due, net, round2(net * 1.2)});
            s.execute("INSERT INTO sales_estimate_lines (estimate_id, description, quantity, unit_price, total, "
                      "account_code) VALUES (?, 'Styling and furnishing package', 1, ?, ?, '1030')",
                      {estimate, net, net});
            const std::string po = "PO-" + std::to_string(60000 + po_no++);
            const auto order = s.execute_return_id(
                "INSERT INTO purchase_orders (po_number, supplier_id, po_date, expected_date, subtotal, total, status) "
                "VALUES (?, ?, ?, ?, ?, ?, 'Sent')",
                {po, 1 + g.pick(suppliers), date, due, net / 2, round2(net / 2 * 1.2)});
            s.execute("INSERT INTO purchase_order_lines (po_id, description, quantity, unit_price, total, account_code) "
                      "VALUES (?, 'Stock order', 1, ?, ?, '1500')",
                      {order, net / 2, net / 2});
        }
        if (day % 29 == 11) {
            const std::string number = "CN-" + std::to_string(70000 + credit_no++);
            const double net = g.money_between(1000, 8000);
            const double vat = round2(net * 0.2);
            const auto note = s.execute_return_id(
                "INSERT INTO sales_credit_notes (credit_note_number, customer_id, credit_note_date, subtotal, total, "
                "status) VALUES (?, ?, ?, ?, ?, 'Issued')",
                {number, 1 + g.pick(customers), date, net, round2(net + vat)});
            s.execute("INSERT INTO sales_credit_note_lines (credit_note_id, description, quantity, unit_price, total, "
                      "account_code) VALUES (?, 'Damaged in transit', 1, ?, ?, '1000')",
                      {note, net, net});
            g.journal(date, number, "Credit note " + number,
                      {{"1000", net, 0, "Returns"}, {"6040", vat, 0, "VAT"}, {"5500", 0, round2(net + vat), number}});
            const std::string debit_note = "DN-" + std::to_string(80000 + debit_no++);
            s.execute("INSERT INTO purchase_debit_notes (debit_note_number, supplier_id, debit_note_date, subtotal, "
                      "total, status) VALUES (?, ?, ?, ?, ?, 'Issued')",
                      {debit_note, 1 + g.pick(suppliers), date, net / 2, round2(net / 2 * 1.2)});
            const auto dn = s.query("SELECT id FROM purchase_debit_notes WHERE debit_note_number = ?", {debit_note});
            s.execute("INSERT INTO purchase_debit_note_lines (debit_note_id, description, quantity, unit_price, total, "
                      "account_code) VALUES (?, 'Returned stock', 1, ?, ?, '1500')",
                      {dn[0]["id"], net / 2, net / 2});
        }
    }
    s.commit();

    // The first year is closed: its profit and the exchange differences at
    // the year end go to retained earnings.
    const auto closing_figures = store.preview_year_end_closing("2024-12-31");
    const auto closing = store.perform_year_end_closing("2024-12-31");
    if (!closing.success) throw std::runtime_error("closing 2024 failed: " + closing.error.value_or(""));

    for (const char* year : {"2024", "2025"}) {
        totals[year] = {{"revenue", round2(g.income_[year])},
                        {"expenses", round2(g.expenses_[year])},
                        {"net_income", round2(g.income_[year] - g.expenses_[year])}};
    }
    totals["closed_year_end"] = "2024-12-31";
    totals["closing_exchange_difference"] = round2(closing_figures->exchange_difference);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: tamsadle-sample-books OUT_DIR [SEED]\n";
        return 2;
    }
    const fs::path out = fs::absolute(argv[1]);
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::stoul(argv[2])) : 20240101u;
    try {
        fs::create_directories(out);
        // The stores' start-up lines are not this tool's output.
        const diagnostics::Redirect quiet(diagnostics::discard());
        for (const char* name : {database::LIVE_TEMPLATE_NAME, database::DEMO_TEMPLATE_NAME}) {
            for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(out / (std::string(name) + suffix));
        }
        nlohmann::json totals;
        {
            // The live template: the chart, the categories and the defaults.
            DatabaseService live(database::LIVE_TEMPLATE_NAME, out);
        }
        {
            DatabaseService demo(database::DEMO_TEMPLATE_NAME, out);
            fill_demo(demo, seed, totals);
            demo.execute("PRAGMA wal_checkpoint(TRUNCATE)");
            demo.execute("PRAGMA journal_mode = DELETE");
            demo.execute("VACUUM");
        }
        std::ofstream(out / "sample_books_totals.json") << totals.dump(2) << "\n";
        std::cout << "Wrote " << (out / database::DEMO_TEMPLATE_NAME).string() << " ("
                  << fs::file_size(out / database::DEMO_TEMPLATE_NAME) << " bytes) and "
                  << (out / database::LIVE_TEMPLATE_NAME).string() << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "tamsadle-sample-books: " << e.what() << "\n";
        return 1;
    }
}
