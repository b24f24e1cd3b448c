// The chart of accounts: search, add, edit, activate and deactivate.
#pragma once

#include <map>
#include <string>

#include "shared/database.hpp"
#include "src/windows/models/record_model.hpp"
#include "src/windows/pages/page.hpp"

class ListView;

class AccountsPage : public Page {
    Q_OBJECT

public:
    AccountsPage(BooksSession& session, QWidget* parent = nullptr);
    enum class Column { code, name, category, type, active, system, debit, credit };

public slots:
    void newAccount();
    void editSelected();
    void toggleSelected();

protected:
    void load() override;

private:
    RecordModel<tamsadle::database::AccountListing>* model_;
    std::map<std::string, double> balances_;  // today's, as the balance sheet stands
    ListView* view_;
};
