// Writing journals, bank accounts, bank lines and rates into a test ledger.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shared/database.hpp"
#include "tests/support/raw_sql.hpp"

namespace tamsadle::test {

struct Line {
    std::string account;
    std::optional<double> debit;
    std::optional<double> credit;
    std::optional<std::string> description = std::nullopt;
};

class LedgerBuilder {
public:
    explicit LedgerBuilder(database::DatabaseService& store) : store_(store) {}

    std::int64_t journal(const std::string& date, const std::optional<std::string>& reference,
                         const std::vector<Line>& lines, bool is_year_end = false) {
        const auto id = sql_insert(store_, 
            "INSERT INTO journal_entries (entry_date, reference, description, is_year_end) VALUES (?, ?, ?, ?)",
            {date, reference, "journal", is_year_end ? 1 : 0});
        for (const auto& l : lines) {
            sql_run(store_, 
                "INSERT INTO journal_entry_lines (journal_entry_id, account_code, debit, credit, description) "
                "VALUES (?, ?, ?, ?, ?)",
                {id, l.account, l.debit, l.credit, l.description});
        }
        return id;
    }
    std::int64_t bank_account(const std::string& name, const std::optional<std::string>& coa_code,
                              const std::string& currency = "GBP") {
        return sql_insert(store_, "INSERT INTO bank_accounts (name, coa_code, currency) VALUES (?, ?, ?)",
                                        {name, coa_code, currency});
    }
    std::int64_t bank_line(std::int64_t bank_account_id, const std::string& date, double amount,
                           const std::optional<std::string>& nominal_code,
                           const std::optional<std::string>& description = std::nullopt) {
        return sql_insert(store_, 
            "INSERT INTO bank_transactions (bank_account_id, transaction_date, description, amount, nominal_code) "
            "VALUES (?, ?, ?, ?, ?)",
            {bank_account_id, date, description, amount, nominal_code});
    }
    void rate(const std::string& currency, const std::string& date, double rate) {
        sql_run(store_, "INSERT INTO exchange_rates (currency_code, rate_to_default, effective_date) VALUES (?, ?, ?)",
                       {currency, rate, date});
    }

private:
    database::DatabaseService& store_;
};

}  // namespace tamsadle::test
