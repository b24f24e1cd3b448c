// rate, convert, balance, period-balance, gl, trial-balance, net-income,
// retained-earnings: the figures of the ledger engine.
#include <cmath>
#include <iostream>
#include <memory>

#include "shared/dates.hpp"
#include "shared/money.hpp"
#include "shared/text_utils.hpp"
#include "tools/cli/store_access.hpp"

namespace tamsadle::cli {

// Follows the parser's convention for validators: empty text means accepted, any other text is the
// message shown to the user. The parameter can be changed by a validator, but this one leaves it
// as typed. The e-mail and history commands check their dates with it too, so a change here
// reaches them as well.
const CLI::Validator IsoDate(
    [](std::string& text) -> std::string {
        if (dates::parse_iso(text)) return {};
        return "'" + text + "' is not a date of the form YYYY-MM-DD";
    },
    "DATE");

// An amount written as a finite decimal number: digits with an optional sign,
// point and exponent; nothing that reads as infinity, NaN or hexadecimal.
const CLI::Validator DecimalAmount(
    [](std::string& text) -> std::string {
        const auto wrong = "'" + text + "' is not an amount (write a decimal number such as 1250.50)";
        // std::stod alone would accept "inf", "nan", "0x10" and leading blanks. Limiting the
        // characters first keeps those out; what remains can still be badly formed, such as "1-2",
        // and is left to the parsing below.
        if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string::npos) return wrong;
        try {
            std::size_t used = 0;
            // stod stops quietly at the first character it cannot use and reports how far it came.
            // For "1-2" it returns 1 with used = 1, which is less than the size 3, so the text is
            // refused; "12e" fails the same way with used = 2.
            const double value = std::stod(text, &used);
            if (used != text.size() || !std::isfinite(value)) return wrong;
        } catch (const std::exception&) {
            // Reached for text without any number in it, such as "-" or "e5", and for a number
            // beyond the range of a double, such as "1e999". Both become the ordinary message
            // instead of an exception out of the parser.
            return wrong;
        }
        return {};
    },
    "AMOUNT");

namespace {

using money::format_2f;


// Filled by the parser and read by the callbacks of all the commands below. The three flags
// exclude_closing, no_convert and no_bank_side start as false, so leaving them out gives the full,
// converted figures; the no_ flags are turned round where they are passed to the store.
struct EngineOptions {
    std::string code;
    std::string currency;
    double amount = 0.0;
    // Without a value when --date is not given, which the store receives as it stands; for the
    // rate command that means the latest one.
    std::optional<std::string> date;
    std::string as_of;
    std::string from;
    std::string to;
    bool exclude_closing = false;
    bool no_convert = false;
    bool no_bank_side = false;
    bool cumulative = false;
};

// For commands that need a whole period. Both dates are required, so the callbacks can use from
// and to without testing for empty text. The fields are bound by reference and must outlive the
// parsing.
void add_range(CLI::App* cmd, EngineOptions& o) {
    cmd->add_option("--from", o.from, "First date, YYYY-MM-DD")->required()->check(IsoDate);
    cmd->add_option("--to", o.to, "Last date, YYYY-MM-DD")->required()->check(IsoDate);
}

}  // namespace

