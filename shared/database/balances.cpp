// The balance of one account at a date, and of a period. A period's opening
// and closing come from one reading of the account's rows: each row counts
// towards every date it lies on or before.
#include "shared/database.hpp"
#include "shared/database/engine_support.hpp"
#include "shared/database/raw_statement.hpp"
#include "shared/money.hpp"

namespace tamsadle::database {

using money::round2;

namespace {

// "SUM(CASE WHEN <date> <= ?n THEN <value> END), ..." for each of the dates,
// bound from parameter `first` on: a sum per date, over the same rows.
std::string sums_per_date(std::size_t dates, const std::string& date, const std::string& value, int first) {
    std::string out;
    for (std::size_t k = 0; k < dates; ++k) {
        if (k) out += ", ";
        out += "SUM(CASE WHEN " + date + " <= ?" + std::to_string(first + static_cast<int>(k)) + " THEN " + value +
               " END)";
    }
    return out;
}

// The balances of an account at the end of each date, read in one pass.
std::vector<double> balances_on(SQLite::Database& db, const std::string& account_code,
                                const std::vector<std::string>& dates, bool exclude_year_end_closing,
                                bool convert_to_default, bool include_bank_account_side) {
    const std::size_t n = dates.size();
    const std::string last = *std::max_element(dates.begin(), dates.end());
    auto bind_dates = [&](Params params) {
        for (const auto& d : dates) params.emplace_back(d);
        return params;
    };

    // ?1 the account, ?2 the last date, ?3... each date.
    RawStatement journal(db, "SELECT " + sums_per_date(n, "je.entry_date", "jel.debit - jel.credit", 3) +
                                 " FROM journal_entry_lines jel JOIN journal_entries je ON jel.journal_entry_id = je.id "
                                 "WHERE jel.account_code = ?1 AND je.entry_date <= ?2" +
                                 (exclude_year_end_closing
                                      ? " AND (je.reference IS NULL OR je.reference != 'YEAR-END-CLOSING')"
                                      : ""));
    journal.bind(bind_dates({account_code, last}));
    journal.step();
    std::vector<double> balance(n);
    for (std::size_t k = 0; k < n; ++k) balance[k] = round2(journal.real(static_cast<int>(k)));

    if (!convert_to_default) {
        RawStatement bank(db, "SELECT " + sums_per_date(n, "transaction_date", "amount", 3) +
                                  " FROM bank_transactions WHERE nominal_code = ?1 AND transaction_date <= ?2");
        bank.bind(bind_dates({account_code, last}));
        bank.step();
        for (std::size_t k = 0; k < n; ++k) balance[k] = round2(balance[k] + round2(bank.real(static_cast<int>(k))));
        return balance;
    }

    const EngineBasics basics(db);
    const Converter convert = basics.converter();
    RcpPayDates rcp_pay;
    rcp_pay.load(db, {account_code});
    // Converts and totals bank lines per date, less those a receipt or
    // payment journal on this account already carries; sign -1 for the
    // nominal side.
    auto bank_totals = [&](const std::string& where, double sign) {
        RawStatement lines(db, std::string("SELECT bt.transaction_date, bt.amount, ba.currency, ") +
                                   RECEIPT_OR_PAYMENT_DESCRIPTION +
                                   " FROM bank_transactions bt JOIN bank_accounts ba ON bt.bank_account_id = ba.id "
                                   "WHERE " + where + " AND bt.transaction_date <= ? ORDER BY bt.id");
        lines.bind({account_code, last});
        std::vector<double> total(n, 0.0);
        while (lines.step()) {
            const std::string_view date = lines.text(0);
            const bool receipt_or_payment = !lines.is_null(3) && lines.integer(3) != 0;
            if (receipt_or_payment && rcp_pay.contains(account_code, date)) continue;
            const double converted = convert.convert(lines.real(1), convert.account_currency(lines.optional_text(2)), date);
            for (std::size_t k = 0; k < n; ++k) {
                if (date > dates[k]) continue;
                if (sign < 0) {
                    total[k] -= converted;
                } else {
                    total[k] += converted;
                }
            }
        }
        return total;
    };

    // Nominal side: bank lines whose other side is this account.
    const auto nominal = bank_totals("bt.nominal_code = ?", -1.0);
    for (std::size_t k = 0; k < n; ++k) balance[k] = round2(balance[k] + round2(nominal[k]));
    // Bank-account side: the transactions of the bank accounts kept on this code.
    if (include_bank_account_side) {
        const auto own = bank_totals("ba.coa_code = ? AND bt.nominal_code IS NOT NULL AND bt.nominal_code != '5001'", 1.0);
        for (std::size_t k = 0; k < n; ++k) balance[k] = round2(balance[k] + round2(own[k]));
    }
    for (double& b : balance) b = round2(b);
    return balance;
}

}  // namespace

double DatabaseService::get_account_balance(const std::string& account_code, const std::string& as_of_date,
                                            bool exclude_year_end_closing, bool convert_to_default,
                                            bool include_bank_account_side) {
    _ensure_connection();
    return balances_on(connection(), account_code, {as_of_date}, exclude_year_end_closing, convert_to_default,
                       include_bank_account_side)
        .front();
}

PeriodBalance DatabaseService::get_account_period_balance(const std::string& account_code, const std::string& from_date,
                                                          const std::string& to_date, bool exclude_year_end_closing,
                                                          bool convert_to_default) {
    _ensure_connection();
    const auto b = balances_on(connection(), account_code, {from_date, to_date}, exclude_year_end_closing,
                               convert_to_default, true);
    const double opening = b[0];
    const double closing = b[1];
    const double movement = closing - opening;
    return PeriodBalance{opening, movement > 0 ? movement : 0.0, movement < 0 ? -movement : 0.0, closing};
}

}  // namespace tamsadle::database
