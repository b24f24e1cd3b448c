// The fast engine against a straightforward line-by-line reading of the
// ledger rules, on generated books with foreign bank accounts and receipt
// and payment journals. Every figure must be identical, bit for bit.
#include <algorithm>
#include <cmath>
#include <random>

#include "shared/money.hpp"
#include "tests/support/ledger_builder.hpp"
#include "tests/support/store_fixture.hpp"
#include "tests/support/raw_sql.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using database::DatabaseService;
using database::PostingRecord;
using database::Row;
using database::Rows;
using money::round2;

namespace {

// ---- The reference: one query per line, as the rules read -------------------------------

const char* const EXCLUDED_AGAINST =
    "((IFNULL(bt.description, '') LIKE 'Receipt %' OR IFNULL(bt.description, '') LIKE 'Payment %') AND EXISTS ("
    " SELECT 1 FROM journal_entries je JOIN journal_entry_lines jel ON jel.journal_entry_id = je.id"
    " WHERE je.entry_date = bt.transaction_date AND jel.account_code = %X%"
    " AND (je.reference LIKE 'RCP-%' OR je.reference LIKE 'PAY-%' OR je.reference LIKE 'RCP%' OR je.reference LIKE 'PAY%')))";

// Fills the code expression into the clause, at its one %X% mark. The clause is true for a bank
// line described "Receipt ..." or "Payment ..." on a day when a journal referenced RCP or PAY also
// has a line on that code, so the same money is not counted twice. The IFNULLs matter: callers put
// NOT before it, and a null there would drop lines without a description.
std::string excluded_against(const std::string& x) {
    std::string s = EXCLUDED_AGAINST;
    s.replace(s.find("%X%"), 3, x);
    return s;
}

// Two cases must stay apart: no company settings at all gives GBP, while settings whose currency
// is null give no default. Seeds 4 and 9 reach the second.
std::optional<std::string> reference_default_currency(DatabaseService& s) {
    const auto profile = s.get_company_settings();
    if (!profile) return "GBP";
    return profile->text("default_currency");
}

// Null and empty text both fall back to the default, which may itself be absent.
std::optional<std::string> account_currency(const Row& r, const std::optional<std::string>& default_currency) {
    const auto c = r.text("currency");
    if (c && !c->empty()) return c;
    return default_currency;
}

// Builds the postings in a fixed order: journal lines by id first, then bank lines by id, the bank
// posting before its nominal one. The test compares whole vectors, so the order counts as much as
// the figures.
std::vector<PostingRecord> reference_gl(DatabaseService& s, const std::string& from, const std::string& to,
                                        bool exclude, bool convert) {
    std::vector<PostingRecord> out;
    const auto def = reference_default_currency(s);
    // Year-end journals are left out by their flag whatever exclude says; exclude also drops the
    // YEAR-END-CLOSING reference. The IS NULL test keeps journals without a reference, since in
    // SQL null != 'YEAR-END-CLOSING' is not true.
    for (const Row& r : sql_rows(s, std::string("SELECT je.entry_date, je.id, je.reference, jel.account_code, jel.debit, "
                                            "jel.credit, jel.description FROM journal_entry_lines jel JOIN journal_entries je "
                                            "ON jel.journal_entry_id = je.id WHERE je.entry_date BETWEEN ? AND ? "
                                            "AND (je.is_year_end IS NULL OR je.is_year_end = 0)") +
                                    (exclude ? " AND (je.reference IS NULL OR je.reference != 'YEAR-END-CLOSING')" : "") +
                                    " ORDER BY jel.id",
                                {from, to})) {
        // An empty line description counts as missing, so the journal's reference stands in for
        // it; with neither, the text is empty.
        std::string description = r.text("description").value_or("");
        if (description.empty()) description = r.text("reference").value_or("");
        out.push_back({*r.text("entry_date"), "journal", *r.integer("id"), *r.text("account_code"),
                       r.real("debit").value_or(0.0), r.real("credit").value_or(0.0), description});
    }
    // The exclusion looks at the bank account's own code, so one match removes both postings of
    // the line. With a null coa_code the clause finds no journal and the line stays.
    for (const Row& r : sql_rows(s, "SELECT bt.id, bt.transaction_date, bt.description, bt.amount, bt.nominal_code, "
                                "ba.coa_code, ba.currency FROM bank_transactions bt JOIN bank_accounts ba "
                                "ON bt.bank_account_id = ba.id WHERE bt.transaction_date BETWEEN ? AND ? "
                                "AND bt.nominal_code IS NOT NULL AND NOT " + excluded_against("ba.coa_code") +
                                    " ORDER BY bt.id",
                                {from, to})) {
        const double amount = r.real("amount").value_or(0.0);
        const std::string date = *r.text("transaction_date");
        const double converted =
            convert ? s.convert_to_default_currency(amount, account_currency(r, def), date) : amount;
        const std::string coa = r.text("coa_code").value_or("");
        const std::string description = r.text("description").value_or("");
        const auto id = *r.integer("id");
        // An account without a code, such as Loose, gets no bank posting, but its nominal posting
        // below is still written.
        if (!coa.empty()) {
            // Money in debits the bank and credits the nominal code; money out is the reverse. An
            // amount of 200 gives bank debit 200 and nominal credit 200; -12.5 gives bank credit
            // 12.5 and nominal debit 12.5. Zero still yields postings, with 0.0 on both sides.
            out.push_back({date, "bank", id, coa, converted > 0 ? converted : 0.0, converted < 0 ? -converted : 0.0,
                           description});
        }
        const std::string nominal = r.text("nominal_code").value_or("");
        if (!nominal.empty()) {
            out.push_back({date, "bank_nominal", id, nominal, converted < 0 ? -converted : 0.0,
                           converted > 0 ? converted : 0.0, description});
        }
    }
    return out;
}

// Balance of one code up to and including as_of, debits positive. It is built in up to three
// parts, journals, nominal side and bank side, and each part is rounded before it is added.
// Rounding line by line instead could differ by pennies.
double reference_balance(DatabaseService& s, const std::string& code, const std::string& as_of, bool exclude,
                         bool convert, bool bank_side) {
    const auto def = reference_default_currency(s);
    // Unlike reference_gl, this does not look at is_year_end; just the closing reference is
    // dropped, under exclude. A line with a null debit or credit has a null difference, which SUM
    // passes over, whereas reference_gl reads the missing side as 0.
    const auto journal = sql_rows(s, std::string("SELECT SUM(jel.debit - jel.credit) AS total FROM journal_entry_lines jel "
                                             "JOIN journal_entries je ON jel.journal_entry_id = je.id "
                                             "WHERE jel.account_code = ? AND je.entry_date <= ?") +
                                     (exclude ? " AND (je.reference IS NULL OR je.reference != 'YEAR-END-CLOSING')" : ""),
                                 {code, as_of});
    // A SUM without GROUP BY returns one row even when nothing matches, so journal[0] exists; its
    // total is then null and becomes 0.0.
    double b = round2(journal[0].real("total").value_or(0.0));
    // The unconverted reading ends here: raw amounts, no receipt and payment exclusion, and
    // bank_side has no effect.
    if (!convert) {
        const auto sum = sql_rows(s, "SELECT SUM(amount) AS total FROM bank_transactions WHERE nominal_code = ? "
                                 "AND transaction_date <= ?",
                                 {code, as_of});
        b = b + round2(sum[0].real("total").value_or(0.0));
        return round2(b);
    }
    double total = 0.0;
    // Here the exclusion is tested against the line's nominal code, not the bank's. Adding in id
    // order matters, because floating-point sums depend on order and the results are compared
    // exactly.
    for (const Row& r : sql_rows(s, "SELECT bt.transaction_date, bt.amount, ba.currency FROM bank_transactions bt "
                                "JOIN bank_accounts ba ON bt.bank_account_id = ba.id WHERE bt.nominal_code = ? "
                                "AND bt.transaction_date <= ? AND NOT " + excluded_against("bt.nominal_code") +
                                    " ORDER BY bt.id",
                                {code, as_of})) {
        // Subtracted because money into the bank is a credit on the nominal code: a receipt of 200
        // moves the balance by -200, as in reference_gl.
        total -= s.convert_to_default_currency(r.real("amount").value_or(0.0), account_currency(r, def),
                                               r.text("transaction_date"));
    }
    b = round2(b + round2(total));
    // The other half of the entry, for a code that belongs to a bank account: money in now adds.
    // Lines whose nominal code is 5001 are left out of this part, though reference_gl does post
    // them.
    if (bank_side) {
        total = 0.0;
        for (const Row& r : sql_rows(s, "SELECT bt.transaction_date, bt.amount, ba.currency FROM bank_transactions bt "
                                    "JOIN bank_accounts ba ON bt.bank_account_id = ba.id WHERE ba.coa_code = ? "
                                    "AND bt.transaction_date <= ? AND bt.nominal_code IS NOT NULL "
                                    "AND bt.nominal_code != '5001' AND NOT " + excluded_against("ba.coa_code") +
                                        " ORDER BY bt.id",
                                    {code, as_of})) {
            total += s.convert_to_default_currency(r.real("amount").value_or(0.0), account_currency(r, def),
                                                   r.text("transaction_date"));
        }
        b = round2(b + round2(total));
    }
    return round2(b);
}

// The unrealised differences as the rules read: each foreign bank account's
// own lines summed in their order, against its code's balance.
database::FxAdjustments reference_fx(DatabaseService& s, const std::string& date) {
    database::FxAdjustments out;
    const auto def = reference_default_currency(s);
    // With no default currency the parameter is null, the comparison is never true and no account
    // is read, so the result is empty. An account with empty currency text does differ from a
    // named default and is read.
    for (const Row& a : sql_rows(s, "SELECT id, coa_code, currency, name FROM bank_accounts WHERE currency != ? "
                                "AND coa_code IS NOT NULL ORDER BY id",
                                {def ? database::Value(*def) : database::Value(nullptr)})) {
        const std::string code = *a.text("coa_code");
        if (code.empty()) continue;
        double foreign = 0.0;
        // Amounts stay in the account's own currency. Receipts and payments are not excluded here,
        // unlike in the booked balance.
        for (const Row& r : sql_rows(s, "SELECT amount FROM bank_transactions WHERE bank_account_id = ? AND "
                                    "transaction_date <= ? AND nominal_code IS NOT NULL AND amount IS NOT NULL ORDER BY id",
                                    {a["id"], date})) {
            foreign += *r.real("amount");
        }
        // Journals entered by hand on the code are money of the account, at
        // their day's rate, unless a statement line without a nominal code
        // of that day carries them.
        for (const Row& j : sql_rows(s, "SELECT je.entry_date AS day, IFNULL(l.debit, 0) - IFNULL(l.credit, 0) AS booked "
                                    "FROM journal_entry_lines l JOIN journal_entries je ON je.id = l.journal_entry_id "
                                    "WHERE l.account_code = ? AND je.entry_date <= ? AND IFNULL(je.is_year_end, 0) = 0 "
                                    "AND NOT (IFNULL(je.reference, '') LIKE 'RCP%' OR IFNULL(je.reference, '') LIKE 'PAY%') "
                                    "AND NOT EXISTS (SELECT 1 FROM bank_transactions bt WHERE bt.bank_account_id = ? "
                                    "AND bt.transaction_date = je.entry_date AND bt.nominal_code IS NULL) "
                                    "ORDER BY je.entry_date, je.id, l.id",
                                    {code, date, a["id"]})) {
            const double in_default = *j.real("booked");
            // An account without a currency keeps the books' own.
            const auto day_rate = a.text("currency").value_or("").empty()
                                      ? std::nullopt
                                      : s.get_exchange_rate_to_default(a.text("currency"), *j.text("day"));
            // Turns a booked amount back into account money: 117.25 at a rate of 1.1725 becomes
            // 100.00, rounded per line. Without a rate, or with a rate of zero, the booked amount
            // is taken as it stands, which also avoids dividing by zero.
            foreign += day_rate && *day_rate != 0.0 ? round2(in_default / *day_rate) : in_default;
        }
        // An account holding less than a penny gets no adjustment, even if its code still has a
        // booked balance.
        if (std::abs(foreign) < 0.01) continue;
        // Year-end closing kept, amounts converted, bank side included: the booked side must cover
        // the same lines that foreign sums.
        const double booked = reference_balance(s, code, date, false, true, true);
        const auto rate = s.get_exchange_rate_to_default(a.text("currency"), date);
        // Without a usable rate on the date there is nothing to value the money at, so the account
        // is passed over.
        if (!rate || *rate == 0.0) continue;
        // With 1000 held, a rate of 1.25 and 1200 booked, the adjustment is 1250 - 1200 = 50.00.
        // Differences under a penny are dropped.
        const double adjustment = round2(foreign * *rate - booked);
        if (std::abs(adjustment) < 0.01) continue;
        const database::FxAdjustment record{adjustment, a.text("name").value_or(""), a.text("currency").value_or(""),
                                            foreign, booked, foreign * *rate};
        // Two accounts may share a code. The later one replaces the record but keeps the earlier
        // one's place in the list; the two are not added together.
        const auto same = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == code; });
        if (same != out.end()) {
            same->second = record;
        } else {
            out.emplace_back(code, record);
        }
    }
    return out;
}