void register_engine_commands(CLI::App& app, Context& ctx) {
    // Held by shared pointer because the callbacks run after this function has returned; each of
    // them keeps its own share.
    auto o = std::make_shared<EngineOptions>();

    auto* rate = app.add_subcommand("rate", "Exchange rate of a currency to the default currency");
    rate->add_option("CURRENCY", o->currency)->required();
    rate->add_option("--date", o->date, "Rate in force on this date (default: the latest)")->check(IsoDate);
    rate->callback([&ctx, o] {
        auto store = open_store(ctx, false, access::Feature::reports);
        const database::ReadSnapshot snapshot(*store);  // the books at one moment, while others write
        const auto r = store->get_exchange_rate_to_default(o->currency, o->date);
        // A missing rate is given as null and not as 0 or as an error, so whoever reads the result
        // has to tell it from a number. The date is null in the same way when the latest rate was
        // asked for.
        ctx.result = Json{{"currency", o->currency}, {"date", o->date ? Json(*o->date) : Json(nullptr)},
                          {"rate", r ? Json(*r) : Json(nullptr)}};
    });

    auto* convert = app.add_subcommand("convert", "Convert an amount into the default currency");
    // The validator sees the text before it is turned into a double, which is why it can refuse
    // spellings that the conversion itself might take.
    convert->add_option("AMOUNT", o->amount, "A decimal amount, such as 1250.50 or -3")->required()->check(DecimalAmount);
    convert->add_option("CURRENCY", o->currency)->required();
    convert->add_option("--date", o->date, "Convert at the rate in force on this date")->check(IsoDate);
    convert->callback([&ctx, o] {
        auto store = open_store(ctx, false, access::Feature::reports);
        const database::ReadSnapshot snapshot(*store);  // the books at one moment, while others write
        const double converted = store->convert_to_default_currency(o->amount, o->currency, o->date);
        // The result keeps the converted amount at full precision, for use in further sums. Just
        // the table shows it at two decimals, and the amount typed stays as it was read in both.
        ctx.result = Json{{"amount", o->amount}, {"currency", o->currency}, {"converted", converted}};
        ctx.table = Json{{"amount", o->amount}, {"currency", o->currency}, {"converted", format_2f(converted)}};
    });

    auto* balance = app.add_subcommand("balance", "Balance of an account at a date (debit minus credit)");
    balance->add_option("CODE", o->code)->required();
    balance->add_option("--as-of", o->as_of, "Balance at the end of this date")->required()->check(IsoDate);
    balance->add_flag("--exclude-closing", o->exclude_closing, "Leave out the year-end closing journals");
    balance->add_flag("--no-convert", o->no_convert, "Take bank amounts as they stand");
    balance->add_flag("--no-bank-side", o->no_bank_side, "Leave out the bank account's own transactions");
    balance->callback([&ctx, o] {
        auto store = open_store(ctx, false, access::Feature::reports);
        const database::ReadSnapshot snapshot(*store);  // the books at one moment, while others write
        // The store asks what to include while the options say what to leave out, hence the two
        // negations. The first flag is passed as it is, because there both sides speak of
        // excluding. The three are neighbouring booleans, so an exchange of two of them would
        // still compile.
        const double b = store->get_account_balance(o->code, o->as_of, o->exclude_closing, !o->no_convert,
                                                    !o->no_bank_side);
        ctx.result = Json{{"account_code", o->code}, {"as_of", o->as_of}, {"balance", b}};
        ctx.table = Json{{"account_code", o->code}, {"as_of", o->as_of}, {"balance", format_2f(b)}};
    });

    auto* period = app.add_subcommand("period-balance", "Opening, movement and closing of an account");
    period->add_option("CODE", o->code)->required();
    add_range(period, *o);
    period->add_flag("--exclude-closing", o->exclude_closing, "Leave out the year-end closing journals");
    period->add_flag("--no-convert", o->no_convert, "Take bank amounts as they stand");
    period->callback([&ctx, o] {
        auto store = open_store(ctx, false, access::Feature::reports);
        const database::ReadSnapshot snapshot(*store);  // the books at one moment, while others write
        // One call gives all four figures, so opening, movement and closing come from the same
        // options and the same snapshot.
        const auto p = store->get_account_period_balance(o->code, o->from, o->to, o->exclude_closing, !o->no_convert);
        ctx.result = Json{{"opening", p.opening}, {"debit", p.debit}, {"credit", p.credit}, {"closing", p.closing}};
        ctx.table = Json{{"opening", format_2f(p.opening)},
                         {"debit", format_2f(p.debit)},
                         {"credit", format_2f(p.credit)},
                         {"closing", format_2f(p.closing)}};
    });

    auto* gl = app.add_subcommand("gl", "General-ledger postings of a period");
    add_range(gl, *o);
    gl->add_flag("--exclude-closing", o->exclude_closing, "Leave out the year-end closing journals");
    gl->add_flag("--no-convert", o->no_convert, "Take bank amounts as they stand");
    // Does not set ctx.result or ctx.table: the rows go straight to standard output in the chosen
    // format. Gathering them first would make memory grow with the length of the period.
    gl->callback([&ctx, o] {
        auto store = open_store(ctx, false, access::Feature::reports);
        const database::ReadSnapshot snapshot(*store);  // the books at one moment, while others write
        // Written as the postings come, in constant memory however long the period.
        RowStream rows(std::cout, ctx.format,
                       {"date", "source", "source_id", "account_code", "debit", "credit", "description"});
        JsonObject json;
        // One cell for each of the seven headings above, in the same order. The indexes 0 to 6
        // below and the closing row have to follow any change of the headings.
        std::vector<std::string> cells(7);
        double debit = 0.0, credit = 0.0;
        store->for_each_gl_posting(
            o->from, o->to, {.exclude_year_end_closing = o->exclude_closing, .convert_to_default = !o->no_convert},
            [&](const database::PostingView& p) {
                // Added up before the formats part ways, so the totals are complete for JSON as
                // well. They sum the unrounded amounts: two debits of 0.004 count as 0.008,
                // although each row shows its own amount at two decimals.
                debit += p.debit;
                credit += p.credit;
                // In JSON the amounts go out as numbers and not as text of two decimals. The cells
                // are passed along untouched, and the early return skips the filling of them.
                if (ctx.format == Format::json) {
                    json.clear();
                    json.field("date", p.date)
                        .field("source", p.source)
                        .field("source_id", p.source_id)
                        .field("account_code", p.account_code)
                        .field("debit", p.debit)
                        .field("credit", p.credit)
                        .field("description", p.description);
                    rows.row(json.text(), cells);
                    return;
                }
                // Cells keep their buffers from row to row.
                auto put = [](std::string& cell, std::string_view value) {
                    // Text from the books may hold bytes that are not valid UTF-8. The usual,
                    // valid case is copied into the buffer the cell already has; just the other
                    // case pays for building a repaired string.
                    if (text::is_valid_utf8(value)) {
                        cell.assign(value);
                    } else {
                        cell = text::to_valid_utf8(value);
                    }
                };
                put(cells[0], p.date);
                cells[1].assign(p.source);
                cells[2].assign(std::to_string(p.source_id));
                put(cells[3], p.account_code);
                // Writes into the cell itself, so a long run of postings does not need a new
                // string for each amount.
                money::assign_2f(cells[4], p.debit);
                money::assign_2f(cells[5], p.credit);
                put(cells[6], p.description);
                // The counterpart of the JSON branch: here the JSON text is empty and the cells
                // carry the row.
                rows.row({}, cells);
            });
        // Closes the stream after the last posting, so it has to stay outside the callback. A
        // period without postings comes here too, with totals of 0.
        rows.finish({"Total", "", "", "", format_2f(debit), format_2f(credit), ""});
    });

    auto* tb = app.add_subcommand("trial-balance", "Debits and credits per account");
    add_range(tb, *o);
    tb->add_flag("--cumulative", o->cumulative, "From the beginning of the books up to --to");
    tb->add_flag("--exclude-closing", o->exclude_closing, "Leave out the year-end closing journals");
    tb->add_flag("--no-convert", o->no_convert, "Take bank amounts as they stand");
    tb->callback([&ctx, o] {
        auto store = open_store(ctx, false, access::Feature::reports);
        const database::ReadSnapshot snapshot(*store);  // the books at one moment, while others write
        // --cumulative is turned round, since the store asks for the balances of the period alone.
        // --from stays required and is passed on even with --cumulative, because add_range knows
        // nothing of that flag.
        const auto trial = store->get_trial_balance(o->from, o->to, {.period_balances_only = !o->cumulative, .exclude_year_end_closing = o->exclude_closing, .convert_to_default = !o->no_convert});
        // The two outputs differ in shape: the JSON is an object keyed by account code, for
        // looking an account up, while the table is a list of rows in the order of the entries.
        Json json = Json::object();
        Json table = Json::array();
        double debit = 0.0, credit = 0.0;
        for (const auto& [code, t] : trial.entries()) {
            json[code] = Json{{"debit", t.debit}, {"credit", t.credit}};
            table.push_back(Json{{"account_code", code}, {"debit", format_2f(t.debit)}, {"credit", format_2f(t.credit)}});
            debit += t.debit;
            credit += t.credit;
        }
        // The total stands in the table alone. In the JSON it would sit among the account codes as
        // if it were an account, so a reader of the JSON adds the figures up itself. Without
        // entries the table consists of just this row.
        table.push_back(Json{{"account_code", "Total"}, {"debit", format_2f(debit)}, {"credit", format_2f(credit)}});
        ctx.result = std::move(json);
        ctx.table = std::move(table);
    });

    auto* ni = app.add_subcommand("net-income", "Net income, revenue and expenses of a period");
    add_range(ni, *o);
    ni->callback([&ctx, o] {
        auto store = open_store(ctx, false, access::Feature::reports);
        const database::ReadSnapshot snapshot(*store);  // the books at one moment, while others write
        // The three figures come from one calculation. There is no option here to leave out
        // closing journals or conversion, unlike in the commands above.
        const auto n = store->calculate_net_income(o->from, o->to);
        ctx.result = Json{{"net_income", n.net_income}, {"total_revenue", n.total_revenue},
                          {"total_expenses", n.total_expenses}};
        ctx.table = Json{{"net_income", format_2f(n.net_income)},
                         {"total_revenue", format_2f(n.total_revenue)},
                         {"total_expenses", format_2f(n.total_expenses)}};
    });

    auto* re = app.add_subcommand("retained-earnings", "Retained earnings at a date");
    re->add_option("--as-of", o->as_of, "Up to and including this date")->required()->check(IsoDate);
    re->callback([&ctx, o] {
        auto store = open_store(ctx, false, access::Feature::reports);
        const database::ReadSnapshot snapshot(*store);  // the books at one moment, while others write
        const double r = store->calculate_retained_earnings(o->as_of);
        // A second read beside the figure itself. The snapshot taken above covers both, so the
        // account named belongs to the same state of the books as the amount, even if another
        // program changes the setting in between.
        const std::string account = store->get_retained_earnings_account();
        ctx.result = Json{{"as_of", o->as_of}, {"retained_earnings", r}, {"account", account}};
        ctx.table = Json{{"as_of", o->as_of}, {"retained_earnings", format_2f(r)}, {"account", account}};
    });
}

}  // namespace tamsadle::cli
