#include "src/windows/rendering/document_printer.hpp"

#include <QFileInfo>
#include <QImage>
#include <QPageSize>
#include <QPrinter>
#include <QTextDocument>
#include <QUrl>

#include "shared/documents/document_html.hpp"

using namespace tamsadle;

void print_document(database::DatabaseService& books, database::DocumentKind kind, std::int64_t id, QPrinter& printer) {
    printer.setPageSize(QPageSize(QPageSize::A4));
    QTextDocument page;
    if (const auto profile = books.get_company_settings(); profile && profile->contains("logo_data")) {
        if (const auto bytes = database::non_empty_bytes((*profile)["logo_data"])) {
            const QImage logo = QImage::fromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<int>(bytes->size()));
            if (!logo.isNull()) page.addResource(QTextDocument::ImageResource, QUrl(documents::LOGO_RESOURCE), logo);
        }
    }
    page.setHtml(QString::fromStdString(documents::document_html(books, kind, id)));
    page.print(&printer);
}

QString save_document_pdf(database::DatabaseService& books, database::DocumentKind kind, std::int64_t id,
                          const QString& path) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    if (const auto doc = books.find_document(kind, id)) printer.setDocName(QString::fromStdString(doc->number));
    print_document(books, kind, id, printer);
    const QFileInfo written(path);
    if (!written.exists() || written.size() == 0) return QObject::tr("Cannot write %1.").arg(path);
    return {};
}
