/*
 * Passes the whole text to libcsv in one call, whose callbacks gather fields into the current row
 * and finished rows into the result.
 */
#include "shared/csv_rows.hpp"

#include <csv.h>

#include "shared/books/error.hpp"

namespace tamsadle {

std::vector<CsvRow> csv_rows(std::string_view text, char delimiter, const std::string& label) {
    struct Collector {
        CsvRow current;
        std::vector<CsvRow> rows;
    } collector;
    csv_parser parser;
    if (csv_init(&parser, 0) != 0) throw books::Error(books::ErrorKind::input_output, "The CSV reader could not start.");
    csv_set_delim(&parser, static_cast<unsigned char>(delimiter));
    // By default libcsv trims spaces and tabs around unquoted fields; answering 0 for each
    // character keeps them.
    csv_set_space_func(&parser, [](unsigned char) { return 0; });
    auto on_field = [](void* data, std::size_t len, void* out) {
        static_cast<Collector*>(out)->current.emplace_back(data ? static_cast<const char*>(data) : "", len);
    };
    auto on_row = [](int, void* out) {
        auto* c = static_cast<Collector*>(out);
        c->rows.push_back(std::move(c->current));
        c->current.clear();
    };
    const std::size_t parsed = csv_parse(&parser, text.data(), text.size(), on_field, on_row, &collector);
    // Finishing delivers a last row without a line break: in "a,b\nc,d" the second row arrives
    // here.
    const bool whole = parsed == text.size() && csv_fini(&parser, on_field, on_row, &collector) == 0;
    // Read before csv_free, while the parser still holds its error.
    const std::string problem = whole ? "" : csv_strerror(csv_error(&parser));
    csv_free(&parser);
    if (!whole) {
        // Two finished rows put the failure in row 3.
        throw books::Error(books::ErrorKind::refused,
                           label + ", row " + std::to_string(collector.rows.size() + 1) + ": " + problem);
    }
    return std::move(collector.rows);
}

}  // namespace tamsadle
