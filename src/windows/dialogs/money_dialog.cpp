#include "src/windows/dialogs/money_dialog.hpp"

#include <QComboBox>
#include <QCompleter>
#include <QFormLayout>
#include <QLineEdit>

#include "shared/money.hpp"
#include "src/windows/widgets/date_field.hpp"
#include "src/windows/widgets/money_field.hpp"

using namespace tamsadle;

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

MoneyDialog::MoneyDialog(database::DatabaseService& store, database::MoneyKind kind, QWidget* parent,
                         std::optional<std::int64_t> document_id)
    : EntryDialog(kind == database::MoneyKind::receipt ? tr("Record Receipt") : tr("Record Payment"), parent),
      store_(store),
      kind_(kind) {
    const bool receipt = kind == database::MoneyKind::receipt;
    const auto party_kind = receipt ? database::PartyKind::customer : database::PartyKind::supplier;
    const auto document_kind = receipt ? database::DocumentKind::invoice : database::DocumentKind::bill;
    party = new QComboBox(this);
    party->setObjectName(QStringLiteral("moneyParty"));
    party->setEditable(true);
    party->setInsertPolicy(QComboBox::NoInsert);
    party->completer()->setFilterMode(Qt::MatchContains);
    party->completer()->setCompletionMode(QCompleter::PopupCompletion);
    for (const auto& p : store.list_parties(party_kind)) {
        if (p.active) party->addItem(q(p.code + "  " + p.name), QVariant::fromValue<qlonglong>(p.id));
    }
    party->setCurrentIndex(-1);
    document = new QComboBox(this);
    document->setObjectName(QStringLiteral("moneyDocument"));
    bank = new QComboBox(this);
    bank->setObjectName(QStringLiteral("moneyBank"));
    for (const auto& b : store.list_bank_accounts()) {
        bank->addItem(q(b.name + " (" + b.currency + ")"), QVariant::fromValue<qlonglong>(b.id));
        bank->setItemData(bank->count() - 1, q(b.currency), Qt::UserRole + 1);
    }
    date = new DateField(QDate::currentDate(), this);
    amount = new MoneyField(this);
    amount->setObjectName(QStringLiteral("moneyAmount"));
    method = new QLineEdit(QStringLiteral("Bank transfer"), this);
    reference = new QLineEdit(this);
    form_->addRow(receipt ? tr("&Customer") : tr("&Supplier"), party);
    form_->addRow(receipt ? tr("&Invoice") : tr("&Bill"), document);
    form_->addRow(tr("Bank &account"), bank);
    form_->addRow(tr("&Date"), date);
    form_->addRow(tr("A&mount"), amount);
    form_->addRow(tr("&Method"), method);
    form_->addRow(tr("&Reference"), reference);
    database::ListQuery owing;
    owing.state = database::ListQuery::State::outstanding;
    owing.order = database::ListQuery::Order::date;
    owing.descending = false;
    open_ = store.list_documents(document_kind, owing);
    connect(party, qOverload<int>(&QComboBox::activated), this, &MoneyDialog::partyChosen);
    connect(document, qOverload<int>(&QComboBox::activated), this, &MoneyDialog::documentChosen);
    if (document_id) {
        for (const auto& d : open_) {
            if (d.id != *document_id) continue;
            for (int i = 0; i < party->count(); ++i) {
                if (party->itemData(i).toLongLong() == d.party_id) party->setCurrentIndex(i);
            }
            partyChosen();
            document->setCurrentIndex(document->findData(QVariant::fromValue<qlonglong>(d.id)));
            documentChosen();
        }
    }
    watchFields();
}

void MoneyDialog::partyChosen() {
    document->clear();
    document->addItem(tr("On account"));
    const qlonglong id = party->currentData().toLongLong();
    for (const auto& d : open_) {
        if (d.party_id != id) continue;
        document->addItem(q(d.number + "  " + d.date + "  " + money::format_amount(*d.outstanding) + " " + d.currency),
                          QVariant::fromValue<qlonglong>(d.id));
    }
    if (document->count() > 1) document->setCurrentIndex(1);
    documentChosen();
}

void MoneyDialog::documentChosen() {
    // What is owed, and a bank account in the document's currency.
    const qlonglong id = document->currentData().toLongLong();
    for (const auto& d : open_) {
        if (d.id != id) continue;
        amount->setAmount(*d.outstanding);
        for (int i = 0; i < bank->count(); ++i) {
            if (bank->itemData(i, Qt::UserRole + 1).toString() == q(d.currency)) {
                bank->setCurrentIndex(i);
                break;
            }
        }
    }
}

QString MoneyDialog::save() {
    const int index = party->findText(party->currentText());
    if (index < 0) return tr("Choose who from the list.");
    const auto value = amount->amount();
    if (!value) return tr("Type the amount as a number, such as 1,000.00.");
    if (!date->date().isValid()) return tr("Write the date as YYYY-MM-DD.");
    database::MoneyDraft draft;
    draft.party_id = party->itemData(index).toLongLong();
    if (document->currentIndex() > 0) draft.document_id = document->currentData().toLongLong();
    draft.bank_account_id = bank->currentData().toLongLong();
    draft.date = date->isoText().toStdString();
    draft.amount = *value;
    draft.method = method->text().toStdString();
    draft.reference = reference->text().toStdString();
    return error_of(store_.record_money(kind_, draft));
}
