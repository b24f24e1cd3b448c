#include "src/windows/dialogs/vat_settings_dialog.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>

#include "shared/vat/periods.hpp"
#include "src/windows/widgets/date_field.hpp"
#include "src/windows/widgets/money_field.hpp"

using namespace tamsadle;

VatSettingsDialog::VatSettingsDialog(database::DatabaseService& store, QWidget* parent)
    : EntryDialog(tr("VAT Settings"), parent), store_(store) {
    const auto settings = vat::vat_settings(store);
    registration = new QLineEdit(QString::fromStdString(settings.registration_number), this);
    registration->setObjectName(QStringLiteral("vatRegistration"));
    registration->setPlaceholderText(tr("nine digits, as on the VAT certificate"));
    stagger = new QComboBox(this);
    stagger->setObjectName(QStringLiteral("vatStagger"));
    const std::pair<vat::Stagger, QString> staggers[] = {
        {vat::Stagger::mar_jun_sep_dec, tr("Quarters ending March, June, September, December")},
        {vat::Stagger::jan_apr_jul_oct, tr("Quarters ending January, April, July, October")},
        {vat::Stagger::feb_may_aug_nov, tr("Quarters ending February, May, August, November")},
        {vat::Stagger::monthly, tr("Months")},
    };
    for (const auto& [value, title] : staggers) {
        stagger->addItem(title, QString::fromStdString(vat::stagger_name(value)));
        if (value == settings.stagger) stagger->setCurrentIndex(stagger->count() - 1);
    }
    from_earliest = new QCheckBox(tr("From the earliest entry with VAT"), this);
    from_earliest->setChecked(!settings.first_period_start);
    first_period = new DateField(settings.first_period_start
                                     ? QDate::fromString(QString::fromStdString(*settings.first_period_start), Qt::ISODate)
                                     : QDate(QDate::currentDate().year(), 1, 1),
                                 this);
    first_period->setObjectName(QStringLiteral("vatFirstPeriod"));
    first_period->setEnabled(!from_earliest->isChecked());
    connect(from_earliest, &QCheckBox::toggled, first_period, [this](bool on) { first_period->setEnabled(!on); });
    form_->addRow(tr("VAT &registration number"), registration);
    form_->addRow(tr("Return &periods"), stagger);
    form_->addRow(tr("&First period"), from_earliest);
    form_->addRow(tr("First period &starts"), first_period);
    registered_unknown = new QCheckBox(tr("Not given"), this);
    registered_unknown->setChecked(!settings.registered_on);
    registered_on = new DateField(settings.registered_on
                                      ? QDate::fromString(QString::fromStdString(*settings.registered_on), Qt::ISODate)
                                      : QDate::currentDate(),
                                  this);
    registered_on->setObjectName(QStringLiteral("vatRegisteredOn"));
    registered_on->setEnabled(!registered_unknown->isChecked());
    connect(registered_unknown, &QCheckBox::toggled, registered_on, [this](bool on) { registered_on->setEnabled(!on); });
    form_->addRow(tr("Re&gistration date"), registered_unknown);
    form_->addRow(tr("Registration took &effect"), registered_on);
    watchFields();
}

QString VatSettingsDialog::save() {
    vat::VatSettings settings;
    settings.registration_number = registration->text().toStdString();
    settings.stagger = vat::stagger_named(stagger->currentData().toString().toStdString()).value_or(vat::Stagger::monthly);
    if (!from_earliest->isChecked()) {
        if (!first_period->date().isValid()) return tr("Write the first period's start as YYYY-MM-DD.");
        settings.first_period_start = first_period->isoText().toStdString();
    }
    if (!registered_unknown->isChecked()) {
        if (!registered_on->date().isValid()) return tr("Write the day of registration as YYYY-MM-DD.");
        settings.registered_on = registered_on->isoText().toStdString();
    }
    return error_of(vat::save_vat_settings(store_, settings));
}

