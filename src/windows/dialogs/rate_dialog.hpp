// Entering an exchange rate of a currency to the books' currency from a date.
#pragma once

#include "src/windows/dialogs/entry_dialog.hpp"

class DateField;
class QComboBox;
class QLineEdit;

class RateDialog : public EntryDialog {
    Q_OBJECT

public:
    RateDialog(tamsadle::database::DatabaseService& store, QWidget* parent = nullptr);
    QComboBox* currency;
    DateField* date;
    QLineEdit* rate;

protected:
    QString save() override;

private:
    tamsadle::database::DatabaseService& store_;
};
