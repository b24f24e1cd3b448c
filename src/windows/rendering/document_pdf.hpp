// Documents and statements as PDF bytes, laid out on A4 by Qt's text
// renderer from the core's HTML (Qt Gui alone, so the command-line tool can
// attach them to e-mail too). Needs a QGuiApplication.
#pragma once

#include <string>

#include "shared/database.hpp"

std::string document_pdf(tamsadle::database::DatabaseService& books, tamsadle::database::DocumentKind kind,
                         std::int64_t id);
std::string statement_pdf(tamsadle::database::DatabaseService& books, tamsadle::database::PartyKind side,
                          const std::string& code, const std::string& from, const std::string& to);
// The page as the core lays it out, with the company's logo, ready to print
// or to render.
class QTextDocument;
void lay_out_page(tamsadle::database::DatabaseService& books, const std::string& html, QTextDocument& page);
