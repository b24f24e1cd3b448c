// Journals of a period, newest first: search, sort, open to edit, enter and
// delete; the lines of the chosen journal below.
#pragma once

#include <QWidget>

#include "shared/database.hpp"
#include "src/windows/models/record_model.hpp"

class BooksSession;
class DateField;
class ListView;

class JournalsPage : public QWidget {
    Q_OBJECT

public:
    JournalsPage(BooksSession& session, QWidget* parent = nullptr);
    enum class Column { id, date, reference, description, debits, closing };
    void setPeriod(const QDate& from, const QDate& to);

public slots:
    void refresh();
    void newJournal();
    void editSelected();
    void deleteSelected();

private:
    void showLines();
    BooksSession& session_;
    DateField* from_;
    DateField* to_;
    RecordModel<tamsadle::database::JournalListing>* journals_;
    RecordModel<tamsadle::database::JournalLineListing>* lines_;
    ListView* view_;
};
