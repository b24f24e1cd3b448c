// PDFs for the tool, rendered by the PDF module, loaded at the first PDF.
#pragma once

#include <string>

#include "shared/documents/page.hpp"

namespace tamsadle::cli {

// The page as PDF bytes; throws OperationFailed when the module cannot be
// loaded or the page cannot be rendered.
std::string pdf_of(const documents::Page& page);

}  // namespace tamsadle::cli
