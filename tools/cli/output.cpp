/*
 * Turns JSON results into an aligned table, CSV or one line of JSON on a stream. A whole result
 * first becomes a grid of strings with its heading row in front; CSV writes that grid straight
 * out, while a table measures its columns before it prints. RowStream does the same for rows that
 * come one at a time: the constructor opens the output, then come the rows, then one call to
 * finish. A table is printed, and a JSON array closed, in finish, so leaving it out loses output.
 * JsonObject builds the text of a row piece by piece, without making a Json object of the whole.
 */
#include "tools/cli/output.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <stdexcept>
#include <ostream>
#include <vector>

#include "shared/money.hpp"
#include "shared/text_utils.hpp"

namespace tamsadle::cli {

// The indent of -1 keeps the text on one line, and the replace handler stops nlohmann from
// throwing on a string that is not UTF-8.
std::string dump_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

namespace {

// A value as a cell. For reading (the table format) an amount shows its
// pennies (1440.00, not 1440.0; 928.70, not 928.6999999999998), other
// fractions their shortest form, and a text's line breaks keep to one row.
std::string scalar_text(const Json& value, bool for_reading) {
    // A null becomes an empty cell, so in a table or CSV it looks the same as an empty text.
    if (value.is_null()) return "";
    if (value.is_string()) {
        std::string text = text::to_valid_utf8(value.get_ref<const std::string&>());
        if (!for_reading) return text;
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Dropping the carriage return makes a Windows line break count once: "a\r\nb" becomes
            // "a / b".
            if (text[i] == '\r') continue;
            out += text[i] == '\n' ? std::string(" / ") : std::string(1, text[i]);
        }
        return out;
    }
    if (for_reading && value.is_number_float()) {
        const double x = value.get<double>();
        // NaN and infinity go past this block to dump_json, which writes them as null.
        if (std::isfinite(x)) {
            // The tolerance takes in the rounding noise of binary fractions: 928.6999999999998 *
            // 100 lies about 2e-11 from 92870, so it prints as 928.70. 0.125 * 100 is 12.5, half
            // away from a whole number, so it goes on to the shortest form and stays 0.125.
            if (std::abs(x * 100 - std::round(x * 100)) < 1e-6) return money::format_2f(x);
            char buffer[32];
            // Fifteen significant digits hide the last noisy digits of a double, and with sign,
            // point and exponent they fit well within the buffer.
            std::snprintf(buffer, sizeof buffer, "%.15g", x);
            return buffer;
        }
    }
    return dump_json(value);
}

}  // namespace

std::string cell_text(const Json& value, Format format) {
    return value.is_structured() ? dump_json(value) : scalar_text(value, format == Format::table);
}

namespace {

using Table = std::vector<std::vector<std::string>>;

// Header row first.
Table to_table(const Json& result, bool for_reading) {
    Table table;
    if (result.is_object()) {
        table.push_back({"key", "value"});
        for (const auto& [key, value] : result.items()) {
            table.push_back({text::to_valid_utf8(key), value.is_structured() ? dump_json(value) : scalar_text(value, for_reading)});
        }
    } else if (result.is_array()) {
        // The columns are the union of the keys in the order first met: rows with a, b and then a,
        // c give a, b, c, and a row without a key gets an empty cell there.
        std::vector<std::string> columns;
        for (const auto& row : result) {
            if (!row.is_object()) continue;
            for (const auto& [key, value] : row.items()) {
                if (std::find(columns.begin(), columns.end(), key) == columns.end()) columns.push_back(key);
            }
        }
        // An empty list, or one of plain values, still gets a heading, so the table has a first
        // row for print_result to take.
        if (columns.empty()) columns.push_back("value");
        table.push_back(columns);
        for (const auto& row : result) {
            std::vector<std::string> cells;
            for (const auto& column : columns) {
                if (row.is_object()) {
                    cells.push_back(row.contains(column) ? scalar_text(row.at(column), for_reading) : "");
                } else {
                    // An element that is not an object is repeated under every column; in a list
                    // of plain values that is the single value column.
                    cells.push_back(scalar_text(row, for_reading));
                }
            }
            table.push_back(cells);
        }
    } else {
        table.push_back({"value"});
        table.push_back({scalar_text(result, for_reading)});
    }
    return table;
}

void widen(std::vector<std::size_t>& widths, const std::vector<std::string>& row) {
    // Widths grow and do not shrink, so calling this row after row leaves the widest cell of each
    // column; a longer row adds columns that start at 0.
    widths.resize(std::max(widths.size(), row.size()), 0);
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
}

std::vector<std::string> rule_of(const std::vector<std::size_t>& widths) {
    std::vector<std::string> rule;
    for (std::size_t w : widths) rule.push_back(std::string(w, '-'));
    return rule;
}

// Figures are right-aligned, as on a printed ledger.
bool is_figure(const std::string& cell) {
    // The point is what tells an amount from a code or a date: 1440.00 counts as a figure, while
    // 1440 and 2026-01-31 do not and stay on the left.
    return !cell.empty() && cell.find_first_not_of("-0123456789.") == std::string::npos &&
           cell.find_first_of("0123456789") != std::string::npos && cell.find('.') != std::string::npos;
}

void print_table_row(std::ostream& out, const std::vector<std::size_t>& widths, const std::vector<std::string>& row,
                     bool align_figures = true) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i) line += "  ";
        // The row must have gone through widen first. The subtraction is unsigned, so a cell wider
        // than its column would wrap round to a huge pad.
        const std::string pad(widths[i] - row[i].size(), ' ');
        if (align_figures && is_figure(row[i])) {
            line += pad + row[i];
        } else {
            line += row[i];
            if (i + 1 < row.size()) line += pad;
        }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << '\n';
}

