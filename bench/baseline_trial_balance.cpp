// The plain single-pass reading that `tamsadle-cli trial-balance --cumulative`
// is measured against: the same rows and rules, read with SQLite's C
// interface into a hash map, with none of the store around it.
//   tamsadle-bench-baseline FILE TO_DATE
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "shared/money.hpp"

namespace {

// Copies the column out at once, since SQLite may release its buffer at the next step or finalize.
// The byte count is asked for after the text, the order SQLite wants, and a NULL column becomes an
// empty string.
std::string text(sqlite3_stmt* s, int i) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, i))) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tamsadle-bench-baseline FILE TO_DATE\n");
        return 2;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
    const std::string to = argv[2];
    sqlite3_stmt* s = nullptr;

    // Dated rates per currency. The binary search further down needs them in ascending date order,
    // which comes from the ORDER BY of this query.
    std::map<std::string, std::vector<std::pair<std::string, double>>> rates;
    sqlite3_prepare_v2(db, "SELECT currency_code, effective_date, rate_to_default FROM exchange_rates ORDER BY effective_date", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) rates[text(s, 0)].emplace_back(text(s, 1), sqlite3_column_double(s, 2));
    sqlite3_finalize(s);

    // Journal entries by id, then their lines in order.
    struct Entry {
        std::string date;
        // Stays false for an id that has no journal entry, so a gap in the ids counts as left out.
        bool included = false;
        bool rcp = false;
    };
    // Indexed directly by journal id, which spares a hash lookup per line; slot 0 is filler when
    // ids start at 1.
    std::vector<Entry> entries(1);
    sqlite3_prepare_v2(db, "SELECT id, entry_date, (is_year_end IS NULL OR is_year_end = 0), "
                           "(reference LIKE 'RCP%' OR reference LIKE 'PAY%') FROM journal_entries", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
        const auto id = static_cast<std::size_t>(sqlite3_column_int64(s, 0));
        if (id >= entries.size()) entries.resize(id + 1);
        entries[id] = {text(s, 1), sqlite3_column_int(s, 2) != 0, sqlite3_column_int(s, 3) != 0};
    }
    sqlite3_finalize(s);

    std::set<std::pair<std::string, std::string>> rcp_pay;
    std::unordered_map<std::string, std::pair<double, double>> tb;
    sqlite3_prepare_v2(db, "SELECT journal_entry_id, account_code, debit, credit FROM journal_entry_lines", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
        const Entry& e = entries[static_cast<std::size_t>(sqlite3_column_int64(s, 0))];
        const std::string account = text(s, 1);
        // Collected before the filter on the next line. Dates after TO_DATE then match nothing, as
        // the bank query stops there.
        if (e.rcp && account.starts_with("500")) rcp_pay.emplace(account, e.date);
        // Dates compare as text, which works for the ISO form: "2024-09-30" sorts before
        // "2024-10-01".
        if (!e.included || e.date > to) continue;
        auto& t = tb[account];
        t.first += sqlite3_column_double(s, 2);
        t.second += sqlite3_column_double(s, 3);
    }
    sqlite3_finalize(s);

    sqlite3_prepare_v2(db, "SELECT bt.transaction_date, bt.amount, bt.nominal_code, ba.coa_code, ba.currency, "
                           "(bt.description LIKE 'Receipt %' OR bt.description LIKE 'Payment %') FROM bank_transactions bt NOT INDEXED "
                           "JOIN bank_accounts ba ON bt.bank_account_id = ba.id WHERE bt.transaction_date BETWEEN '0001-01-01' AND ? "
                           "AND bt.nominal_code IS NOT NULL ORDER BY bt.id", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, to.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(s) == SQLITE_ROW) {
        const std::string date = text(s, 0), coa = text(s, 3), currency = text(s, 4);
        if (rcp_pay.count({coa, date})) continue;
        double amount = sqlite3_column_double(s, 1);
        if (currency != "GBP") {
            const auto& list = rates[currency];
            // Finds the first rate after the date, so the one before it is the latest on or
            // before. With rates of 1 and 3 January, a line of 2 January lands on the 3rd and
            // steps back to the 1st.
            auto it = std::upper_bound(list.begin(), list.end(), date,
                                       [](const std::string& d, const auto& r) { return d < r.first; });
            // With no earlier rate, or a rate of zero, the amount stays as it is.
            if (it != list.begin() && (it - 1)->second != 0.0) amount *= (it - 1)->second;
        }
        amount = tamsadle::money::round2(amount);
        // Both references hold even if the second lookup grows the map, because an unordered_map
        // keeps its elements in place on a rehash.
        auto& bank = tb[coa];
        auto& nominal = tb[text(s, 2)];
        if (amount > 0) {
            bank.first += amount;
            nominal.second += amount;
        } else {
            // The amount is zero or negative here, so subtracting adds its size: -25.00 credits
            // the bank 25.00 and debits the nominal code 25.00.
            bank.second -= amount;
            nominal.first -= amount;
        }
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    double debit = 0, credit = 0;
    for (const auto& [code, t] : tb) {
        debit += t.first;
        credit += t.second;
    }
    std::printf("%zu accounts, debit %.2f, credit %.2f\n", tb.size(), debit, credit);
    return 0;
}
