// Sales and purchase documents and statements of account on A4 paper or in a
// PDF file, as their party receives them; Qt paginates long ones.
#pragma once

#include <QString>

#include "shared/database.hpp"

class QPrinter;

// Prints the document on a printer set up by the caller.
void print_document(tamsadle::database::DatabaseService& books, tamsadle::database::DocumentKind kind, std::int64_t id,
                    QPrinter& printer);
// Writes the document as a PDF file; what went wrong, empty when done.
QString save_document_pdf(tamsadle::database::DatabaseService& books, tamsadle::database::DocumentKind kind,
                          std::int64_t id, const QString& path);
// A customer's or supplier's statement for a period, printed or as a PDF file.
void print_statement(tamsadle::database::DatabaseService& books, tamsadle::database::PartyKind side,
                     const std::string& code, const std::string& from, const std::string& to, QPrinter& printer);
QString save_statement_pdf(tamsadle::database::DatabaseService& books, tamsadle::database::PartyKind side,
                           const std::string& code, const std::string& from, const std::string& to,
                           const QString& path);