// ---- Generated books ----------------------------------------------------------------------

class EngineReference : public StoreTest, public ::testing::WithParamInterface<unsigned> {};

// A date in 2023 or 2024 as zero-padded text, so that comparing text compares dates. February
// stops at 28, so 2024-02-29 is not drawn, though a period below ends on it.
std::string day(std::mt19937& rng) {
    static const int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = 2023 + static_cast<int>(rng() % 2);
    const int month = 1 + static_cast<int>(rng() % 12);
    const int d = 1 + static_cast<int>(rng() % month_days[month - 1]);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, d);
    return buffer;
}

// The seed decides the book, and the same build draws the same book again, so a failing seed can
// be rerun. Adding, removing or moving a draw from rng changes what follows it.
TEST_P(EngineReference, FastFiguresEqualTheLineByLineReading) {
    std::mt19937 rng(GetParam());
    auto store = open();
    LedgerBuilder b(*store);
    // Seeds 1, 4, 7 and 10 keep their books in EUR. Seeds 4 and 9 then lose their default
    // currency; seed 4 meets both lines, and the order makes null win.
    if (GetParam() % 3 == 1) sql_run(*store, "UPDATE company_settings SET default_currency = 'EUR'");
    if (GetParam() % 5 == 4) sql_run(*store, "UPDATE company_settings SET default_currency = NULL");

    // A bank account whose currency is empty text takes the default currency.
    sql_run(*store, "INSERT INTO currencies (code, name, country) VALUES ('', 'Unset', 'None')");
    const auto pick = [&](const std::vector<std::optional<std::string>>& from) { return from[rng() % from.size()]; };
    for (const char* currency : {"EUR", "USD", "GBP"}) {
        for (int i = 0; i < 12; ++i) {
            // Rates run from 0.5 to about 1.76, with long fractions that make rounding count. The
            // sixth of each currency is zero, to reach the branches for an unusable rate.
            const double rate = (i == 5) ? 0.0 : 0.5 + static_cast<double>(rng() % 10000) / 7919.0;
            try {
                // A date drawn twice for one currency is refused and skipped, so a currency may
                // end up with fewer than twelve rates.
                b.rate(currency, day(rng), rate);
            } catch (const std::exception&) {  // two rates on one date
            }
        }
    }
    // Between them these cover a foreign account, one without a code and one with a code but empty
    // currency text. Which of them are foreign depends on the default currency chosen above.
    const std::vector<std::int64_t> banks{b.bank_account("Current", "5001", "GBP"), b.bank_account("Euro", "5002", "EUR"),
                                          b.bank_account("Dollar", "5003", "USD"), b.bank_account("Loose", std::nullopt, ""),
                                          b.bank_account("Blank", "5004", "")};
    // SQLite's LIKE ignores ASCII case, so "rcp7" and "pay" count as receipts and payments, while
    // "XRCP-1" does not, as the pattern is tied to the start.
    const std::vector<std::optional<std::string>> references{"RCP-0001", "rcp7", "PAY-3", "pay", "JNL-9", "XRCP-1",
                                                             std::nullopt, "YEAR-END-CLOSING", "INV-12"};
    // The four bank codes are among these, so journals also land directly on bank accounts. That
    // feeds the hand-entered journals in reference_fx and the exclusion clause.
    const std::vector<std::optional<std::string>> accounts{"5001", "5002", "5003", "5004", "1000", "1010", "2000",
                                                           "2044", "2050", "3500", "5500", "6000", "7001"};
    // "Receipt 1", "payment x" and "PAYMENT 7" match the exclusion patterns. "Receipts 12" and
    // "Receipt" do not, because the pattern asks for a space after the word.
    const std::vector<std::optional<std::string>> descriptions{"Receipt 1", "payment x", "Receipts 12", std::nullopt,
                                                               "Bank charges", "Receipt", "PAYMENT 7", ""};
    const std::vector<std::optional<std::string>> nominals{"1000", "2000", "2050", "5500", "6000", "5001", "2044",
                                                           std::nullopt, "3500"};
    for (int j = 0; j < 120; ++j) {
        const std::string date = day(rng);
        // From -50.000 to 149.999 in thousandths, so there are negative debits and fractions of a
        // penny. The cast to int comes before the subtraction because rng() is unsigned and would
        // wrap.
        const double amount = static_cast<double>(static_cast<int>(rng() % 200000) - 50000) / 1000.0;
        std::vector<Line> lines;
        const int n = 1 + static_cast<int>(rng() % 3);
        // Lines alternate debit and credit of the same amount, so a journal of one or three lines
        // does not balance; the readings must agree on such books too. About one debit line in
        // seven has no credit value rather than 0.
        for (int k = 0; k < n; ++k) {
            lines.push_back({*pick(accounts), k % 2 ? std::optional<double>(0) : std::optional<double>(amount),
                             k % 2 ? std::optional<double>(amount) : (rng() % 7 == 0 ? std::nullopt : std::optional<double>(0)),
                             pick(descriptions)});
        }
        b.journal(date, pick(references), lines, rng() % 17 == 0);
    }
    // Amounts from -1000.000 to 999.999. Some lines have no nominal code: reference_gl leaves them
    // out, and in reference_fx they hold back that day's hand-entered journals.
    for (int t = 0; t < 300; ++t) {
        const double amount = static_cast<double>(static_cast<int>(rng() % 2000000) - 1000000) / 1000.0;
        b.bank_line(banks[rng() % banks.size()], day(rng), amount, pick(nominals), pick(descriptions));
    }
    // Ids far beyond the others, as a file edited by hand may hold.
    sql_run(*store, "INSERT INTO journal_entries (id, entry_date, reference) VALUES (1000000000000, '2024-02-10', 'JNL-FAR')");
    // These line ids do not fit in 32 bits and leave a huge gap after the generated ones. The date
    // lies within the ranges compared below, so the lines must appear there, in id order.
    sql_run(*store, "INSERT INTO journal_entry_lines (id, journal_entry_id, account_code, debit, credit) VALUES "
                   "(5000000000000, 1000000000000, '1000', 12.5, 0), (5000000000001, 1000000000000, '2000', 0, 12.5)");

    for (const bool exclude : {false, true}) {
        for (const bool convert : {true, false}) {
            EXPECT_EQ(store->get_gl_postings("2023-03-01", "2024-10-31", exclude, convert),
                      reference_gl(*store, "2023-03-01", "2024-10-31", exclude, convert));
        }
    }
    // The trial balance is the postings totalled in order.
    const auto postings = reference_gl(*store, "0001-01-01", "2024-06-30", true, true);
    database::TrialBalance expected;
    // Added in posting order, since another order could change the last bits of a total.
    for (const auto& p : postings) expected.add(p.account_code, p.debit, p.credit);
    EXPECT_EQ(store->get_trial_balance("2024-01-01", "2024-06-30", false, true, true), expected);

    for (const auto& code : accounts) {
        for (const char* as_of : {"2023-06-30", "2024-12-31"}) {
            // The three low bits of flags give the eight combinations: 5, for example, is exclude
            // and bank_side without convert. ASSERT stops at the first difference, and the message
            // names code, date and flags.
            for (int flags = 0; flags < 8; ++flags) {
                const bool exclude = flags & 1, convert = flags & 2, bank_side = flags & 4;
                ASSERT_EQ(store->get_account_balance(*code, as_of, exclude, convert, bank_side),
                          reference_balance(*store, *code, as_of, exclude, convert, bank_side))
                    << *code << " " << as_of << " flags " << flags;
            }
        }
    }

    // Short periods are read through the date indexes, long ones whole: the
    // same postings and totals either way.
    for (const auto& [from, to] : {std::pair{"2024-02-01", "2024-02-29"}, std::pair{"2023-07-01", "2023-09-30"},
                                   std::pair{"2023-01-01", "2024-12-31"}}) {
        const auto period = reference_gl(*store, from, to, true, true);
        EXPECT_EQ(store->get_gl_postings(from, to, true, true), period) << from;
        database::TrialBalance totals;
        for (const auto& p : period) totals.add(p.account_code, p.debit, p.credit);
        EXPECT_EQ(store->get_trial_balance(from, to, true, true, true), totals) << from;
        // The books at a date split at a day give each part's own figures to the bit.
        const std::string before = std::string(from) == "2024-02-01"   ? "2024-01-31"
                                   : std::string(from) == "2023-07-01" ? "2023-06-30"
                                                                       : "2022-12-31";
        // The three parts must equal three separate calls: cumulative at to, cumulative at before,
        // and the movement from from to to.
        const auto split = store->get_trial_balance_split(to, before, from);
        EXPECT_EQ(split.all, store->get_trial_balance(to, to, false));
        EXPECT_EQ(split.before, store->get_trial_balance(before, before, false));
        EXPECT_EQ(split.since, store->get_trial_balance(from, to, true));
        for (const auto& code : accounts) {
            const auto p = store->get_account_period_balance(*code, from, to);
            // The opening balance takes in the first day itself, because the reference reads dates
            // up to and including as_of. That day's postings are therefore not part of the
            // movement.
            const double opening = reference_balance(*store, *code, from, false, true, true);
            const double closing = reference_balance(*store, *code, to, false, true, true);
            EXPECT_EQ(p.opening, opening) << *code << " " << from;
            EXPECT_EQ(p.closing, closing) << *code << " " << to;
            // The net movement falls on one side: 100 to 250 gives debit 150 and credit 0, 250 to
            // 100 the reverse. The difference is compared exactly as subtracted, without another
            // rounding.
            EXPECT_EQ(p.debit, closing - opening > 0 ? closing - opening : 0.0);
            EXPECT_EQ(p.credit, closing - opening < 0 ? opening - closing : 0.0);
        }
    }
    for (const char* date : {"2023-06-30", "2023-12-31", "2024-12-31"}) {
        EXPECT_EQ(store->calculate_unrealized_fx_adjustments(date), reference_fx(*store, date)) << date;
    }
}

// Ten seeds reach the three settings of the default currency: EUR for 1, 7 and 10, null for 4 and
// 9, and the store's own for the rest.
INSTANTIATE_TEST_SUITE_P(Seeds, EngineReference, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u));

}  // namespace
