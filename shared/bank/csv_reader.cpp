// The CSV statement reader: libcsv splits the rows (quotes, embedded
// delimiters and line breaks as RFC 4180 has them); the bank's mapping says
// what each column is.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "shared/bank/statement_readers.hpp"
#include "shared/bank/text_encoding.hpp"
#include "shared/books/error.hpp"
#include "shared/csv_rows.hpp"
#include "shared/dates.hpp"
#include "shared/money.hpp"
#include "shared/text_utils.hpp"

namespace tamsadle::bank {

namespace {

using Row = CsvRow;

// Stops the whole read: the exception leaves read_csv, so one bad row means no statement at all
// instead of one with lines missing. It does not return, so callers may use an optional's value
// straight after the check that refuses.
[[noreturn]] void refuse(std::size_t row, const std::string& what) {
    throw books::Error(books::ErrorKind::refused, "CSV file, row " + std::to_string(row) + ": " + what);
}

const char* const MONTHS[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};

// A date written in the mapping's layout, as YYYY-MM-DD.
std::optional<std::string> date_in(std::string_view text, std::string_view format) {
    int day = 0, month = 0, year = 0;
    std::size_t at = 0;
    // Reads up to `most` digits at the current position and moves past them; fewer than `least` is
    // a failure. With (1, 2) both '5' and '05' give 5, while (4, 4) needs all four digits of a
    // year.
    auto number = [&](std::size_t least, std::size_t most) -> std::optional<int> {
        std::size_t n = 0;
        int value = 0;
        while (n < most && at < text.size() && text[at] >= '0' && text[at] <= '9') value = value * 10 + (text[at++] - '0'), ++n;
        if (n < least) return std::nullopt;
        return value;
    };
    // Walks the layout and the text together. The longest code is tried first, so YYYY is not
    // taken as two YY, nor MMM as MM. 'DD MMM YYYY' over '05 Mar 2024' gives day 5, month 3, year
    // 2024.
    for (std::size_t f = 0; f < format.size();) {
        const std::string_view rest = format.substr(f);
        std::optional<int> read;
        if (rest.starts_with("YYYY")) {
            read = number(4, 4), f += 4;
            if (read) year = *read;
        } else if (rest.starts_with("YY")) {
            read = number(2, 2), f += 2;
            // Two digits fall in 2000 to 2099: '24' is 2024 and '99' is 2099.
            if (read) year = 2000 + *read;
        } else if (rest.starts_with("MMM")) {
            f += 3;
            if (at + 3 > text.size()) return std::nullopt;
            const std::string name = text::to_lower(text.substr(at, 3));
            at += 3;
            const auto found = std::find(std::begin(MONTHS), std::end(MONTHS), name);
            if (found == std::end(MONTHS)) return std::nullopt;
            read = month = static_cast<int>(found - std::begin(MONTHS)) + 1;
        } else if (rest.starts_with("MM") || rest.starts_with("M")) {
            f += rest.starts_with("MM") ? 2 : 1;
            read = number(1, 2);
            if (read) month = *read;
        } else if (rest.starts_with("DD") || rest.starts_with("D")) {
            f += rest.starts_with("DD") ? 2 : 1;
            read = number(1, 2);
            if (read) day = *read;
        } else {
            // Any other character of the layout stands for itself, so '05-03-2024' fails
            // DD/MM/YYYY.
            if (at >= text.size() || text[at] != format[f]) return std::nullopt;
            ++at, ++f;
            continue;
        }
        if (!read) return std::nullopt;
    }
    // Text left over after the layout is a failure, so a date with a time behind it is not
    // silently cut short.
    if (at != text.size()) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                          std::chrono::day{static_cast<unsigned>(day)}};
    // ok() turns down days that do not exist, such as 31 February, and a day or month that was
    // read as 0.
    if (!ymd.ok() || year < 1900 || year > 2200) return std::nullopt;
    return dates::to_iso(ymd);
}

// An amount as a bank's file writes it: a currency sign, a minus or
// brackets for money out, thousands separated, a decimal point or comma.
std::optional<double> amount_in(std::string_view written, bool decimal_comma) {
    std::string text = text::trim(written);
    bool negative = false;
    if (text.size() >= 2 && text.front() == '(' && text.back() == ')') {
        negative = true;
        text = text::trim(std::string_view(text).substr(1, text.size() - 2));
    }
    for (const char* sign : {"\xC2\xA3", "\xE2\x82\xAC", "$"}) {  // £, €, $
        const std::size_t at = text.find(sign);
        // The currency sign is removed at the start or just after a plus or minus, so '$5.00'
        // becomes '5.00' and '-$5.00' becomes '-5.00'. Anywhere else it stays in the text given to
        // parse_amount.
        if (at == 0 || (at == 1 && (text[0] == '-' || text[0] == '+'))) text.erase(at, std::string_view(sign).size());
    }
    if (decimal_comma) {
        std::string swapped;
        // Both marks are swapped in one pass, so neither overwrites the other: '1.234,56' becomes
        // '1,234.56'.
        for (const char c : text) swapped += c == '.' ? ',' : c == ',' ? '.' : c;
        text = swapped;
    }
    const auto amount = money::parse_amount(text);
    if (!amount || !money::is_amount(*amount)) return std::nullopt;
    return negative ? -*amount : *amount;
}

}  // namespace

