// report NAME: the reports of the books, as the windows show them.
#include <algorithm>
#include <iostream>
#include <memory>

#include "shared/dates.hpp"
#include "shared/money.hpp"
#include "shared/reports/reports.hpp"
#include "shared/text_utils.hpp"
#include "tools/cli/store_access.hpp"

namespace tamsadle::cli {

namespace {

// What the parser fills for one report. In the plain strings empty means not given, and the
// callback's checks rest on that.
struct ReportOptions {
    std::string name;
    std::string from;
    std::string to;
    std::string as_of;
    std::string account;
    std::string party;
    std::optional<std::int64_t> id;
    std::optional<std::string> columns;
    std::vector<std::string> compare;
    bool year_to_date = false;
    std::optional<std::string> budget;
};

// The columns asked for, as the core lays them out.
reports::ColumnLayout layout_of(const ReportOptions& o) {
    reports::ColumnLayout layout;
    if (o.columns) {
        // An unknown word gives no step and is refused, while leaving --columns out also leaves
        // the step empty but is accepted. The test therefore sits inside the branch.
        layout.step = reports::column_step(*o.columns);
        if (!layout.step) throw CLI::ValidationError("--columns", "give month, quarter or year");
    }
    for (const auto& c : o.compare) {
        const auto comparison = reports::comparison(c);
        if (!comparison) throw CLI::ValidationError("--compare", "give previous or last-year");
        // A comparison given twice makes one column, and the order of first mention is kept:
        // last-year, previous, last-year becomes last-year, previous.
        if (std::find(layout.compare.begin(), layout.compare.end(), *comparison) == layout.compare.end()) {
            layout.compare.push_back(*comparison);
        }
    }
    layout.year_to_date = o.year_to_date;
    layout.budget = o.budget;
    return layout;
}

// A cell holding neither text nor a number becomes null, so the cells after it keep their place
// under their columns.
Json cell_json(const reports::Cell& cell) {
    if (const auto* text = std::get_if<std::string>(&cell)) return *text;
    if (const auto* amount = std::get_if<double>(&cell)) return *amount;
    return nullptr;
}

const char* row_kind_name(reports::RowKind kind) {
    switch (kind) {
        case reports::RowKind::heading: return "heading";
        case reports::RowKind::line: return "line";
        case reports::RowKind::subtotal: return "subtotal";
        case reports::RowKind::total: return "total";
    }
    // Reached only by a kind the switch does not list, so a new RowKind would be reported as a
    // line until it gets a case of its own.
    return "line";
}

// The report written as its rows come, in the one format asked: JSON as one
// object (rows with their kind and cells), CSV as the windows export it, or
// a table under the report's heading with its notes below, amounts with two
// decimals.
void write_report(std::ostream& out, Format format, const reports::ReportTable& table) {
    if (format == Format::csv) {
        reports::write_csv(table, [&](std::string_view line) { out << printable(line); });
        out.flush();
        return;
    }
    if (format == Format::json) {
        Json columns = Json::array();
        for (const auto& c : table.columns) {
            columns.push_back(Json{{"title", c.title}, {"type", c.type == reports::ColumnType::money     ? "money"
                                                                 : c.type == reports::ColumnType::percent ? "percent"
                                                                                                          : "text"}});
        }
        // The object is written in pieces, so the rows need not be gathered into one Json first.
        // The head must end in its closing brace and hold at least one key: {"title":"T"} loses
        // the brace, and ,"rows":[ can then follow.
        std::string head = dump_json(Json{{"report", reports::report_name(table.kind)}, {"title", table.title},
                                          {"company", table.company}, {"period", table.period},
                                          {"currency", table.currency}, {"columns", columns}});
        head.pop_back();  // the object goes on with its rows
        out << head << ",\"rows\":[";
        bool first = true;
        table.for_each_row([&](const reports::ReportRow& row) {
            Json cells = Json::array();
            for (const auto& cell : row.cells) cells.push_back(cell_json(cell));
            // The comma goes before each row but the first, so no row has to know whether it is
            // the last, and a report without rows still gives a valid empty array.
            out << (first ? "" : ",") << dump_json(Json{{"kind", row_kind_name(row.kind)}, {"cells", cells}});
            first = false;
        });
        out << "],\"notes\":" << dump_json(table.notes);
        // The key is left out for a report that makes no statement about balancing, so its absence
        // does not mean false.
        if (table.balanced) out << ",\"balanced\":" << (*table.balanced ? "true" : "false");
        out << '}' << std::endl;
        return;
    }
    out << printable(table.title + ": " + table.company) << "\n"
        << printable(table.period + ", in " + table.currency) << "\n\n";
    std::vector<std::string> titles;
    for (const auto& c : table.columns) titles.push_back(text::to_valid_utf8(c.title));
    {
        // The enclosing block ends the row stream before the blank line and the notes are written
        // below the table.
        RowStream rows(out, Format::table, titles);
        // Reused from row to row and as wide as the titles, so each slot has to be set or cleared
        // on every pass.
        std::vector<std::string> cells(titles.size());
        table.for_each_row([&](const reports::ReportRow& row) {
            for (std::size_t i = 0; i < cells.size(); ++i) {
                // A row may be shorter than the header: with three columns and two cells the third
                // is printed blank. Cells beyond the last column are not shown.
                const reports::Cell* cell = i < row.cells.size() ? &row.cells[i] : nullptr;
                if (cell && std::holds_alternative<double>(*cell)) {
                    cells[i] = reports::cell_text(*cell, table.columns[i].type, false);
                } else if (const auto* text = cell ? std::get_if<std::string>(cell) : nullptr) {
                    cells[i] = text::to_valid_utf8(*text);
                } else {
                    // Without this an empty cell would repeat the text of the row above.
                    cells[i].clear();
                }
            }
            rows.row({}, cells);
        });
        rows.finish({});
    }
    out << "\n";
    for (const auto& note : table.notes) out << printable(note) << "\n";
    out.flush();
}

}  // namespace

void register_report_commands(CLI::App& app, Context& ctx) {
    auto o = std::make_shared<ReportOptions>();
    std::vector<std::string> names;
    std::string listed;
    // One pass fills both the accepted names and the help text, so a kind added to the core's list
    // appears in both.
    for (const auto kind : reports::ALL_REPORT_KINDS) {
        names.push_back(reports::report_name(kind));
        listed += (listed.empty() ? "" : ", ") + names.back();
    }
    // Added after the loop because it is accepted as a name but handled apart: it needs an ID, and
    // the help mentions it separately.
    names.push_back("reconciliation");
    auto* report = app.add_subcommand("report", "A report of the books: " + listed + "; reconciliation ID");
    report->add_option("NAME", o->name, "Which report")->required()->check(CLI::IsMember(names));
    report->add_option("ID", o->id, "The reconciliation's id (bank reconciliations ACCOUNT)");
    report->add_option("--from", o->from, "First date of the period, YYYY-MM-DD")->check(IsoDate);
    report->add_option("--to", o->to, "Last date of the period, YYYY-MM-DD")->check(IsoDate);
    report->add_option("--as-of", o->as_of, "The date of a balance sheet or of the exchange differences, YYYY-MM-DD")
        ->check(IsoDate);
    report->add_option("--account", o->account, "The general ledger of this account only");
    report->add_option("--party", o->party, "The customer's or supplier's code of a statement");
    report->add_option("--columns", o->columns,
                       "The profit-and-loss, balance-sheet or trial-balance in columns: month, quarter or year");
    report->add_option("--compare", o->compare,
                       "Beside the period: previous (the period before) or last-year (the same period a year before); "
                       "may be given twice");
    report->add_flag("--ytd", o->year_to_date, "A column of the financial year to date");
    report->add_option("--budget", o->budget, "The profit-and-loss against this budget, month and year to date");
    // Builds the request in steps: kind, layout, dates, account, party. The checks here depend on
    // how options combine, which a check on a single option cannot see. Options that do not fit
    // the report are refused, not ignored, and all of this happens before the store is opened.
    report->callback([&ctx, o] {
        reports::ReportRequest request;
        if (o->name == "reconciliation") {
            if (!o->id) throw CLI::RequiredError("ID");
            request.kind = reports::ReportKind::bank_reconciliation;
            request.reconciliation = o->id;
        } else if (o->id) {
            throw CLI::ValidationError("ID", "only a reconciliation's report is of one by its id");
        } else {
            // Dereferenced without a test, because IsMember has let through only names made by
            // report_name. report_kind must therefore recognise each of those names.
            request.kind = *reports::report_kind(o->name);
        }
        request.layout = layout_of(*o);
        // A balance sheet in columns, or beside the one before, divides a period.
        const bool balance_sheet_period =
            request.kind == reports::ReportKind::balance_sheet &&
            (request.layout.step ||
             std::find(request.layout.compare.begin(), request.layout.compare.end(),
                       reports::Comparison::previous_period) != request.layout.compare.end());
        // Must run before the branches below, which test as_of for being empty. When --to is
        // given, today is not filled in, so the options are judged as they were typed.
        if (request.kind == reports::ReportKind::cash_forecast && o->as_of.empty() && o->to.empty()) {
            o->as_of = dates::today_iso();
        }
        // Tested first, because here the layout and not the kind alone decides that the report
        // covers a period.
        if (balance_sheet_period) {
            if (!o->as_of.empty()) throw CLI::ValidationError("--as-of", "a balance sheet in columns covers a period: give --from and --to");
            if (o->from.empty()) throw CLI::RequiredError("--from");
            if (o->to.empty()) throw CLI::RequiredError("--to");
            request.from = o->from;
            request.to = o->to;
        } else if (request.kind == reports::ReportKind::bank_reconciliation) {
            if (!o->from.empty() || !o->to.empty() || !o->as_of.empty()) {
                throw CLI::ValidationError("--from/--to/--as-of", "a reconciliation's report is at its statement's date");
            }
        } else if (reports::is_period_report(request.kind)) {
            if (!o->as_of.empty()) throw CLI::ValidationError("--as-of", "the " + o->name + " covers a period: give --from and --to");
            if (o->to.empty()) throw CLI::RequiredError("--to");
            // The cumulative trial balance may leave --from out, and the request then carries an
            // empty first date. Other period reports need both ends.
            if (request.kind != reports::ReportKind::cumulative_trial_balance && o->from.empty()) {
                throw CLI::RequiredError("--from");
            }
            request.from = o->from;
            request.to = o->to;
        } else {
            if (!o->from.empty() || !o->to.empty()) {
                throw CLI::ValidationError("--from/--to", "the " + o->name + " stands at one date: give --as-of");
            }
            if (o->as_of.empty()) throw CLI::RequiredError("--as-of");
            // The single date travels in the request's to field, and from stays empty.
            request.to = o->as_of;
        }
        if (!o->account.empty()) {
            if (request.kind != reports::ReportKind::general_ledger) {
                throw CLI::ValidationError("--account", "only the general-ledger is narrowed to one account");
            }
            request.account = o->account;
        }
        // The party is required for a statement and refused elsewhere, so a code typed with the
        // wrong report does not quietly yield figures for everyone.
        if (reports::is_party_report(request.kind)) {
            if (o->party.empty()) throw CLI::RequiredError("--party");
            request.party = o->party;
        } else if (!o->party.empty()) {
            throw CLI::ValidationError("--party", "only a statement is of one customer or supplier");
        }
        auto store = open_store(ctx, false, access::Feature::reports);
        // Stays in scope until write_report has returned, so building the table and walking its
        // rows both fall within the same snapshot.
        const database::ReadSnapshot snapshot(*store);  // the books at one moment, while others write
        reports::ReportTable table;
        // Only the build is inside the try, so a refusal is turned into the tool's own error
        // before any output has begun. The table is declared outside because it is written
        // afterwards.
        try {
            table = reports::build_report(*store, request);
        } catch (const reports::ReportRefused& e) {
            throw OperationFailed(e.what());
        }
        // Goes straight to standard output and leaves ctx.result alone, because the report is
        // written row by row.
        write_report(std::cout, ctx.format, table);
    });
}

}  // namespace tamsadle::cli
