// The general ledger and the trial balance. Postings come from journal lines
// and from bank transactions (both sides of each); they are produced one by
// one from two ordered queries, so that the trial balance can total them as
// they come without holding a million records.
#include "shared/database.hpp"
#include "shared/database/engine_support.hpp"
#include "shared/database/raw_statement.hpp"
#include "shared/text_utils.hpp"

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

}  // namespace

template <typename Sink>
void DatabaseService::stream_postings(const std::string& from_date, const std::string& to_date,
                                      bool exclude_year_end_closing, bool convert_to_default, Sink&& sink) {
    _ensure_connection();
    SQLite::Database& db = connection();

    // Journal postings, in the order of the lines.
    RawStatement journal(db, std::string("SELECT je.entry_date, je.id, jel.account_code, jel.debit, jel.credit, "
                                         "jel.description, je.reference "
                                         "FROM journal_entry_lines jel JOIN journal_entries je ON jel.journal_entry_id = je.id "
                                         "WHERE je.entry_date BETWEEN ? AND ? "
                                         "AND (je.is_year_end IS NULL OR je.is_year_end = 0) ") +
                                 (exclude_year_end_closing
                                      ? "AND (je.reference IS NULL OR je.reference != 'YEAR-END-CLOSING') "
                                      : "") +
                                 "ORDER BY jel.id");
    journal.bind({from_date, to_date});
    while (journal.step()) {
        std::string_view description = journal.text(5);
        if (description.empty()) description = journal.text(6);
        sink(PostingView{journal.text(0), "journal", journal.integer(1), journal.text(2), journal.real(3),
                         journal.real(4), description});
    }

    // Bank lines: the profile, the rates and the receipt and payment
    // journals are read once for all of them.
    const auto default_currency = read_default_currency(db);
    RateBook rates;
    if (convert_to_default) rates.load(db, foreign_bank_currencies(db, default_currency));
    RcpPayDates rcp_pay;
    {
        std::set<std::string> bank_codes;
        RawStatement accounts(db, "SELECT DISTINCT coa_code FROM bank_accounts WHERE coa_code IS NOT NULL");
        while (accounts.step()) bank_codes.insert(std::string(accounts.text(0)));
        rcp_pay.load(db, bank_codes);
    }
    const Converter convert(default_currency, rates);

    RawStatement bank(db, std::string("SELECT bt.id, bt.transaction_date, bt.description, bt.amount, bt.nominal_code, "
                                      "ba.coa_code, ba.currency, ") +
                              RECEIPT_OR_PAYMENT_DESCRIPTION +
                              " FROM bank_transactions bt JOIN bank_accounts ba ON bt.bank_account_id = ba.id "
                              "WHERE bt.transaction_date BETWEEN ? AND ? AND bt.nominal_code IS NOT NULL "
                              "ORDER BY bt.id");
    bank.bind({from_date, to_date});
    while (bank.step()) {
        const std::string_view date = bank.text(1);
        const std::optional<std::string_view> coa_code = bank.optional_text(5);
        const bool receipt_or_payment = !bank.is_null(7) && bank.integer(7) != 0;
        // A receipt or payment already carried by its journal.
        if (receipt_or_payment && coa_code && rcp_pay.contains(*coa_code, date)) continue;
        // Any line of a bank account on a date its receipt or payment journals cover.
        if (coa_code && !coa_code->empty() && rcp_pay.contains(*coa_code, date)) continue;

        const double amount = bank.real(3);
        const double converted =
            convert_to_default ? convert.convert(amount, convert.account_currency(bank.optional_text(6)), date) : amount;
        const std::int64_t id = bank.integer(0);
        const std::string_view description = bank.text(2);
        if (coa_code && !coa_code->empty()) {
            sink(PostingView{date, "bank", id, *coa_code, converted > 0 ? converted : 0.0,
                             converted < 0 ? -converted : 0.0, description});
        }
        const std::string_view nominal = bank.text(4);
        if (!nominal.empty()) {
            sink(PostingView{date, "bank_nominal", id, nominal, converted < 0 ? -converted : 0.0,
                             converted > 0 ? converted : 0.0, description});
        }
    }
}

std::vector<PostingRecord> DatabaseService::get_gl_postings(const std::string& from_date, const std::string& to_date,
                                                            bool exclude_year_end_closing, bool convert_to_default) {
    std::vector<PostingRecord> postings;
    stream_postings(from_date, to_date, exclude_year_end_closing, convert_to_default, [&](const PostingView& p) {
        postings.push_back(PostingRecord{std::string(p.date), p.source, p.source_id, std::string(p.account_code),
                                         p.debit, p.credit, std::string(p.description)});
    });
    return postings;
}

TrialBalance DatabaseService::get_trial_balance(const std::string& from_date, const std::string& to_date,
                                                bool period_balances_only, bool exclude_year_end_closing,
                                                bool convert_to_default) {
    TrialBalance tb;
    const std::string start = period_balances_only ? from_date : "0001-01-01";
    stream_postings(start, to_date, exclude_year_end_closing, convert_to_default, [&](const PostingView& p) {
        const std::string_view code = trim_view(p.account_code);
        if (code.empty()) return;
        tb.add(code, p.debit, p.credit);
    });
    return tb;
}

}  // namespace tamsadle::database
