/*
 * Edits the company's profile, its registration and payment details, and the defaults for VAT and
 * document layout. The constructor fills the fields from the stored settings, and save() gathers
 * them into one map of settings that is handed to the ledger in a single call. The registration
 * and payment fields are kept in a map under their setting's key, so loading and saving share the
 * same names. A setting that must stay as it is, such as the logo when no file is named, is left
 * out of the map.
 */
#include "src/windows/dialogs/company_dialog.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "shared/dates.hpp"
#include "src/windows/widgets/date_field.hpp"
#include "shared/ledger/business_details.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/listing/listings.hpp"
#include "shared/trade/trade.hpp"
#include "src/windows/widgets/vat_code_box.hpp"

using namespace tamsadle;

CompanyDialog::CompanyDialog(database::DatabaseService& store, QWidget* parent)
    : EntryDialog(tr("Company Settings"), parent), store_(store) {
    // The profile counts as a record already in the books, even when nothing is stored yet, so
    // throughDoor makes no late-item offer for it.
    setShowsRecord(true);
    const auto profile = store.get_company_settings();
    // Gives an empty text both when there is no profile and when the column has no value, so a new
    // set of books opens with blank fields.
    auto text = [&](const char* column) {
        return profile ? QString::fromStdString(profile->text(column).value_or("")) : QString();
    };
    // The fallback stands in for a missing profile or value only; a stored 0 is kept, which is how
    // the logo's check box can be off.
    auto number = [&](const char* column, int fallback) {
        return profile ? static_cast<int>(profile->integer(column).value_or(fallback)) : fallback;
    };
    business_name = new QLineEdit(text("business_name"), this);
    // The profile keeps the year end as DD/MM/YYYY; it is entered as every other date.
    QDate end;
    // If the stored text is no date, the end stays an invalid QDate, and save() asks for a year
    // end before it accepts the form.
    if (const auto stored = dates::parse_day_month_year(text("year_end").toStdString())) {
        end = QDate::fromString(QString::fromStdString(dates::to_iso(*stored)), Qt::ISODate);
    }
    year_end = new DateField(end, this);
    default_currency = new QComboBox(this);
    for (const auto& code : listing::list_currencies(store)) default_currency->addItem(QString::fromStdString(code));
    default_currency->setCurrentText(text("default_currency"));
    // Once there are entries the currency is locked. save() looks at whether the box is enabled to
    // decide if the currency is sent at all, so the disabled state is more than display.
    if (listing::holds_entries(store)) {
        default_currency->setEnabled(false);
        default_currency->setToolTip(tr("The books hold entries stated in %1; the currency can no longer change.")
                                         .arg(default_currency->currentText()));
    }
    address = new QLineEdit(text("company_address"), this);
    email = new QLineEdit(text("company_email"), this);
    website = new QLineEdit(text("company_website"), this);
    logo_file = new QLineEdit(this);
    logo_file->setPlaceholderText(tr("Keep the present logo"));
    auto* browse = new QPushButton(tr("Choose..."), this);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, tr("Company Logo"), {}, tr("Images (*.png *.jpg)"));
        // An empty name means the file dialog was cancelled, and the field keeps what it had. Text
        // set from code is no edit by the user, so the change is marked by hand.
        if (!file.isEmpty()) {
            logo_file->setText(file);
            markChanged();
        }
    });
    auto* logo_row = new QHBoxLayout;
    logo_row->addWidget(logo_file, 1);
    logo_row->addWidget(browse);
    show_logo = new QCheckBox(tr("Show the logo in the header"), this);
    show_logo->setChecked(number("show_logo_in_header", 1) != 0);
    auto spin = [this](int value) {
        auto* box = new QSpinBox(this);
        // The range must be set before the value: a new spin box stops at 99, so an invoice logo
        // width of 150 would be cut to 99. A stored size below 8 is shown as 8.
        box->setRange(8, 1000);
        box->setSuffix(tr(" px"));
        box->setValue(value);
        return box;
    };
    header_logo_size = spin(number("header_logo_size", 32));
    invoice_logo_height = spin(number("invoice_logo_height", 50));
    invoice_logo_width = spin(number("invoice_logo_width", 150));
    form_->addRow(tr("&Business name"), business_name);
    form_->addRow(tr("Financial &year end"), year_end);
    form_->addRow(tr("Default &currency"), default_currency);
    form_->addRow(tr("&Address"), address);
    form_->addRow(tr("&E-mail"), email);
    form_->addRow(tr("&Website"), website);
    form_->addRow(tr("Logo"), logo_row);
    form_->addRow(QString(), show_logo);
    form_->addRow(tr("Header logo size"), header_logo_size);
    form_->addRow(tr("Invoice logo height"), invoice_logo_height);
    form_->addRow(tr("Invoice logo width"), invoice_logo_width);
    // Here layout is the combo box for the document's layout and hides QWidget::layout(). Each
    // item carries the word that is stored, so the visible text can be reworded or translated
    // freely.
    layout = new QComboBox(this);
    layout->addItem(tr("Classic: ruled, in black and grey"), QStringLiteral("classic"));
    layout->addItem(tr("Modern: a coloured band, open lines"), QStringLiteral("modern"));
    // findData answers -1 for a stored word it does not know, and max turns that into 0, the
    // classic layout.
    layout->setCurrentIndex(std::max(0, layout->findData(QString::fromStdString(ledger::document_layout(store)))));
    form_->addRow(tr("Document &layout"), layout);

    // What a VAT invoice states, and where customers pay, side by side.
    const ledger::BusinessDetails stored = ledger::business_details(store);
    // Makes one field and files it under its setting's key, which save() later uses as it stands.
    // The VAT number alone is shown in its printed form. The key is compared as a std::string,
    // because comparing two char pointers would compare addresses.
    auto detail = [&](const char* key, const std::string& value, const QString& hint) {
        auto* field = new QLineEdit(QString::fromStdString(key == std::string("vat_registration_number")
                                                               ? ledger::printed_vat_number(value)
                                                               : value),
                                    this);
        field->setObjectName(QString::fromLatin1(key));
        field->setPlaceholderText(hint);
        details[key] = field;
        return field;
    };
    auto* registration = new QGroupBox(tr("Registration"), this);
    auto* registration_form = new QFormLayout(registration);
    registration_form->addRow(tr("&VAT number"),
                              detail("vat_registration_number", stored.vat_registration_number, tr("GB 123 4567 89")));
    registration_form->addRow(tr("Company &number"), detail("company_number", stored.company_number, tr("01234567")));
    registration_form->addRow(tr("&Registered office"), detail("registered_office", stored.registered_office, {}));
    // The default VAT code is not among the details, since it is chosen from a box and not typed;
    // save() adds it under its own key.
    default_vat = new VatCodeBox(store, tr("No VAT"), this);
    default_vat->setCode(QString::fromStdString(trade::books_vat_code(store)));
    default_vat->setToolTip(tr("The VAT a new line takes when its customer, supplier and item have none"));
    registration_form->addRow(tr("Default VAT co&de"), default_vat);
    auto* payment = new QGroupBox(tr("Payment details"), this);
    auto* payment_form = new QFormLayout(payment);
    payment_form->addRow(tr("Ban&k"), detail("bank_name", stored.bank_name, {}));
    auto* uk = new QHBoxLayout;
    uk->addWidget(detail("bank_sort_code", stored.bank_sort_code, tr("12-34-56")));
    uk->addWidget(new QLabel(tr("Account"), this));
    uk->addWidget(detail("bank_account_number", stored.bank_account_number, tr("8 digits")));
    payment_form->addRow(tr("Sort code"), uk);
    auto* international = new QHBoxLayout;
    // The stretches of 3 and 1 give the IBAN three parts of the row's spare width for each one the
    // BIC gets.
    international->addWidget(detail("bank_iban", stored.bank_iban, {}), 3);
    international->addWidget(new QLabel(tr("BIC"), this));
    international->addWidget(detail("bank_bic", stored.bank_bic, {}), 1);
    payment_form->addRow(tr("IBAN"), international);
    // Room for both groups' fields side by side.
    setMinimumWidth(900);
    // These lookups need the exact keys given to detail() above, and must come after those calls.
    details["vat_registration_number"]->setMinimumWidth(150);
    details["bank_iban"]->setMinimumWidth(200);
    details["bank_bic"]->setMinimumWidth(110);
    auto* groups = new QHBoxLayout;
    groups->addWidget(registration, 1);
    groups->addWidget(payment, 1);
    form_->addRow(groups);
    watchFields();
}

