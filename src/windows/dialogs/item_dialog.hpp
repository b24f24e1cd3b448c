// Entering or changing a product or service that document lines name.
#pragma once

#include "src/windows/dialogs/entry_dialog.hpp"

class AccountBox;
class MoneyField;
class QComboBox;
class QLineEdit;
class VatCodeBox;

class ItemDialog : public EntryDialog {
    Q_OBJECT

public:
    // With an id the dialog changes that item, else it enters a new one.
    ItemDialog(tamsadle::database::DatabaseService& store, QWidget* parent = nullptr, std::int64_t id = 0);
    std::int64_t savedId() const { return saved_; }
    QLineEdit* code;
    QLineEdit* name;
    QComboBox* type;
    QLineEdit* description;
    MoneyField* price;
    AccountBox* account;
    VatCodeBox* vat_code;
    MoneyField* purchase_price;
    AccountBox* purchase_account;

protected:
    QString save() override;

private:
    tamsadle::database::DatabaseService& store_;
    std::int64_t id_;
    std::int64_t saved_ = 0;
};
