#include "src/rendering/pdf_module.hpp"

#include <QGuiApplication>
#include <exception>

#include "src/rendering/page_pdf.hpp"

namespace {

// The application is kept to the end of the process: Qt's offscreen
// platform does not free its screen when the application goes, which the
// sanitizers would report as a leak.
void start_renderer() {
    if (QGuiApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tamsadle-cli";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* const application = new QGuiApplication(argc, argv);
    (void)application;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) bool tamsadle_page_pdf(const tamsadle::documents::Page* page,
                                                                         std::string* pdf, std::string* error) {
    static_assert(std::is_same_v<decltype(&tamsadle_page_pdf), PagePdfEntry>);
    try {
        start_renderer();
        *pdf = page_pdf(*page);
        return true;
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
}
