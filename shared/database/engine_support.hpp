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


// The exchange rates of every currency but the default, read once per
// operation in one pass over the table and sorted here: all their dates in
// one buffer, each rate a small fixed record.
class RateBook {
public:
    void load(SQLite::Database& db, const std::optional<std::string>& default_currency);
    // The rate of the row in force on date (the latest effective date on or
    // before it; of rows of one date, the latest created); absent when there
    // is none, or its rate is null or zero.
    std::optional<double> rate_on(std::string_view currency, std::string_view date) const;

private:
    struct Rate {
        std::uint32_t date_at;
        std::uint32_t date_size;
        double rate;
        bool has_rate;
    };
    struct Series {
        std::string currency;
        std::vector<Rate> rates;  // by effective date, one per date
    };
    std::string_view date_of(const Rate& r) const { return {dates_.data() + r.date_at, r.date_size}; }
    std::string dates_;
    std::vector<Series> series_;  // a handful of currencies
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

// What an engine operation reads once before its rows: the default currency
// and the rates of the others.
struct EngineBasics {
    explicit EngineBasics(SQLite::Database& db) : default_currency(read_default_currency(db)) {
        rates.load(db, default_currency);
    }
    Converter converter() const { return Converter(default_currency, rates); }

    std::optional<std::string> default_currency;
    RateBook rates;
};

// The basics of one engine operation: read by its first step, shared by
// the steps it calls, forgotten when it ends; nothing outlives the operation.
class BasicsScope {
public:
    BasicsScope(DatabaseService& store, SQLite::Database& db) : store_(store) {
        if (store_.operation_basics_ == nullptr) {
            own_.emplace(db);
            store_.operation_basics_ = &*own_;
        }
    }
    ~BasicsScope() {
        if (own_) store_.operation_basics_ = nullptr;
    }
    BasicsScope(const BasicsScope&) = delete;
    BasicsScope& operator=(const BasicsScope&) = delete;
    const EngineBasics& operator*() const { return *store_.operation_basics_; }
    const EngineBasics* operator->() const { return store_.operation_basics_; }

private:
    DatabaseService& store_;
    std::optional<EngineBasics> own_;
};

// Whether a journal (its reference in the given column) is the journal of
// a receipt or payment: its reference begins with RCP or PAY in any case, as
// in every file, or is the number of a receipt or payment of the books, so
// that a changed prefix (document_prefix.receipt) counts its money once.
std::string money_journal_condition(const std::string& reference);

// Dates of the receipt and payment journals (as money_journal_condition
// tells them) that have a line on a given account.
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

// The bank accounts by id, with their chart code and currency as stored.
struct BankAccountInfo {
    std::optional<std::string> coa_code;
    std::optional<std::string> currency;
};
std::unordered_map<std::int64_t, BankAccountInfo> read_bank_accounts(SQLite::Database& db);

// A journal line entered by hand on a bank account's chart code, as books
// written before such lines were refused may hold (receipts, payments and
// closings are not: their money is on the bank lines, or is a valuation; nor
// is a journal of a day on which the account has a statement line without a
// nominal code, which the journal carries).
// Its money in the bank account's currency is converted at its day's rate.
struct HandJournalMoney {
    std::int64_t bank_account_id = 0;
    std::int64_t journal_entry_id = 0;
    std::string date;
    std::string description;
    double booked = 0.0;  // debit minus credit, in the default currency
    double amount = 0.0;  // in the bank account's currency
};
// In date order, then journal order; for one bank account or all.
std::vector<HandJournalMoney> hand_journal_money(SQLite::Database& db, const EngineBasics& basics,
                                                 std::optional<std::int64_t> bank_account_id, const std::string& as_of);

// "?, ?, ?" for n parameters.
std::string placeholders(std::size_t n);

// The SQL test that a bank transaction (alias bt) has a receipt or payment
// description.
inline constexpr const char* RECEIPT_OR_PAYMENT_DESCRIPTION =
    "(bt.description LIKE 'Receipt %' OR bt.description LIKE 'Payment %')";

}  // namespace tamsadle::database
