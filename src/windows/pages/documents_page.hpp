// Sales (invoices, estimates, credit notes, receipts) or purchases (bills,
// orders, debit notes, payments): lists filtered by status, party and dates
// and searched by number, party or reference, newest first and read a page
// at a time; the actions a document's status allows; and what happened to
// the document chosen.
#pragma once

#include "shared/access/operations.hpp"
#include "shared/database.hpp"
#include "src/windows/models/paged_model.hpp"
#include "src/windows/pages/page.hpp"

class DateField;
class ListView;
class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;

class DocumentsPage : public Page {
    Q_OBJECT

public:
    DocumentsPage(BooksSession& session, tamsadle::database::PartyKind side, QWidget* parent = nullptr);
    enum class Column { number, date, party, due, currency, total, outstanding, status };
    enum class MoneyColumn { number, date, party, document, reference, method, currency, amount, on_account };
    // Shows a kind of document; absent: the receipts or payments.
    void showKind(std::optional<tamsadle::database::DocumentKind> kind);
    std::optional<tamsadle::database::DocumentKind> kind() const { return kind_; }
    // The list of documents and the one of receipts or payments.
    ListView* documentsView() const { return documents_view_; }
    ListView* moneyView() const { return money_view_; }
    // How many documents (or receipts or payments) the filter chooses, read or not.
    std::size_t listed() const;
    // The filter: a status (or "Outstanding", "Overdue"), a party's id, dates.
    void filterBy(const QString& status, std::optional<std::int64_t> party, const QDate& from, const QDate& to);
    QLineEdit* searchBox() const { return search_; }

public slots:
    void newDocument();
    void openSelected();
    void issueSelected();
    void recordMoney();
    void voidSelected();
    // Accepts or declines the estimate chosen, or marks the order received or cancelled.
    void answerSelected(bool yes);
    // The page's answer: accepted or declined on the sales page, received or cancelled on the purchases page.
    tamsadle::database::DocumentAnswer answerOf(bool yes) const;
    void convertSelected();
    // A new draft with the chosen document's party and lines.
    void duplicateSelected();
    // A credit note for the chosen invoice, or a debit note for the bill.
    void creditSelected();
    // A file kept with the chosen estimate, bill or order (asked for when none is given).
    void attachToSelected(const QString& file = {});
    void openAttachment();
    void deleteMoney();
    // The chosen receipt's or payment's money on account, or the chosen
    // credit or debit note, set against a document of the party.
    void allocateSelected();
    // The chosen document as a PDF file (asked for when no file is given), or printed.
    void savePdf(const QString& file = {});
    void printSelected();
    // The chosen invoice, estimate or credit note by e-mail, with its PDF,
    // through the preview; and reminders of the overdue invoices.
    void emailSelected();
    void sendReminders();
    // The confirmation of the chosen receipt by e-mail.
    void emailReceipt();

protected:
    void load() override;
    void forgetChoices() override;

private:
    // The page's parts, built by the constructor in this order (documents_page.cpp).
    QHBoxLayout* buildFilters(const QString& prefix, bool sales);
    QHBoxLayout* buildToolbar(const QString& prefix, bool sales);
    void buildLists(const QString& prefix, bool sales);
    QWidget* buildActivityPane(const QString& prefix);
    void connectFilters();
    tamsadle::database::ListQuery query() const;
    void filter();
    // How many parties the party filter lists at most (the search box finds
    // any party's documents by its code or name).
    static constexpr std::size_t PARTY_CHOICES = 2000;
    void addPartyChoice(const tamsadle::database::PartyListing& party);
    void showActivity();
    // What the chosen document's status and the user's rights allow; the
    // actions themselves are in documents_page_actions.cpp.
    void enableActions();
    std::optional<tamsadle::database::Document> selected();
    std::optional<tamsadle::database::MoneyRecord> selectedMoney();
    void act(tamsadle::access::Operation operation, const std::function<tamsadle::database::ResultRecord(std::int64_t)>& action);
    // The right an operation needs on this side.
    BooksSession::Need needOf(tamsadle::access::Operation operation) const;
    // Runs a document dialog; the document saved is chosen in the list.
    void runDocumentDialog(class DocumentDialog& dialog);
    // Keeps a document dialog from issuing what it saves when the user may not issue.
    void mayIssueFrom(class DocumentDialog& dialog);
    // Whether the user may send e-mail; when not, says why.
    bool mayEmail();
    tamsadle::database::PartyKind side_;
    tamsadle::access::Feature feature_;  // whose rights the page's changes need
    std::optional<tamsadle::database::DocumentKind> kind_;
    QComboBox* kinds_;
    QComboBox* status_;
    QComboBox* party_;
    DateField* from_;
    DateField* to_;
    QLineEdit* search_;
    QTimer* typing_;
    QStackedWidget* stack_;
    PagedModel<tamsadle::database::Document>* documents_;
    PagedModel<tamsadle::database::MoneyRecord>* money_;
    RecordModel<tamsadle::database::DocumentActivity>* activity_;
    ListView* documents_view_;
    ListView* money_view_;
    QPushButton* issue_;
    QPushButton* pay_;
    QPushButton* void_;
    QToolButton* more_;
    QAction* convert_;
    // An estimate's answers (accept, decline) on the sales page, an order's
    // (received, cancelled) on the purchases page.
    QAction* accept_;
    QAction* decline_;
    QAction* duplicate_;
    QAction* credit_;
    QAction* attach_;
    QAction* open_attachment_;
    QAction* delete_money_;
    QAction* allocate_;
    QAction* pdf_;
    QAction* print_;
    QAction* email_;
    QAction* reminders_;
};
