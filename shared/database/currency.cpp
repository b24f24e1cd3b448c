// Currency conversion: the rate of a currency in force on a date, and
// amounts converted into the default currency.
#include "shared/database.hpp"
#include "shared/database/engine_support.hpp"
#include "shared/database/raw_statement.hpp"
#include "shared/money.hpp"

namespace tamsadle::database {

// Looks up the rate in force for a currency and uses it to turn amounts into the default currency.
// The default currency itself, or no currency at all, has rate 1; a missing, null or zero rate
// gives no result. With rates effective on 1 January and 1 March, a date of 15 February picks the
// January one, and created_at decides between rates of the same day. Without a date the latest
// rate is taken.
std::optional<double> DatabaseService::get_exchange_rate_to_default(const std::optional<std::string>& currency_code,
                                                                    const std::optional<std::string>& transaction_date) {
    _ensure_connection();
    SQLite::Database& db = connection();
    const auto default_currency = read_default_currency(db);
    if (!currency_code || currency_code->empty() || currency_code == default_currency) return 1.0;
    const bool dated = transaction_date && !transaction_date->empty();
    RawStatement q(db, dated ? "SELECT rate_to_default FROM exchange_rates WHERE currency_code = ? AND "
                               "effective_date <= ? ORDER BY effective_date DESC, created_at DESC LIMIT 1"
                             : "SELECT rate_to_default FROM exchange_rates WHERE currency_code = ? "
                               "ORDER BY effective_date DESC, created_at DESC LIMIT 1");
    q.bind(dated ? Params{*currency_code, *transaction_date} : Params{*currency_code});
    if (!q.step() || q.is_null(0)) return std::nullopt;
    const double rate = q.real(0);
    if (rate == 0.0) return std::nullopt;
    return rate;
}

double DatabaseService::convert_to_default_currency(std::optional<double> amount,
                                                    const std::optional<std::string>& currency_code,
                                                    const std::optional<std::string>& transaction_date) {
    const double value = amount.value_or(0.0);
    // An absent amount counts as zero, and zero returns before the database is touched.
    if (value == 0.0) return 0.0;
    const auto rate = get_exchange_rate_to_default(currency_code, transaction_date);
    // The rate multiplies: 100 at 0.8 becomes 80. Without a rate, the amount is returned rounded
    // but unconverted, and the result does not show which happened.
    if (rate) return money::round2(value * *rate);
    return money::round2(value);
}

}  // namespace tamsadle::database
