// Printing command results as an aligned table, one line of JSON, or CSV.
#pragma once

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>

namespace tamsadle::cli {

using Json = nlohmann::ordered_json;

enum class Format { table, json, csv };

// Prints a result: an object of scalars prints as key/value rows; an array
// of objects as one row per element; a scalar as itself.
void print_result(std::ostream& out, const Json& result, Format format);

}  // namespace tamsadle::cli
