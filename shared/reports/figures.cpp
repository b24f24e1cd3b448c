// The figures the reports and the dashboard share: the chart of accounts,
// the books' position at a date with its retained earnings, the bank
// balances, and the dashboard's figures.
#include "shared/reports/report_support.hpp"

#include <chrono>
#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

#include "shared/database/account_classes.hpp"
#include "shared/dates.hpp"
#include "shared/money.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/listing/listings.hpp"
#include "shared/reports/reports.hpp"
#include "shared/reports/trading.hpp"

namespace tamsadle::reports {

using namespace support;

namespace {

using database::AccountTotals;
using database::DatabaseService;
using database::TrialBalance;

// Credit minus debit of the profit-and-loss accounts in a trial balance.
double profit_in(const TrialBalance& tb, const std::map<std::string, ChartAccount>& accounts) {
    // Income counts as positive and costs as negative: sales credited 1000 and rent debited 300
    // give 700.
    double profit = 0.0;
    for (const auto& [code, totals] : tb.entries()) {
        // A code the chart does not hold arrives as null and is passed over as unclassified,
        // except the exchange account, which side_of counts in any case.
        if (side_of(code, find_account(accounts, code)) == Side::profit_and_loss) profit += totals.credit - totals.debit;
    }
    return profit;
}

std::string default_currency(DatabaseService& books) {
    const auto profile = books.get_company_settings();
    // Falls back to GBP both when there are no company settings and when they hold no currency.
    return profile ? profile->text("default_currency").value_or("GBP") : std::string("GBP");
}

}  // namespace

// ---- Shared by the report tables (report_support.hpp) ---------------------------------

namespace support {

std::map<std::string, ChartAccount> chart(DatabaseService& books) {
    std::map<std::string, ChartAccount> out;
    for (auto& account : listing::list_accounts(books)) {
        // Keyed by code, so if a code were listed twice the later account would replace the
        // earlier.
        out[account.code] = {std::move(account.name), std::move(account.category), account.active};
    }
    return out;
}

// The order of the tests matters. The exchange account is settled by its code before the chart is
// consulted, so it counts as profit and loss even when the chart lacks it; only then is a missing
// account unclassified.
Side side_of(const std::string& code, const ChartAccount* account) {
    if (code == FX_ACCOUNT) return Side::profit_and_loss;
    if (!account) return Side::unclassified;
    if (database::in_profit_and_loss(account->category)) return Side::profit_and_loss;
    const database::AccountClass* c = database::account_class(account->category);
    if (!c) return Side::unclassified;
    if (c->section == database::AccountSection::assets) return Side::assets;
    if (c->section == database::AccountSection::liabilities) return Side::liabilities;
    // Whatever class is neither an asset nor a liability falls here, so a new section would be
    // taken as equity until it has a test of its own.
    return Side::equity;
}

const ChartAccount* find_account(const std::map<std::string, ChartAccount>& accounts, const std::string& code) {
    const auto it = accounts.find(code);
    // Points into the map passed in, so the result is good only while that map keeps the entry.
    return it == accounts.end() ? nullptr : &it->second;
}

bool holds_retained_earnings(const std::string& code, const std::string& named) {
    // Besides the two fixed codes the books may name an account of their own. Naming one of the
    // fixed codes does no harm, since a code is tested once and not added per match.
    return code == database::RETAINED_EARNINGS_CODE || code == database::INCOME_SUMMARY_CODE || code == named;
}

TrialBalance with_closings(DatabaseService& books, const std::string& from, const std::string& to,
                           bool period_balances_only) {
    TrialBalance tb = books.get_trial_balance(from, to, {.period_balances_only = period_balances_only});
    // The closing postings are added to what the trial balance gives, so that reading must not
    // hold them already or they would count twice. For balances to date they are read from the
    // first day of the calendar, and the given first day does not limit them.
    for (const auto& p : books.get_year_end_postings(period_balances_only ? from : "0001-01-01", to)) {
        tb.add(p.account_code, p.debit, p.credit);
    }
    return tb;
}

Position position_at(DatabaseService& books, const std::string& as_of,
                     const std::map<std::string, ChartAccount>& accounts) {
    Position p;
    p.year = financial_year(books, as_of);
    p.retained_code = books.get_retained_earnings_account();
    // The books at the date, before the year and in the year, from one
    // reading of the ledger and one of the closing journals.
    const auto first_day = parse_date(p.year.first_day);
    // A year that starts on 0001-01-01 has no day before it that the ledger's dates could express.
    // The day before is then left empty and no earlier profit is worked out.
    const bool earlier_years =
        first_day > std::chrono::year_month_day{std::chrono::year{1}, std::chrono::January, std::chrono::day{1}};
    const std::string before = earlier_years ? dates::to_iso(dates::day_before(first_day)) : std::string();
    auto split = books.get_trial_balance_split(as_of, before, p.year.first_day);
    for (const auto& c : books.get_year_end_postings("0001-01-01", as_of)) {
        split.all.add(c.account_code, c.debit, c.credit);
        // The dates are compared as text, which agrees with their order in time because ISO dates
        // put the year first and pad with zeros. With no earlier years the other bound is empty
        // text, and no date sorts at or below it.
        if (c.date >= p.year.first_day) {
            split.since.add(c.account_code, c.debit, c.credit);
        } else if (c.date <= before) {
            split.before.add(c.account_code, c.debit, c.credit);
        }
    }
    // Moved only after the closing postings have been added; from here the totals are read from
    // the position.
    p.all = std::move(split.all);
    for (const auto& [code, totals] : p.all.entries()) {
        if (holds_retained_earnings(code, p.retained_code)) {
            // Credit less debit, so profits kept are positive and losses negative.
            p.retained.brought_forward += totals.credit - totals.debit;
        }
    }
    // The year's closing postings are in this part too. If 1000 of income is closed within the
    // year, its 1000 credit and the closing debit leave 0 here, and the 1000 posted to retained
    // earnings is in the amount brought forward, so it counts once.
    p.retained.profit_for_year = profit_in(split.since, accounts);
    // What earlier years' income and expense accounts still hold after their closing postings:
    // zero for a year fully closed, its profit for one left open.
    if (earlier_years) p.retained.earlier_years_open = profit_in(split.before, accounts);
    return p;
}

std::vector<Position> positions_at(DatabaseService& books, const std::vector<std::string>& dates,
                                   const std::map<std::string, ChartAccount>& accounts) {
    // Gives the same figures as position_at for each date, in the order of the dates, but collects
    // all the ranges first so that one call reads them and one more reads the closing postings.
    std::vector<Position> out(dates.size());
    const std::string retained_code = books.get_retained_earnings_account();
    // Per date: everything to it, its year's movements, and (when the books
    // reach back before that year) everything before the year.
    struct Parts {
        std::size_t all, since;
        std::optional<std::size_t> before;
        std::string before_day;
    };
    std::vector<Parts> parts;
    std::vector<DatabaseService::DateRange> ranges;
    for (std::size_t i = 0; i < dates.size(); ++i) {
        parse_date(dates[i]);
        Position& p = out[i];
        p.year = financial_year(books, dates[i]);
        p.retained_code = retained_code;
        // The indexes are taken before the ranges are pushed and must match the order of the
        // pushes below. With earlier years the first date uses 0, 1 and 2 and the second 3, 4 and
        // 5; without them a date uses only two.
        Parts part{ranges.size(), ranges.size() + 1, std::nullopt, {}};
        ranges.push_back({"0001-01-01", dates[i]});
        ranges.push_back({p.year.first_day, dates[i]});
        const auto first_day = parse_date(p.year.first_day);
        if (first_day > std::chrono::year_month_day{std::chrono::year{1}, std::chrono::January, std::chrono::day{1}}) {
            part.before_day = dates::to_iso(dates::day_before(first_day));
            part.before = ranges.size();
            ranges.push_back({"0001-01-01", part.before_day});
        }
        parts.push_back(std::move(part));
    }
    // Also protects the search for the latest date below, which must not be dereferenced for an
    // empty list.
    if (dates.empty()) return out;
    auto tbs = books.get_trial_balances(ranges, {});
    // The latest date bounds the one reading of closing postings; each date then skips those after
    // it.
    const std::string last = *std::max_element(dates.begin(), dates.end());
    const auto closings = books.get_year_end_postings("0001-01-01", last);
    for (std::size_t i = 0; i < dates.size(); ++i) {
        Position& p = out[i];
        const Parts& part = parts[i];
        // Each date has trial balances of its own, even when two dates are equal, so adding
        // closing postings for one leaves the others untouched.
        TrialBalance& all = tbs[part.all];
        TrialBalance& since = tbs[part.since];
        for (const auto& c : closings) {
            if (c.date > dates[i]) continue;
            all.add(c.account_code, c.debit, c.credit);
            if (c.date >= p.year.first_day) {
                since.add(c.account_code, c.debit, c.credit);
            } else if (part.before && c.date <= part.before_day) {
                tbs[*part.before].add(c.account_code, c.debit, c.credit);
            }
        }
        for (const auto& [code, totals] : all.entries()) {
            if (holds_retained_earnings(code, p.retained_code)) p.retained.brought_forward += totals.credit - totals.debit;
        }
        p.retained.profit_for_year = profit_in(since, accounts);
        if (part.before) p.retained.earlier_years_open = profit_in(tbs[*part.before], accounts);
        // Comes last because the loop over the entries above still reads the trial balance that is
        // moved away here.
        p.all = std::move(all);
    }
    return out;
}

}  // namespace support

// ---- Shared figures -------------------------------------------------------------------

RetainedEarnings retained_earnings(DatabaseService& books, const std::string& as_of) {
    // Works out the whole position and keeps only its earnings; a caller that also needs the
    // balances does better with position_at, as the dashboard does.
    return position_at(books, as_of, chart(books)).retained;
}

namespace {

// Bank accounts at a date, booked values read off the books as they stand then.
std::vector<BankBalance> bank_balances_in(DatabaseService& books, const TrialBalance& tb, const std::string& as_of) {
    std::vector<BankBalance> out;
    const auto own = ledger::bank_own_balances(books, as_of);
    for (const auto& account : listing::list_bank_accounts(books)) {
        BankBalance b;
        b.id = account.id;
        b.name = account.name;
        b.currency = account.currency;
        b.coa_code = account.coa_code;
        // An empty code is treated as no code, so the account is not looked up in the trial
        // balance under an empty name.
        if (b.coa_code && b.coa_code->empty()) b.coa_code.reset();
        const auto found = own.find(b.id);
        // An account with no balance of its own on record counts as zero and is still listed.
        b.own_balance = found == own.end() ? 0.0 : found->second;
        // Without a ledger code nothing is booked against the account, and the booked value keeps
        // its default.
        if (b.coa_code) {
            const AccountTotals t = tb.totals(*b.coa_code);
            b.booked = t.debit - t.credit;
        }
        out.push_back(std::move(b));
    }
    return out;
}

}  // namespace

std::vector<BankBalance> bank_balances(DatabaseService& books, const std::string& as_of) {
    parse_date(as_of);
    // Balances to date with the closing postings, the same content as the position the dashboard
    // passes, so both show the same booked values.
    return bank_balances_in(books, with_closings(books, as_of, as_of, false), as_of);
}

Dashboard dashboard(DatabaseService& books, const std::string& today) {
    // Every figure of it from the books as they stood at one moment.
    const database::ReadSnapshot snapshot(books);
    Dashboard d;
    d.period = reporting_period(books, today);
    d.currency = default_currency(books);
    d.income = books.net_income_figures(d.period.year.first_day, d.period.to);
    // One reading of the books at the date serves the earnings and the banks.
    const Position position = position_at(books, d.period.to, chart(books));
    d.retained = position.retained;
    // Takes the full trial balance of the position already read, which saves a second reading of
    // the ledger.
    d.banks = bank_balances_in(books, position.all, d.period.to);
    d.exchange = books.calculate_unrealized_fx_adjustments(d.period.to);
    d.has_entries = listing::holds_entries(books);
    // The aged balances are taken at today, while the figures above stand at the end of the
    // reporting period.
    const auto customers = aged_balances(books, database::PartyKind::customer, today);
    const auto suppliers = aged_balances(books, database::PartyKind::supplier, today);
    d.receivable = {customers.total, customers.overdue};
    d.payable = {suppliers.total, suppliers.overdue};
    return d;
}

std::map<std::string, double> account_balances(DatabaseService& books, const std::string& as_of) {
    std::map<std::string, double> out;
    const TrialBalance tb = with_closings(books, as_of, as_of, false);
    for (const auto& [code, totals] : tb.entries()) {
        // Rounded once, after the subtraction, so the error of the sums is not carried out. Debits
        // are positive, and an account whose entries cancel stays in the map with zero.
        out[code] = money::round2(totals.debit - totals.credit);
    }
    return out;
}

}  // namespace tamsadle::reports
