// The company profile: name, financial year end, the books' currency,
// contact details and the logo; the registration a VAT invoice states and
// where customers pay.
#pragma once

#include <map>
#include <string>

#include "src/windows/dialogs/entry_dialog.hpp"

class DateField;
class QCheckBox;
class QComboBox;
class QLineEdit;
class VatCodeBox;
class QSpinBox;

class CompanyDialog : public EntryDialog {
    Q_OBJECT

public:
    CompanyDialog(tamsadle::database::DatabaseService& store, QWidget* parent = nullptr);
    QLineEdit* business_name;
    DateField* year_end;
    QComboBox* default_currency;
    QLineEdit* address;
    QLineEdit* email;
    QLineEdit* website;
    QLineEdit* logo_file;
    QCheckBox* show_logo;
    QSpinBox* header_logo_size;
    QSpinBox* invoice_logo_height;
    QSpinBox* invoice_logo_width;
    // The business details, by their keys (vat_registration_number...).
    std::map<std::string, QLineEdit*> details;
    VatCodeBox* default_vat;
    QComboBox* layout;

protected:
    QString save() override;

private:
    tamsadle::database::DatabaseService& store_;
};
