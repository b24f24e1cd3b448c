// Changing the currency the books are kept in. Journal lines carry no
// currency of their own: they are stated in the default currency. So the
// default may only change while the books hold no postings, and the stored
// exchange rates are restated against the new currency in the same
// transaction, so that every rate keeps its meaning.
#include "shared/ledger/entries.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "shared/database.hpp"
#include "shared/database/engine_support.hpp"
#include "shared/database/results.hpp"
#include "shared/database/statement.hpp"
#include "shared/database/write_transaction.hpp"

namespace tamsadle::ledger {

using namespace tamsadle::database;

// The writes of change_default_currency and save_company_profile, inside
// the caller's transaction.


namespace {

struct DatedRate {
    std::string date;
    double rate;
};
using RateHistory = std::vector<DatedRate>;  // by date, ascending

// The rate in force on date: the latest entry dated on or before it.
std::optional<double> in_force(const RateHistory& history, const std::string& date) {
    auto after = std::upper_bound(history.begin(), history.end(), date,
                                  [](const std::string& d, const DatedRate& r) { return d < r.date; });
    if (after == history.begin()) return std::nullopt;
    return std::prev(after)->rate;
}

}  // namespace

ResultRecord change_default_currency(DatabaseService& store, const std::string& currency_code) {
    SQLite::Database& db = ServiceAccess::connection(store);
    database::WriteTransaction tx(db);
    ResultRecord result = write_default_currency(store, db, currency_code);
    if (result.success) tx.commit();
    return result;
}

ResultRecord write_default_currency(DatabaseService& store, SQLite::Database& db, const std::string& currency_code) {
    if (currency_code.empty()) return refused("Choose the currency the books are kept in.");
    if (sql::query(db, "SELECT 1 FROM currencies WHERE code = ?", {currency_code}).empty()) {
        return refused("There is no currency " + currency_code + ".");
    }
    const auto present = read_default_currency(db);
    if (present == currency_code) return done();
    const std::string present_name = present.value_or("");
    if (!sql::query(db, "SELECT 1 FROM journal_entries LIMIT 1").empty() ||
        !sql::query(db, "SELECT 1 FROM bank_transactions LIMIT 1").empty()) {
        return refused("The books already hold journals or bank lines stated in " + present.value_or("the present currency") +
                       ", so their default currency can no longer change.");
    }

    // Every stored rate, per currency, by date. A rate of zero or less means
    // "no usable rate" to the engine and cannot be restated.
    std::map<std::string, RateHistory> histories;
    for (const Row& row : sql::query(db, "SELECT currency_code, effective_date, rate_to_default FROM exchange_rates "
                                         "ORDER BY currency_code, effective_date")) {
        const auto rate = row.real("rate_to_default");
        const auto code = row.text("currency_code").value_or("");
        const auto date = row.text("effective_date").value_or("");
        // Rows for the present default carry no meaning (it is worth 1 in
        // itself); it gets its true rates against the new currency below.
        if (code == present_name) continue;
        if (!rate || *rate <= 0.0) {
            return refused("The rate of " + code + " from " + date + " is not a usable rate; correct or delete it first.");
        }
        histories[code].push_back({date, *rate});
    }

    // One unit of X in the new currency E is (X in the old) / (E in the old),
    // whichever of the two rates last changed. The old currency itself is
    // worth 1 / (E in the old).
    std::vector<std::pair<std::string, DatedRate>> restated;
    if (!histories.empty()) {
        const auto target = histories.find(currency_code);
        if (target == histories.end()) {
            return refused("There is no rate for " + currency_code + " to restate the stored exchange rates with; "
                           "enter one first.");
        }
        const RateHistory& base = target->second;
        const std::string& first_base = base.front().date;
        for (const auto& [code, history] : histories) {
            if (code == currency_code) continue;
            if (history.front().date < first_base) {
                return refused("The rate of " + code + " from " + history.front().date +
                               " is older than the first rate for " + currency_code + " (" + first_base +
                               "), so it cannot be restated in " + currency_code + ".");
            }
            std::set<std::string> dates;
            for (const auto& r : history) dates.insert(r.date);
            for (const auto& r : base) {
                if (r.date >= history.front().date) dates.insert(r.date);
            }
            for (const auto& date : dates) {
                restated.push_back({code, {date, *in_force(history, date) / *in_force(base, date)}});
            }
        }
        if (!present_name.empty() && present_name != currency_code) {
            for (const auto& r : base) restated.push_back({present_name, {r.date, 1.0 / r.rate}});
        }
    }

    sql::run(db, "DELETE FROM exchange_rates");
    for (const auto& [code, r] : restated) {
        sql::run(db,
                 "INSERT INTO exchange_rates (currency_code, rate_to_default, effective_date, source, "
                 "is_manual_override) VALUES (?, ?, ?, 'RESTATED', 0)",
                 {code, r.rate, r.date});
    }
    sql::run(db, "UPDATE currencies SET is_default = CASE WHEN code = ? THEN 1 ELSE 0 END", {currency_code});
    sql::run(db,
             "UPDATE company_settings SET default_currency = ?, updated_at = CURRENT_TIMESTAMP "
             "WHERE id = (SELECT MAX(id) FROM company_settings)",
             {currency_code});
    return done();
}

}  // namespace tamsadle::ledger
