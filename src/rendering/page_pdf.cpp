#include "src/rendering/page_pdf.hpp"

#include <QBuffer>
#include <QImage>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>

using namespace tamsadle;

void lay_out_page(const documents::Page& page, QTextDocument& out) {
    if (!page.logo.empty()) {
        const QImage logo = QImage::fromData(reinterpret_cast<const uchar*>(page.logo.data()), static_cast<int>(page.logo.size()));
        if (!logo.isNull()) out.addResource(QTextDocument::ImageResource, QUrl(documents::LOGO_RESOURCE), logo);
    }
    out.setHtml(QString::fromStdString(page.html));
}

std::string page_pdf(const documents::Page& page) {
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(300);
        writer.setTitle(QString::fromStdString(page.title));
        writer.setCreator(QStringLiteral("Tamsadle"));
        QTextDocument laid_out;
        lay_out_page(page, laid_out);
        laid_out.print(&writer);
    }
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}
