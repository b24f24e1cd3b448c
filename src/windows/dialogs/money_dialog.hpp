// Recording money received from a customer or paid to a supplier: against
// one of its open invoices or bills, or on account, through a bank account.
#pragma once

#include "src/windows/dialogs/entry_dialog.hpp"

class DateField;
class MoneyField;
class QComboBox;
class QLineEdit;

class MoneyDialog : public EntryDialog {
    Q_OBJECT

public:
    // With a document id the dialog opens on that invoice or bill, its party
    // and what is owed on it.
    MoneyDialog(tamsadle::database::DatabaseService& store, tamsadle::database::MoneyKind kind, QWidget* parent = nullptr,
                std::optional<std::int64_t> document = std::nullopt);
    QComboBox* party;
    QComboBox* document;  // first entry: on account
    QComboBox* bank;
    DateField* date;
    MoneyField* amount;
    QLineEdit* method;
    QLineEdit* reference;

protected:
    QString save() override;

private:
    void partyChosen();
    void documentChosen();
    tamsadle::database::DatabaseService& store_;
    tamsadle::database::MoneyKind kind_;
    std::vector<tamsadle::database::Document> open_;
};
