/*
 * Fills a new SQLite file with made-up but repeatable accounts. The store class is first built on
 * the path and destroyed again, which leaves a file with its tables; the rows then go in through a
 * plain connection, with prepared statements inside one transaction. One generator writes random
 * journals and bank lines in three currencies, the other writes invoices with their journals and
 * receipts, and the party variant is the second with a fixed number of invoices. Both spread their
 * rows over the same ten years of days and draw from a single seeded random engine, so the order
 * of the draws is part of the result: one draw added or moved changes what follows it.
 */
#include "bench/books_generator.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "shared/database.hpp"
#include "shared/dates.hpp"
#include "shared/diagnostics.hpp"

namespace tamsadle::bench {

namespace {

using namespace std::chrono;

// Walks the calendar a day at a time up to, but not including, 1 January after the last year. For
// 2015 and 10 years that gives 3653 ISO dates, 2015-01-01 to 2024-12-31, three leap days among
// them.
std::vector<std::string> days_of(int first_year, int years) {
    std::vector<std::string> out;
    for (sys_days d = sys_days{year{first_year} / January / 1}; d < sys_days{year{first_year + years} / January / 1};
         d += std::chrono::days{1}) {
        out.push_back(dates::to_iso(year_month_day{d}));
    }
    return out;
}

}  // namespace

void generate_books(const std::filesystem::path& file, std::int64_t postings, unsigned seed) {
    // Old books would otherwise be added to. A missing file is no error for this call.
    std::filesystem::remove(file);
    {
        // The store lays down the schema, the defaults and the chart.
        const diagnostics::Redirect quiet(diagnostics::discard());
        database::DatabaseService store(file.filename().string(), file.parent_path());
    }
    // Opened without the create flag, so this throws if the store above left no file. The store's
    // scope has ended by now, and with it the silencing of its messages.
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
    db.exec("PRAGMA foreign_keys = ON");
    // One transaction spares a disk sync per row. If an exception leaves the function before the
    // commit, the destructor rolls everything back.
    SQLite::Transaction tx(db);
    // The standard fixes this engine's sequence, and the draws are reduced with % instead of the
    // library's distributions, whose results may differ between implementations.
    std::mt19937_64 rng(seed);
    const auto days = days_of(2015, 10);

    db.exec("INSERT INTO bank_accounts (id, name, coa_code, currency) VALUES (1, 'Current Account', '5001', 'GBP'), "
            "(2, 'Euro Account', '5002', 'EUR'), (3, 'Dollar Account', '5003', 'USD')");
    {
        SQLite::Statement rate(db, "INSERT INTO exchange_rates (currency_code, rate_to_default, effective_date) VALUES (?, ?, ?)");
        double eur = 0.86, usd = 0.78;
        for (const auto& d : days) {
            // A random walk: the draw of 0 to 2000 becomes -1000 to 1000, then -0.005 to 0.005, so
            // a rate moves by at most half a percent a day.
            eur *= 1.0 + (static_cast<double>(rng() % 2001) - 1000.0) / 200000.0;
            usd *= 1.0 + (static_cast<double>(rng() % 2001) - 1000.0) / 200000.0;
            for (auto [code, r] : {std::pair{"EUR", eur}, std::pair{"USD", usd}}) {
                rate.bind(1, code);
                // Cuts the stored rate to six decimals (0.8612349 becomes 0.861234), while the
                // walk goes on from the uncut value.
                rate.bind(2, static_cast<double>(static_cast<long long>(r * 1e6)) / 1e6);
                rate.bind(3, d);
                rate.exec();
                rate.reset();
            }
        }
    }

    const char* income[] = {"1000", "1010", "1020", "1030"};
    const char* expenses[] = {"1500", "2000", "2050", "2070", "2110", "2150", "2160", "3000"};
    const std::int64_t journal_lines = postings * 3 / 5;
    // Halved because a bank line makes two postings. Of 100,000 postings, 60,000 are journal lines
    // and the other 40,000 come from 20,000 bank lines.
    const std::int64_t bank_lines = (postings - journal_lines) / 2;

    SQLite::Statement entry(db, "INSERT INTO journal_entries (entry_date, reference, description) VALUES (?, ?, ?)");
    SQLite::Statement line(db, "INSERT INTO journal_entry_lines (journal_entry_id, account_code, debit, credit, description) "
                               "VALUES (?, ?, ?, ?, ?)");
    // Adds one line to a journal already inserted. Reset makes the statement ready to run again
    // but keeps its bindings, so all five are bound anew; a null description is stored as NULL.
    auto add_line = [&](std::int64_t id, const char* account, double debit, double credit, const char* description) {
        line.bind(1, static_cast<int64_t>(id));
        line.bind(2, account);
        line.bind(3, debit);
        line.bind(4, credit);
        line.bind(5, description);
        line.exec();
        line.reset();
    };
    std::int64_t written = 0;
    // Counts lines, not journals. They come in threes, so the total can pass the target by up to
    // two.
    for (std::int64_t n = 0; written < journal_lines; ++n) {
        // Spreads the journals evenly and in date order. For 60,000 lines the divisor is 20,001,
        // so journal 10,000 falls on day 1826, which is 2020-01-01. The added 1 also keeps the
        // divisor above zero for tiny books.
        const std::string& d = days[(n * days.size()) / static_cast<std::size_t>(journal_lines / 3 + 1) % days.size()];
        // Out of ten journals, about four are invoices, three bills, and one each a receipt, a
        // payment and a plain journal.
        const int kind = static_cast<int>(rng() % 10);
        const double amount = static_cast<double>(rng() % 500000 + 100) / 100.0;
        // Twenty percent, cut to whole pence and not rounded: 12.34 gives 246.8, then 246, then
        // 2.46.
        const double vat = static_cast<double>(static_cast<long long>(amount * 20.0)) / 100.0;
        std::string reference;
        if (kind < 4) {
            reference = "INV-" + std::to_string(n);
        } else if (kind < 7) {
            reference = "BILL-" + std::to_string(n);
        } else if (kind == 7) {
            reference = "RCP-" + std::to_string(n);
        } else if (kind == 8) {
            reference = "PAY-" + std::to_string(n);
        } else {
            reference = "JNL-" + std::to_string(n);
        }
        entry.bind(1, d);
        entry.bind(2, reference);
        entry.bind(3, "Generated");
        entry.exec();
        entry.reset();
        // Read before the lines go in, since their inserts change the last row id.
        const std::int64_t id = db.getLastInsertRowid();
        // Whatever the kind, a journal gets exactly three lines with equal debits and credits. An
        // invoice of 100.00 debits 5500 with 120.00 and credits 100.00 to income and 20.00 to
        // 6040.
        if (kind < 4) {
            add_line(id, "5500", amount + vat, 0, "Invoice");
            add_line(id, income[rng() % 4], 0, amount, "Sales");
            add_line(id, "6040", 0, vat, "VAT");
        } else if (kind < 7) {
            add_line(id, expenses[rng() % 8], amount, 0, "Costs");
            add_line(id, "5560", vat, 0, "VAT");
            add_line(id, "6000", 0, amount + vat, "Bill");
        } else if (kind == 7) {
            const char* bank = (rng() % 3 == 0) ? "5002" : "5001";
            add_line(id, bank, amount, 0, "Receipt");
            add_line(id, "5500", 0, amount, "Receipt");
            // A zero line that brings the journal up to three without touching its balance.
            add_line(id, "5500", 0, 0, nullptr);
        } else if (kind == 8) {
            add_line(id, "6000", amount, 0, "Payment");
            add_line(id, (rng() % 3 == 0) ? "5003" : "5001", 0, amount, "Payment");
            add_line(id, "6000", 0, 0, nullptr);
        } else {
            add_line(id, "2240", amount, 0, nullptr);
            add_line(id, "5600", 0, amount, nullptr);
            add_line(id, "7050", 0, 0, nullptr);
        }
        written += 3;
    }

    SQLite::Statement bank(db, "INSERT INTO bank_transactions (bank_account_id, transaction_date, description, amount, "
                               "nominal_code) VALUES (?, ?, ?, ?, ?)");
    for (std::int64_t n = 0; n < bank_lines; ++n) {
        // The same even spread as for journals. The division is reached only when there is at
        // least one bank line.
        const std::string& d = days[(n * days.size()) / static_cast<std::size_t>(bank_lines) % days.size()];
        const int account = 1 + static_cast<int>(rng() % 3);
        const int kind = static_cast<int>(rng() % 6);
        // Divided by 1000, so amounts run from 0.100 to 300.099 and can hold fractions of a penny,
        // unlike those of the journals.
        const double amount = static_cast<double>(rng() % 300000 + 100) / 1000.0;
        bank.bind(1, account);
        bank.bind(2, d);
        if (kind == 0) {
            // The descriptions starting with "Receipt " and "Payment " are what the benchmark
            // readers look for when they match bank lines to receipt and payment journals.
            bank.bind(3, "Receipt " + std::to_string(n));
            bank.bind(4, amount);
            bank.bind(5, "5500");
        } else if (kind == 1) {
            bank.bind(3, "Payment " + std::to_string(n));
            bank.bind(4, -amount);
            bank.bind(5, "6000");
        } else if (kind == 2) {
            bank.bind(3, "Card sale");
            bank.bind(4, amount);
            bank.bind(5, income[rng() % 4]);
        } else if (kind == 3) {
            bank.bind(3, "Bank charges");
            bank.bind(4, -amount / 10.0);
            bank.bind(5, "3000");
        } else if (kind == 4) {
            bank.bind(3, "Transfer");
            bank.bind(4, -amount);
            bank.bind(5, "5001");
        } else {
            // Binds NULL. Without it the description of the previous row would be stored again, as
            // a reset does not clear bindings.
            bank.bind(3);
            bank.bind(4, -amount);
            bank.bind(5, expenses[rng() % 8]);
        }
        bank.exec();
        bank.reset();
    }
    tx.commit();
    // Run once the rows are in, so that the planner's statistics describe the full tables.
    db.exec("ANALYZE");
}

}  // namespace tamsadle::bench

