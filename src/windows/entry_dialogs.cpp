#include "src/windows/entry_dialogs.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

using namespace tamsadle;

namespace {
QString error_of(const database::ResultRecord& r) {
    return r.success ? QString() : QString::fromStdString(r.error.value_or("The change was refused."));
}
std::string text_of(const QLineEdit* edit) { return edit->text().trimmed().toStdString(); }
}  // namespace

EntryDialog::EntryDialog(const QString& title, QWidget* parent) : QDialog(parent) {
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    form_ = new QFormLayout;
    layout->addLayout(form_);
    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("problem"));
    problem_->setStyleSheet(QStringLiteral("color: #b00020"));
    problem_->setWordWrap(true);
    layout->addWidget(problem_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &EntryDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QString EntryDialog::problem() const { return problem_->text(); }

void EntryDialog::accept() {
    const QString what = save();
    problem_->setText(what);
    if (what.isEmpty()) QDialog::accept();
}

// ---- Account ----

AccountDialog::AccountDialog(database::DatabaseService& store, const QString& existing, QWidget* parent)
    : EntryDialog(existing.isEmpty() ? tr("New Account") : tr("Edit Account %1").arg(existing), parent),
      store_(store),
      is_new_(existing.isEmpty()) {
    code = new QLineEdit(existing, this);
    code->setReadOnly(!is_new_);
    name = new QLineEdit(this);
    category = new QComboBox(this);
    for (const auto& c : store.query("SELECT name, range_from, range_to FROM coa_categories WHERE is_active = 1 "
                                     "ORDER BY display_order")) {
        category->addItem(QStringLiteral("%1 (%2-%3)")
                              .arg(QString::fromStdString(*c.text("name")))
                              .arg(*c.integer("range_from"))
                              .arg(*c.integer("range_to")),
                          QString::fromStdString(*c.text("name")));
    }
    active = new QCheckBox(tr("Active"), this);
    active->setChecked(true);
    if (!is_new_) {
        const auto rows = store.query("SELECT name, category, is_active FROM chart_of_accounts WHERE code = ?",
                                      {existing.toStdString()});
        if (!rows.empty()) {
            name->setText(QString::fromStdString(rows[0].text("name").value_or("")));
            category->setCurrentIndex(category->findData(QString::fromStdString(rows[0].text("category").value_or(""))));
            active->setChecked(rows[0].integer("is_active").value_or(0) == 1);
        }
    }
    form_->addRow(tr("&Code"), code);
    form_->addRow(tr("&Name"), name);
    form_->addRow(tr("C&ategory"), category);
    form_->addRow(QString(), active);
}

QString AccountDialog::save() {
    return error_of(store_.save_account(
        {text_of(code), text_of(name), category->currentData().toString().toStdString(), active->isChecked()}, is_new_));
}

// ---- Bank line ----

BankLineDialog::BankLineDialog(database::DatabaseService& store, std::int64_t bank_account_id, QWidget* parent,
                               std::int64_t line_id)
    : EntryDialog(line_id ? tr("Edit Bank Line") : tr("New Bank Line"), parent),
      store_(store),
      bank_account_id_(bank_account_id),
      line_id_(line_id) {
    date = new QDateEdit(QDate::currentDate(), this);
    date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    date->setCalendarPopup(true);
    description = new QLineEdit(this);
    auto money = [this] {
        auto* box = new QDoubleSpinBox(this);
        box->setDecimals(2);
        box->setRange(0, 1e12);
        box->setGroupSeparatorShown(true);
        return box;
    };
    money_in = money();
    money_out = money();
    nominal = new QComboBox(this);
    for (const auto& a : store.query("SELECT code, name FROM chart_of_accounts WHERE is_active = 1 ORDER BY code")) {
        nominal->addItem(QStringLiteral("%1 %2").arg(QString::fromStdString(*a.text("code")),
                                                      QString::fromStdString(a.text("name").value_or(""))),
                         QString::fromStdString(*a.text("code")));
    }
    form_->addRow(tr("&Date"), date);
    form_->addRow(tr("D&escription"), description);
    form_->addRow(tr("Money &in"), money_in);
    form_->addRow(tr("Money &out"), money_out);
    form_->addRow(tr("&Nominal account"), nominal);
    if (line_id) {
        const auto rows = store.query("SELECT transaction_date, description, amount, nominal_code FROM bank_transactions "
                                      "WHERE id = ?",
                                      {line_id});
        if (!rows.empty()) {
            date->setDate(QDate::fromString(QString::fromStdString(rows[0].text("transaction_date").value_or("")),
                                            Qt::ISODate));
            description->setText(QString::fromStdString(rows[0].text("description").value_or("")));
            const double amount = rows[0].real("amount").value_or(0.0);
            (amount >= 0 ? money_in : money_out)->setValue(std::abs(amount));
            nominal->setCurrentIndex(nominal->findData(QString::fromStdString(rows[0].text("nominal_code").value_or(""))));
        }
    }
}

QString BankLineDialog::save() {
    if (money_in->value() > 0 && money_out->value() > 0) return tr("Enter money in or money out, not both.");
    const database::BankLineDraft draft{bank_account_id_, date->date().toString(Qt::ISODate).toStdString(),
                                        text_of(description), money_in->value() - money_out->value(),
                                        nominal->currentData().toString().toStdString()};
    return error_of(line_id_ ? store_.replace_bank_line(line_id_, draft) : store_.add_bank_line(draft));
}

// ---- Exchange rate ----

RateDialog::RateDialog(database::DatabaseService& store, QWidget* parent)
    : EntryDialog(tr("Exchange Rate"), parent), store_(store) {
    currency = new QComboBox(this);
    // Rates are kept for every currency but the one the books are kept in.
    const auto profile = store.get_company_settings();
    const std::string home = profile ? profile->text("default_currency").value_or("") : "GBP";
    for (const auto& c : store.query("SELECT code FROM currencies WHERE code <> ? ORDER BY code", {home})) {
        currency->addItem(QString::fromStdString(*c.text("code")));
    }
    date = new QDateEdit(QDate::currentDate(), this);
    date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    rate = new QDoubleSpinBox(this);
    rate->setDecimals(6);
    rate->setRange(0, 1e6);
    form_->addRow(tr("&Currency"), currency);
    form_->addRow(tr("&From date"), date);
    form_->addRow(tr("&Rate to the default currency"), rate);
}

QString RateDialog::save() {
    return error_of(store_.set_exchange_rate(currency->currentText().toStdString(),
                                             date->date().toString(Qt::ISODate).toStdString(), rate->value()));
}

// ---- Company profile ----

CompanyDialog::CompanyDialog(database::DatabaseService& store, QWidget* parent)
    : EntryDialog(tr("Company Settings"), parent), store_(store) {
    const auto profile = store.get_company_settings();
    auto text = [&](const char* column) {
        return profile ? QString::fromStdString(profile->text(column).value_or("")) : QString();
    };
    auto number = [&](const char* column, int fallback) {
        return profile ? static_cast<int>(profile->integer(column).value_or(fallback)) : fallback;
    };
    business_name = new QLineEdit(text("business_name"), this);
    year_end = new QLineEdit(text("year_end"), this);
    year_end->setPlaceholderText(QStringLiteral("31/12/2025"));
    default_currency = new QComboBox(this);
    for (const auto& c : store.query("SELECT code FROM currencies ORDER BY code")) {
        default_currency->addItem(QString::fromStdString(*c.text("code")));
    }
    default_currency->setCurrentText(text("default_currency"));
    address = new QLineEdit(text("company_address"), this);
    email = new QLineEdit(text("company_email"), this);
    website = new QLineEdit(text("company_website"), this);
    logo_file = new QLineEdit(this);
    logo_file->setPlaceholderText(tr("Keep the present logo"));
    auto* browse = new QPushButton(tr("Choose..."), this);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, tr("Company Logo"), {}, tr("Images (*.png *.jpg)"));
        if (!file.isEmpty()) logo_file->setText(file);
    });
    auto* logo_row = new QHBoxLayout;
    logo_row->addWidget(logo_file, 1);
    logo_row->addWidget(browse);
    show_logo = new QCheckBox(tr("Show the logo in the header"), this);
    show_logo->setChecked(number("show_logo_in_header", 1) != 0);
    auto spin = [this](int value) {
        auto* box = new QSpinBox(this);
        box->setRange(8, 1000);
        box->setValue(value);
        return box;
    };
    header_logo_size = spin(number("header_logo_size", 32));
    invoice_logo_height = spin(number("invoice_logo_height", 50));
    invoice_logo_width = spin(number("invoice_logo_width", 150));
    form_->addRow(tr("&Business name"), business_name);
    form_->addRow(tr("&Year end (DD/MM/YYYY)"), year_end);
    form_->addRow(tr("Default &currency"), default_currency);
    form_->addRow(tr("&Address"), address);
    form_->addRow(tr("&E-mail"), email);
    form_->addRow(tr("&Website"), website);
    form_->addRow(tr("&Logo"), logo_row);
    form_->addRow(QString(), show_logo);
    form_->addRow(tr("Header logo size"), header_logo_size);
    form_->addRow(tr("Invoice logo height"), invoice_logo_height);
    form_->addRow(tr("Invoice logo width"), invoice_logo_width);
}

QString CompanyDialog::save() {
    database::SettingsMap settings{
        {"business_name", text_of(business_name)},
        {"year_end", text_of(year_end)},
        {"default_currency", default_currency->currentText().toStdString()},
        {"company_address", text_of(address)},
        {"company_email", text_of(email)},
        {"company_website", text_of(website)},
        {"show_logo_in_header", show_logo->isChecked()},
        {"header_logo_size", header_logo_size->value()},
        {"invoice_logo_height", invoice_logo_height->value()},
        {"invoice_logo_width", invoice_logo_width->value()},
    };
    if (!logo_file->text().trimmed().isEmpty()) {
        QFile file(logo_file->text().trimmed());
        if (!file.open(QIODevice::ReadOnly)) return tr("Cannot read the logo: %1").arg(file.errorString());
        const QByteArray bytes = file.readAll();
        settings["logo_data"] = database::Blob(bytes.begin(), bytes.end());
        settings["logo_path"] = logo_file->text().trimmed().toStdString();
    }
    try {
        // A new default currency restates the stored rates in the same step;
        // it is refused while the books hold postings stated in the present one.
        return error_of(store_.save_company_profile(settings));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}
