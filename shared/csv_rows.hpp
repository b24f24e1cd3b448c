// CSV text split into rows of fields by libcsv (quotes, embedded delimiters
// and line breaks as RFC 4180 has them).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tamsadle {

using CsvRow = std::vector<std::string>;

// The rows of the text; text that cannot be split is refused (books::Error)
// as "<label>, row N: <what is wrong>".
std::vector<CsvRow> csv_rows(std::string_view text, char delimiter, const std::string& label);

}  // namespace tamsadle