namespace tamsadle::bench {

void generate_party_books(const std::filesystem::path& file, std::int64_t customers, unsigned seed) {
    // Seed and customer count swap places here compared with this function's own parameters.
    generate_document_books(file, 100000, seed, customers);
}

void generate_document_books(const std::filesystem::path& file, std::int64_t invoices, unsigned seed,
                             std::int64_t customers) {
    std::filesystem::remove(file);
    {
        const diagnostics::Redirect quiet(diagnostics::discard());
        database::DatabaseService store(file.filename().string(), file.parent_path());
    }
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
    SQLite::Transaction tx(db);
    std::mt19937_64 rng(seed);
    const auto days = days_of(2015, 10);
    db.exec("INSERT INTO bank_accounts (id, name, coa_code, currency) VALUES (1, 'Current Account', '5001', 'GBP')");
    const std::int64_t CUSTOMERS = customers;
    {
        SQLite::Statement customer(db, "INSERT INTO customers (id, code, name, payment_terms) VALUES (?, ?, ?, 'Net 30')");
        for (std::int64_t c = 1; c <= CUSTOMERS; ++c) {
            customer.bind(1, static_cast<std::int64_t>(c));
            // Codes start at C10001 and grow to six digits from customer 90,000 on, after which
            // their text order no longer follows the ids.
            customer.bind(2, "C" + std::to_string(10000 + c));
            customer.bind(3, "Customer " + std::to_string(c));
            customer.exec();
            customer.reset();
        }
    }
    SQLite::Statement invoice(db, "INSERT INTO sales_invoices (id, invoice_number, customer_id, invoice_date, due_date, "
                                  "subtotal, total, status, exchange_rate) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1.0)");
    SQLite::Statement line(db, "INSERT INTO sales_invoice_lines (invoice_id, description, quantity, unit_price, total, "
                               "account_code, vat_code, vat_amount) VALUES (?, 'Goods', 1, ?, ?, '1000', 'S', ?)");
    SQLite::Statement receipt(db, "INSERT INTO sales_receipts (receipt_number, invoice_id, customer_id, receipt_date, "
                                  "amount, bank_account_id, exchange_rate) VALUES (?, ?, ?, ?, ?, 1, 1.0)");
    SQLite::Statement journal(db, "INSERT INTO journal_entries (entry_date, reference, description, is_system) "
                                  "VALUES (?, ?, ?, 1)");
    SQLite::Statement posting(db, "INSERT INTO journal_entry_lines (journal_entry_id, account_code, debit, credit) "
                                  "VALUES (?, ?, ?, ?)");
    // Writes a journal and its lines. The caller must pass lines that balance, as nothing is
    // checked here; the id is taken once, before the first line's insert replaces it.
    auto post = [&](const std::string& day, const std::string& reference,
                    std::initializer_list<std::tuple<const char*, double, double>> lines) {
        journal.bind(1, day);
        journal.bind(2, reference);
        journal.bind(3, "[System] " + reference);
        journal.exec();
        journal.reset();
        const auto id = db.getLastInsertRowid();
        for (const auto& [account, debit, credit] : lines) {
            posting.bind(1, id);
            posting.bind(2, account);
            posting.bind(3, debit);
            posting.bind(4, credit);
            posting.exec();
            posting.reset();
        }
    };
    for (std::int64_t i = 1; i <= invoices; ++i) {
        // Invoices run in date order from the first day. With 100,000 of them, the last gets
        // 99,999 * 3653 / 100,000 = 3652, the last day of the list.
        const std::size_t d = static_cast<std::size_t>((i - 1) * static_cast<std::int64_t>(days.size()) / invoices);
        const std::string number = "INV-" + std::to_string(100000 + i);
        const double net = static_cast<double>(1000 + rng() % 100000) / 100.0;
        // Rounded to the nearest penny, not cut: 12.34 gives 246.8, then 247, then 2.47.
        const double vat = std::round(net * 20.0) / 100.0;
        // Rounding again removes the binary residue of the addition, so the invoice, its receipt
        // and both journals carry the same figure.
        const double total = std::round((net + vat) * 100.0) / 100.0;
        // Needs at least one customer, since the count is the divisor.
        const auto customer = 1 + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(CUSTOMERS));
        // Payment follows 20 to 59 days later. If that falls past the last day the invoice stays
        // unpaid: from day 3600, a delay of 20 is paid on day 3620, while one of 59 gives 3659 and
        // is not.
        const std::size_t paid_day = d + 20 + rng() % 40;
        const bool paid = paid_day < days.size();
        invoice.bind(1, i);
        invoice.bind(2, number);
        invoice.bind(3, customer);
        invoice.bind(4, days[d]);
        // Due dates past the end of the list are held at its last day.
        invoice.bind(5, days[std::min(d + 30, days.size() - 1)]);
        invoice.bind(6, net);
        invoice.bind(7, total);
        invoice.bind(8, paid ? "Paid" : "Issued");
        invoice.exec();
        invoice.reset();
        line.bind(1, i);
        line.bind(2, net);
        line.bind(3, net);
        line.bind(4, vat);
        line.exec();
        line.reset();
        post(days[d], number, {{"5500", total, 0.0}, {"1000", 0.0, net}, {"6040", 0.0, vat}});
        if (!paid) continue;
        const std::string rcp = "RCP-" + std::to_string(100000 + i);
        receipt.bind(1, rcp);
        receipt.bind(2, i);
        receipt.bind(3, customer);
        receipt.bind(4, days[paid_day]);
        receipt.bind(5, total);
        receipt.exec();
        receipt.reset();
        // Moves the full total from 5500 to the bank, which clears what the invoice's journal put
        // there.
        post(days[paid_day], rcp, {{"5001", total, 0.0}, {"5500", 0.0, total}});
    }
    tx.commit();
}

}  // namespace tamsadle::bench
