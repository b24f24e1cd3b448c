// Printing command results as an aligned table, one line of JSON, or CSV.
#pragma once

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>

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

}  // namespace tamsadle::cli
