// The books' VAT registration: the registration number, the stagger of the
// return periods and the first period the books file.
#pragma once

#include "src/windows/dialogs/entry_dialog.hpp"

class DateField;
class QCheckBox;
class QComboBox;
class QLineEdit;

class VatSettingsDialog : public EntryDialog {
    Q_OBJECT

public:
    VatSettingsDialog(tamsadle::database::DatabaseService& store, QWidget* parent = nullptr);
    QLineEdit* registration;
    QComboBox* stagger;
    QCheckBox* from_earliest;  // the first period: that of the earliest entry with VAT
    DateField* first_period;

protected:
    QString save() override;

private:
    tamsadle::database::DatabaseService& store_;
};
