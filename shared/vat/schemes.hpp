// The schemes the books account for VAT under, each from a day on: standard
// (the invoice basis), cash accounting (VAT counts when money is received or
// paid) and the flat rate scheme (box 1 a percentage of the VAT-inclusive
// turnover); the entries of a period as its scheme counts them; and the
// corrections of errors found later, entered in the return of their day.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shared/database/service.hpp"
#include "shared/vat/returns.hpp"

namespace tamsadle::vat {

enum class Scheme { standard, cash, flat_rate };
std::string scheme_name(Scheme scheme);   // "standard", "cash", "flat-rate"
std::string scheme_title(Scheme scheme);  // "Standard (invoice basis)", "Cash accounting", "Flat rate"
std::optional<Scheme> scheme_named(const std::string& name);

// A scheme from a day on (the first day of a period), until the next one.
struct SchemeChoice {
    std::string from;
    Scheme scheme = Scheme::standard;
    std::optional<double> flat_rate;  // the sector's percentage, on the flat rate scheme
};
// Oldest first.
std::vector<SchemeChoice> vat_schemes(database::DatabaseService& store);
// The scheme in force on a day: standard before the first choice.
SchemeChoice scheme_on(database::DatabaseService& store, const std::string& date);
SchemeChoice scheme_on(const std::vector<SchemeChoice>& schemes, const std::string& date);

// Keeps a choice (replacing one from the same day). Refused unless it starts
// on the first day of a VAT period after the last filed one, and, on the
// flat rate scheme, with a percentage above 0 and below 100.
database::ResultRecord set_vat_scheme(database::DatabaseService& store, const SchemeChoice& choice);
// Removes the choice from a day; refused where a filed return lies after it.
database::ResultRecord remove_vat_scheme(database::DatabaseService& store, const std::string& from);

// The flat rate scheme's figures for a period: the VAT-inclusive turnover
// the percentage applies to, the goods bought (for the test of a
// limited-cost business: goods under 2% of the turnover or under £1,000 a
// year, £250 a quarter, cost it 16.5%) and the percentages used (one less
// in the first year of registration).
struct FlatRateFigures {
    double sector_rate = 0.0;
    double turnover = 0.0;
    double goods = 0.0;
    double goods_limit = 0.0;  // a business buying less is of limited cost
    bool limited_cost = false;
    double rate = 0.0;                        // the percentage applied
    std::optional<std::string> first_year_until;  // the day the one-point reduction ends, where it applies
};

// The period's entries as its scheme counts them (and its corrections):
// standard, every issued document and entry with VAT on its day; cash
// accounting, each receipt and payment set against a document carrying its
// share of the document's VAT and net (the last share what is left, so that
// a document paid in parts counts exactly once in all), credit and debit
// notes counting through the money they leave to pay, bank lines and
// journal lines on their day (and in the first period after it, what the
// documents dated under it still hold unpaid); flat rate, each sale at its VAT-inclusive
// value (box 6) and the percentage of it (box 1), purchases only where they
// are capital goods of £2,000 or more, VAT included (boxes 4 and 7).
struct SchemeLines {
    SchemeChoice scheme;
    std::vector<VatLine> lines;
    std::optional<FlatRateFigures> flat_rate;
};
SchemeLines scheme_lines(database::DatabaseService& store, const std::string& from, const std::string& to);

// The words a return names its scheme with: "Flat rate 12.5% (limited-cost
// business: 16.5%)".
std::string scheme_description(const SchemeLines& lines);

// A correction of an error found after its return was filed, entered in the
// return whose period holds its day: VAT on sales (box 1) or purchases (box
// 4), and the net value (box 6 or 7).
struct Adjustment {
    std::int64_t id = 0;
    std::string date;
    VatSide side = VatSide::sales;
    double net = 0.0;
    double vat = 0.0;
    std::string reason;
    std::string error_period;  // the period the error was made in, as the user names it
    std::string entered_by;
};
std::vector<Adjustment> adjustments(database::DatabaseService& store, const std::string& from, const std::string& to);
// Keeps a correction. Refused in a filed period, and where the net of the
// errors corrected in its return would pass the threshold of a return
// (£10,000, or 1% of box 6 up to £50,000): those are told to HMRC on form
// VAT652. The result's record_id is the correction's.
database::ResultRecord add_adjustment(database::DatabaseService& store, const Adjustment& adjustment);
database::ResultRecord remove_adjustment(database::DatabaseService& store, std::int64_t id);

}  // namespace tamsadle::vat
