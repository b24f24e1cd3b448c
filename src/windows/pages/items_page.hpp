// Products and services: search, add, change, deactivate.
#pragma once

#include "shared/database.hpp"
#include "src/windows/models/record_model.hpp"
#include "src/windows/pages/page.hpp"

class ListView;

class ItemsPage : public Page {
    Q_OBJECT

public:
    explicit ItemsPage(BooksSession& session, QWidget* parent = nullptr);
    // Positions of the columns in the list, in the order the constructor gives them to the model:
    // code is 0, description 3 and status 6. Change both together.
    enum class Column { code, name, type, description, price, account, status };

public slots:
    void newItem();
    void editSelected();
    void toggleActive();

protected:
    void load() override;

private:
    RecordModel<tamsadle::database::ItemListing>* items_;
    ListView* view_;
};
