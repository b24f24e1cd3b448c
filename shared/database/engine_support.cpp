#include "shared/database/engine_support.hpp"

#include <algorithm>

#include "shared/database/raw_statement.hpp"
#include "shared/money.hpp"

namespace tamsadle::database {

std::optional<std::string> read_default_currency(SQLite::Database& db) {
    RawStatement q(db, "SELECT default_currency FROM company_settings ORDER BY id DESC LIMIT 1");
    if (!q.step()) return std::string("GBP");
    if (q.is_null(0)) return std::nullopt;
    return std::string(q.text(0));
}

std::string placeholders(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += i ? ", ?" : "?";
    return out;
}

void RateBook::load(SQLite::Database& db, const std::set<std::string>& currencies) {
    by_currency_.clear();
    if (currencies.empty()) return;
    RawStatement q(db, "SELECT currency_code, effective_date, rate_to_default FROM exchange_rates "
                       "WHERE currency_code IN (" + placeholders(currencies.size()) + ") "
                       "AND effective_date IS NOT NULL "
                       "ORDER BY currency_code, effective_date DESC, created_at DESC");
    q.bind(Params(currencies.begin(), currencies.end()));
    while (q.step()) {
        auto& list = by_currency_[std::string(q.text(0))];
        const std::string_view date = q.text(1);
        // For rows of one date, the first in the order above is the one used.
        if (!list.empty() && list.back().effective_date == date) continue;
        std::optional<double> rate;
        if (!q.is_null(2)) rate = q.real(2);
        list.push_back({std::string(date), rate});
    }
    for (auto& [currency, list] : by_currency_) std::reverse(list.begin(), list.end());
}

std::optional<double> RateBook::rate_on(std::string_view currency, std::string_view date) const {
    const auto it = by_currency_.find(currency);
    if (it == by_currency_.end()) return std::nullopt;
    const auto& list = it->second;
    auto after = std::upper_bound(list.begin(), list.end(), date,
                                  [](std::string_view d, const Dated& r) { return d < r.effective_date; });
    if (after == list.begin()) return std::nullopt;
    const Dated& in_force = *(after - 1);
    if (!in_force.rate || *in_force.rate == 0.0) return std::nullopt;
    return in_force.rate;
}

std::optional<std::string_view> bank_account_currency(std::optional<std::string_view> currency,
                                                      const std::optional<std::string>& default_currency) {
    if (currency && !currency->empty()) return currency;
    if (default_currency) return std::string_view(*default_currency);
    return std::nullopt;
}

double Converter::convert(double amount, std::optional<std::string_view> currency, std::string_view date) const {
    if (amount == 0.0) return 0.0;
    if (!currency || currency->empty() || (default_currency_ && *currency == *default_currency_)) {
        return money::round2(amount);
    }
    if (const auto rate = rates_.rate_on(*currency, date)) return money::round2(amount * *rate);
    return money::round2(amount);
}

std::set<std::string> foreign_bank_currencies(SQLite::Database& db, const std::optional<std::string>& default_currency,
                                              const std::optional<std::string>& coa_code) {
    std::set<std::string> currencies;
    RawStatement q(db, coa_code ? "SELECT currency FROM bank_accounts WHERE coa_code = ?" : "SELECT currency FROM bank_accounts");
    if (coa_code) q.bind({*coa_code});
    while (q.step()) {
        if (const auto currency = bank_account_currency(q.optional_text(0), default_currency)) {
            if (!default_currency || *currency != *default_currency) currencies.insert(std::string(*currency));
        }
    }
    return currencies;
}

void RcpPayDates::load(SQLite::Database& db, const std::set<std::string>& accounts) {
    dates_.clear();
    if (accounts.empty()) return;
    RawStatement q(db,
                   "SELECT DISTINCT jel.account_code, je.entry_date FROM journal_entries je "
                   "JOIN journal_entry_lines jel ON jel.journal_entry_id = je.id "
                   "WHERE (je.reference LIKE 'RCP-%' OR je.reference LIKE 'PAY-%' OR je.reference LIKE 'RCP%' "
                   "OR je.reference LIKE 'PAY%') AND jel.account_code IN (" + placeholders(accounts.size()) + ")");
    q.bind(Params(accounts.begin(), accounts.end()));
    while (q.step()) {
        if (q.is_null(1)) continue;
        dates_[std::string(q.text(0))].insert(std::string(q.text(1)));
    }
}

void RcpPayDates::add(std::string_view account, std::string_view date) {
    auto it = dates_.find(account);
    if (it == dates_.end()) it = dates_.emplace(std::string(account), decltype(it->second){}).first;
    if (it->second.find(date) == it->second.end()) it->second.emplace(date);
}

bool RcpPayDates::contains(std::string_view account, std::string_view date) const {
    const auto it = dates_.find(account);
    return it != dates_.end() && it->second.find(date) != it->second.end();
}

}  // namespace tamsadle::database
