// A report as a table, built once in the core and rendered for the screen,
// CSV, HTML (for PDF and print) and the command-line tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tamsadle::reports {

enum class ReportKind {
    trial_balance,
    cumulative_trial_balance,
    general_ledger,
    profit_and_loss,
    balance_sheet,
    exchange_differences,
    aged_debtors,
    aged_creditors,
    customer_statement,
    supplier_statement,
    sales_by_customer,
    purchases_by_supplier,
    vat_return,
    vat_detail,  // the entries behind each box of the return
    vat_audit,   // every entry of the period with a VAT code or VAT
    bank_reconciliation,  // of one reconciliation, from its list (not among those below)
    cash_flow,
    cash_forecast,  // the weeks after a day
};
// Every kind, in the order the windows offer them.
inline constexpr ReportKind ALL_REPORT_KINDS[] = {
    ReportKind::trial_balance,      ReportKind::cumulative_trial_balance, ReportKind::general_ledger,
    ReportKind::profit_and_loss,    ReportKind::balance_sheet,            ReportKind::exchange_differences,
    ReportKind::aged_debtors,       ReportKind::aged_creditors,           ReportKind::customer_statement,
    ReportKind::supplier_statement, ReportKind::sales_by_customer,        ReportKind::purchases_by_supplier,
    ReportKind::vat_return,         ReportKind::vat_detail,               ReportKind::vat_audit,
    ReportKind::cash_flow,          ReportKind::cash_forecast,
};

// A date is never broken over two lines; a percentage is shown to one decimal with its sign.
enum class ColumnType { text, money, date, percent };
struct Column {
    std::string title;
    ColumnType type = ColumnType::text;
};

// A heading opens a section, lines carry the figures, subtotals close a
// section and the total closes the report.
enum class RowKind { heading, line, subtotal, total };

// An empty cell, text, or an amount.
using Cell = std::variant<std::monostate, std::string, double>;

struct ReportRow {
    RowKind kind = RowKind::line;
    std::vector<Cell> cells;
};

// An entry of the books that a row of a report stands for: a posting of
// the general ledger comes from a journal or a bank line.
struct EntryRef {
    enum class Kind { journal, bank_line };
    Kind kind = Kind::journal;
    std::int64_t id = 0;
    bool operator==(const EntryRef&) const = default;
};

// Rows that a table makes when they are asked for instead of holding them:
// the general ledger of a million postings keeps them compact.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual std::size_t size() const = 0;
    virtual ReportRow row(std::size_t index) const = 0;
    // The entry a row stands for, when it stands for one.
    virtual std::optional<EntryRef> entry(std::size_t) const { return std::nullopt; }
};

// The days of the postings behind a column's amounts (a balance's run from
// the beginning of the books), and whether the year-end closing journals
// count in them.
struct ColumnDays {
    std::string from;
    std::string to;
    bool closings = true;
};

struct ReportTable {
    ReportKind kind = ReportKind::trial_balance;
    std::string title;
    std::string company;
    std::string period;    // "2025-01-01 to 2025-12-31", or "at 2025-12-31"
    std::string currency;  // the currency the figures are stated in
    std::vector<Column> columns;
    // The rows, held by the table, or made by its source when it has one.
    std::vector<ReportRow> rows;
    std::shared_ptr<const RowSource> source;
    std::vector<std::string> notes;
    // For the reports that must balance (trial balance, balance sheet):
    // whether they do, to the penny.
    std::optional<bool> balanced;

    // By column: the days behind its amounts; absent (or the list short)
    // for a column whose amounts are no one account's postings.
    std::vector<std::optional<ColumnDays>> column_days;

    std::size_t row_count() const { return source ? source->size() : rows.size(); }
    std::optional<EntryRef> entry(std::size_t index) const { return source ? source->entry(index) : std::nullopt; }
    ReportRow row(std::size_t index) const { return source ? source->row(index) : rows.at(index); }
    template <typename Visit>
    void for_each_row(Visit&& visit) const {
        if (!source) {
            for (const auto& r : rows) visit(r);
            return;
        }
        for (std::size_t i = 0; i < source->size(); ++i) visit(source->row(i));
    }
};

// The name a report goes by on the command line ("trial-balance"), and back;
// and the title a user reads ("Trial Balance").
std::string report_name(ReportKind kind);
std::optional<ReportKind> report_kind(const std::string& name);
std::string report_title(ReportKind kind);

// What a cell shows in a column of a type: amounts with two decimals (and
// thousands separators when grouped), percentages with one and "%".
std::string cell_text(const Cell& cell, ColumnType type, bool grouped);

// CSV (RFC 4180, CRLF line ends): a header block of title, company, period
// and currency, the column titles, then the rows; amounts with two decimals.
std::string to_csv(const ReportTable& table);
// The same, line by line as the rows come (each line with its "\r\n").
void write_csv(const ReportTable& table, const std::function<void(std::string_view line)>& line);
// A self-contained HTML page (for PDF and print): amounts with thousands
// separators, right-aligned; subtotals and totals in bold.
std::string to_html(const ReportTable& table);
// The table and its notes alone, for a page that has its own heading; its
// rows take the classes heading, line, subtotal and total, styled by TABLE_STYLE.
std::string table_html(const ReportTable& table);
// Whether the table needs the page turned on its side to fit: more than six
// columns (the general ledger, a statement).
bool wide_on_paper(const ReportTable& table);
inline constexpr const char* TABLE_STYLE =
    "body{font-family:sans-serif;font-size:10pt}table{border-collapse:collapse;width:100%}"
    "th,td{padding:2px 6px}th{border-bottom:1px solid #000;text-align:left}"
    "td.money,th.money{text-align:right}tr.subtotal td,tr.total td{font-weight:bold;border-top:1px solid #000}"
    "tr.heading td{font-weight:bold;padding-top:8px}"
    // On paper a table wraps long texts at their spaces and never breaks a
    // heading, an amount, a date or a single word.
    "th,td.money,td.date,td.word{white-space:nowrap}";

}  // namespace tamsadle::reports
