#include "src/windows/dialogs/money_dialog.hpp"

#include <QComboBox>
#include <QCompleter>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "shared/database/document_rules.hpp"
#include "shared/money.hpp"
#include "src/windows/widgets/date_field.hpp"
#include "src/windows/widgets/money_field.hpp"
#include "shared/listing/listings.hpp"
#include "shared/trade/trade.hpp"

using namespace tamsadle;

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
QString amount_text(double amount) { return q(money::format_amount(amount)); }

// The open invoices or bills, oldest first.
std::vector<database::Document> open_documents(database::DatabaseService& store, database::DocumentKind kind) {
    database::ListQuery owing;
    owing.state = database::ListQuery::State::outstanding;
    owing.order = database::ListQuery::Order::date;
    owing.descending = false;
    return trade::list_documents(store, kind, owing);
}

QTableWidgetItem* fixed(const QString& text, bool right = false) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    if (right) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}
}  // namespace

MoneyDialog::MoneyDialog(database::DatabaseService& store, database::MoneyKind kind, QWidget* parent,
                         std::optional<std::int64_t> document_id)
    : EntryDialog(kind == database::MoneyKind::receipt ? tr("Record Receipt") : tr("Record Payment"), parent),
      store_(store),
      kind_(kind) {
    const bool receipt = kind == database::MoneyKind::receipt;
    const auto party_kind = receipt ? database::PartyKind::customer : database::PartyKind::supplier;
    setMinimumWidth(760);
    party = new QComboBox(this);
    party->setObjectName(QStringLiteral("moneyParty"));
    party->setEditable(true);
    party->setInsertPolicy(QComboBox::NoInsert);
    party->completer()->setFilterMode(Qt::MatchContains);
    party->completer()->setCompletionMode(QCompleter::PopupCompletion);
    for (const auto& p : trade::list_parties(store, party_kind)) {
        if (p.active) party->addItem(q(p.code + "  " + p.name), QVariant::fromValue<qlonglong>(p.id));
    }
    party->setCurrentIndex(-1);
    bank = new QComboBox(this);
    bank->setObjectName(QStringLiteral("moneyBank"));
    for (const auto& b : listing::list_bank_accounts(store)) {
        bank->addItem(q(b.name + " (" + b.currency + ")"), QVariant::fromValue<qlonglong>(b.id));
        bank->setItemData(bank->count() - 1, q(b.currency), Qt::UserRole + 1);
    }
    date = new DateField(QDate::currentDate(), this);
    amount = new MoneyField(this);
    amount->setObjectName(QStringLiteral("moneyAmount"));
    amount->setToolTip(receipt ? tr("The money received, before the bank's charge") : tr("The money paid to the supplier"));
    settles = new QTableWidget(0, 5, this);
    settles->setObjectName(QStringLiteral("moneySettles"));
    settles->setHorizontalHeaderLabels({receipt ? tr("Invoice") : tr("Bill"), tr("Date"), tr("Due"), tr("Outstanding"),
                                        tr(database::money_settles_title(kind))});
    settles->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    settles->horizontalHeader()->setStretchLastSection(true);
    settles->horizontalHeader()->setMinimumSectionSize(90);
    settles->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    settles->verticalHeader()->hide();
    settles->setMinimumHeight(140);
    auto* oldest = new QPushButton(tr("Pay &oldest first"), this);
    oldest->setObjectName(QStringLiteral("moneyOldestFirst"));
    oldest->setToolTip(tr("Spread the amount over the open documents, oldest first"));
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("moneySummary"));
    charge = new MoneyField(this);
    charge->setObjectName(QStringLiteral("moneyCharge"));
    charge->setToolTip(receipt ? tr("What the bank kept: the account receives the amount less this")
                               : tr("What the bank charged on top: the account pays the amount and this"));
    discount = new MoneyField(this);
    discount->setObjectName(QStringLiteral("moneyDiscount"));
    discount->setToolTip(tr("A prompt-payment discount taken on the one document paid, VAT included; "
                            "written off through a %1 note").arg(receipt ? tr("credit") : tr("debit")));
    method = new QLineEdit(QStringLiteral("Bank transfer"), this);
    reference = new QLineEdit(this);
    form_->addRow(receipt ? tr("&Customer") : tr("&Supplier"), party);
    form_->addRow(tr("Bank &account"), bank);
    form_->addRow(tr("&Date"), date);
    auto* amount_row = new QHBoxLayout;
    amount_row->addWidget(amount, 1);
    amount_row->addWidget(oldest);
    auto* amount_label = new QLabel(tr("A&mount"), this);
    amount_label->setBuddy(amount);
    form_->addRow(amount_label, amount_row);
    form_->addRow(receipt ? tr("&Invoices") : tr("&Bills"), settles);
    form_->addRow(QString(), summary_);
    form_->addRow(tr("Bank c&harge"), charge);
    form_->addRow(tr("Disc&ount taken"), discount);
    form_->addRow(tr("&Method"), method);
    form_->addRow(tr("&Reference"), reference);
    open_ = open_documents(store, receipt ? database::DocumentKind::invoice : database::DocumentKind::bill);
    connect(party, qOverload<int>(&QComboBox::activated), this, &MoneyDialog::partyChosen);
    connect(settles, &QTableWidget::cellChanged, this, &MoneyDialog::rowEdited);
    connect(amount, &QLineEdit::textChanged, this, &MoneyDialog::update);
    connect(oldest, &QPushButton::clicked, this, &MoneyDialog::payOldestFirst);
    if (document_id) {
        for (const auto& d : open_) {
            if (d.id != *document_id) continue;
            party->setCurrentIndex(party->findData(QVariant::fromValue<qlonglong>(d.party_id)));
            partyChosen();
            pay(d.id, *d.outstanding);
        }
    }
    update();
    watchFields();
}

