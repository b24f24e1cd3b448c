// What one engine operation reads once and then uses for every line: the
// default currency, the exchange rates of the currencies involved, and the
// dates of the receipt and payment journals per account.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "shared/database.hpp"

namespace tamsadle::database {

// The default currency as the company profile states it: "GBP" without a
// profile row, otherwise the stored value (which may be null).
std::optional<std::string> read_default_currency(SQLite::Database& db);


// The rates of some currencies, each as the rate in force from its date on.
class RateBook {
public:
    void load(SQLite::Database& db, const std::set<std::string>& currencies);
    // The rate of the row in force on date (the latest effective date on or
    // before it); absent when there is none, or its rate is null or zero.
    std::optional<double> rate_on(std::string_view currency, std::string_view date) const;

private:
    struct Dated {
        std::string effective_date;
        std::optional<double> rate;
    };
    std::unordered_map<std::string, std::vector<Dated>, TextHash, std::equal_to<>> by_currency_;
};

// The currency of a bank account: its own, or the default when it has none
// (absent when neither is known).
std::optional<std::string_view> bank_account_currency(std::optional<std::string_view> currency,
                                                      const std::optional<std::string>& default_currency);

// Converts amounts into the default currency line by line, at each line's
// own date, with round2 (the rules of convert_to_default_currency).
class Converter {
public:
    Converter(std::optional<std::string> default_currency, const RateBook& rates)
        : default_currency_(std::move(default_currency)), rates_(rates) {}
    std::optional<std::string_view> account_currency(std::optional<std::string_view> currency) const {
        return bank_account_currency(currency, default_currency_);
    }
    double convert(double amount, std::optional<std::string_view> currency, std::string_view date) const;
    const std::optional<std::string>& default_currency() const { return default_currency_; }

private:
    std::optional<std::string> default_currency_;
    const RateBook& rates_;
};

// Dates of the receipt and payment journals (references beginning with RCP
// or PAY in any case) that have a line on a given account.
class RcpPayDates {
public:
    // Reads them for the given accounts only.
    void load(SQLite::Database& db, const std::set<std::string>& accounts);
    bool contains(std::string_view account, std::string_view date) const;
    void add(std::string_view account, std::string_view date);

private:
    std::unordered_map<std::string, std::unordered_set<std::string, TextHash, std::equal_to<>>, TextHash,
                       std::equal_to<>>
        dates_;
};

// The currencies other than the default that bank accounts (those with the
// given chart code, or all) are kept in.
std::set<std::string> foreign_bank_currencies(SQLite::Database& db, const std::optional<std::string>& default_currency,
                                              const std::optional<std::string>& coa_code = std::nullopt);

// "?, ?, ?" for n parameters.
std::string placeholders(std::size_t n);

// The SQL test that a bank transaction (alias bt) has a receipt or payment
// description.
inline constexpr const char* RECEIPT_OR_PAYMENT_DESCRIPTION =
    "(bt.description LIKE 'Receipt %' OR bt.description LIKE 'Payment %')";

}  // namespace tamsadle::database
