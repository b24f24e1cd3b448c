#include "src/windows/rendering/document_printer.hpp"

#include <QFileInfo>
#include <QImage>
#include <QPageSize>
#include <QPrinter>
#include <QTextDocument>
#include <QUrl>

#include "shared/documents/document_html.hpp"

using namespace tamsadle;

namespace {

// A page laid out by the core, with the company's logo, on A4.
void print_page(database::DatabaseService& books, const std::string& html, QPrinter& printer) {
    printer.setPageSize(QPageSize(QPageSize::A4));
    QTextDocument page;
    if (const auto profile = books.get_company_settings(); profile && profile->contains("logo_data")) {
        if (const auto bytes = database::non_empty_bytes((*profile)["logo_data"])) {
            const QImage logo = QImage::fromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<int>(bytes->size()));
            if (!logo.isNull()) page.addResource(QTextDocument::ImageResource, QUrl(documents::LOGO_RESOURCE), logo);
        }
    }
    page.setHtml(QString::fromStdString(html));
    page.print(&printer);
}

QString save_pdf(database::DatabaseService& books, const std::function<std::string()>& html, const QString& name,
                 const QString& path) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setDocName(name);
    try {
        print_page(books, html(), printer);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    const QFileInfo written(path);
    if (!written.exists() || written.size() == 0) return QObject::tr("Cannot write %1.").arg(path);
    return {};
}

}  // namespace

void print_document(database::DatabaseService& books, database::DocumentKind kind, std::int64_t id, QPrinter& printer) {
    print_page(books, documents::document_html(books, kind, id), printer);
}

QString save_document_pdf(database::DatabaseService& books, database::DocumentKind kind, std::int64_t id,
                          const QString& path) {
    const auto doc = books.find_document(kind, id);
    return save_pdf(books, [&] { return documents::document_html(books, kind, id); },
                    doc ? QString::fromStdString(doc->number) : QString(), path);
}

void print_statement(database::DatabaseService& books, database::PartyKind side, const std::string& code,
                     const std::string& from, const std::string& to, QPrinter& printer) {
    print_page(books, documents::statement_html(books, side, code, from, to), printer);
}

QString save_statement_pdf(database::DatabaseService& books, database::PartyKind side, const std::string& code,
                           const std::string& from, const std::string& to, const QString& path) {
    return save_pdf(books, [&] { return documents::statement_html(books, side, code, from, to); },
                    QObject::tr("Statement %1").arg(QString::fromStdString(code)), path);
}
