/*
 * Builds the form for one line of a bank account, fills it when an existing line is opened, and
 * turns what is typed into a draft for the ledger. The line has one signed amount but the form has
 * two unsigned fields: opening a line sends the amount to one of them by its sign, and saving
 * joins them as in minus out. The store is kept by reference, also inside the callback on the
 * date, so it must outlive the dialog.
 */
#include "src/windows/dialogs/bank_line_dialog.hpp"

#include <QFormLayout>
#include <QLineEdit>
#include <cmath>

#include "src/windows/widgets/account_box.hpp"
#include "src/windows/widgets/date_field.hpp"
#include "src/windows/widgets/money_field.hpp"
#include "src/windows/widgets/vat_code_box.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/listing/listings.hpp"
#include "shared/vat/postings.hpp"

using namespace tamsadle;

BankLineDialog::BankLineDialog(database::DatabaseService& store, std::int64_t bank_account_id, QWidget* parent,
                               std::int64_t line_id)
    : EntryDialog(line_id ? tr("Edit Bank Line") : tr("New Bank Line"), parent),
      store_(store),
      bank_account_id_(bank_account_id),
      line_id_(line_id) {
    // An id of 0 means a new line. The flag also governs late entries: throughDoor offers them
    // only while it is false, so a change to an existing line is not offered as a late item.
    setShowsRecord(line_id != 0);
    if (line_id != 0) offerHistory("bank_transactions", line_id);
    // Which account the line is in, and in which currency its amounts are.
    for (const auto& account : listing::list_bank_accounts(store)) {
        // The title gains the account's name and currency, as in "New Bank Line - Current (GBP)".
        // If no account has the id, the plain title stays.
        if (account.id != bank_account_id) continue;
        setWindowTitle(QStringLiteral("%1 - %2 (%3)")
                           .arg(windowTitle(), QString::fromStdString(account.name),
                                QString::fromStdString(account.currency)));
    }
    date = new DateField(QDate::currentDate(), this);
    description = new QLineEdit(this);
    money_in = new MoneyField(this);
    money_out = new MoneyField(this);
    nominal = new AccountBox(this);
    nominal->setAccounts(listing::list_accounts(store));
    nominal->setCode({});
    vat_code = new VatCodeBox(store, tr("No VAT"), this);
    vat_code->setObjectName(QStringLiteral("vatCode"));
    vat = new MoneyField(this);
    vat->setObjectName(QStringLiteral("vatAmount"));
    vat->setPlaceholderText(tr("at the code's rate"));
    form_->addRow(tr("&Date"), date);
    form_->addRow(tr("D&escription"), description);
    form_->addRow(tr("Money &in"), money_in);
    form_->addRow(tr("Money &out"), money_out);
    form_->addRow(tr("&Nominal account"), nominal);
    form_->addRow(tr("&VAT code"), vat_code);
    form_->addRow(tr("VAT in the &amount"), vat);
    if (line_id) {
        // If no draft is found for the id, the fields keep their starting values: today's date and
        // an empty nominal code. An amount of -50.00 fills Money out with 50.00; zero or more goes
        // to Money in.
        if (const auto line = listing::bank_line_draft(store, line_id)) {
            date->setDate(QDate::fromString(QString::fromStdString(line->transaction_date), Qt::ISODate));
            description->setText(QString::fromStdString(line->description));
            (line->amount >= 0 ? money_in : money_out)->setAmount(std::abs(line->amount));
            nominal->setCode(QString::fromStdString(line->nominal_code));
            vat_code->setCode(QString::fromStdString(line->vat_code.value_or("")));
            // A VAT of its own is shown; one at the code's rate follows the amount.
            if (line->vat_code && line->vat_amount) {
                // When own_vat answers nothing the field stays blank, and save() then sends no VAT
                // amount with the code.
                if (const auto own = vat::own_vat(store, *line->vat_code, line->transaction_date, line->amount, true,
                                                  *line->vat_amount)) {
                    vat->setAmount(std::abs(*own));
                }
            }
            if (const auto problem = listing::date_problem(store, line->transaction_date)) {
                // A line in a closed year is shown, not changed.
                showProblem(QString::fromStdString(*problem));
                for (auto* field : findChildren<QLineEdit*>()) field->setReadOnly(true);
                date->setReadOnly(true);
                nominal->setEnabled(false);
                vat_code->setEnabled(false);
            }
        }
    }
    offerLateEntries(store, [this] { return date->isoText().toStdString(); });
    // Each new date is checked at once. A date without a problem gives an empty text, which
    // replaces the message of the date before.
    connect(date, &DateField::dateChanged, this, [this, &store] {
        showProblem(QString::fromStdString(listing::date_problem(store, date->isoText().toStdString()).value_or("")));
    });
    watchFields();
}

QString BankLineDialog::save() {
    const auto in = money_in->amount(), out = money_out->amount();
    if (!in || !out) return tr("Type the amount as a number, such as 1,000.00.");
    if (*in < 0 || *out < 0) return tr("Enter money in or out as an amount above zero.");
    if (*in > 0 && *out > 0) return tr("Enter money in or money out, not both.");
    if (!date->date().isValid()) return tr("Write the date as YYYY-MM-DD.");
    // The draft's fields are filled by position, so their order matters. The amount is signed
    // here: 0 in and 120.00 out give -120.00.
    database::BankLineDraft draft{bank_account_id_, date->isoText().toStdString(),
                                  description->text().trimmed().toStdString(), *in - *out, nominal->code().toStdString()};
    // The VAT field is read only when a code is chosen; without one the draft carries neither code
    // nor VAT amount.
    if (!vat_code->code().isEmpty()) {
        draft.vat_code = vat_code->code().toStdString();
        // The VAT typed goes the way the money goes.
        if (!vat->text().trimmed().isEmpty()) {
            const auto typed = vat->amount();
            if (!typed || *typed < 0) return tr("Type the VAT as an amount, such as 20.00, or leave it blank.");
            // With 120.00 out and 20.00 typed as VAT, the draft holds -120.00 and -20.00.
            draft.vat_amount = draft.amount < 0 ? -*typed : *typed;
        }
    }
    return error_of(line_id_ ? ledger::replace_bank_line(store_, line_id_, draft) : ledger::add_bank_line(store_, draft));
}
