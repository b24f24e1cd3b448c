// The general ledger and the trial balance. Postings come from journal lines
// and from bank transactions (both sides of each); they are produced one by
// one from two ordered queries, so that the trial balance can total them as
// they come without holding a million records.
#include "shared/database.hpp"
#include "shared/database/engine_support.hpp"
#include "shared/database/raw_statement.hpp"
#include "shared/dates.hpp"
#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

namespace tamsadle::database {

void TrialBalance::add(std::string_view code, double debit, double credit) {
    auto it = index_.find(code);
    if (it == index_.end()) {
        it = index_.emplace(std::string(code), entries_.size()).first;
        entries_.emplace_back(std::string(code), AccountTotals{});
    }
    AccountTotals& totals = entries_[it->second].second;
    totals.debit += debit;
    totals.credit += credit;
}

AccountTotals TrialBalance::totals(std::string_view code) const {
    const auto it = index_.find(code);
    return it == index_.end() ? AccountTotals{} : entries_[it->second].second;
}

bool TrialBalance::contains(std::string_view code) const { return index_.find(code) != index_.end(); }

namespace {

std::string_view trim_view(std::string_view s) {
    constexpr std::string_view ws = " \t\n\r\f\v";
    const auto first = s.find_first_not_of(ws);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

// Whether a range of dates covers so small a part of a table's dates (a
// year of ten) that reading its rows through the date index beats reading
// the whole table in its own order. The first and last dates come from the
// index at once; dates that are no calendar dates read the whole table.
bool few_of(SQLite::Database& db, const char* table, const char* date_column, const std::string& from,
            const std::string& to) {
    // One aggregate per query: SQLite reads a lone MIN or MAX off the end of
    // the index, but both in one query by reading the whole index.
    auto end_of = [&](const char* aggregate) -> std::optional<std::chrono::year_month_day> {
        RawStatement q(db, std::string("SELECT ") + aggregate + "(" + date_column + ") FROM " + table);
        if (!q.step() || q.is_null(0)) return std::nullopt;
        return dates::parse_iso(q.text(0));
    };
    const auto first = end_of("MIN"), last = end_of("MAX");
    const auto a = dates::parse_iso(from), b = dates::parse_iso(to);
    if (!first || !last || !a || !b) return false;
    using std::chrono::sys_days;
    const auto span = (sys_days(*last) - sys_days(*first)).count() + 1;
    const auto start = std::max(sys_days(*first), sys_days(*a)), end = std::min(sys_days(*last), sys_days(*b));
    const auto covered = end < start ? 0 : (end - start).count() + 1;
    return covered * 4 <= span;
}

}  // namespace

// Journal entries, read once and kept by id: the journal lines are then read
// in their own order and joined in memory, which costs a fraction of a join
// in SQL for every line. Dates and references lie in one text of the index.
struct EntryInfo {
    std::size_t date_at = 0, reference_at = 0;
    std::uint32_t date_size = 0, reference_size = 0;
    bool included = false;  // in the range, not a year-end entry
    bool receipt_or_payment = false;
};

// Journal entries by id, added in any order and then sealed. Ids as SQLite
// hands them out lie close together, and are found through a table of slots
// from the first id to the last; ids far apart, as a file edited by hand or
// damaged may hold, by a search of the entries in id order. So memory and
// time follow the number of entries, never the size of an id.
class EntryIndex {
public:
    // The reference is kept only when given.
    void add(std::int64_t id, std::string_view date, std::optional<std::string_view> reference, bool included,
             bool receipt_or_payment) {
        first_ = entries_.empty() ? id : std::min(first_, id);
        last_ = entries_.empty() ? id : std::max(last_, id);
        EntryInfo e{text_.size(), 0, static_cast<std::uint32_t>(date.size()), 0, included, receipt_or_payment};
        text_.append(date);
        if (reference) {
            e.reference_at = text_.size();
            e.reference_size = static_cast<std::uint32_t>(reference->size());
            text_.append(*reference);
        }
        entries_.emplace_back(id, e);
    }
    bool empty() const { return entries_.empty(); }
    std::int64_t first() const { return first_; }
    std::int64_t last() const { return last_; }
    void seal() {
        if (entries_.empty()) return;
        const auto span = static_cast<std::uint64_t>(last_) - static_cast<std::uint64_t>(first_);
        if (span < 4 * entries_.size() + 4096) {
            slots_.assign(span + 1, 0);
            for (std::size_t i = 0; i < entries_.size(); ++i) {
                slots_[static_cast<std::uint64_t>(entries_[i].first) - static_cast<std::uint64_t>(first_)] =
                    static_cast<std::uint32_t>(i + 1);
            }
        } else {
            std::stable_sort(entries_.begin(), entries_.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        }
    }
    const EntryInfo* find(std::int64_t id) const {
        if (entries_.empty() || id < first_ || id > last_) return nullptr;
        if (!slots_.empty()) {
            const std::uint32_t slot = slots_[static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(first_)];
            return slot ? &entries_[slot - 1].second : nullptr;
        }
        auto it = std::upper_bound(entries_.begin(), entries_.end(), id,
                                   [](std::int64_t v, const auto& e) { return v < e.first; });
        if (it == entries_.begin() || (it - 1)->first != id) return nullptr;
        return &(it - 1)->second;
    }
    std::string_view date(const EntryInfo& e) const { return {text_.data() + e.date_at, e.date_size}; }
    std::string_view reference(const EntryInfo& e) const { return {text_.data() + e.reference_at, e.reference_size}; }

private:
    std::deque<std::pair<std::int64_t, EntryInfo>> entries_;  // grows without moving what it holds
    std::vector<std::uint32_t> slots_;
    std::string text_;
    std::int64_t first_ = 0, last_ = 0;
};

template <typename Sink>
void DatabaseService::stream_postings(const std::string& from_date, const std::string& to_date,
                                      bool exclude_year_end_closing, bool convert_to_default, Sink&& sink,
                                      bool with_descriptions) {
    _ensure_connection();
    SQLite::Database& db = connection();

    // Bank accounts, and the codes whose receipt and payment dates matter.
    const auto bank_accounts = read_bank_accounts(db);
    std::unordered_set<std::string, TextHash, std::equal_to<>> bank_codes;
    for (const auto& [id, account] : bank_accounts) {
        if (account.coa_code) bank_codes.insert(*account.coa_code);
    }

    // A short period is read through the date indexes: its journals, their
    // lines, its bank lines. Journals of other dates play no part in it:
    // a receipt or payment journal matters only to bank lines of its own date.
    const bool few_journals = few_of(db, "journal_entries", "entry_date", from_date, to_date);
    const bool few_bank_lines = few_of(db, "bank_transactions", "transaction_date", from_date, to_date);

    EntryIndex entries;
    {
        RawStatement q(db, std::string("SELECT id, entry_date, reference, "
                                       "(entry_date BETWEEN ?1 AND ?2 AND (is_year_end IS NULL OR is_year_end = 0)") +
                               (exclude_year_end_closing ? " AND (reference IS NULL OR reference != 'YEAR-END-CLOSING')"
                                                         : "") +
                               "), " + money_journal_condition("reference") + " FROM journal_entries" +
                               (few_journals ? " WHERE entry_date BETWEEN ?1 AND ?2" : ""));
        q.bind({from_date, to_date});
        while (q.step()) {
            if (!q.is_integer(0)) continue;  // only a whole-number id can be joined to its lines
            const bool included = !q.is_null(3) && q.integer(3) != 0;
            entries.add(q.integer(0), q.text(1),
                        with_descriptions && included ? std::optional(q.text(2)) : std::nullopt, included,
                        !q.is_null(4) && q.integer(4) != 0);
        }
        entries.seal();
    }

    // Journal postings, in the order of the lines; on the way, the dates of
    // the receipt and payment journals on bank accounts' codes.
    RcpPayDates rcp_pay;
    const std::string line_columns = std::string("SELECT jel.id, jel.journal_entry_id, jel.account_code, jel.debit, "
                                                 "jel.credit") +
                                     (with_descriptions ? ", jel.description" : "") + " FROM journal_entry_lines jel";
    std::optional<RawStatement> journal;
    if (!few_journals) {
        journal.emplace(db, line_columns + " ORDER BY jel.id");
    } else if (!entries.empty()) {
        // A short period's lines lie between the first and last line of its
        // journals: in books entered more or less in date order, a band of
        // the table read in id order, lines of other journals passed over.
        RawStatement band(db, "SELECT MIN(id), MAX(id) FROM journal_entry_lines WHERE journal_entry_id BETWEEN ? AND ?");
        band.bind({entries.first(), entries.last()});
        if (band.step() && !band.is_null(0)) {
            journal.emplace(db, line_columns + " WHERE jel.id BETWEEN ? AND ? ORDER BY jel.id");
            journal->bind({band.integer(0), band.integer(1)});
        }
    }
    while (journal && journal->step()) {
        if (!journal->is_integer(1)) continue;
        const std::int64_t entry_id = journal->integer(1);
        const EntryInfo* found = entries.find(entry_id);
        if (found == nullptr) continue;
        const EntryInfo& e = *found;
        const std::string_view account = journal->text(2);
        if (e.receipt_or_payment && !journal->is_null(2) && bank_codes.count(account)) rcp_pay.add(account, entries.date(e));
        if (!e.included) continue;
        std::string_view description;
        if (with_descriptions) {
            description = journal->text(5);
            if (description.empty()) description = entries.reference(e);
        }
        sink(PostingView{entries.date(e), "journal", entry_id, account, journal->real(3), journal->real(4), description});
    }
    journal.reset();
    entries = {};

    const BasicsScope basics(*this, db);
    const Converter convert = basics->converter();

    auto bank_postings = [&](auto& bank) {
        while (bank.step()) {
            const auto account = bank_accounts.find(bank.integer(1));
            if (bank.is_null(1) || account == bank_accounts.end()) continue;  // no bank account: no join
            const std::string_view date = bank.text(2);
            const std::optional<std::string>& coa_code = account->second.coa_code;
            const bool receipt_or_payment = !bank.is_null(6) && bank.integer(6) != 0;
            // A receipt or payment already carried by its journal. Only such a
            // line: another line of the same day (bank charges) still counts, as
            // it does in the account's balance.
            if (receipt_or_payment && coa_code && rcp_pay.contains(*coa_code, date)) continue;

            const double amount = bank.real(4);
            const std::optional<std::string_view> currency =
                account->second.currency ? std::optional<std::string_view>(*account->second.currency) : std::nullopt;
            const double converted =
                convert_to_default ? convert.convert(amount, convert.account_currency(currency), date) : amount;
            const std::int64_t id = bank.integer(0);
            const std::string_view description = with_descriptions ? bank.text(3) : std::string_view();
            if (coa_code && !coa_code->empty()) {
                sink(PostingView{date, "bank", id, *coa_code, converted > 0 ? converted : 0.0,
                                 converted < 0 ? -converted : 0.0, description});
            }
            const std::string_view nominal = bank.text(5);
            if (!nominal.empty()) {
                sink(PostingView{date, "bank_nominal", id, nominal, converted < 0 ? -converted : 0.0,
                                 converted > 0 ? converted : 0.0, description});
            }
        }
    };
    // A short period's bank lines likewise: the band of ids its dates hold,
    // found through the date index, read in id order.
    std::optional<std::pair<std::int64_t, std::int64_t>> bank_ids;
    if (few_bank_lines) {
        RawStatement band(db, "SELECT MIN(id), MAX(id) FROM bank_transactions WHERE transaction_date BETWEEN ? AND ?");
        band.bind({from_date, to_date});
        if (!band.step() || band.is_null(0)) return;
        bank_ids = std::pair(band.integer(0), band.integer(1));
    }
    RawStatement bank(db, std::string("SELECT bt.id, bt.bank_account_id, bt.transaction_date, ") +
                              (with_descriptions ? "bt.description" : "NULL") + ", bt.amount, bt.nominal_code, " +
                              RECEIPT_OR_PAYMENT_DESCRIPTION + " FROM bank_transactions bt NOT INDEXED" +
                              " WHERE bt.transaction_date BETWEEN ?1 AND ?2 AND bt.nominal_code IS NOT NULL" +
                              (bank_ids ? " AND bt.id BETWEEN ?3 AND ?4" : "") + " ORDER BY bt.id");
    if (bank_ids) {
        bank.bind({from_date, to_date, bank_ids->first, bank_ids->second});
    } else {
        bank.bind({from_date, to_date});
    }
    bank_postings(bank);
}

std::vector<PostingRecord> DatabaseService::get_gl_postings(const std::string& from_date, const std::string& to_date,
                                                            bool exclude_year_end_closing, bool convert_to_default) {
    std::vector<PostingRecord> postings;
    stream_postings(
        from_date, to_date, exclude_year_end_closing, convert_to_default,
        [&](const PostingView& p) {
            postings.push_back(PostingRecord{std::string(p.date), p.source, p.source_id, std::string(p.account_code),
                                             p.debit, p.credit, std::string(p.description)});
        },
        true);
    return postings;
}

void DatabaseService::for_each_gl_posting(const std::string& from_date, const std::string& to_date,
                                          const LedgerOptions& options,
                                          const std::function<void(const PostingView&)>& sink) {
    stream_postings(from_date, to_date, options.exclude_year_end_closing, options.convert_to_default, sink, true);
}

TrialBalance DatabaseService::get_trial_balance(const std::string& from_date, const std::string& to_date,
                                                bool period_balances_only, bool exclude_year_end_closing,
                                                bool convert_to_default) {
    TrialBalance tb;
    const std::string start = period_balances_only ? from_date : "0001-01-01";
    stream_postings(
        start, to_date, exclude_year_end_closing, convert_to_default,
        [&](const PostingView& p) {
            const std::string_view code = trim_view(p.account_code);
            if (code.empty()) return;
            tb.add(code, p.debit, p.credit);
        },
        false);
    return tb;
}

DatabaseService::SplitTrialBalance DatabaseService::get_trial_balance_split(const std::string& to_date,
                                                                          const std::string& before,
                                                                          const std::string& from) {
    // One reading in the order every trial balance reads: each part sums
    // the same postings in the same order as its own reading would.
    SplitTrialBalance split;
    stream_postings(
        "0001-01-01", to_date, false, true,
        [&](const PostingView& p) {
            const std::string_view code = trim_view(p.account_code);
            if (code.empty()) return;
            split.all.add(code, p.debit, p.credit);
            if (p.date >= from) {
                split.since.add(code, p.debit, p.credit);
            } else if (p.date <= before) {
                split.before.add(code, p.debit, p.credit);
            }
        },
        false);
    return split;
}

std::vector<TrialBalance> DatabaseService::get_trial_balances(const std::vector<DateRange>& ranges,
                                                             const LedgerOptions& options) {
    std::vector<TrialBalance> out(ranges.size());
    if (ranges.empty()) return out;
    std::vector<DateRange> spans = ranges;
    if (!options.period_balances_only) {
        for (auto& r : spans) r.from = "0001-01-01";
    }
    std::string first = spans.front().from, last = spans.front().to;
    for (const auto& r : spans) {
        first = std::min(first, r.from);
        last = std::max(last, r.to);
    }
    // The ranges a day falls in, worked out once per day met.
    std::unordered_map<std::string, std::vector<std::uint32_t>, TextHash, std::equal_to<>> by_day;
    std::string last_day;
    const std::vector<std::uint32_t>* last_ranges = nullptr;
    stream_postings(
        first, last, options.exclude_year_end_closing, options.convert_to_default,
        [&](const PostingView& p) {
            const std::string_view code = trim_view(p.account_code);
            if (code.empty()) return;
            if (last_ranges == nullptr || p.date != last_day) {
                auto found = by_day.find(p.date);
                if (found == by_day.end()) {
                    std::vector<std::uint32_t> in;
                    for (std::uint32_t i = 0; i < spans.size(); ++i) {
                        if (p.date >= spans[i].from && p.date <= spans[i].to) in.push_back(i);
                    }
                    found = by_day.emplace(std::string(p.date), std::move(in)).first;
                }
                last_day.assign(p.date);
                last_ranges = &found->second;
            }
            for (const std::uint32_t i : *last_ranges) out[i].add(code, p.debit, p.credit);
        },
        false);
    return out;
}

TrialBalance DatabaseService::get_trial_balance(const std::string& from_date, const std::string& to_date,
                                                const LedgerOptions& options) {
    return get_trial_balance(from_date, to_date, options.period_balances_only, options.exclude_year_end_closing,
                             options.convert_to_default);
}

std::vector<PostingRecord> DatabaseService::get_year_end_postings(const std::string& from_date,
                                                                 const std::string& to_date) {
    std::vector<PostingRecord> postings;
    RawStatement q(connection(),
                   "SELECT je.entry_date, je.id, jel.account_code, jel.debit, jel.credit, jel.description "
                   "FROM journal_entry_lines jel JOIN journal_entries je ON je.id = jel.journal_entry_id "
                   "WHERE je.is_year_end = 1 AND je.entry_date >= ? AND je.entry_date <= ? ORDER BY je.id, jel.id");
    q.bind({from_date, to_date});
    while (q.step()) {
        const std::string_view code = trim_view(q.text(2));
        if (code.empty()) continue;
        postings.push_back(PostingRecord{std::string(q.text(0)), "journal", q.integer(1), std::string(code), q.real(3),
                                         q.real(4), std::string(q.text(5))});
    }
    return postings;
}

}  // namespace tamsadle::database
