// Entering or changing a customer or a supplier.
#pragma once

#include "src/windows/dialogs/entry_dialog.hpp"

class MoneyField;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class VatCodeBox;

class PartyDialog : public EntryDialog {
    Q_OBJECT

public:
    // With an id the dialog changes that party, else it enters a new one.
    PartyDialog(tamsadle::database::DatabaseService& store, tamsadle::database::PartyKind kind, QWidget* parent = nullptr,
                std::int64_t id = 0);
    std::int64_t savedId() const { return saved_; }
    QLineEdit* code;
    QLineEdit* name;
    QLineEdit* contact;
    QLineEdit* email;
    QLineEdit* phone;
    QPlainTextEdit* address;
    QLineEdit* terms;
    QComboBox* currency;
    MoneyField* credit_limit;  // customers only
    VatCodeBox* vat_code;

protected:
    QString save() override;

private:
    tamsadle::database::DatabaseService& store_;
    tamsadle::database::PartyKind kind_;
    std::int64_t id_;
    std::int64_t saved_ = 0;
};
