// Entering or changing a line of a bank account: money in or out, and the
// nominal account on its other side, and the VAT it carries.
#pragma once

#include "src/windows/dialogs/entry_dialog.hpp"

class AccountBox;
class DateField;
class MoneyField;
class QLineEdit;
class VatCodeBox;

class BankLineDialog : public EntryDialog {
    Q_OBJECT

public:
    // With a line id the dialog edits that bank line, else it enters a new one.
    BankLineDialog(tamsadle::database::DatabaseService& store, std::int64_t bank_account_id, QWidget* parent = nullptr,
                   std::int64_t line_id = 0);
    DateField* date;
    QLineEdit* description;
    MoneyField* money_in;
    MoneyField* money_out;
    AccountBox* nominal;
    VatCodeBox* vat_code;
    MoneyField* vat;  // blank: the code's rate of the amount

protected:
    QString save() override;

private:
    tamsadle::database::DatabaseService& store_;
    std::int64_t bank_account_id_;
    std::int64_t line_id_;
};
