// Unrealised exchange differences of the foreign bank accounts at a date.
#include <cmath>
#include <unordered_map>

#include "shared/database.hpp"
#include "shared/database/engine_support.hpp"
#include "shared/database/raw_statement.hpp"
#include "shared/money.hpp"

namespace tamsadle::database {

FxAdjustments DatabaseService::calculate_unrealized_fx_adjustments(const std::string& report_date) {
    _ensure_connection();
    SQLite::Database& db = connection();
    const auto default_currency = read_default_currency(db);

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
        q.bind({default_currency});
        while (q.step()) {
            if (q.text(1).empty()) continue;
            accounts.push_back({q.integer(0), std::string(q.text(1)),
                                q.is_null(2) ? std::nullopt : std::optional<std::string>(q.text(2)),
                                std::string(q.text(3))});
        }
    }
    FxAdjustments result;
    if (accounts.empty()) return result;

    // Foreign balances: every account's own lines, in their order, in one pass.
    std::unordered_map<std::int64_t, const Account*> by_id;
    for (const auto& a : accounts) by_id[a.id] = &a;
    // A receipt or payment line counts although its journal carries the
    // money in the ledger: the journal books it in the default currency, the
    // line is the foreign money itself, and the booked value includes it.
    std::unordered_map<std::int64_t, double> foreign;
    {
        RawStatement q(db, "SELECT bt.bank_account_id, bt.amount FROM bank_transactions bt NOT INDEXED "
                           "WHERE bt.transaction_date <= ? AND bt.nominal_code IS NOT NULL ORDER BY bt.id");
        q.bind({report_date});
        while (q.step()) {
            const auto it = by_id.find(q.integer(0));
            if (q.is_null(0) || it == by_id.end()) continue;
            if (q.is_null(1)) continue;  // SUM skips nulls
            foreign[it->first] += q.real(1);
        }
    }

    for (const auto& a : accounts) {
        const double foreign_balance = foreign.count(a.id) ? foreign[a.id] : 0.0;
        if (std::abs(foreign_balance) < 0.01) continue;
        const double booked = get_account_balance(a.coa_code, report_date, false, true, true);
        const auto rate = get_exchange_rate_to_default(a.currency, report_date);
        if (!rate || *rate == 0.0) continue;
        const double at_report_rate = foreign_balance * *rate;
        const double adjustment = money::round2(at_report_rate - booked);
        if (std::abs(adjustment) < 0.01) continue;
        FxAdjustment record{adjustment, a.name, a.currency.value_or(""), foreign_balance, booked, at_report_rate};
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
