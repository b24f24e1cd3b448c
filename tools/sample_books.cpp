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
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/bank/reconciliation.hpp"
#include "shared/assets.hpp"
#include "shared/database.hpp"
#include "shared/database/history_recording.hpp"
#include "shared/diagnostics.hpp"
#include "shared/database/statement.hpp"
#include "shared/dates.hpp"
#include "shared/money.hpp"
#include "shared/trade/sides.hpp"
#include "shared/trade/trade.hpp"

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
    // An exchange difference realised on a receipt or payment, a gain above zero.
    void count_exchange(const std::string& year, double gain) { exchange_[year] += gain; }
    std::map<std::string, double> income_, expenses_, exchange_;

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


// The demo company's customers, suppliers and items, and two years of
// trading through documents: invoices and their receipts (some foreign, some
// late, some part paid, some still owed at the end), bills and payments,
// credit and debit notes, estimates converted to invoices and orders to
// bills. Each event happens on its day, so numbers follow the calendar; the
// generator keeps its own count of what each posts to profit and loss.
class Trading {
public:
    Trading(DatabaseService& store, Generator& g, std::map<std::string, std::int64_t> banks)
        : store_(store), g_(g), banks_(std::move(banks)) {
        store_.set_app_setting(database::DEFAULT_VAT_CODE_SETTING, "S");
        int n = 1;
        for (const char* name : CUSTOMERS) {
            const std::string text = name;
            const std::string currency = text.find("Lyon") != std::string::npos || text.find("GmbH") != std::string::npos
                                             ? "EUR"
                                         : text.find("Boston") != std::string::npos ? "USD"
                                                                                    : "GBP";
            customers_.push_back(must(trade::save_party(store_, 
                database::PartyKind::customer,
                {"C" + std::to_string(1000 + n), name, "Accounts Team", "accounts@customer" + std::to_string(n) + ".example",
                 "0117 496 0" + std::to_string(100 + n), std::to_string(n) + " High Street", "Net 30", currency,
                 5000.0 + 500 * n},
                std::nullopt)));
            currency_of_customer_.push_back(currency);
            ++n;
        }
        n = 1;
        for (const char* name : SUPPLIERS) {
            const std::string text = name;
            const std::string currency = text.find("Porto") != std::string::npos     ? "EUR"
                                         : text.find("Seattle") != std::string::npos ? "USD"
                                                                                     : "GBP";
            suppliers_.push_back(must(trade::save_party(store_, 
                database::PartyKind::supplier,
                {"S" + std::to_string(2000 + n), name, "Sales Office", "sales@supplier" + std::to_string(n) + ".example",
                 "0161 496 0" + std::to_string(200 + n), std::to_string(10 + n) + " Trade Park", "Net 30", currency},
                std::nullopt)));
            currency_of_supplier_.push_back(currency);
            ++n;
        }
        for (const auto& item : ITEMS) {
            items_.push_back(must(trade::save_item(store_, {item.code, item.name, item.type,
                                                    std::string(item.name) + " from the core range", item.price,
                                                    std::string(item.type) == "Product" ? "1000" : "1030"},
                                                   std::nullopt)));
        }
    }

