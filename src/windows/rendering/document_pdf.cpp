#include "src/windows/rendering/document_pdf.hpp"

#include <QBuffer>
#include <QImage>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>

#include "shared/documents/document_html.hpp"

using namespace tamsadle;

namespace {

std::string render(database::DatabaseService& books, const std::string& html, const QString& title) {
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(300);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Tamsadle"));
        QTextDocument page;
        lay_out_page(books, html, page);
        page.print(&writer);
    }
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

void lay_out_page(database::DatabaseService& books, const std::string& html, QTextDocument& page) {
    if (const auto profile = books.get_company_settings(); profile && profile->contains("logo_data")) {
        if (const auto bytes = database::non_empty_bytes((*profile)["logo_data"])) {
            const QImage logo = QImage::fromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<int>(bytes->size()));
            if (!logo.isNull()) page.addResource(QTextDocument::ImageResource, QUrl(documents::LOGO_RESOURCE), logo);
        }
    }
    page.setHtml(QString::fromStdString(html));
}

std::string document_pdf(database::DatabaseService& books, database::DocumentKind kind, std::int64_t id) {
    const auto doc = books.find_document(kind, id);
    return render(books, documents::document_html(books, kind, id), doc ? QString::fromStdString(doc->number) : QString());
}

std::string statement_pdf(database::DatabaseService& books, database::PartyKind side, const std::string& code,
                          const std::string& from, const std::string& to) {
    return render(books, documents::statement_html(books, side, code, from, to),
                  QStringLiteral("Statement %1").arg(QString::fromStdString(code)));
}
