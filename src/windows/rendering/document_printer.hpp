// A sales or purchase document on A4 paper or in a PDF file, as its party
// receives it; Qt paginates long documents.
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
