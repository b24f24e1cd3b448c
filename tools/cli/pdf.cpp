#include "tools/cli/pdf.hpp"

#include <dlfcn.h>

#include "src/windows/rendering/pdf_module.hpp"
#include "tools/cli/commands.hpp"

namespace tamsadle::cli {

namespace {

// Found through the tool's run path: the build folder, or the portable
// folder's lib/. Never closed: Qt stays loaded to the end of the process.
PagePdfEntry renderer() {
    static PagePdfEntry entry = nullptr;
    if (entry) return entry;
    void* module = dlopen(PDF_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = dlerror();
        throw OperationFailed(std::string("the PDF renderer cannot be loaded: ") + (why ? why : PDF_MODULE_FILE));
    }
    entry = reinterpret_cast<PagePdfEntry>(dlsym(module, PDF_MODULE_ENTRY));
    if (entry == nullptr) {
        throw OperationFailed(std::string("the PDF renderer ") + PDF_MODULE_FILE + " lacks " + PDF_MODULE_ENTRY);
    }
    return entry;
}

}  // namespace

std::string pdf_of(const documents::Page& page) {
    std::string pdf, error;
    if (!renderer()(&page, &pdf, &error)) throw OperationFailed("the PDF could not be made: " + error);
    return pdf;
}

}  // namespace tamsadle::cli
