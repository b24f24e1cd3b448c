// Rendering a report table to CSV and to HTML.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <vector>

#include "shared/money.hpp"
#include "shared/text_utils.hpp"
#include "shared/reports/report_table.hpp"

namespace tamsadle::reports {

namespace {

// One row per kind, searched by kind for the name and title and by name for the kind.
struct KindName {
    ReportKind kind;
    const char* name;
    const char* title;
};
// A kind without a row here has an empty name and title and cannot be found by name. Names must
// differ, since the search stops at the first match.
constexpr KindName KIND_NAMES[] = {
    {ReportKind::trial_balance, "trial-balance", "Trial Balance"},
    {ReportKind::cumulative_trial_balance, "cumulative-trial-balance", "Trial Balance (from the beginning of the books)"},
    {ReportKind::general_ledger, "general-ledger", "General Ledger"},
    {ReportKind::profit_and_loss, "profit-and-loss", "Profit and Loss"},
    {ReportKind::balance_sheet, "balance-sheet", "Balance Sheet"},
    {ReportKind::exchange_differences, "exchange-differences", "Unrealised Exchange Differences"},
    {ReportKind::aged_debtors, "aged-debtors", "Aged Debtors"},
    {ReportKind::aged_creditors, "aged-creditors", "Aged Creditors"},
    {ReportKind::customer_statement, "customer-statement", "Customer Statement"},
    {ReportKind::supplier_statement, "supplier-statement", "Supplier Statement"},
    {ReportKind::sales_by_customer, "sales-by-customer", "Sales by Customer"},
    {ReportKind::purchases_by_supplier, "purchases-by-supplier", "Purchases by Supplier"},
    {ReportKind::vat_return, "vat-return", "VAT Return"},
    {ReportKind::vat_detail, "vat-detail", "VAT Detail by Box"},
    {ReportKind::vat_audit, "vat-audit", "VAT Audit List"},
    {ReportKind::bank_reconciliation, "bank-reconciliation", "Bank Reconciliation"},
    {ReportKind::cash_flow, "cash-flow", "Statement of Cash Flows"},
    {ReportKind::cash_forecast, "cash-forecast", "Cash Forecast"},
};

// A row may have more cells than the table has columns; the extra ones count as text.
ColumnType type_of(const ReportTable& table, std::size_t column) {
    return column < table.columns.size() ? table.columns[column].type : ColumnType::text;
}

// A short text of one word (a code, a number, a name): laid out whole.
bool is_word(const std::string& text) {
    constexpr std::size_t LONGEST_WORD = 20;
    // The size is in bytes, so letters that take several bytes in UTF-8 reach the limit sooner.
    return !text.empty() && text.size() <= LONGEST_WORD && text.find_first_of(" \t\n") == std::string::npos;
}

}  // namespace

// Text is returned as it stands whatever the column's type, and an empty cell gives an empty
// string. The type matters only to a number: percent has its own form, and any other column shows
// an amount.
std::string cell_text(const Cell& cell, ColumnType type, bool grouped) {
    if (const auto* text = std::get_if<std::string>(&cell)) return *text;
    if (const auto* amount = std::get_if<double>(&cell)) {
        if (type == ColumnType::percent) {
            char out[64];
            // Rounded before printing so that a tiny negative does not show as "-0.0%": -0.04
            // rounds to negative zero, which equals 0.0 and is replaced by a plain zero.
            const double shown = std::round(*amount * 10.0) / 10.0;
            std::snprintf(out, sizeof out, "%.1f%%", shown == 0.0 ? 0.0 : shown);
            return out;
        }
        return money::format_amount(*amount, grouped);
    }
    return {};
}

std::string report_name(ReportKind kind) {
    for (const auto& k : KIND_NAMES) {
        if (k.kind == kind) return k.name;
    }
    return {};
}

std::string report_title(ReportKind kind) {
    for (const auto& k : KIND_NAMES) {
        if (k.kind == kind) return k.title;
    }
    return {};
}

// The match is exact, including case; an unknown name gives no kind.
std::optional<ReportKind> report_kind(const std::string& name) {
    for (const auto& k : KIND_NAMES) {
        if (name == k.name) return k.kind;
    }
    return std::nullopt;
}

// Hands out one line at a time, so a long ledger never has to stand in memory as one text. The
// view passed to the callback points into a string that is reused or dropped afterwards, so a
// receiver that wants to keep the line must copy it before returning.
void write_csv(const ReportTable& table, const std::function<void(std::string_view line)>& line) {
    line(text::csv_field(table.title) + "\r\n");
    line(text::csv_field(table.company) + "\r\n");
    line(text::csv_field(table.period) + "\r\n");
    line(text::csv_field("Currency: " + table.currency) + "\r\n");
    std::string out;
    for (std::size_t i = 0; i < table.columns.size(); ++i) out += (i ? "," : "") + text::csv_field(table.columns[i].title);
    line(out + "\r\n");
    table.for_each_row([&](const ReportRow& row) {
        out.clear();
        for (std::size_t i = 0; i < row.cells.size(); ++i) {
            if (i) out += ',';
            // Amounts are not grouped here, so a reader of the file gets a plain number without
            // thousands separators.
            out += text::csv_field(cell_text(row.cells[i], type_of(table, i), false));
        }
        out += "\r\n";
        line(out);
    });
    for (const auto& note : table.notes) line(text::csv_field(note) + "\r\n");
}

// Collects the lines of write_csv, copying each one as it arrives; the whole file is held in
// memory.
std::string to_csv(const ReportTable& table) {
    std::string out;
    write_csv(table, [&](std::string_view line) { out += line; });
    return out;
}

bool wide_on_paper(const ReportTable& table) {
    constexpr std::size_t COLUMNS_UPRIGHT = 6;
    // Six columns still fit upright: the trial balance has six and stays upright, the general
    // ledger has seven and is turned.
    return table.columns.size() > COLUMNS_UPRIGHT;
}

// Column headings are aligned by the column's type, but cells by what they hold, so a text in a
// money column stays on the left.
std::string table_html(const ReportTable& table) {
    std::ostringstream out;
    out << "<table width=\"100%\" cellspacing=\"0\"><tr>";
    for (const auto& column : table.columns) {
        const bool figures = column.type == ColumnType::money || column.type == ColumnType::percent;
        out << "<th" << (figures ? " class=\"money\" align=\"right\"" : "") << ">"
            << text::html_escaped(column.title) << "</th>";
    }
    out << "</tr>";
    // Indexed by the value of RowKind, so the names must stay in the order of that enum, and a new
    // kind needs its class here or the lookup reads past the end.
    static const char* const ROW_CLASSES[] = {"heading", "line", "subtotal", "total"};
    table.for_each_row([&](const ReportRow& row) {
        out << "<tr class=\"" << ROW_CLASSES[static_cast<int>(row.kind)] << "\">";
        for (std::size_t i = 0; i < row.cells.size(); ++i) {
            const Cell& cell = row.cells[i];
            const std::string text = cell_text(cell, type_of(table, i), true);
            const bool date = type_of(table, i) == ColumnType::date;
            // The first match wins: a number, then a date column, then a single word. In a text
            // column the code "1200" becomes a word and is kept on one line, while "Office costs"
            // gets no class and may wrap at its space.
            out << "<td"
                << (std::holds_alternative<double>(cell) ? " class=\"money\" align=\"right\""
                    : date                              ? " class=\"date\""
                    : is_word(text)                     ? " class=\"word\""
                                                        : "")
                << ">" << text::html_escaped(text) << "</td>";
        }
        out << "</tr>";
    });
    out << "</table>";
    for (const auto& note : table.notes) out << "<p>" << text::html_escaped(note) << "</p>";
    return out.str();
}

// Texts from the table are escaped here, but the result of table_html goes in as it is: it has
// escaped its own texts, and a second pass would show its tags on the page.
std::string to_html(const ReportTable& table) {
    std::ostringstream out;
    out << "<html><head><meta charset=\"utf-8\"><style>" << TABLE_STYLE << "</style></head><body>"
        << "<h2>" << text::html_escaped(table.title) << "</h2><p>" << text::html_escaped(table.company) << "<br>"
        << text::html_escaped(table.period) << "<br>Currency: " << text::html_escaped(table.currency) << "</p>"
        << table_html(table) << "</body></html>";
    return out.str();
}

}  // namespace tamsadle::reports
