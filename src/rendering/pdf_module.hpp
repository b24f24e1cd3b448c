// The PDF renderer as a module of its own (libtamsadle_pdf.so, Qt Gui and
// nothing of the core), which the command-line tool loads only when it makes
// a PDF, so that its other commands start without loading Qt.
#pragma once

#include <string>

#include "shared/documents/page.hpp"

inline constexpr const char* PDF_MODULE_FILE = "libtamsadle_pdf.so";
inline constexpr const char* PDF_MODULE_ENTRY = "tamsadle_page_pdf";

// Renders the page into *pdf, starting Qt without a screen (the offscreen
// platform, unless QT_QPA_PLATFORM says otherwise) if no application is
// running; on failure returns false with the reason in *error.
using PagePdfEntry = bool (*)(const tamsadle::documents::Page* page, std::string* pdf, std::string* error);