    // The balances the business brought into these books on their first
    // day: money in the current and euro accounts, two customers' invoices
    // and a supplier's bill still owed, its van, a loan and the profits of
    // earlier years; the old items are settled in the first fortnight.
    void open_books(const std::string& start) {
        auto first_in_pounds = [](const std::vector<std::int64_t>& ids, const std::vector<std::string>& currencies,
                                  std::size_t nth) {
            for (std::size_t i = 0; i < ids.size(); ++i) {
                if (currencies[i] == "GBP" && nth-- == 0) return ids[i];
            }
            throw std::runtime_error("the sample books need more parties in pounds");
        };
        const auto first_customer = first_in_pounds(customers_, currency_of_customer_, 0);
        const auto second_customer = first_in_pounds(customers_, currency_of_customer_, 1);
        const auto supplier = first_in_pounds(suppliers_, currency_of_supplier_, 0);
        database::OpeningBalances o;
        o.start_date = start;
        o.bank_balances = {{banks_.at("GBP"), 24350.00}, {banks_.at("EUR"), 3800.00}};
        o.items = {{database::DocumentKind::invoice, first_customer, "HP-2023-118", "2023-11-28", "", 4820.40},
                   {database::DocumentKind::invoice, second_customer, "HP-2023-124", "2023-12-12", "", 2316.00},
                   {database::DocumentKind::bill, supplier, "SUP-88412", "2023-12-05", "", 1945.20}};
        const std::string opening_day = dates::to_iso(dates::day_before(*dates::parse_iso(start)));
        const double euros_in_pounds = round2(3800.00 * *store_.get_exchange_rate_to_default("EUR", opening_day));
        const double brought_forward = round2(24350.00 + euros_in_pounds + 4820.40 + 2316.00 + 18600.00 - 1945.20 - 12000.00);
        o.journal_lines = std::vector<database::JournalLineDraft>{{"4060", 18600.00, 0, "Delivery van"},
                                                                  {"6500", 0, 12000.00, "Bank loan"},
                                                                  {"7001", 0, brought_forward, "Profits of earlier years"}};
        must(trade::save_opening_balances(store_, o));
        if (const auto check = trade::check_opening_balances(store_); !check.balanced) {
            throw std::runtime_error("the opening balances leave " + money::format_amount(check.left) + " on " +
                                     check.account_code);
        }
        const std::pair<std::string, const char*> settled[] = {
            {"2024-01-09", "HP-2023-118"}, {"2024-01-11", "SUP-88412"}, {"2024-01-15", "HP-2023-124"}};
        for (const auto& [date, number] : settled) {
            const bool receipt = number[0] == 'H';
            const auto kind = receipt ? database::DocumentKind::invoice : database::DocumentKind::bill;
            const auto doc = *trade::find_document_by_number(store_, kind, number);
            must(trade::record_money(store_, receipt ? database::MoneyKind::receipt : database::MoneyKind::payment,
                                     {doc.party_id, doc.id, banks_.at("GBP"), date, doc.total, "Bank transfer", doc.number}));
        }
    }

