// Unrealised exchange differences of the foreign bank accounts at a date.
#include <cmath>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "shared/database.hpp"
#include "shared/database/engine_support.hpp"
#include "shared/database/raw_statement.hpp"
#include "shared/money.hpp"

namespace tamsadle::database {

FxAdjustments DatabaseService::calculate_unrealized_fx_adjustments(const std::string& report_date) {
    _ensure_connection();
    SQLite::Database& db = connection();
    const BasicsScope basics(*this, db);
    const Converter convert = basics->converter();

    struct Account {
        std::int64_t id;
        std::string coa_code;
        std::optional<std::string> currency;
        std::string name;
    };
    std::vector<Account> accounts;
    {
        RawStatement q(db, "SELECT id, coa_code, currency, name FROM bank_accounts "
                           "WHERE currency != ? AND coa_code IS NOT NULL ORDER BY id");
        q.bind({basics->default_currency});
        while (q.step()) {
            if (q.text(1).empty()) continue;
            accounts.push_back({q.integer(0), std::string(q.text(1)),
                                q.is_null(2) ? std::nullopt : std::optional<std::string>(q.text(2)),
                                std::string(q.text(3))});
        }
    }
    FxAdjustments result;
    if (accounts.empty()) return result;

    // The booked value of every foreign account's code comes from the same
    // reading as the foreign balances: its journal lines in one query, and
    // every bank line up to the date once, on its nominal side (lines whose
    // other side is the code) and on the bank-account side (lines of the bank
    // accounts kept on the code), as an account balance takes them.
    struct Booked {
        double journal = 0.0;
        double nominal = 0.0;
        double own = 0.0;
    };
    std::unordered_map<std::string, Booked, TextHash, std::equal_to<>> booked;
    for (const auto& a : accounts) booked.try_emplace(a.coa_code);
    std::set<std::string> codes;
    for (const auto& [code, _] : booked) codes.insert(code);
    {
        RawStatement q(db, "SELECT jel.account_code, SUM(jel.debit - jel.credit) FROM journal_entry_lines jel "
                           "JOIN journal_entries je ON jel.journal_entry_id = je.id WHERE jel.account_code IN (" +
                               placeholders(codes.size()) + ") AND je.entry_date <= ? GROUP BY jel.account_code");
        Params params(codes.begin(), codes.end());
        params.emplace_back(report_date);
        q.bind(params);
        while (q.step()) booked[std::string(q.text(0))].journal = money::round2(q.real(1));
    }
    RcpPayDates rcp_pay;
    rcp_pay.load(db, codes);

    const auto bank_accounts = read_bank_accounts(db);
    std::unordered_set<std::int64_t> foreign_account;
    for (const auto& a : accounts) foreign_account.insert(a.id);

    // A receipt or payment line counts in the foreign balance although its
    // journal carries the money in the ledger: the journal books it in the
    // default currency, the line is the foreign money itself, and the booked
    // value includes it.
    std::unordered_map<std::int64_t, double> foreign;
    {
        RawStatement q(db, std::string("SELECT bt.bank_account_id, bt.amount, bt.transaction_date, bt.nominal_code, ") +
                               RECEIPT_OR_PAYMENT_DESCRIPTION +
                               " FROM bank_transactions bt NOT INDEXED WHERE bt.transaction_date <= ? ORDER BY bt.id");
        q.bind({report_date});
        while (q.step()) {
            if (q.is_null(0)) continue;
            const auto account = bank_accounts.find(q.integer(0));
            if (account == bank_accounts.end()) continue;  // no bank account: no join
            const bool has_nominal = !q.is_null(3);
            if (has_nominal && !q.is_null(1) && foreign_account.count(account->first)) foreign[account->first] += q.real(1);

            const std::string_view date = q.text(2);
            const bool receipt_or_payment = !q.is_null(4) && q.integer(4) != 0;
            const std::optional<std::string_view> currency =
                account->second.currency ? std::optional<std::string_view>(*account->second.currency) : std::nullopt;
            auto converted = [&] { return convert.convert(q.real(1), convert.account_currency(currency), date); };
            if (has_nominal) {
                const std::string_view nominal = q.text(3);
                if (auto it = booked.find(nominal); it != booked.end()) {
                    if (!(receipt_or_payment && rcp_pay.contains(nominal, date))) it->second.nominal -= converted();
                }
            }
            const auto& coa = account->second.coa_code;
            if (has_nominal && coa && q.text(3) != BANK_TRANSFER_CODE) {
                if (auto it = booked.find(*coa); it != booked.end()) {
                    if (!(receipt_or_payment && rcp_pay.contains(*coa, date))) it->second.own += converted();
                }
            }
        }
    }

    // Journals entered by hand on a foreign account's code (books written
    // before that was refused) are in its booked value; their money, at
    // their day's rate, is in its foreign balance too, or they would show as
    // an exchange difference.
    for (const auto& a : accounts) {
        for (const HandJournalMoney& j : hand_journal_money(db, *basics, a.id, report_date)) foreign[a.id] += j.amount;
    }

    for (const auto& a : accounts) {
        const double foreign_balance = foreign.count(a.id) ? foreign[a.id] : 0.0;
        if (std::abs(foreign_balance) < 0.01) continue;
        const Booked& b = booked[a.coa_code];
        double balance = money::round2(b.journal + money::round2(b.nominal));
        balance = money::round2(balance + money::round2(b.own));
        std::optional<double> rate;
        if (!a.currency || a.currency->empty()) {
            rate = 1.0;
        } else {
            rate = basics->rates.rate_on(*a.currency, report_date);
        }
        if (!rate || *rate == 0.0) continue;
        const double at_report_rate = foreign_balance * *rate;
        const double adjustment = money::round2(at_report_rate - balance);
        if (std::abs(adjustment) < 0.01) continue;
        FxAdjustment record{adjustment, a.name, a.currency.value_or(""), foreign_balance, balance, at_report_rate};
        bool replaced = false;
        for (auto& [code, existing] : result) {
            if (code == a.coa_code) {
                existing = record;
                replaced = true;
            }
        }
        if (!replaced) result.emplace_back(a.coa_code, record);
    }
    return result;
}

}  // namespace tamsadle::database
