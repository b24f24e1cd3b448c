#include "src/rendering/document_pdf.hpp"

#include "shared/documents/document_html.hpp"
#include "src/rendering/page_pdf.hpp"

using namespace tamsadle;

std::string document_pdf(database::DatabaseService& books, database::DocumentKind kind, std::int64_t id) {
    return page_pdf(documents::document_page(books, kind, id));
}

std::string statement_pdf(database::DatabaseService& books, database::PartyKind side, const std::string& code,
                          const std::string& from, const std::string& to) {
    return page_pdf(documents::statement_page(books, side, code, from, to));
}
