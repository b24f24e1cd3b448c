// The postings behind an amount of a report: the general ledger of its
// account over its column's days. Each posting opens its journal or bank
// line; a journal the program wrote for a document asks for the document.
#pragma once

#include <QDialog>

#include "shared/database/document_records.hpp"
#include "shared/reports/reports.hpp"

class BooksSession;
class ListView;
class ReportTableModel;

class PostingsDialog : public QDialog {
    Q_OBJECT

public:
    PostingsDialog(BooksSession& session, const tamsadle::reports::ReportRequest& request, QWidget* parent);
    const tamsadle::reports::ReportTable& table() const;
    // Opens the entry of a row of the ledger, as a double-click does.
    void openRow(int row);

signals:
    void ownerAsked(const tamsadle::database::SystemOwner& owner);

private:
    void load();
    BooksSession& session_;
    tamsadle::reports::ReportRequest request_;
    ReportTableModel* model_;
    ListView* view_;
};