void MoneyDialog::partyChosen() {
    filling_ = true;
    settles->setRowCount(0);
    shown_.clear();
    const qlonglong id = party->currentData().toLongLong();
    for (const auto& d : open_) {
        if (d.party_id != id) continue;
        const int row = settles->rowCount();
        settles->insertRow(row);
        settles->setItem(row, static_cast<int>(Column::number), fixed(q(d.number)));
        settles->setItem(row, static_cast<int>(Column::date), fixed(q(d.date)));
        settles->setItem(row, static_cast<int>(Column::due), fixed(q(d.due_date)));
        settles->setItem(row, static_cast<int>(Column::outstanding),
                         fixed(amount_text(*d.outstanding) + " " + q(d.currency), true));
        auto* paid = new QTableWidgetItem;
        paid->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        settles->setItem(row, static_cast<int>(Column::pay), paid);
        shown_.push_back(&d);
    }
    filling_ = false;
    // A bank account in the currency of the party's documents.
    if (!shown_.empty()) {
        const int index = bank->findData(q(shown_.front()->currency), Qt::UserRole + 1);
        if (index >= 0) bank->setCurrentIndex(index);
    }
    update();
}

std::optional<double> MoneyDialog::rowAmount(int row) const {
    const auto* item = settles->item(row, static_cast<int>(Column::pay));
    return amount_from_text(item ? item->text() : QString());
}

void MoneyDialog::pay(std::int64_t document, double value) {
    for (std::size_t row = 0; row < shown_.size(); ++row) {
        if (shown_[row]->id != document) continue;
        settles->item(static_cast<int>(row), static_cast<int>(Column::pay))->setText(value > 0 ? amount_text(value) : QString());
    }
}

void MoneyDialog::rowEdited(int, int column) {
    if (filling_ || column != static_cast<int>(Column::pay)) return;
    // What is paid on the documents is the money, until it is typed otherwise.
    double total = 0.0;
    for (int row = 0; row < settles->rowCount(); ++row) total += rowAmount(row).value_or(0.0);
    filling_ = true;
    amount->setAmount(money::round2(total));
    filling_ = false;
    markChanged();
    update();
}

void MoneyDialog::payOldestFirst() {
    double left = amount->amount().value_or(0.0);
    filling_ = true;
    for (std::size_t row = 0; row < shown_.size(); ++row) {
        const double owed = *shown_[row]->outstanding;
        const double part = money::round2(std::min(left, owed));
        settles->item(static_cast<int>(row), static_cast<int>(Column::pay))->setText(part > 0 ? amount_text(part) : QString());
        left = money::round2(left - std::max(part, 0.0));
    }
    filling_ = false;
    markChanged();
    update();
}

QString MoneyDialog::summary() const { return summary_->text(); }

void MoneyDialog::update() {
    double set = 0.0;
    for (int row = 0; row < settles->rowCount(); ++row) set += rowAmount(row).value_or(0.0);
    const double total = amount->amount().value_or(0.0);
    const QString currency = bank->currentData(Qt::UserRole + 1).toString();
    const double left = money::round2(total - set);
    summary_->setText(left >= 0 ? tr("Set against documents: %1 %3. Left on account: %2 %3.")
                                      .arg(amount_text(money::round2(set)), amount_text(left), currency)
                                : tr("Set against documents: %1 %3, more than the amount.")
                                      .arg(amount_text(money::round2(set)), currency));
}

