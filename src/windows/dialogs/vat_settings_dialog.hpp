// The books' VAT registration: the registration number, the stagger of the
// return periods, the first period the books file and the day of
// registration; the scheme from a period on; and a correction of an error
// found after its return was filed.
#pragma once

#include "src/windows/dialogs/entry_dialog.hpp"

class DateField;
class MoneyField;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;

class VatSettingsDialog : public EntryDialog {
    Q_OBJECT

public:
    VatSettingsDialog(tamsadle::database::DatabaseService& store, QWidget* parent = nullptr);
    QLineEdit* registration;
    QComboBox* stagger;
    QCheckBox* from_earliest;  // the first period: that of the earliest entry with VAT
    DateField* first_period;
    QCheckBox* registered_unknown;
    DateField* registered_on;

protected:
    QString save() override;

private:
    tamsadle::database::DatabaseService& store_;
};

class VatSchemeDialog : public EntryDialog {
    Q_OBJECT

public:
    // The scheme from the first day of `from`'s period on.
    VatSchemeDialog(tamsadle::database::DatabaseService& store, const QString& from, QWidget* parent = nullptr);
    DateField* from;
    QComboBox* scheme;
    QDoubleSpinBox* flat_rate;

protected:
    QString save() override;

private:
    tamsadle::database::DatabaseService& store_;
};

class VatCorrectionDialog : public EntryDialog {
    Q_OBJECT

public:
    VatCorrectionDialog(tamsadle::database::DatabaseService& store, QWidget* parent = nullptr);
    DateField* date;
    QComboBox* side;
    MoneyField* vat;
    MoneyField* net;
    QLineEdit* reason;
    QLineEdit* error_period;

protected:
    QString save() override;

private:
    tamsadle::database::DatabaseService& store_;
};
