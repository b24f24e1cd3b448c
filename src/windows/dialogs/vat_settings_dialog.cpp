#include "src/windows/dialogs/vat_settings_dialog.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

#include "shared/vat/periods.hpp"
#include "src/windows/widgets/date_field.hpp"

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
    return error_of(vat::save_vat_settings(store_, settings));
}
