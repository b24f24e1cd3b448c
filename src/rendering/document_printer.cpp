#include "src/rendering/document_printer.hpp"

#include <QFile>
#include <QPageSize>
#include <QPrinter>
#include <QTextDocument>

#include "shared/documents/document_html.hpp"
#include "src/rendering/document_pdf.hpp"
#include "src/rendering/page_pdf.hpp"

using namespace tamsadle;

namespace {

void print_page(const documents::Page& page, QPrinter& printer) {
    printer.setPageSize(QPageSize(QPageSize::A4));
    QTextDocument laid_out;
    lay_out_page(page, laid_out);
    laid_out.print(&printer);
}

QString save(const std::function<std::string()>& pdf, const QString& path) {
    std::string bytes;
    try {
        bytes = pdf();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) || !out.flush()) {
        return QObject::tr("Cannot write %1: %2").arg(path, out.errorString());
    }
    return {};
}

}  // namespace

void print_document(database::DatabaseService& books, database::DocumentKind kind, std::int64_t id, QPrinter& printer) {
    print_page(documents::document_page(books, kind, id), printer);
}

QString save_document_pdf(database::DatabaseService& books, database::DocumentKind kind, std::int64_t id,
                          const QString& path) {
    return save([&] { return document_pdf(books, kind, id); }, path);
}

void print_statement(database::DatabaseService& books, database::PartyKind side, const std::string& code,
                     const std::string& from, const std::string& to, QPrinter& printer) {
    print_page(documents::statement_page(books, side, code, from, to), printer);
}

QString save_statement_pdf(database::DatabaseService& books, database::PartyKind side, const std::string& code,
                           const std::string& from, const std::string& to, const QString& path) {
    return save([&] { return statement_pdf(books, side, code, from, to); }, path);
}