std::optional<std::string> mapping_problem(const CsvMapping& m) {
    // The first test catches a mapping with no amount source and one that joins the single column
    // to either of the pair; the second catches half a pair. Because of this check, read_csv may
    // dereference debit_column and credit_column whenever amount_column is empty.
    if (m.amount_column.has_value() == (m.debit_column.has_value() || m.credit_column.has_value()) ||
        m.debit_column.has_value() != m.credit_column.has_value()) {
        return "A CSV mapping names either one amount column or a pair of money out and money in.";
    }
    for (const auto column : {std::optional<std::size_t>(m.date_column), std::optional<std::size_t>(m.description_column),
                              m.amount_column, m.debit_column, m.credit_column, m.reference_column, m.balance_column}) {
        if (column && *column == 0) return "A CSV mapping counts its columns from 1.";
    }
    const bool day = m.date_format.find('D') != std::string::npos;
    const bool month = m.date_format.find('M') != std::string::npos;
    const bool year = m.date_format.find("YY") != std::string::npos;
    if (!day || !month || !year) {
        return "The date layout '" + m.date_format + "' needs its day (DD), month (MM or MMM) and year (YYYY or YY).";
    }
    if (m.delimiter == '"' || m.delimiter == '\n' || m.delimiter == '\r' || m.delimiter == '\0') {
        return "A CSV file's fields are not separated by quotes or line breaks.";
    }
    return std::nullopt;
}

Statement read_csv(std::string_view text, const CsvMapping& m) {
    if (auto problem = mapping_problem(m)) throw books::Error(books::ErrorKind::refused, *problem);
    std::string utf8 = utf8_or_western(text);
    // A byte order mark left in place would become part of the first cell and, with no header rows
    // and the date in that cell, would make the first date unreadable.
    if (utf8.starts_with("\xEF\xBB\xBF")) utf8.erase(0, 3);
    const std::vector<Row> rows = csv_rows(utf8, m.delimiter, "CSV file");
    Statement statement;
    // Starting at header_rows skips the headings; a file with no more rows than that gives an
    // empty statement, not a refusal.
    for (std::size_t r = m.header_rows; r < rows.size(); ++r) {
        const Row& row = rows[r];
        const std::size_t number = r + 1;
        // Blank rows are passed over before any column is asked for; otherwise they would be
        // refused for their empty date.
        if (std::all_of(row.begin(), row.end(), [](const std::string& cell) { return text::trim(cell).empty(); })) continue;
        auto cell = [&](std::size_t column, const char* what) -> std::string {
            if (column == 0 || column > row.size()) {
                refuse(number, std::string("there is no column ") + std::to_string(column) + " (" + what + "): the row has " +
                                   std::to_string(row.size()));
            }
            return text::trim(row[column - 1]);
        };
        auto money = [&](std::size_t column, const char* what) -> double {
            const std::string written = cell(column, what);
            // An empty cell reads as 0.0, so where empty must differ from zero the caller tests
            // the cell itself.
            if (written.empty()) return 0.0;
            const auto amount = amount_in(written, m.decimal_comma);
            if (!amount) refuse(number, "'" + written + "' in column " + std::to_string(column) + " is not an amount");
            return *amount;
        };
        StatementLine line;
        line.source_line = static_cast<int>(number);
        const std::string date = cell(m.date_column, "the date");
        const auto iso = date_in(date, m.date_format);
        if (!iso) refuse(number, "'" + date + "' is not a date written " + m.date_format);
        line.date = *iso;
        if (m.amount_column) {
            if (cell(*m.amount_column, "the amount").empty()) refuse(number, "the amount is empty");
            line.amount = money(*m.amount_column, "the amount");
            if (m.money_out_positive) line.amount = -line.amount;
        } else {
            const double out = money(*m.debit_column, "money out"), in = money(*m.credit_column, "money in");
            // Looks at the text, not the values: a written 0.00 is accepted, two empty cells are
            // not.
            if (cell(*m.debit_column, "money out").empty() && cell(*m.credit_column, "money in").empty()) {
                refuse(number, "neither money out nor money in is given");
            }
            // Money out lowers the amount whichever sign the bank gives it: 40.00 or -40.00 out,
            // with nothing in, both make -40.00.
            line.amount = in - (out < 0 ? -out : out);
        }
        line.description = cell(m.description_column, "the description");
        if (m.reference_column) line.reference = cell(*m.reference_column, "the reference");
        // With an empty cell line.balance is not assigned, so a missing balance is not turned into
        // 0.0.
        if (m.balance_column && !cell(*m.balance_column, "the balance").empty()) line.balance = money(*m.balance_column, "the balance");
        statement.lines.push_back(std::move(line));
    }
    return statement;
}

}  // namespace tamsadle::bank