// Answers the first problem found as text. The year end and the logo file are checked before the
// ledger is called, so a failure there leaves the stored profile untouched.
QString CompanyDialog::save() {
    const QDate end = year_end->date();
    if (!end.isValid()) return tr("Write the financial year end as YYYY-MM-DD, for example 2025-12-31.");
    // The year end goes back to the stored form, so 2025-12-31 is written as 31/12/2025, the order
    // the constructor parses.
    database::SettingsMap settings{
        {"business_name", business_name->text().trimmed().toStdString()},
        {"year_end", end.toString(QStringLiteral("dd/MM/yyyy")).toStdString()},
        {"company_address", address->text().trimmed().toStdString()},
        {"company_email", email->text().trimmed().toStdString()},
        {"company_website", website->text().trimmed().toStdString()},
        {"show_logo_in_header", show_logo->isChecked()},
        {"header_logo_size", header_logo_size->value()},
        {"invoice_logo_height", invoice_logo_height->value()},
        {"invoice_logo_width", invoice_logo_width->value()},
    };
    // Every field made by detail() is saved here without being named, so a new one needs no line
    // of its own. A blank field is sent as an empty text, which is how a detail is cleared.
    for (const auto& [key, field] : details) settings[key] = field->text().trimmed().toStdString();
    settings[std::string(ledger::DEFAULT_VAT_CODE_KEY)] = default_vat->code().toStdString();
    settings[std::string(ledger::DOCUMENT_LAYOUT_KEY)] = layout->currentData().toString().toStdString();
    // A locked currency is left out, so saving other settings cannot touch it.
    if (default_currency->isEnabled()) settings["default_currency"] = default_currency->currentText().toStdString();
    // With no file named, neither logo key is sent. Otherwise the whole file is read, and its
    // bytes go into the settings along with the path.
    if (!logo_file->text().trimmed().isEmpty()) {
        QFile file(logo_file->text().trimmed());
        if (!file.open(QIODevice::ReadOnly)) return tr("Cannot read the logo: %1").arg(file.errorString());
        const QByteArray bytes = file.readAll();
        settings["logo_data"] = database::Blob(bytes.begin(), bytes.end());
        settings["logo_path"] = logo_file->text().trimmed().toStdString();
    }
    // An exception from the ledger becomes the problem's text, so the caller gets it the same way
    // as a failed check.
    try {
        // A new default currency restates the stored rates in the same step.
        return error_of(ledger::save_company_profile(store_, settings));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}
