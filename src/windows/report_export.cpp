#include "src/windows/report_export.hpp"

#include <QUrl>

#include <QFile>
#include <QPageSize>
#include <QPrinter>
#include <QTextDocument>

#include <QObject>

#include "shared/reports/report_table.hpp"

using namespace tamsadle;

QString write_report_csv(const reports::ReportTable& table, const QString& path) {
    QFile out(path);
    const std::string csv = reports::to_csv(table);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(csv.data(), static_cast<qint64>(csv.size())) != static_cast<qint64>(csv.size()) || !out.flush()) {
        return QObject::tr("Cannot write %1: %2").arg(path, out.errorString());
    }
    return {};
}

void write_report_pdf(const reports::ReportTable& table, const QString& path, const QImage* chart) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setDocName(QString::fromStdString(table.title));
    printer.setPageSize(QPageSize(QPageSize::A4));
    if (reports::wide_on_paper(table)) printer.setPageOrientation(QPageLayout::Landscape);
    QTextDocument document;
    QString html = QString::fromStdString(reports::to_html(table));
    if (chart && !chart->isNull()) {
        document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("chart.png")), *chart);
        html.replace(QStringLiteral("</body>"), QStringLiteral("<p><img src=\"chart.png\" width=\"640\"></p></body>"));
    }
    document.setHtml(html);
    // Printed without a page size of its own, the document gets page numbers.
    document.print(&printer);
}
