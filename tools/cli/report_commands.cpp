// report NAME: the reports of the books, as the windows show them.
#include <memory>

#include "shared/money.hpp"
#include "shared/reports/reports.hpp"
#include "tools/cli/store_access.hpp"

namespace tamsadle::cli {

namespace {

struct ReportOptions {
    std::string name;
    std::string from;
    std::string to;
};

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
    return "line";
}

Json report_json(const reports::ReportTable& table) {
    Json columns = Json::array();
    for (const auto& c : table.columns) {
        columns.push_back(Json{{"title", c.title}, {"type", c.type == reports::ColumnType::money ? "money" : "text"}});
    }
    Json rows = Json::array();
    for (const auto& row : table.rows) {
        Json cells = Json::array();
        for (const auto& cell : row.cells) cells.push_back(cell_json(cell));
        rows.push_back(Json{{"kind", row_kind_name(row.kind)}, {"cells", cells}});
    }
    return Json{{"report", reports::report_name(table.kind)}, {"title", table.title}, {"company", table.company},
                {"period", table.period}, {"currency", table.currency}, {"columns", columns},
                {"rows", rows},           {"notes", table.notes}};
}

// One object per row, keyed by the column titles, amounts with two decimals.
Json report_rows(const reports::ReportTable& table) {
    Json out = Json::array();
    for (const auto& row : table.rows) {
        Json line = Json::object();
        for (std::size_t i = 0; i < table.columns.size() && i < row.cells.size(); ++i) {
            const auto& cell = row.cells[i];
            if (const auto* amount = std::get_if<double>(&cell)) {
                line[table.columns[i].title] = money::format_2f(*amount);
            } else {
                line[table.columns[i].title] = cell_json(cell).is_null() ? Json("") : cell_json(cell);
            }
        }
        out.push_back(std::move(line));
    }
    return out;
}

}  // namespace

void register_report_commands(CLI::App& app, Context& ctx) {
    auto o = std::make_shared<ReportOptions>();
    auto* report = app.add_subcommand("report", "A report of the books: trial-balance, cumulative-trial-balance, "
                                                "profit-and-loss");
    report->add_option("NAME", o->name, "Which report")
        ->required()
        ->check(CLI::IsMember({"trial-balance", "cumulative-trial-balance", "profit-and-loss"}));
    report->add_option("--from", o->from, "First date, YYYY-MM-DD")->check(IsoDate);
    report->add_option("--to", o->to, "Last date, YYYY-MM-DD")->required()->check(IsoDate);
    report->callback([&ctx, o] {
        const auto kind = reports::report_kind(o->name);
        if (*kind != reports::ReportKind::cumulative_trial_balance && o->from.empty()) {
            throw CLI::RequiredError("--from");
        }
        auto store = open_store(ctx, false);
        reports::ReportTable table;
        switch (*kind) {
            case reports::ReportKind::trial_balance:
            case reports::ReportKind::cumulative_trial_balance:
                table = reports::trial_balance(*store, o->from, o->to,
                                               *kind == reports::ReportKind::cumulative_trial_balance);
                break;
            case reports::ReportKind::profit_and_loss:
                table = reports::profit_and_loss(*store, o->from, o->to);
                break;
        }
        ctx.result = report_json(table);
        ctx.table = report_rows(table);
        ctx.csv = reports::to_csv(table);
    });
}

}  // namespace tamsadle::cli
