// The chart of accounts: search, add, edit, activate and deactivate.
#pragma once

#include <QWidget>

#include "shared/database.hpp"
#include "src/windows/models/record_model.hpp"

class BooksSession;
class ListView;

class AccountsPage : public QWidget {
    Q_OBJECT

public:
    AccountsPage(BooksSession& session, QWidget* parent = nullptr);
    enum class Column { code, name, category, type, active, system };

public slots:
    void refresh();
    void newAccount();
    void editSelected();
    void toggleSelected();

private:
    BooksSession& session_;
    RecordModel<tamsadle::database::AccountListing>* model_;
    ListView* view_;
};
