// Documents and statements of the books as PDF bytes (see page_pdf.hpp).
// Needs a QGuiApplication.
#pragma once

#include <string>

#include "shared/database.hpp"

std::string document_pdf(tamsadle::database::DatabaseService& books, tamsadle::database::DocumentKind kind,
                         std::int64_t id);
std::string statement_pdf(tamsadle::database::DatabaseService& books, tamsadle::database::PartyKind side,
                          const std::string& code, const std::string& from, const std::string& to);