    void trade(const std::vector<std::string>& days) {
        days_ = days.size();
        for (std::size_t day = 0; day < days.size(); ++day) {
            // What falls due today (receipts, payments, notes, conversions) first.
            for (auto it = agenda_.lower_bound(day); it != agenda_.end() && it->first == day; it = agenda_.erase(it)) {
                it->second(days[day]);
            }
            // One to three sales a day, paid about three weeks later; some late,
            // some in two parts, some credited in part first.
            const int sales = 1 + g_.pick(3);
            for (int k = 0; k < sales; ++k) {
                const int c = g_.pick(static_cast<int>(customers_.size()));
                std::vector<database::DocumentLineDraft> lines;
                const int count = 1 + g_.pick(4);
                for (int l = 0; l < count; ++l) {
                    const auto item = static_cast<std::size_t>(g_.pick(static_cast<int>(items_.size())));
                    database::DocumentLineDraft line{"", items_[item], static_cast<double>(1 + g_.pick(12))};
                    if (currency_of_customer_[c] != "GBP") {
                        // Abroad: priced in their currency, zero rated for export.
                        line.unit_price = round2(ITEMS[item].price * 1.15);
                        line.vat_code = "Z";
                    }
                    lines.push_back(line);
                }
                database::DocumentDraft draft{customers_[c], days[day], "", "PO " + std::to_string(4000 + g_.pick(5000)),
                                              "", std::nullopt, lines};
                const auto invoice = issue(database::DocumentKind::invoice, draft);
                settle_later(database::DocumentKind::invoice, invoice, customers_[c], day);
            }
            // Purchases most days, paid a month later.
            if (g_.pick(3) != 0) {
                const int sup = g_.pick(static_cast<int>(suppliers_.size()));
                database::DocumentLineDraft line{"Stock for resale", std::nullopt, 1, g_.money_between(2000, 90000), "1500"};
                if (currency_of_supplier_[sup] != "GBP") line.vat_code = "O";
                const auto bill = issue(database::DocumentKind::bill,
                                        {suppliers_[sup], days[day], "", "Their ref " + std::to_string(700 + g_.pick(9000)),
                                         "", std::nullopt, {line}});
                settle_later(database::DocumentKind::bill, bill, suppliers_[sup], day);
            }
            // A weekly estimate (most accepted and invoiced) and stock order
            // (received and billed a fortnight later).
            if (day % 7 == 3) {
                const int c = g_.pick(static_cast<int>(customers_.size()));
                database::DocumentLineDraft line{"Styling and furnishing package", std::nullopt, 1,
                                                 g_.money_between(10000, 200000), "1030"};
                if (currency_of_customer_[c] != "GBP") line.vat_code = "Z";
                const auto estimate = issue(database::DocumentKind::estimate,
                                            {customers_[c], days[day], "", "", "", std::nullopt, {line}});
                const bool accepted = g_.pick(4) != 0;
                later(day + 5, [this, estimate, accepted, c, day](const std::string& date) {
                    must(trade::answer_document(store_, database::DocumentKind::estimate, estimate,
                                                accepted ? database::DocumentAnswer::accepted
                                                         : database::DocumentAnswer::declined));
                    if (!accepted) return;
                    const auto invoice = must(trade::convert_document(store_, database::DocumentKind::estimate, estimate, date));
                    must(trade::issue_document(store_, database::DocumentKind::invoice, invoice));
                    count_document(database::DocumentKind::invoice, invoice);
                    settle_later(database::DocumentKind::invoice, invoice, customers_[c], day + 5);
                });
                const int sup = g_.pick(static_cast<int>(suppliers_.size()));
                database::DocumentLineDraft stock{"Stock order", std::nullopt, 1, g_.money_between(5000, 100000), "1500"};
                if (currency_of_supplier_[sup] != "GBP") stock.vat_code = "O";
                const auto order = issue(database::DocumentKind::order,
                                         {suppliers_[sup], days[day], "", "", "", std::nullopt, {stock}});
                later(day + 14, [this, order, sup, day](const std::string& date) {
                    must(trade::answer_document(store_, database::DocumentKind::order, order, database::DocumentAnswer::received));
                    const auto bill = must(trade::convert_document(store_, database::DocumentKind::order, order, date));
                    must(trade::issue_document(store_, database::DocumentKind::bill, bill));
                    count_document(database::DocumentKind::bill, bill);
                    settle_later(database::DocumentKind::bill, bill, suppliers_[sup], day + 14);
                });
            }
        }
    }

private:
    template <typename R>
    static std::int64_t must(const R& result) {
        if (!result.success) throw std::runtime_error(result.error.value_or("refused"));
        return result.record_id.value_or(0);
    }
    // Settlements fall before the last three days of the books, or not at all.
    void later(std::size_t day, std::function<void(const std::string&)> what) {
        if (day + 3 < days_) agenda_.emplace(day, std::move(what));
    }
    std::int64_t issue(database::DocumentKind kind, const database::DocumentDraft& draft) {
        const auto id = must(trade::save_document(store_, kind, draft, std::nullopt));
        must(trade::issue_document(store_, kind, id));
        const double booked = count_document(kind, id);
        if (draft.settles) {
            const auto against = kind == database::DocumentKind::credit_note ? database::DocumentKind::invoice
                                                                             : database::DocumentKind::bill;
            credited_[trade::find_document(store_, against, *draft.settles)->number] += booked;
        }
        return id;
    }
    // What a document posts to profit and loss, worked out from its lines.
    double count_document(database::DocumentKind kind, std::int64_t id) {
        const auto doc = *trade::find_document(store_, kind, id);
        const bool sales = kind == database::DocumentKind::invoice || kind == database::DocumentKind::credit_note;
        const bool reverses = kind == database::DocumentKind::credit_note || kind == database::DocumentKind::debit_note;
        if (kind == database::DocumentKind::estimate || kind == database::DocumentKind::order) return 0.0;
        double booked = 0.0;
        for (const auto& l : doc.lines) {
            const double amount = round2(l.total * doc.exchange_rate);
            booked += amount;
            const double debit = sales == reverses ? amount : 0.0, credit = sales == reverses ? 0.0 : amount;
            g_.count(doc.date.substr(0, 4), l.account_code, debit, credit);
        }
        booked_[doc.number] = round2(booked + round2(doc.vat * doc.exchange_rate));
        return booked_[doc.number];
    }
    // Receipts or payments for a document over the next weeks: most in full
    // about three or four weeks on, one in ten late, one in twelve in two
    // parts, one in fifteen credited in part a week on; none after the end.
    void settle_later(database::DocumentKind kind, std::int64_t id, std::int64_t party, std::size_t day) {
        const bool sales = kind == database::DocumentKind::invoice;
        std::size_t wait = (sales ? 14 : 20) + static_cast<std::size_t>(g_.pick(sales ? 14 : 10));
        if (g_.pick(10) == 0) wait += 40 + static_cast<std::size_t>(g_.pick(80));
        const bool credit = g_.pick(15) == 0, in_two = g_.pick(12) == 0;
        if (credit) {
            later(day + 7, [this, kind, id, party](const std::string& date) {
                const auto doc = *trade::find_document(store_, kind, id);
                database::DocumentDraft note{party, date, "", doc.number, doc.currency, std::nullopt,
                                             {{kind == database::DocumentKind::invoice ? "Damaged in transit" : "Returned stock",
                                               std::nullopt, 1, round2(doc.lines.front().total / 4), doc.lines.front().account_code,
                                               doc.lines.front().vat_code}}};
                note.settles = id;
                issue(trade::side_of(kind).note, note);
            });
        }
        auto pay = [this, kind, id, party](const std::string& date, bool half) {
            const auto doc = *trade::find_document(store_, kind, id);
            const double owed = doc.outstanding.value_or(0.0);
            if (owed <= 0.0) return;
            const double amount = half ? round2(owed / 2) : owed;
            const double rate = doc.currency == "GBP" ? 1.0 : *store_.get_exchange_rate_to_default(doc.currency, date);
            database::MoneyDraft money{party, id, banks_.at(doc.currency), date, amount, "Bank transfer", doc.number};
            const bool receipt = kind == database::DocumentKind::invoice;
            must(trade::record_money(store_, receipt ? database::MoneyKind::receipt : database::MoneyKind::payment, money));
            // The exchange difference it realises, as the generator sees it.
            const double settled = half ? round2(amount * doc.exchange_rate) : booked_left(doc);
            paid_[doc.number] += settled;
            const double difference = round2(round2(amount * rate) - settled);
            g_.count_exchange(date.substr(0, 4), receipt ? difference : -difference);
        };
        if (in_two) {
            later(day + wait, [pay](const std::string& date) { pay(date, true); });
            later(day + wait + 21, [pay](const std::string& date) { pay(date, false); });
        } else {
            later(day + wait, [pay](const std::string& date) { pay(date, false); });
        }
    }
    // What a document still holds on its control account before its last
    // settlement: what it booked less its part payments and notes.
    double booked_left(const database::Document& doc) {
        return round2(booked_[doc.number] - paid_[doc.number] - credited_[doc.number]);
    }