VatSchemeDialog::VatSchemeDialog(database::DatabaseService& store, const QString& from_day, QWidget* parent)
    : EntryDialog(tr("VAT Scheme"), parent), store_(store) {
    const auto in_force = vat::scheme_on(store, from_day.toStdString());
    from = new DateField(QDate::fromString(from_day, Qt::ISODate), this);
    from->setObjectName(QStringLiteral("vatSchemeFrom"));
    scheme = new QComboBox(this);
    scheme->setObjectName(QStringLiteral("vatScheme"));
    for (vat::Scheme s : {vat::Scheme::standard, vat::Scheme::cash, vat::Scheme::flat_rate}) {
        scheme->addItem(QString::fromStdString(vat::scheme_title(s)), QString::fromStdString(vat::scheme_name(s)));
        if (s == in_force.scheme) scheme->setCurrentIndex(scheme->count() - 1);
    }
    flat_rate = new QDoubleSpinBox(this);
    flat_rate->setObjectName(QStringLiteral("vatFlatRate"));
    flat_rate->setRange(0.0, 99.99);
    flat_rate->setDecimals(2);
    flat_rate->setSuffix(QStringLiteral("%"));
    flat_rate->setValue(in_force.flat_rate.value_or(0.0));
    const auto follow = [this] { flat_rate->setEnabled(scheme->currentData().toString() == QStringLiteral("flat-rate")); };
    connect(scheme, qOverload<int>(&QComboBox::currentIndexChanged), this, follow);
    follow();
    form_->addRow(tr("&From the period starting"), from);
    form_->addRow(tr("&Scheme"), scheme);
    form_->addRow(tr("Flat rate for the &sector"), flat_rate);
    watchFields();
}

QString VatSchemeDialog::save() {
    if (!from->date().isValid()) return tr("Write the day the scheme applies from as YYYY-MM-DD.");
    vat::SchemeChoice choice;
    choice.from = from->isoText().toStdString();
    choice.scheme = vat::scheme_named(scheme->currentData().toString().toStdString()).value_or(vat::Scheme::standard);
    if (choice.scheme == vat::Scheme::flat_rate) choice.flat_rate = flat_rate->value();
    return error_of(vat::set_vat_scheme(store_, choice));
}

VatCorrectionDialog::VatCorrectionDialog(database::DatabaseService& store, QWidget* parent)
    : EntryDialog(tr("VAT Correction"), parent), store_(store) {
    date = new DateField(QDate::currentDate(), this);
    date->setObjectName(QStringLiteral("correctionDate"));
    side = new QComboBox(this);
    side->setObjectName(QStringLiteral("correctionSide"));
    side->addItem(tr("VAT on sales (boxes 1 and 6)"), QStringLiteral("sales"));
    side->addItem(tr("VAT on purchases (boxes 4 and 7)"), QStringLiteral("purchases"));
    vat = new MoneyField(this);
    vat->setObjectName(QStringLiteral("correctionVat"));
    vat->setPlaceholderText(tr("under-declared; negative if over-declared"));
    net = new MoneyField(this);
    net->setObjectName(QStringLiteral("correctionNet"));
    reason = new QLineEdit(this);
    reason->setObjectName(QStringLiteral("correctionReason"));
    error_period = new QLineEdit(this);
    error_period->setPlaceholderText(tr("e.g. January to March 2025"));
    form_->addRow(tr("&Date"), date);
    form_->addRow(tr("&Return half"), side);
    form_->addRow(tr("&VAT"), vat);
    form_->addRow(tr("&Net value"), net);
    form_->addRow(tr("What the &error was"), reason);
    form_->addRow(tr("&Period of the error"), error_period);
    watchFields();
}

QString VatCorrectionDialog::save() {
    if (!date->date().isValid()) return tr("Write the date as YYYY-MM-DD.");
    if (!vat->amount() || !net->amount()) return tr("Write the VAT and the net value as amounts.");
    vat::Adjustment a;
    a.date = date->isoText().toStdString();
    a.side = side->currentData().toString() == QStringLiteral("sales") ? vat::VatSide::sales : vat::VatSide::purchases;
    a.vat = *vat->amount();
    a.net = *net->amount();
    a.reason = reason->text().toStdString();
    a.error_period = error_period->text().toStdString();
    return error_of(vat::add_adjustment(store_, a));
}