// A field needs quotes when it holds a comma, a quote or a line break.
void append_csv_field(std::string& line, const std::string& field) {
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        line += field;
    } else {
        line += text::csv_field(field);
    }
}

void print_csv_row(std::ostream& out, const std::vector<std::string>& row) {
    // The buffer is kept between calls, one per thread, so that a long list does not allocate a
    // new line for each row.
    static thread_local std::string line;
    line.clear();
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i) line += ',';
        append_csv_field(line, row[i]);
    }
    // CSV rows end in a carriage return and a line feed on every platform.
    line += "\r\n";
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

}  // namespace

void print_result(std::ostream& out, const Json& result, Format format) {
    if (format == Format::json) {
        out << dump_json(result) << std::endl;
        return;
    }
    // Only the table rounds for the reader; CSV keeps 928.6999999999998 as it is, so that a
    // program reading it gets the exact number.
    const Table table = to_table(result, format == Format::table);
    if (format == Format::csv) {
        for (const auto& row : table) print_csv_row(out, row);
        out.flush();
        return;
    }
    std::vector<std::size_t> widths;
    // The whole grid is measured before the heading is printed, since a later row may hold the
    // widest cell.
    for (const auto& row : table) widen(widths, row);
    print_table_row(out, widths, table.front());
    print_table_row(out, widths, rule_of(widths));
    // A record's fields read down one column, left-aligned; a list's figures
    // line up on the right.
    for (std::size_t r = 1; r < table.size(); ++r) print_table_row(out, widths, table[r], !result.is_object());
    out.flush();
}

RowStream::RowStream(std::ostream& out, Format format, std::vector<std::string> columns)
    : out_(out), format_(format), columns_(std::move(columns)) {
    // JSON and CSV can begin at once; a table cannot print its heading until the last width is
    // known, so it just starts measuring.
    if (format_ == Format::json) {
        out_ << '[';
    } else if (format_ == Format::csv) {
        print_csv_row(out_, columns_);
    } else {
        widen(widths_, columns_);
    }
}

RowStream::~RowStream() {
    // Closing a file made by tmpfile also deletes it.
    if (spool_ != nullptr) std::fclose(spool_);
}

void RowStream::row(std::string_view json, const std::vector<std::string>& cells) {
    if (format_ == Format::json) {
        // The comma goes before a row, not after it, because a row cannot know whether another
        // will follow.
        if (!first_) out_ << ',';
        out_ << json;
    } else if (format_ == Format::csv) {
        print_csv_row(out_, cells);
    } else {
        keep(cells);
    }
    first_ = false;
}

