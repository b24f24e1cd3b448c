// Printing command results as an aligned table, one line of JSON, or CSV.
#pragma once

#include <cstdio>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tamsadle::cli {

using Json = nlohmann::ordered_json;

enum class Format { table, json, csv };

// One line of JSON; text that is not UTF-8 has its bad bytes replaced by
// U+FFFD.
std::string dump_json(const Json& value);

// Prints a result (stored text that is not UTF-8 printed with U+FFFD in
// place of its bad bytes): an object of scalars prints as key/value rows; an array
// of objects as one row per element; a scalar as itself.
void print_result(std::ostream& out, const Json& result, Format format);

// A value as print_result shows it in a cell of the format.
std::string cell_text(const Json& value, Format format);

// Writes a long list row by row as it is produced, holding none of it, in
// the one format asked and with the same bytes print_result would give: JSON
// as one array on one line, CSV with its heading row, and a table whose
// columns are as wide as their widest cell, for which the rows wait in a
// temporary file once they are more than a little.
class RowStream {
public:
    RowStream(std::ostream& out, Format format, std::vector<std::string> columns);
    ~RowStream();
    RowStream(const RowStream&) = delete;
    RowStream& operator=(const RowStream&) = delete;

    // json: the row as a JSON object's text (see JsonObject); cells: what
    // the table and CSV show, one per column.
    void row(std::string_view json, const std::vector<std::string>& cells);
    // A last row shown by the table and CSV only (totals), unless empty;
    // ends the list.
    void finish(const std::vector<std::string>& table_only_row);

private:
    void keep(const std::vector<std::string>& cells);
    std::ostream& out_;
    Format format_;
    std::vector<std::string> columns_;
    bool first_ = true;
    std::vector<std::size_t> widths_;
    std::vector<std::vector<std::string>> held_;
    std::size_t held_bytes_ = 0;
    std::FILE* spool_ = nullptr;
};

// The text of one JSON object, built field by field as nlohmann's dump
// writes it (text that is not UTF-8 has its bad bytes replaced by U+FFFD).
class JsonObject {
public:
    JsonObject& field(std::string_view key, std::string_view text);
    JsonObject& field(std::string_view key, double number);
    JsonObject& field(std::string_view key, std::int64_t number);
    std::string_view text();
    void clear() { text_.clear(); }

private:
    void key(std::string_view k);
    std::string text_;
};

}  // namespace tamsadle::cli
