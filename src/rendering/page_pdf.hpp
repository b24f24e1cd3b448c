// A page of the core laid out on A4 by Qt's text renderer, printed or made
// into PDF bytes (Qt Gui alone). Needs a QGuiApplication.
#pragma once

#include <string>

#include "shared/documents/page.hpp"

class QTextDocument;

// The page's HTML with the company's logo as its image resource.
void lay_out_page(const tamsadle::documents::Page& page, QTextDocument& out);

std::string page_pdf(const tamsadle::documents::Page& page);