    DatabaseService& store_;
    Generator& g_;
    std::map<std::string, std::int64_t> banks_;
    std::vector<std::int64_t> customers_, suppliers_, items_;
    std::vector<std::string> currency_of_customer_, currency_of_supplier_;
    std::multimap<std::size_t, std::function<void(const std::string&)>> agenda_;
    std::map<std::string, double> booked_, paid_, credited_;  // by the document's number
    std::size_t days_ = 0;
};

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

    // A generator's own file: nothing is lost if it stops, so the store
    // need not wait for the disk at each document.
    store.execute("PRAGMA synchronous = OFF");
    Writer s(store.db_path);
    Generator g(s, store, seed);
    const auto days = days_of_years(2024, 2025);

    // Daily rates for the two foreign bank accounts.
    double eur = 0.8512, usd = 0.7934;
    s.begin();
    s.execute("INSERT INTO exchange_rates (currency_code, rate_to_default, effective_date, source) VALUES "
              "('EUR', ?, '2023-12-31', 'ECB reference'), ('USD', ?, '2023-12-31', 'ECB reference')",
              {eur, usd});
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

    // The journals and statement lines that are not documents: capital, card
    // takings of the foreign accounts, direct debits and wages.
    s.begin();
    g.journal(days.front(), "SHARES-2024", "Ordinary shares issued",
              {{"5001", 60000, 0, "Share capital received"}, {"7000", 0, 60000, "60,000 shares of 1.00"}});
    g.carried_bank_line(gbp, days.front(), "Share capital subscribed", 60000);
    const char* expense_accounts[] = {"2050", "2070", "2110", "2120", "2130", "2140", "2150", "2160", "2190"};
    const char* expense_names[] = {"Rent",      "Light and heat", "Telephone and internet", "Postage",
                                   "Stationery", "Software",      "Advertising",           "Travel",
                                   "Accountancy"};
    for (std::size_t day = 0; day < days.size(); ++day) {
        const std::string& date = days[day];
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
    }
    s.commit();

    // The sales and purchase ledgers, through the same operations as a user's.
    Trading t(store, g, {{"GBP", gbp}, {"EUR", eur_bank}, {"USD", usd_bank}});
    t.open_books(days.front());
    t.trade(days);
    // The first year is closed: its profit and the exchange differences at
    // the year end go to retained earnings.
    const auto closing_figures = store.preview_year_end_closing("2024-12-31");
    const auto closing = store.perform_year_end_closing("2024-12-31");
    if (!closing.success) throw std::runtime_error("closing 2024 failed: " + closing.error.value_or(""));

    // The bank accounts agreed with their statements month by month to
    // November 2025; December's lines wait for the next statement.
    std::vector<std::string> month_ends;
    for (std::size_t d = 0; d + 1 < days.size(); ++d) {
        if (days[d + 1].ends_with("-01") && days[d] <= "2025-11-30") month_ends.push_back(days[d]);
    }
    for (const auto account : {gbp, eur_bank, usd_bank}) {
        double closing = 0.0;
        for (const std::string& month_end : month_ends) {
            std::vector<std::int64_t> lines;
            for (const auto& l : bank::reconciling_lines(store, account)) {
                if (l.date > month_end) break;
                lines.push_back(l.id);
                closing += l.amount;
            }
            closing = round2(closing);
            const auto started = bank::start_reconciliation(store, account, month_end, closing);
            if (!started.success || !bank::clear_lines(store, account, lines, true).success ||
                !bank::finish_reconciliation(store, account).success) {
                throw std::runtime_error("the reconciliation of " + month_end + " failed: " + started.error.value_or(""));
            }
        }
    }

    for (const char* year : {"2024", "2025"}) {
        totals[year] = {{"revenue", round2(g.income_[year])},
                        {"expenses", round2(g.expenses_[year])},
                        {"realised_exchange", round2(g.exchange_[year])},
                        {"net_income", round2(g.income_[year] - g.expenses_[year] + g.exchange_[year])}};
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
            // Written on a connection of their own, the books are sealed as they stand.
            database::seal_books_as_they_stand(database::ServiceAccess::connection(demo));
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