// Rows of the table wait in memory up to a megabyte, then in a temporary
// file, each cell as its length and its bytes.
void RowStream::keep(const std::vector<std::string>& cells) {
    constexpr std::size_t HELD_IN_MEMORY = 1 << 20;
    widen(widths_, cells);
    // The size is tested before the row is added, so the row that crosses the limit is still held.
    // Once the file exists, later rows go there too, which keeps the order: held rows first, then
    // the file's.
    if (spool_ == nullptr && held_bytes_ < HELD_IN_MEMORY) {
        for (const auto& c : cells) held_bytes_ += c.size() + sizeof(std::string);
        held_.push_back(cells);
        return;
    }
    if (spool_ == nullptr) {
        spool_ = std::tmpfile();
        if (spool_ == nullptr) throw std::runtime_error("cannot make a temporary file for the table's rows");
    }
    // A row is its number of cells, then a length and the bytes for each: "A1" and an empty cell
    // are written as 2, 2, A1, 0. The numbers are in the machine's own byte order, as the same
    // process reads them back.
    const std::uint32_t count = static_cast<std::uint32_t>(cells.size());
    bool ok = std::fwrite(&count, sizeof count, 1, spool_) == 1;
    for (const auto& c : cells) {
        const std::uint32_t size = static_cast<std::uint32_t>(c.size());
        // After a failed write ok stays false and skips the remaining writes, so one test after
        // the loop covers the row.
        ok = ok && std::fwrite(&size, sizeof size, 1, spool_) == 1 &&
             (size == 0 || std::fwrite(c.data(), 1, size, spool_) == size);
    }
    if (!ok) throw std::runtime_error("cannot write the table's rows to a temporary file (is the disk full?)");
}

void RowStream::finish(const std::vector<std::string>& table_only_row) {
    if (format_ == Format::json) {
        out_ << ']' << std::endl;
        return;
    }
    if (format_ == Format::csv) {
        // JSON leaves this row out, since a row of totals would read as one more element of the
        // array.
        if (!table_only_row.empty()) print_csv_row(out_, table_only_row);
        out_.flush();
        return;
    }
    // The last row must be measured before the heading is printed, or a wide total would not fit
    // its column.
    if (!table_only_row.empty()) widen(widths_, table_only_row);
    print_table_row(out_, widths_, columns_);
    print_table_row(out_, widths_, rule_of(widths_));
    for (const auto& r : held_) print_table_row(out_, widths_, r);
    if (spool_ != nullptr) {
        // The file was being written until now, and C requires a repositioning before the same
        // stream is read.
        std::rewind(spool_);
        std::vector<std::string> cells;
        std::uint32_t count = 0;
        // Running out at a count is the normal end; running out inside a row means that data is
        // missing, and throws.
        while (std::fread(&count, sizeof count, 1, spool_) == 1) {
            cells.assign(count, {});
            for (auto& c : cells) {
                std::uint32_t size = 0;
                if (std::fread(&size, sizeof size, 1, spool_) != 1) throw std::runtime_error("the table's rows were lost");
                c.resize(size);
                if (size && std::fread(c.data(), 1, size, spool_) != size) throw std::runtime_error("the table's rows were lost");
            }
            print_table_row(out_, widths_, cells);
        }
    }
    if (!table_only_row.empty()) print_table_row(out_, widths_, table_only_row);
    out_.flush();
}

void JsonObject::key(std::string_view k) {
    // An empty text means that no field has been written yet, so the first key opens the object
    // and later ones follow a comma.
    text_ += text_.empty() ? '{' : ',';
    text_ += '"';
    // The key goes in without escaping, so it must hold no quote, backslash or control character.
    text_ += k;
    text_ += "\":";
}

JsonObject& JsonObject::field(std::string_view k, std::string_view value) {
    key(k);
    // Plain ASCII as it stands; anything else as nlohmann writes it.
    const bool plain = std::all_of(value.begin(), value.end(), [](char c) {
        // Bytes above 0x7e fail this test whether char is signed or not. So "Net 30" is copied as
        // it is, while a text with an accent or a quote takes the slower way through nlohmann.
        return c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
    });
    if (plain) {
        text_ += '"';
        text_ += value;
        text_ += '"';
    } else {
        text_ += dump_json(Json(std::string(value)));
    }
    return *this;
}

JsonObject& JsonObject::field(std::string_view k, double number) {
    key(k);
    text_ += Json(number).dump();
    return *this;
}

JsonObject& JsonObject::field(std::string_view k, std::int64_t number) {
    key(k);
    // The longest 64-bit number has 20 characters with its sign, so to_chars cannot run out of
    // room.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    text_.append(buffer, end);
    return *this;
}

std::string_view JsonObject::text() {
    // The brace is added to the stored text, so call this once per object and clear() before
    // building the next. The view points into that text and is good until it changes.
    text_ += '}';
    return text_;
}

}  // namespace tamsadle::cli
