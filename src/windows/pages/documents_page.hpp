// Sales (invoices, estimates, credit notes, receipts) or purchases (bills,
// orders, debit notes, payments): lists filtered by status and searched by
// number, party or reference, newest first; the actions a document's status
// allows; and what happened to the document chosen.
#pragma once

#include "shared/database.hpp"
#include "src/windows/models/record_model.hpp"
#include "src/windows/pages/page.hpp"

class ListView;
class QComboBox;
class QPushButton;
class QStackedWidget;

class DocumentsPage : public Page {
    Q_OBJECT

public:
    DocumentsPage(BooksSession& session, tamsadle::database::PartyKind side, QWidget* parent = nullptr);
    enum class Column { number, date, party, due, currency, total, outstanding, status };
    // Shows a kind of document; absent: the receipts or payments.
    void showKind(std::optional<tamsadle::database::DocumentKind> kind);
    std::optional<tamsadle::database::DocumentKind> kind() const { return kind_; }
    // The list of documents and the one of receipts or payments.
    ListView* documentsView() const { return documents_view_; }
    ListView* moneyView() const { return money_view_; }

public slots:
    void newDocument();
    void openSelected();
    void issueSelected();
    void recordMoney();
    void voidSelected();
    void convertSelected();
    void deleteMoney();
    // The chosen document as a PDF file (asked for when no file is given), or printed.
    void savePdf(const QString& file = {});
    void printSelected();

protected:
    void load() override;

private:
    void filter();
    void showActivity();
    void enableActions();
    std::optional<tamsadle::database::Document> selected();
    void act(const std::function<tamsadle::database::ResultRecord(std::int64_t)>& action);
    tamsadle::database::PartyKind side_;
    std::optional<tamsadle::database::DocumentKind> kind_;
    std::vector<tamsadle::database::Document> all_;
    QComboBox* kinds_;
    QComboBox* status_;
    QStackedWidget* stack_;
    RecordModel<tamsadle::database::Document>* documents_;
    RecordModel<tamsadle::database::MoneyRecord>* money_;
    RecordModel<tamsadle::database::DocumentActivity>* activity_;
    ListView* documents_view_;
    ListView* money_view_;
    QPushButton* issue_;
    QPushButton* pay_;
    QPushButton* void_;
    QPushButton* convert_;
    QPushButton* delete_money_;
    QPushButton* pdf_;
    QPushButton* print_;
};
