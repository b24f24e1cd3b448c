// Journals of a period, newest first, a page at a time: searched and sorted
// in the books, opened to edit, entered and deleted; the lines of the chosen
// journal below.
#pragma once

#include "shared/database.hpp"
#include "src/windows/models/paged_model.hpp"
#include "src/windows/models/record_model.hpp"
#include "src/windows/pages/page.hpp"

class DateField;
class ListView;
class QLineEdit;
class QTimer;

class JournalsPage : public Page {
    Q_OBJECT

public:
    JournalsPage(BooksSession& session, QWidget* parent = nullptr);
    enum class Column { id, date, reference, description, debits, closing };
    // The period listed from the next refresh.
    void setPeriod(const QDate& from, const QDate& to);

signals:
    // A journal that only what wrote it may change: open that.
    void ownerAsked(const tamsadle::database::SystemOwner& owner);

public slots:
    void newJournal();
    void editSelected();
    void deleteSelected();

protected:
    void load() override;

private:
    void showLines();
    DateField* from_;
    DateField* to_;
    PagedModel<tamsadle::database::JournalListing>* journals_;
    QLineEdit* search_;
    QTimer* typing_;
    RecordModel<tamsadle::database::JournalLineListing>* lines_;
    ListView* view_;
};
