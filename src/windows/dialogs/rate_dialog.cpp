/*
 * Takes a currency, a starting date and a rate, checks what was typed in save, and has the ledger
 * store the rate, handing back a refusal as text.
 */
#include "src/windows/dialogs/rate_dialog.hpp"

#include <QComboBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QLineEdit>

#include "shared/money.hpp"
#include "src/windows/widgets/date_field.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/listing/listings.hpp"

using namespace tamsadle;

RateDialog::RateDialog(database::DatabaseService& store, QWidget* parent)
    : EntryDialog(tr("Exchange Rate"), parent), store_(store) {
    currency = new QComboBox(this);
    // Rates are kept for every currency but the one the books are kept in.
    const std::string home = listing::default_currency(store);
    for (const auto& code : listing::list_currencies(store)) {
        if (code != home) currency->addItem(QString::fromStdString(code));
    }
    date = new DateField(QDate::currentDate(), this);
    rate = new QLineEdit(this);
    rate->setPlaceholderText(tr("for example 0.8547"));
    rate->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form_->addRow(tr("&Currency"), currency);
    form_->addRow(tr("&From date"), date);
    // The rate is the worth of one foreign unit in home money: with GBP as home and EUR chosen,
    // 0.8547 says that 1 EUR is 0.8547 GBP.
    form_->addRow(tr("&Rate: one unit in %1").arg(QString::fromStdString(home)), rate);
    watchFields();
}

QString RateDialog::save() {
    const auto value = money::parse_amount(rate->text().toStdString());
    // Unreadable text gives no value, so that is tested before the dereference; 0 and negative
    // rates are refused with the same message.
    if (!value || *value <= 0) return tr("Type the rate as a number above 0, such as 0.8547.");
    if (!date->date().isValid()) return tr("Write the date as YYYY-MM-DD.");
    return error_of(ledger::set_exchange_rate(store_, currency->currentText().toStdString(), date->isoText().toStdString(), *value));
}
