// A sales or purchase document as the customer or supplier receives it: one
// HTML page, laid out for A4, that the windows print and save as PDF and that
// e-mail attaches. The company's logo, when the profile shows one, is the
// image named LOGO_RESOURCE, which the renderer supplies.
#pragma once

#include <cstdint>
#include <string>

#include "shared/database.hpp"
#include "shared/documents/page.hpp"

namespace tamsadle::documents {

// Company (name, address, contacts, logo at the profile's size), the party's
// name and address, number, dates, reference, lines, subtotal, VAT, total and
// currency, payment terms and, for an invoice or bill, the balance still due.
std::string document_html(database::DatabaseService& books, database::DocumentKind kind, std::int64_t id);

// A customer's or supplier's statement of account for a period, under the
// same letterhead: the statement report's rows, balance brought and carried
// forward, and the payment terms. Throws the report's refusal for an unknown
// party or period.
std::string statement_html(database::DatabaseService& books, database::PartyKind side, const std::string& code,
                           const std::string& from, const std::string& to);

// The document and the statement as pages to render, with the company's
// logo; a document's page is titled with its number, a statement's with
// "Statement " and the party's code.
Page document_page(database::DatabaseService& books, database::DocumentKind kind, std::int64_t id);
Page statement_page(database::DatabaseService& books, database::PartyKind side, const std::string& code,
                    const std::string& from, const std::string& to);

}  // namespace tamsadle::documents
