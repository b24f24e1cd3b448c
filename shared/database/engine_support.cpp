/*
 * Loads currencies, exchange rates, bank accounts and journal dates from SQLite into memory, then
 * answers questions about single amounts from there. The default currency has to be read first,
 * because RateBook::load leaves its rows out; Converter then asks rate_on for the rate at each
 * amount's date. One SQL condition tells receipt and payment journals from the rest: RcpPayDates
 * keeps the journals that match it, and hand_journal_money leaves them out. Dates are compared as
 * text throughout, so they must be stored in a form that sorts by time, year first.
 */
#include "shared/database/engine_support.hpp"

#include <algorithm>

#include "shared/database/raw_statement.hpp"
#include "shared/money.hpp"

namespace tamsadle::database {

// Two kinds of "nothing" stay apart: no settings row gives "GBP", while a row holding null gives
// an absent currency, which later code treats as unknown.
std::optional<std::string> read_default_currency(SQLite::Database& db) {
    RawStatement q(db, "SELECT default_currency FROM company_settings ORDER BY id DESC LIMIT 1");
    if (!q.step()) return std::string("GBP");
    if (q.is_null(0)) return std::nullopt;
    return std::string(q.text(0));
}

std::unordered_map<std::int64_t, BankAccountInfo> read_bank_accounts(SQLite::Database& db) {
    std::unordered_map<std::int64_t, BankAccountInfo> out;
    RawStatement q(db, "SELECT id, coa_code, currency FROM bank_accounts");
    // A null code or currency stays absent rather than becoming an empty string.
    while (q.step()) {
        BankAccountInfo account;
        if (auto code = q.optional_text(1)) account.coa_code = std::string(*code);
        if (auto currency = q.optional_text(2)) account.currency = std::string(*currency);
        out.emplace(q.integer(0), std::move(account));
    }
    return out;
}

// Three gives "?, ?, ?" and zero gives an empty string.
std::string placeholders(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += i ? ", ?" : "?";
    return out;
}

// Works in three steps: collect the rows, group them by currency and order each group, then copy
// one rate per date into its series. Starting from cleared buffers makes a second load replace the
// first.
void RateBook::load(SQLite::Database& db, const std::optional<std::string>& default_currency) {
    dates_.clear();
    series_.clear();
    // Read in the table's own order; sorting a few thousand small records
    // here costs less than SQLite's sorter with a text key per row.
    struct Read {
        // An index into series_, not a pointer, since series_ may reallocate while rows are still
        // being read.
        std::size_t series;
        Rate rate;
        std::uint32_t created_at;
        std::uint32_t created_size;
        // The position in which the row was read, used as the last tie-break so that the ordering
        // is total and the result repeatable.
        std::size_t order;
    };
    std::vector<Read> read;
    std::string created;  // created_at texts, needed only to order rows of one date
    RawStatement q(db, "SELECT currency_code, effective_date, rate_to_default, created_at FROM exchange_rates "
                       "WHERE effective_date IS NOT NULL AND currency_code IS NOT NULL");
    while (q.step()) {
        const std::string_view currency = q.text(0);
        // Converter never looks up the default currency, so its rows would be dead weight.
        if (default_currency && currency == *default_currency) continue;
        std::size_t at = 0;
        while (at < series_.size() && series_[at].currency != currency) ++at;
        if (at == series_.size()) series_.push_back({std::string(currency), {}});
        const std::string_view date = q.text(1), made = q.text(3);
        // Offsets are taken before the texts are appended below, so each points at where its own
        // text will start: two ten-character dates get 0 and 10. Offsets rather than views are
        // kept because the buffers move as they grow.
        Read r{at, {static_cast<std::uint32_t>(dates_.size()), static_cast<std::uint32_t>(date.size()), q.real(2),
                    !q.is_null(2)},
               static_cast<std::uint32_t>(created.size()), static_cast<std::uint32_t>(made.size()), read.size()};
        dates_.append(date);
        created.append(made);
        read.push_back(r);
    }
    auto created_of = [&](const Read& r) { return std::string_view(created.data() + r.created_at, r.created_size); };
    // Orders by currency, then date, then newest creation, then reading order. The loop that drops
    // repeated dates relies on the newest row coming first.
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
    // Each turn handles one currency's run of rows; the sort above has made the runs contiguous.
    for (auto first = read.begin(); first != read.end();) {
        const auto last = std::find_if(first, read.end(), [&](const Read& r) { return r.series != first->series; });
        if (!std::is_sorted(first, last, before)) std::sort(first, last, before);
        auto& rates = series_[first->series].rates;
        for (auto r = first; r != last; ++r) {
            // Keeps the first row of a date, which is the latest created. If 1.25 was entered in
            // the morning and 1.27 in the afternoon for the same day, 1.27 sorts first and 1.25 is
            // skipped. A null rate takes part as well, so a newer null hides an older number.
            if (!rates.empty() && date_of(rates.back()) == date_of(r->rate)) continue;
            rates.push_back(r->rate);
        }
        first = last;
    }
}

std::optional<double> RateBook::rate_on(std::string_view currency, std::string_view date) const {
    for (const Series& s : series_) {
        if (s.currency != currency) continue;
        // Finds the first rate dated after the day asked for; the one before it is in force. With
        // rates from the 1st and the 10th, the 7th lands on the 10th and steps back to the 1st,
        // while the 10th itself gets its own rate.
        auto after = std::upper_bound(s.rates.begin(), s.rates.end(), date,
                                      [this](std::string_view d, const Rate& r) { return d < date_of(r); });
        // The day lies before the currency's first rate, so there is nothing to step back to.
        if (after == s.rates.begin()) return std::nullopt;
        const Rate& in_force = *(after - 1);
        // A null or zero rate in force ends the search; an earlier usable rate is not taken
        // instead.
        if (!in_force.has_rate || in_force.rate == 0.0) return std::nullopt;
        return in_force.rate;
    }
    return std::nullopt;
}

// The result is a view into one of the arguments, so the caller's string must outlive it. An empty
// currency counts as none.
std::optional<std::string_view> bank_account_currency(std::optional<std::string_view> currency,
                                                      const std::optional<std::string>& default_currency) {
    if (currency && !currency->empty()) return currency;
    if (default_currency) return std::string_view(*default_currency);
    return std::nullopt;
}

// The rate multiplies: 100 at a rate of 0.8 becomes 80. An amount without a currency, or already
// in the default one, is only rounded.
double Converter::convert(double amount, std::optional<std::string_view> currency, std::string_view date) const {
    if (amount == 0.0) return 0.0;
    if (!currency || currency->empty() || (default_currency_ && *currency == *default_currency_)) {
        return money::round2(amount);
    }
    if (const auto rate = rates_.rate_on(*currency, date)) return money::round2(amount * *rate);
    // With no rate in force the figure is kept one to one, so 100 stays 100; the caller gets no
    // sign that a rate was missing.
    return money::round2(amount);
}

// The column expression is repeated in each of the four tests. For a null reference the whole
// condition is NULL, not false, so a query that negates it must test for null separately, as
// hand_journal_money does.
std::string money_journal_condition(const std::string& reference) {
    return "(" + reference + " LIKE 'RCP%' OR " + reference + " LIKE 'PAY%' OR " + reference +
           " IN (SELECT receipt_number FROM sales_receipts) OR " + reference +
           " IN (SELECT payment_number FROM purchase_payments))";
}

void RcpPayDates::load(SQLite::Database& db, const std::set<std::string>& accounts) {
    // Cleared before the empty check, so loading for no accounts leaves an empty index rather than
    // the previous one.
    dates_.clear();
    if (accounts.empty()) return;
    RawStatement q(db,
                   "SELECT DISTINCT jel.account_code, je.entry_date FROM journal_entries je "
                   "JOIN journal_entry_lines jel ON jel.journal_entry_id = je.id "
                   "WHERE " + money_journal_condition("je.reference") + " AND jel.account_code IN (" +
                       placeholders(accounts.size()) + ")");
    // The number of values equals the number of placeholders built from the same set; their order
    // does not matter inside IN.
    q.bind(Params(accounts.begin(), accounts.end()));
    while (q.step()) {
        if (q.is_null(1)) continue;
        dates_[std::string(q.text(0))].insert(std::string(q.text(1)));
    }
}

// Adding a known pair changes nothing. Both lookups use the views directly, so strings are built
// only for an account or date that is new.
void RcpPayDates::add(std::string_view account, std::string_view date) {
    auto it = dates_.find(account);
    if (it == dates_.end()) it = dates_.emplace(std::string(account), decltype(it->second){}).first;
    if (it->second.find(date) == it->second.end()) it->second.emplace(date);
}

bool RcpPayDates::contains(std::string_view account, std::string_view date) const {
    const auto it = dates_.find(account);
    return it != dates_.end() && it->second.find(date) != it->second.end();
}

// Walks the journal lines on each bank account's chart code up to and including as_of. An account
// without a code matches no line. The description falls back from the line's to the journal's,
// then to the reference, then to an empty text, skipping empty ones on the way.
std::vector<HandJournalMoney> hand_journal_money(SQLite::Database& db, const EngineBasics& basics,
                                                 std::optional<std::int64_t> bank_account_id, const std::string& as_of) {
    std::vector<HandJournalMoney> out;
    // The converter refers to the rates inside basics instead of copying them, so basics must
    // outlive it.
    const Converter convert = basics.converter();
    SQLite::Statement q(db,
                        "SELECT ba.id, ba.currency, je.id, je.entry_date, COALESCE(NULLIF(jel.description, ''), "
                        "NULLIF(je.description, ''), je.reference, ''), IFNULL(jel.debit, 0) - IFNULL(jel.credit, 0) "
                        // From the account to its code's lines to their journals (CROSS JOIN
                        // keeps that order), never through every journal of the period.
                        "FROM bank_accounts ba CROSS JOIN journal_entry_lines jel CROSS JOIN journal_entries je "
                        "WHERE jel.account_code = ba.coa_code AND je.id = jel.journal_entry_id AND je.entry_date <= ?1 AND (?2 IS NULL OR ba.id = ?2) "
                        "AND (je.is_year_end IS NULL OR je.is_year_end = 0) AND (je.reference IS NULL OR NOT " +
                            money_journal_condition("je.reference") + ") "
                        // A statement line without a nominal code is one a journal carries.
                        "AND NOT EXISTS (SELECT 1 FROM bank_transactions bt WHERE bt.bank_account_id = ba.id AND "
                        "bt.transaction_date = je.entry_date AND bt.nominal_code IS NULL) "
                        "ORDER BY je.entry_date, je.id, jel.id");
    q.bind(1, as_of);
    if (bank_account_id) {
        q.bind(2, *bank_account_id);
    } else {
        // Binds NULL, which makes the "?2 IS NULL" test true and lets the lines of every account
        // through.
        q.bind(2);
    }
    while (q.executeStep()) {
        HandJournalMoney m;
        m.bank_account_id = q.getColumn(0).getInt64();
        const std::optional<std::string> currency =
            q.getColumn(1).isNull() ? std::nullopt : std::optional<std::string>(q.getColumn(1).getString());
        m.journal_entry_id = q.getColumn(2).getInt64();
        m.date = q.getColumn(3).getString();
        m.description = q.getColumn(4).getString();
        m.booked = q.getColumn(5).getDouble();
        const auto in = convert.account_currency(currency ? std::optional<std::string_view>(*currency) : std::nullopt);
        std::optional<double> rate;
        // A rate is looked up only when the account's currency and the default are both known and
        // differ.
        if (in && basics.default_currency && *in != *basics.default_currency) rate = basics.rates.rate_on(*in, m.date);
        // Divides, the reverse of Converter::convert, because the journal is booked in the default
        // currency: 80 booked at a rate of 0.8 is 100 in the account's currency. Without a rate
        // the booked figure is passed on unrounded.
        m.amount = rate && *rate != 0.0 ? money::round2(m.booked / *rate) : m.booked;
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace tamsadle::database
