#include "src/windows/dialogs/bank_account_dialog.hpp"

#include <QComboBox>
#include <algorithm>
#include <QFormLayout>
#include <QLineEdit>
#include "shared/ledger/entries.hpp"
#include "shared/listing/listings.hpp"

using namespace tamsadle;

BankAccountDialog::BankAccountDialog(database::DatabaseService& store, std::optional<std::int64_t> id, QWidget* parent)
    : EntryDialog(id ? tr("Edit Bank Account") : tr("New Bank Account"), parent), store_(store), id_(id) {
    setShowsRecord(id.has_value());
    if (id) offerHistory("bank_accounts", *id);
    name = new QLineEdit(this);
    bank = new QLineEdit(this);
    number = new QLineEdit(this);
    currency = new QComboBox(this);
    for (const auto& code : listing::list_currencies(store)) currency->addItem(QString::fromStdString(code));
    currency->setCurrentText(QString::fromStdString(listing::default_currency(store)));
    account = new QComboBox(this);
    account->addItem(tr("A new account in Bank & Cash"), QString());
    const auto banks = listing::list_bank_accounts(store);
    std::vector<std::string> taken;
    for (const auto& b : banks) {
        if (b.coa_code && (!id || b.id != *id)) taken.push_back(*b.coa_code);
    }
    for (const auto& a : listing::list_accounts(store)) {
        if (a.category != database::BANK_AND_CASH_CATEGORY || !a.active) continue;
        if (std::find(taken.begin(), taken.end(), a.code) != taken.end()) continue;
        account->addItem(QStringLiteral("%1  %2").arg(QString::fromStdString(a.code), QString::fromStdString(a.name)),
                         QString::fromStdString(a.code));
    }
    if (id) {
        for (const auto& b : banks) {
            if (b.id != *id) continue;
            name->setText(QString::fromStdString(b.name));
            bank->setText(QString::fromStdString(b.bank_name));
            number->setText(QString::fromStdString(b.account_number));
            currency->setCurrentText(QString::fromStdString(b.currency));
            account->setCurrentIndex(std::max(0, account->findData(QString::fromStdString(b.coa_code.value_or("")))));
            // Lines are stated in the account's currency and posted to its code.
            currency->setEnabled(b.line_count == 0);
            account->setEnabled(b.line_count == 0);
        }
    }
    form_->addRow(tr("&Name"), name);
    form_->addRow(tr("&Bank"), bank);
    form_->addRow(tr("Account n&umber"), number);
    form_->addRow(tr("&Currency"), currency);
    form_->addRow(tr("Chart &account"), account);
    watchFields();
}

QString BankAccountDialog::save() {
    database::BankAccountDraft draft{name->text().toStdString(), bank->text().toStdString(),
                                     number->text().toStdString(), currency->currentText().toStdString(),
                                     std::nullopt};
    if (!account->currentData().toString().isEmpty()) draft.coa_code = account->currentData().toString().toStdString();
    const auto result = ledger::save_bank_account(store_, draft, id_);
    if (result.success) saved_ = result.record_id;
    return error_of(result);
}
