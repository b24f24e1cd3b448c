// Customers or suppliers: search, add, change, deactivate; what each owes (or
// is owed) as aged on the control account, and the statement of the one
// chosen for the year to today. The list is read a page at a time, and what
// the page's parties owe follows once the page is shown.
#pragma once

#include <optional>

#include "shared/database.hpp"
#include "src/windows/models/paged_model.hpp"
#include "src/windows/pages/page.hpp"

class ListView;
class QLabel;
class QLineEdit;
class QTimer;
class ReportTableModel;

// A party as its page lists it: with what is owed, in the books' currency,
// once it has been worked out (after the rows are shown).
struct PartyRow {
    tamsadle::database::PartyListing party;
    std::optional<double> owed;
    std::optional<double> overdue;
};

class PartiesPage : public Page {
    Q_OBJECT

public:
    PartiesPage(BooksSession& session, tamsadle::database::PartyKind kind, QWidget* parent = nullptr);
    enum class Column { code, name, contact, email, phone, terms, currency, owed, overdue, status };

public slots:
    void newParty();
    void editSelected();
    void toggleActive();
    // The chosen party's statement as its page shows it, as a PDF file (asked
    // for when no file is given) or printed, under the company's letterhead.
    void saveStatementPdf(const QString& file = {});
    void printStatement();
    // The statement to the customer by e-mail, with its PDF, through the preview.
    void emailStatement();
    // A welcome to the customer by e-mail, through the preview.
    void emailWelcome();

signals:
    // The sales or purchase documents of a party are asked for.
    void documentsAsked(tamsadle::database::PartyKind kind, std::int64_t party_id);

protected:
    void load() override;

private:
    void showStatement();
    const PartyRow* selected() const;
    // The period the statement covers.
    std::pair<std::string, std::string> statementPeriod();
    tamsadle::database::PartyKind kind_;
    PagedModel<PartyRow>* parties_;
    ListView* view_;
    QLineEdit* search_;
    QTimer* typing_;
    ReportTableModel* statement_;
    QLabel* heading_;
};
