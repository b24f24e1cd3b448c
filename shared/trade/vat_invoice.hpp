// What a document states about its VAT, as a UK VAT invoice must: each
// line's rate, the net and VAT at each rate, and for a document in another
// currency than the books' the VAT total in the books' currency (as it
// posted) with the rate used.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shared/database.hpp"
#include "shared/database/document_records.hpp"

namespace tamsadle::trade {

// A rate as a document prints it: "20%", "17.5%", or its name when it
// charges nothing ("Zero rated", "Exempt").
std::string rate_label(const database::VatRateListing& rate);

// A code as a user chooses it: "S – Standard rate 20%", "Z – Zero rated".
std::string vat_code_title(const database::VatRateListing& rate);

// Every code as a user chooses among them, titled by its rate on a day,
// in the order of the codes.
struct VatCodeChoice {
    std::string code;
    std::string title;
};
std::vector<VatCodeChoice> vat_code_choices(database::DatabaseService& store, const std::string& date);

struct VatAtRate {
    std::string code;
    std::string label;  // as rate_label prints it
    double net = 0.0;
    double vat = 0.0;
};
struct VatStatement {
    std::vector<std::string> line_rates;  // each line's rate label; empty for a line without VAT
    std::vector<VatAtRate> by_rate;       // in the order the lines first name them
    std::string books_currency;
    // A document in another currency: its VAT as it posted in the books'
    // currency, and the rate (books' currency per unit of the document's).
    std::optional<double> vat_in_books_currency;
    std::optional<double> rate_used;
};
// The rates are those in force on the document's date.
VatStatement vat_statement(database::DatabaseService& store, const database::Document& doc);

// The VAT a document posts in the books' currency: its VAT total converted
// at its rate, rounded to the penny once.
double vat_in_books_currency(const database::Document& doc);

}  // namespace tamsadle::trade
