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

std::unordered_map<std::int64_t, BankAccountInfo> read_bank_accounts(SQLite::Database& db) {
    std::unordered_map<std::int64_t, BankAccountInfo> out;
    RawStatement q(db, "SELECT id, coa_code, currency FROM bank_accounts");
    while (q.step()) {
        BankAccountInfo account;
        if (auto code = q.optional_text(1)) account.coa_code = std::string(*code);
        if (auto currency = q.optional_text(2)) account.currency = std::string(*currency);
        out.emplace(q.integer(0), std::move(account));
    }
    return out;
}

RowsInIdOrder::RowsInIdOrder(RawStatement& q, int columns, std::initializer_list<int> text_columns)
    : columns_(static_cast<std::size_t>(columns)) {
    std::vector<bool> keeps_text(columns_, false);
    for (int c : text_columns) keeps_text[static_cast<std::size_t>(c)] = true;
    while (q.step()) {
        for (std::size_t c = 0; c < columns_; ++c) {
            const int i = static_cast<int>(c);
            Cell cell{};
            if (q.is_null(i)) {
                cell.type = SQLITE_NULL;
            } else if (keeps_text[c]) {
                const std::string_view t = q.text(i);
                cell.type = SQLITE_TEXT;
                cell.text = {static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(t.size())};
                text_.append(t);
            } else if (q.is_integer(i)) {
                cell.type = SQLITE_INTEGER;
                cell.integer = q.integer(i);
            } else {
                cell.type = SQLITE_FLOAT;
                cell.real = q.real(i);
            }
            add(cell);
        }
    }
    // Ordered by the id as a number, the way SQLite orders integer ids.
    const std::size_t rows = columns_ ? count_ / columns_ : 0;
    std::vector<std::pair<double, std::size_t>> by_number;
    std::vector<std::pair<std::int64_t, std::size_t>> by_integer;
    bool all_integers = true;
    for (std::size_t r = 0; r < rows && all_integers; ++r) all_integers = at(r * columns_).type == SQLITE_INTEGER;
    order_.resize(rows);
    if (all_integers) {
        by_integer.reserve(rows);
        for (std::size_t r = 0; r < rows; ++r) by_integer.emplace_back(at(r * columns_).integer, r);
        std::sort(by_integer.begin(), by_integer.end());
        for (std::size_t r = 0; r < rows; ++r) order_[r] = by_integer[r].second;
    } else {
        by_number.reserve(rows);
        for (std::size_t r = 0; r < rows; ++r) {
            const Cell& c = at(r * columns_);
            by_number.emplace_back(c.type == SQLITE_INTEGER ? static_cast<double>(c.integer)
                                   : c.type == SQLITE_FLOAT ? c.real
                                                            : 0.0,
                                   r);
        }
        std::sort(by_number.begin(), by_number.end());
        for (std::size_t r = 0; r < rows; ++r) order_[r] = by_number[r].second;
    }
}

void RowsInIdOrder::add(const Cell& c) {
    if (count_ % BLOCK == 0) blocks_.push_back(std::make_unique<Cell[]>(BLOCK));
    blocks_.back()[count_ % BLOCK] = c;
    ++count_;
}

bool RowsInIdOrder::step() {
    if (next_ >= order_.size()) return false;
    ++next_;
    return true;
}

std::string placeholders(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += i ? ", ?" : "?";
    return out;
}

void RateBook::load(SQLite::Database& db, const std::optional<std::string>& default_currency) {
    dates_.clear();
    series_.clear();
    // Read in the table's own order; sorting a few thousand small records
    // here costs less than SQLite's sorter with a text key per row.
    struct Read {
        std::size_t series;
        Rate rate;
        std::uint32_t created_at;
        std::uint32_t created_size;
        std::size_t order;
    };
    std::vector<Read> read;
    std::string created;  // created_at texts, needed only to order rows of one date
    RawStatement q(db, "SELECT currency_code, effective_date, rate_to_default, created_at FROM exchange_rates "
                       "WHERE effective_date IS NOT NULL AND currency_code IS NOT NULL");
    while (q.step()) {
        const std::string_view currency = q.text(0);
        if (default_currency && currency == *default_currency) continue;
        std::size_t at = 0;
        while (at < series_.size() && series_[at].currency != currency) ++at;
        if (at == series_.size()) series_.push_back({std::string(currency), {}});
        const std::string_view date = q.text(1), made = q.text(3);
        Read r{at, {static_cast<std::uint32_t>(dates_.size()), static_cast<std::uint32_t>(date.size()), q.real(2),
                    !q.is_null(2)},
               static_cast<std::uint32_t>(created.size()), static_cast<std::uint32_t>(made.size()), read.size()};
        dates_.append(date);
        created.append(made);
        read.push_back(r);
    }
    auto created_of = [&](const Read& r) { return std::string_view(created.data() + r.created_at, r.created_size); };
    const auto before = [&](const Read& a, const Read& b) {
        if (a.series != b.series) return a.series < b.series;
        const auto da = date_of(a.rate), db_ = date_of(b.rate);
        if (da != db_) return da < db_;
        const auto ca = created_of(a), cb = created_of(b);
        if (ca != cb) return ca > cb;  // of one date, the latest created first
        return a.order < b.order;
    };
    // Each currency's rates on their own: they are mostly entered day by day,
    // and a currency's rates already in order need no sorting.
    std::stable_sort(read.begin(), read.end(), [](const Read& a, const Read& b) { return a.series < b.series; });
    for (auto first = read.begin(); first != read.end();) {
        const auto last = std::find_if(first, read.end(), [&](const Read& r) { return r.series != first->series; });
        if (!std::is_sorted(first, last, before)) std::sort(first, last, before);
        auto& rates = series_[first->series].rates;
        for (auto r = first; r != last; ++r) {
            if (!rates.empty() && date_of(rates.back()) == date_of(r->rate)) continue;
            rates.push_back(r->rate);
        }
        first = last;
    }
}

std::optional<double> RateBook::rate_on(std::string_view currency, std::string_view date) const {
    for (const Series& s : series_) {
        if (s.currency != currency) continue;
        auto after = std::upper_bound(s.rates.begin(), s.rates.end(), date,
                                      [this](std::string_view d, const Rate& r) { return d < date_of(r); });
        if (after == s.rates.begin()) return std::nullopt;
        const Rate& in_force = *(after - 1);
        if (!in_force.has_rate || in_force.rate == 0.0) return std::nullopt;
        return in_force.rate;
    }
    return std::nullopt;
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
