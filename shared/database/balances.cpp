// The balance of one account at a date, and of a period.
#include "shared/database.hpp"
#include "shared/database/engine_support.hpp"
#include "shared/database/raw_statement.hpp"
#include "shared/money.hpp"

namespace tamsadle::database {

using money::round2;

double DatabaseService::get_account_balance(const std::string& account_code, const std::string& as_of_date,
                                            bool exclude_year_end_closing, bool convert_to_default,
                                            bool include_bank_account_side) {
    _ensure_connection();
    SQLite::Database& db = connection();
    const auto default_currency = read_default_currency(db);

    RawStatement journal(db, std::string("SELECT SUM(jel.debit - jel.credit) FROM journal_entry_lines jel "
                                         "JOIN journal_entries je ON jel.journal_entry_id = je.id "
                                         "WHERE jel.account_code = ? AND je.entry_date <= ?") +
                                 (exclude_year_end_closing
                                      ? " AND (je.reference IS NULL OR je.reference != 'YEAR-END-CLOSING')"
                                      : ""));
    journal.bind({account_code, as_of_date});
    journal.step();
    double balance = round2(journal.real(0));

    if (!convert_to_default) {
        RawStatement bank(db, "SELECT SUM(amount) FROM bank_transactions WHERE nominal_code = ? AND transaction_date <= ?");
        bank.bind({account_code, as_of_date});
        bank.step();
        balance = balance + round2(bank.real(0));
        return round2(balance);
    }

    // Converts and totals bank lines, less those a receipt or payment journal
    // on this account already carries; sign -1 for the nominal side.
    auto bank_total = [&](const std::string& where, const std::optional<std::string>& bank_code, double sign) {
        RateBook rates;
        rates.load(db, foreign_bank_currencies(db, default_currency, bank_code));
        RcpPayDates rcp_pay;
        rcp_pay.load(db, {account_code});
        const Converter convert(default_currency, rates);
        RawStatement lines(db, std::string("SELECT bt.transaction_date, bt.amount, ba.currency, ") +
                                   RECEIPT_OR_PAYMENT_DESCRIPTION +
                                   " FROM bank_transactions bt JOIN bank_accounts ba ON bt.bank_account_id = ba.id "
                                   "WHERE " + where + " AND bt.transaction_date <= ? ORDER BY bt.id");
        lines.bind({account_code, as_of_date});
        double total = 0.0;
        while (lines.step()) {
            const std::string_view date = lines.text(0);
            const bool receipt_or_payment = !lines.is_null(3) && lines.integer(3) != 0;
            if (receipt_or_payment && rcp_pay.contains(account_code, date)) continue;
            const double converted = convert.convert(lines.real(1), convert.account_currency(lines.optional_text(2)), date);
            if (sign < 0) {
                total -= converted;
            } else {
                total += converted;
            }
        }
        return total;
    };

    // Nominal side: bank lines whose other side is this account.
    balance = round2(balance + round2(bank_total("bt.nominal_code = ?", std::nullopt, -1.0)));
    // Bank-account side: the transactions of the bank accounts kept on this code.
    if (include_bank_account_side) {
        const double total = bank_total(
            "ba.coa_code = ? AND bt.nominal_code IS NOT NULL AND bt.nominal_code != '5001'", account_code, 1.0);
        balance = round2(balance + round2(total));
    }
    return round2(balance);
}

PeriodBalance DatabaseService::get_account_period_balance(const std::string& account_code, const std::string& from_date,
                                                          const std::string& to_date, bool exclude_year_end_closing,
                                                          bool convert_to_default) {
    const double opening = get_account_balance(account_code, from_date, exclude_year_end_closing, convert_to_default, true);
    const double closing = get_account_balance(account_code, to_date, exclude_year_end_closing, convert_to_default, true);
    const double movement = closing - opening;
    return PeriodBalance{opening, movement > 0 ? movement : 0.0, movement < 0 ? -movement : 0.0, closing};
}

}  // namespace tamsadle::database
