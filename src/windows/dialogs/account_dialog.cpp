#include "src/windows/dialogs/account_dialog.hpp"

#include "shared/history/history.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include "shared/ledger/entries.hpp"
#include "shared/listing/listings.hpp"

using namespace tamsadle;

AccountDialog::AccountDialog(database::DatabaseService& store, const QString& existing, QWidget* parent)
    : EntryDialog(existing.isEmpty() ? tr("New Account") : tr("Edit Account %1").arg(existing), parent),
      store_(store),
      is_new_(existing.isEmpty()) {
    setShowsRecord(!existing.isEmpty());
    if (!existing.isEmpty()) {
        if (const auto id = history::record_id_of(store, "account", existing.toStdString())) offerHistory("chart_of_accounts", *id);
    }
    code = new QLineEdit(existing, this);
    code->setReadOnly(!is_new_);
    name = new QLineEdit(this);
    category = new QComboBox(this);
    for (const auto& c : listing::list_categories(store)) {
        category->addItem(QStringLiteral("%1 (%2-%3)").arg(QString::fromStdString(c.name)).arg(c.range_from).arg(c.range_to),
                          QString::fromStdString(c.name));
    }
    active = new QCheckBox(tr("Active"), this);
    active->setChecked(true);
    if (!is_new_) {
        if (const auto account = listing::find_account(store, existing.toStdString())) {
            name->setText(QString::fromStdString(account->name));
            category->setCurrentIndex(category->findData(QString::fromStdString(account->category)));
            active->setChecked(account->active);
        }
    }
    form_->addRow(tr("&Code"), code);
    form_->addRow(tr("&Name"), name);
    form_->addRow(tr("C&ategory"), category);
    form_->addRow(QString(), active);
    watchFields();
}

QString AccountDialog::save() {
    return error_of(ledger::save_account(store_, {code->text().trimmed().toStdString(), name->text().trimmed().toStdString(),
                                         category->currentData().toString().toStdString(), active->isChecked()},
                                        is_new_));
}