QString MoneyDialog::save() {
    const int index = party->findText(party->currentText());
    if (index < 0) return tr("Choose who from the list.");
    const auto value = amount->amount();
    if (!value) return tr("Type the amount as a number, such as 1,000.00.");
    const auto fee = charge->amount();
    const auto taken = discount->amount();
    if (!fee || !taken) return tr("Type the charge and the discount as numbers, such as 12.50.");
    if (!date->date().isValid()) return tr("Write the date as YYYY-MM-DD.");
    database::MoneyDraft draft;
    draft.party_id = party->itemData(index).toLongLong();
    for (int row = 0; row < settles->rowCount(); ++row) {
        const auto part = rowAmount(row);
        if (!part) return tr("Type what %1 takes as a number, such as 1,000.00.").arg(q(shown_[row]->number));
        if (*part != 0.0) draft.allocations.push_back({shown_[row]->id, *part});
    }
    draft.bank_account_id = bank->currentData().toLongLong();
    draft.date = date->isoText().toStdString();
    draft.amount = *value;
    draft.bank_charge = *fee;
    draft.discount = *taken;
    draft.method = method->text().toStdString();
    draft.reference = reference->text().toStdString();
    return error_of(trade::record_money(store_, kind_, draft));
}

AllocateDialog::AllocateDialog(database::DatabaseService& store, const database::MoneyRecord& money, QWidget* parent)
    : AllocateDialog(store, money.kind == database::MoneyKind::receipt, money.party_id, money.currency, money.number, money.date,
                     trade::unallocated_money(store, money.kind, money.id), parent) {
    money_ = money.kind;
    id_ = money.id;
}

AllocateDialog::AllocateDialog(database::DatabaseService& store, const database::Document& note, QWidget* parent)
    : AllocateDialog(store, note.kind == database::DocumentKind::credit_note, note.party_id, note.currency, note.number, note.date, trade::unallocated_note(store, note.kind, note.id),
                     parent) {
    note_ = note.kind;
    id_ = note.id;
}

AllocateDialog::AllocateDialog(database::DatabaseService& store, bool sales, std::int64_t party, const std::string& currency,
                               const std::string& number, const std::string& day, double rest, QWidget* parent)
    : EntryDialog(tr("Allocate %1").arg(q(number)), parent), store_(store), rest_(rest) {
    held = new QLabel(tr("%1 has %2 %3 on account.").arg(q(number), amount_text(rest), q(currency)), this);
    held->setObjectName(QStringLiteral("allocateHeld"));
    document = new QComboBox(this);
    document->setObjectName(QStringLiteral("allocateDocument"));
    amount = new MoneyField(this);
    amount->setObjectName(QStringLiteral("allocateAmount"));
    date = new DateField(std::max(QDate::currentDate(), QDate::fromString(q(day), Qt::ISODate)), this);
    form_->addRow(held);
    // An invoice for a receipt or credit note, a bill for a payment or debit note.
    form_->addRow(sales ? tr("&Invoice") : tr("&Bill"), document);
    form_->addRow(tr("A&mount"), amount);
    form_->addRow(tr("&Date"), date);
    for (auto& d : open_documents(store, sales ? database::DocumentKind::invoice : database::DocumentKind::bill)) {
        if (d.party_id == party && d.currency == currency) open_.push_back(std::move(d));
    }
    for (const auto& d : open_) {
        document->addItem(q(d.number + "  " + d.date + "  " + money::format_amount(*d.outstanding) + " " + d.currency),
                          QVariant::fromValue<qlonglong>(d.id));
    }
    connect(document, qOverload<int>(&QComboBox::activated), this, &AllocateDialog::documentChosen);
    documentChosen();
    watchFields();
}

void AllocateDialog::documentChosen() {
    // What the document owes, or all that is on account when that is less.
    const qlonglong id = document->currentData().toLongLong();
    for (const auto& d : open_) {
        if (d.id == id) amount->setAmount(std::min(rest_, *d.outstanding));
    }
}

QString AllocateDialog::save() {
    if (document->currentIndex() < 0) return tr("There is no open document of theirs in this currency.");
    const auto value = amount->amount();
    if (!value) return tr("Type the amount as a number, such as 1,000.00.");
    if (!date->date().isValid()) return tr("Write the date as YYYY-MM-DD.");
    const std::int64_t target = document->currentData().toLongLong();
    const std::string day = date->isoText().toStdString();
    if (money_) return error_of(trade::allocate_money(store_, *money_, id_, {target, *value}, day));
    return error_of(trade::allocate_note(store_, *note_, id_, target, day, *value));
}
