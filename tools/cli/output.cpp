#include "tools/cli/output.hpp"

#include <algorithm>
#include <ostream>
#include <vector>

#include "shared/text_utils.hpp"

namespace tamsadle::cli {

std::string dump_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

namespace {

std::string scalar_text(const Json& value) {
    if (value.is_null()) return "";
    if (value.is_string()) return text::to_valid_utf8(value.get_ref<const std::string&>());
    return dump_json(value);
}

using Table = std::vector<std::vector<std::string>>;

// Header row first.
Table to_table(const Json& result) {
    Table table;
    if (result.is_object()) {
        table.push_back({"key", "value"});
        for (const auto& [key, value] : result.items()) {
            table.push_back({text::to_valid_utf8(key), value.is_structured() ? dump_json(value) : scalar_text(value)});
        }
    } else if (result.is_array()) {
        std::vector<std::string> columns;
        for (const auto& row : result) {
            if (!row.is_object()) continue;
            for (const auto& [key, value] : row.items()) {
                if (std::find(columns.begin(), columns.end(), key) == columns.end()) columns.push_back(key);
            }
        }
        if (columns.empty()) columns.push_back("value");
        table.push_back(columns);
        for (const auto& row : result) {
            std::vector<std::string> cells;
            for (const auto& column : columns) {
                if (row.is_object()) {
                    cells.push_back(row.contains(column) ? scalar_text(row.at(column)) : "");
                } else {
                    cells.push_back(scalar_text(row));
                }
            }
            table.push_back(cells);
        }
    } else {
        table.push_back({"value"});
        table.push_back({scalar_text(result)});
    }
    return table;
}

}  // namespace

void print_result(std::ostream& out, const Json& result, Format format) {
    if (format == Format::json) {
        out << dump_json(result) << std::endl;
        return;
    }
    const Table table = to_table(result);
    if (format == Format::csv) {
        for (const auto& row : table) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                out << (i ? "," : "") << text::csv_field(row[i]);
            }
            out << "\r\n";
        }
        out.flush();
        return;
    }
    std::vector<std::size_t> widths;
    for (const auto& row : table) {
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    // Figures are right-aligned, as on a printed ledger.
    auto is_figure = [](const std::string& cell) {
        return !cell.empty() && cell.find_first_not_of("-0123456789.") == std::string::npos &&
               cell.find_first_of("0123456789") != std::string::npos && cell.find('.') != std::string::npos;
    };
    auto print_row = [&](const std::vector<std::string>& row) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i) line += "  ";
            const std::string pad(widths[i] - row[i].size(), ' ');
            if (is_figure(row[i])) {
                line += pad + row[i];
            } else {
                line += row[i];
                if (i + 1 < row.size()) line += pad;
            }
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out << line << '\n';
    };
    print_row(table.front());
    std::vector<std::string> rule;
    for (std::size_t w : widths) rule.push_back(std::string(w, '-'));
    print_row(rule);
    for (std::size_t r = 1; r < table.size(); ++r) print_row(table[r]);
    out.flush();
}

}  // namespace tamsadle::cli
