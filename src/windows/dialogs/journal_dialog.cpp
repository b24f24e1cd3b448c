/*
 * Enters, changes or shows one journal as a grid of lines. LineDelegate and addLine() write the
 * cells, keeping account and VAT codes under CodeRole beside the text shown. draft() reads the
 * cells back into a JournalDraft together with the first problem it finds. updateTotals() runs it
 * after changes to set the totals, the problem text and the Save button, and accept() runs it once
 * more before it posts or replaces the journal through throughDoor(). Two flags hold
 * updateTotals() back: loading_ while the constructor fills the grid, and read_only_ for a journal
 * that may only be looked at.
 */
#include "src/windows/dialogs/journal_dialog.hpp"

#include "shared/vat/periods.hpp"
#include "src/windows/dialogs/entry_dialog.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "shared/money.hpp"
#include "src/windows/widgets/account_box.hpp"
#include "src/windows/widgets/date_field.hpp"
#include "src/windows/widgets/entry_table.hpp"
#include "src/windows/widgets/money_field.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/listing/listings.hpp"
#include "shared/trade/vat_invoice.hpp"
#include "shared/vat/periods.hpp"
#include "shared/vat/postings.hpp"

using namespace tamsadle;
using Column = JournalDialog::Column;

namespace {

// Where a cell keeps its account or VAT code, apart from the text it shows: an account cell shows
// a label, but the draft needs the bare code.
constexpr int CodeRole = Qt::UserRole;

int at(Column c) { return static_cast<int>(c); }

// The grid's editors: an account box in the account column, a money field in
// the amount columns.
class LineDelegate : public QStyledItemDelegate {
public:
    // Keeps references to the dialog's own lists, not copies, so both lists must stay in place for
    // as long as an editor can be opened.
    LineDelegate(const std::vector<database::AccountListing>& accounts,
                 const std::vector<std::pair<QString, QString>>& vat_codes, QObject* parent)
        : QStyledItemDelegate(parent), accounts_(accounts), vat_codes_(vat_codes) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.column() == at(Column::account)) {
            auto* box = new AccountBox(parent);
            box->setAccounts(accounts_);
            return box;
        }
        if (index.column() == at(Column::vat_code)) {
            auto* box = new QComboBox(parent);
            for (const auto& [code, title] : vat_codes_) box->addItem(title, code);
            return box;
        }
        if (index.column() == at(Column::debit) || index.column() == at(Column::credit) ||
            index.column() == at(Column::vat)) {
            return new MoneyField(parent);
        }
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        // The account box is tested before the plain combo box, here and in setModelData(). If it
        // is itself a kind of combo box, the other order would handle an account as a VAT code.
        if (auto* box = dynamic_cast<AccountBox*>(editor)) {
            box->setCode(index.data(CodeRole).toString());
        } else if (auto* vat = dynamic_cast<QComboBox*>(editor)) {
            // findData() gives -1 for a code that is not among the choices; the box then stands on
            // its first entry, "No VAT".
            vat->setCurrentIndex(std::max(0, vat->findData(index.data(CodeRole).toString())));
        } else {
            QStyledItemDelegate::setEditorData(editor, index);
        }
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (auto* box = dynamic_cast<AccountBox*>(editor)) {
            const QString code = box->code();
            // The code goes in before the text, because each setData() can set off itemChanged and
            // with it a new draft. With the text first, that draft would still read the old code.
            model->setData(index, code, CodeRole);
            const int found = box->findData(code);
            // A known code shows its label from the list; otherwise what was typed stays visible
            // for the user to correct.
            model->setData(index, found >= 0 ? box->itemText(found) : box->currentText().trimmed());
        } else if (auto* vat = dynamic_cast<QComboBox*>(editor)) {
            const QString code = vat->currentData().toString();
            model->setData(index, code, CodeRole);
            // The cell shows the short code, while the editor lists the longer titles.
            model->setData(index, code);
        } else if (auto* money = dynamic_cast<MoneyField*>(editor)) {
            const auto amount = money->amount();
            // A readable amount other than zero is written back in the common format. Anything
            // else stays as typed, so that draft() can point to the line instead of the entry
            // silently vanishing.
            model->setData(index, amount && *amount != 0 ? QString::fromStdString(money::format_amount(*amount))
                                                         : money->text().trimmed());
        } else {
            QStyledItemDelegate::setModelData(editor, model, index);
        }
    }

private:
    const std::vector<database::AccountListing>& accounts_;
    const std::vector<std::pair<QString, QString>>& vat_codes_;
};

// The account code of a cell, empty when there is none. Without a stored code the first word of
// the text counts, so "1200 Bank" gives "1200". draft() uses it to read lines and addLine() to
// find an empty one.
QString account_code_of(const QTableWidgetItem* item) {
    if (!item) return {};
    const QString code = item->data(CodeRole).toString();
    if (!code.isEmpty()) return code;
    return item->text().trimmed().section(QLatin1Char(' '), 0, 0);
}

}  // namespace

JournalDialog::JournalDialog(database::DatabaseService& store, QWidget* parent, std::int64_t journal_id)
    : BooksDialog(parent), store_(store), accounts_(listing::list_accounts(store)), journal_id_(journal_id) {
    setShowsRecord(journal_id != 0);
    if (journal_id != 0) offerHistory("journal_entries", journal_id);
    setWindowTitle(journal_id ? tr("Edit Journal %1").arg(journal_id) : tr("New Journal"));
    setObjectName(QStringLiteral("journalDialog"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    date_ = new DateField(QDate::currentDate(), this);
    date_->setObjectName(QStringLiteral("journalDate"));
    // Only a new journal can be offered as a late entry. The date is passed as a function, so it
    // is the one in the field at the time of the call and not today's.
    if (!journal_id) offerLateEntries(store, [this] { return date_->isoText().toStdString(); });
    reference_ = new QLineEdit(this);
    reference_->setObjectName(QStringLiteral("reference"));
    description_ = new QLineEdit(this);
    form->addRow(tr("&Date"), date_);
    form->addRow(tr("&Reference"), reference_);
    form->addRow(tr("D&escription"), description_);
    layout->addLayout(form);

    // Must stay the first choice, because an editor falls back to index 0 for a code it does not
    // know.
    vatCodes_.emplace_back(QString(), tr("No VAT"));
    for (const auto& choice : trade::vat_code_choices(store, QDate::currentDate().toString(Qt::ISODate).toStdString())) {
        vatCodes_.emplace_back(QString::fromStdString(choice.code), QString::fromStdString(choice.title));
    }
    lines_ = new EntryTable(6, this);
    lines_->setAddLine([this] { addLine({}, 0, 0); });
    lines_->setObjectName(QStringLiteral("journalLines"));
    lines_->setHorizontalHeaderLabels({tr("Account"), tr("Description"), tr("Debit"), tr("Credit"), tr("VAT code"),
                                       tr("VAT")});
    lines_->horizontalHeader()->setSectionResizeMode(at(Column::account), QHeaderView::Interactive);
    lines_->horizontalHeader()->setSectionResizeMode(at(Column::description), QHeaderView::Stretch);
    lines_->setColumnWidth(at(Column::account), 260);
    lines_->setItemDelegate(new LineDelegate(accounts_, vatCodes_, lines_));
    layout->addWidget(lines_);
    // Beside Add line: whether the amounts of lines with a VAT code hold it.
    auto* below = new QHBoxLayout;
    auto* add = new QPushButton(tr("&Add line"), this);
    includeVat_ = new QCheckBox(tr("Amounts &include VAT (it is split off them; otherwise it is added)"), this);
    includeVat_->setObjectName(QStringLiteral("amountsIncludeVat"));
    below->addWidget(add);
    below->addStretch(1);
    below->addWidget(includeVat_);
    layout->addLayout(below);
    connect(add, &QPushButton::clicked, this, [this] { addLine({}, 0, 0); });

    totals_ = new QLabel(this);
    totals_->setObjectName(QStringLiteral("journalTotals"));
    totals_->setAlignment(Qt::AlignRight);
    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("journalProblem"));
    problem_->setStyleSheet(QStringLiteral("color: #b00020"));
    problem_->setWordWrap(true);
    layout->addWidget(totals_);
    layout->addWidget(problem_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    save_ = buttons->button(QDialogButtonBox::Save);
    save_->setObjectName(QStringLiteral("saveJournal"));
    // Enter saves once the journal balances (Save is off until then).
    save_->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &JournalDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &JournalDialog::reject);
    layout->addWidget(buttons);

    // Keeps updateTotals() quiet while lines are added below; otherwise each addLine() would check
    // a half-filled journal against the books.
    loading_ = true;
    if (journal_id) {
        if (const auto entry = listing::find_journal(store, journal_id)) {
            setEntry(QDate::fromString(QString::fromStdString(entry->date), Qt::ISODate),
                     QString::fromStdString(entry->reference), QString::fromStdString(entry->description));
            // A journal in a closed year, or one that a document, a receipt or
            // payment, a closing or the opening balances wrote, is shown as
            // it stands, with the way to what wrote it.
            const auto problem = listing::date_problem(store, entry->date);
            owner_ = ledger::journal_owner(store, journal_id);
            read_only_ = problem.has_value() || entry->year_end || owner_.has_value();
            if (read_only_) {
                // One reason is shown even if several apply: first that of the owner, then the
                // problem with the date, and last that it is a closing journal.
                problem_->setText(owner_ ? QString::fromStdString(owner_->refusal)
                                  : problem ? QString::fromStdString(*problem)
                                            : tr("A closing journal is changed by reversing its closing."));
            }
            if (owner_) {
                const QString what = owner_->number.empty() || owner_->kind == tamsadle::database::SystemOwner::Kind::opening
                                         ? tr("Opening Balances")
                                     : owner_->kind == tamsadle::database::SystemOwner::Kind::closing
                                         ? tr("Year End")
                                         : QString::fromStdString(owner_->number);
                auto* open = buttons->addButton(tr("Open %1").arg(what), QDialogButtonBox::ActionRole);
                open->setObjectName(QStringLiteral("openOwner"));
                connect(open, &QPushButton::clicked, this, [this] {
                    // Set before the dialog ends, so that it is in place for whoever looks once
                    // the dialog has closed. QDialog::reject() is called directly, which skips the
                    // question about throwing the journal away.
                    owner_asked_ = true;
                    QDialog::reject();
                });
            }
        }
        // As entered: a line with its VAT code, its VAT shown only where it
        // is not the code's rate of the (net) amount.
        if (const auto entered = listing::journal_draft(store, journal_id)) {
            for (const auto& line : entered->lines) {
                // Stays empty when the VAT is just the code's rate. The cell is then blank, and
                // draft() leaves the VAT amount unset too.
                std::optional<double> own;
                if (line.vat_code && line.vat_amount) {
                    own = vat::own_vat(store, *line.vat_code, entered->entry_date,
                                       line.debit != 0.0 ? line.debit : line.credit, false, *line.vat_amount);
                }
                addLine(QString::fromStdString(line.account_code), line.debit, line.credit,
                        QString::fromStdString(line.description), QString::fromStdString(line.vat_code.value_or("")),
                        own);
            }
        }
    } else {
        // A line without an account is always appended, so the two calls give two rows, enough for
        // one debit and one credit.
        addLine({}, 0, 0);
        addLine({}, 0, 0);
    }
    // Must be cleared before the updateTotals() below, which would otherwise return at once and
    // leave Save as it was created.
    loading_ = false;
    // updateTotals() is not called here and returns early for such a journal, so the reason put in
    // the problem label above stays there.
    if (read_only_) {
        date_->setReadOnly(true);
        reference_->setReadOnly(true);
        description_->setReadOnly(true);
        lines_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        add->setEnabled(false);
        includeVat_->setEnabled(false);
        save_->setEnabled(false);
    } else {
        updateTotals();
    }
    // Connected only after the grid is filled, so opening a journal does not count as changing it.
    // Adding a line later does, since setting its cells fires this signal.
    connect(lines_, &QTableWidget::itemChanged, this, [this] {
        if (!loading_) changed_ = true;
        updateTotals();
    });
    connect(date_, &DateField::dateChanged, this, [this] {
        changed_ = true;
        updateTotals();
    });
    // Follows the text as well as the date, because draft() falls back to the text when the date
    // is not valid.
    connect(date_->lineEdit(), &QLineEdit::textChanged, this, &JournalDialog::updateTotals);
    connect(includeVat_, &QCheckBox::toggled, this, [this] {
        changed_ = true;
        updateTotals();
    });
    connect(reference_, &QLineEdit::textEdited, this, [this] { changed_ = true; });
    connect(description_, &QLineEdit::textEdited, this, [this] { changed_ = true; });
    resize(980, 460);
}

void JournalDialog::setEntry(const QDate& date, const QString& reference, const QString& description) {
    date_->setDate(date);
    reference_->setText(reference);
    description_->setText(description);
}

// On an open dialog a real switch counts as a change by the user would: toggled marks the journal
// changed and works out the totals again.
void JournalDialog::setAmountsIncludeVat(bool include) { includeVat_->setChecked(include); }

void JournalDialog::addLine(const QString& account, double debit, double credit, const QString& description,
                            const QString& vat_code, std::optional<double> vat) {
    // Fill an empty line first.
    int row = -1;
    for (int r = 0; r < lines_->rowCount(); ++r) {
        if (account_code_of(lines_->item(r, at(Column::account))).isEmpty()) {
            row = r;
            break;
        }
    }
    // Only a line that brings an account may take over an empty row. Without this test, Add line
    // would keep refilling the same empty row instead of adding one.
    if (row < 0 || account.isEmpty()) {
        row = lines_->rowCount();
        lines_->insertRow(row);
    }
    auto* account_item = new QTableWidgetItem;
    account_item->setData(CodeRole, account);
    // An account that is not in the list is shown by its code alone.
    QString shown = account;
    for (const auto& a : accounts_) {
        if (QString::fromStdString(a.code) == account) shown = AccountBox::label(a);
    }
    account_item->setText(shown);
    lines_->setItem(row, at(Column::account), account_item);
    lines_->setItem(row, at(Column::description), new QTableWidgetItem(description));
    auto amount_item = [](double amount) {
        // Zero leaves the cell blank, so a debit line has nothing in its credit column.
        auto* item = new QTableWidgetItem(amount ? QString::fromStdString(money::format_amount(amount)) : QString());
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return item;
    };
    lines_->setItem(row, at(Column::debit), amount_item(debit));
    lines_->setItem(row, at(Column::credit), amount_item(credit));
    auto* code_item = new QTableWidgetItem(vat_code);
    code_item->setData(CodeRole, vat_code);
    lines_->setItem(row, at(Column::vat_code), code_item);
    lines_->setItem(row, at(Column::vat), amount_item(vat.value_or(0.0)));
    updateTotals();
}

// The journal as the grid holds it, with the first problem found or an empty text. The draft is
// filled as far as possible even when there is a problem, because updateTotals() still needs its
// amounts.
std::pair<database::JournalDraft, QString> JournalDialog::draft() const {
    database::JournalDraft d;
    // A date that cannot be read is passed on as typed; the problem for it is set after the lines
    // have been looked at.
    d.entry_date = date_->date().isValid() ? date_->isoText().toStdString() : date_->lineEdit()->text().toStdString();
    d.reference = reference_->text().trimmed().toStdString();
    d.description = description_->text().trimmed().toStdString();
    d.amounts_include_vat = includeVat_->isChecked();
    QString problem;
    for (int r = 0; r < lines_->rowCount(); ++r) {
        const QString account = account_code_of(lines_->item(r, at(Column::account)));
        // A cell may have no item yet: addLine() sets the cells one after another, and each can
        // bring updateTotals() here before the row is complete.
        const QString debit_text = lines_->item(r, at(Column::debit)) ? lines_->item(r, at(Column::debit))->text() : "";
        const QString credit_text = lines_->item(r, at(Column::credit)) ? lines_->item(r, at(Column::credit))->text() : "";
        const auto debit = amount_from_text(debit_text), credit = amount_from_text(credit_text);
        // Rows with no account and no amount are left out, so spare empty lines do no harm.
        if (account.isEmpty() && debit_text.trimmed().isEmpty() && credit_text.trimmed().isEmpty()) continue;
        if (!debit || !credit) {
            if (problem.isEmpty()) problem = tr("Line %1: type the amount as a number, such as 1,000.00.").arg(r + 1);
            continue;
        }
        // Unlike a line with a bad amount, one without an account still goes into the draft, so
        // the totals count it while the user chooses.
        if (account.isEmpty() && problem.isEmpty()) problem = tr("Line %1: choose an account.").arg(r + 1);
        const QString text =
            lines_->item(r, at(Column::description)) ? lines_->item(r, at(Column::description))->text() : QString();
        database::JournalLineDraft line{account.toStdString(), money::round2(*debit), money::round2(*credit),
                                        text.toStdString()};
        const auto* code = lines_->item(r, at(Column::vat_code));
        if (code && !code->data(CodeRole).toString().isEmpty()) {
            line.vat_code = code->data(CodeRole).toString().toStdString();
            const QString vat_text = lines_->item(r, at(Column::vat)) ? lines_->item(r, at(Column::vat))->text() : "";
            // A blank VAT cell leaves the amount unset rather than zero, so the code's own rate
            // applies.
            if (!vat_text.trimmed().isEmpty()) {
                const auto vat = amount_from_text(vat_text);
                if (!vat && problem.isEmpty()) problem = tr("Line %1: type the VAT as a number, such as 20.00.").arg(r + 1);
                if (vat) line.vat_amount = money::round2(*vat);
            }
        }
        d.lines.push_back(std::move(line));
    }
    if (problem.isEmpty() && !date_->date().isValid()) problem = tr("Write the date as YYYY-MM-DD.");
    // The rest (the date, the accounts, the balance) as the books check it.
    // A new journal dated in a filed VAT period is offered as a late item
    // when saved.
    if (problem.isEmpty()) {
        // Held in an optional so that it exists only for a new journal, yet lives through the
        // check on the next lines. Declared inside the `if`, it would be gone before
        // check_journal() runs.
        std::optional<vat::LateEntries> late;
        if (!journal_id_) late.emplace(store_);
        problem = QString::fromStdString(ledger::check_journal(store_, d).error.value_or(""));
    }
    return {d, problem};
}

void JournalDialog::updateTotals() {
    if (read_only_ || loading_) return;
    const auto [d, problem] = draft();
    // As the journal would be written: with the VAT of its lines.
    const auto [debits, credits] = ledger::journal_totals(store_, d);
    totals_->setText(tr("Debits %1   Credits %2")
                         .arg(QString::fromStdString(money::format_amount(debits)),
                              QString::fromStdString(money::format_amount(credits))));
    // A journal not begun yet has nothing wrong to say.
    problem_->setText(d.lines.empty() ? QString() : problem);
    // Goes by the problem itself and not by the label: a journal without lines shows no text, but
    // Save still stays off if the draft has a problem.
    save_->setEnabled(problem.isEmpty());
}

void JournalDialog::accept() {
    // Two separate states: read_only_ comes from the journal itself, isReadOnly() from the base
    // dialog. Either one stops the save.
    if (read_only_ || isReadOnly()) return;
    // Reads the grid afresh instead of trusting the state of the Save button, as accept() can also
    // be called directly.
    const auto [d, problem] = draft();
    if (!problem.isEmpty()) {
        problem_->setText(problem);
        return;
    }
    const QString failed = throughDoor([&] {
        // With an id the journal is replaced, without one a new one is posted. A refusal leaves
        // saved_id_ untouched.
        const auto result = journal_id_ ? ledger::replace_journal(store_, journal_id_, d) : ledger::post_journal(store_, d);
        if (result.success) saved_id_ = result.journal_entry_id.value_or(journal_id_);
        return error_of(result);
    });
    // A refusal keeps the dialog open with all that was entered, so the user can correct it and
    // save again.
    if (!failed.isEmpty()) {
        problem_->setText(failed);
        return;
    }
    QDialog::accept();
}

void JournalDialog::reject() {
    // Asks only when there is something to lose: a changed journal that could be saved, in a
    // window on screen. Cancel is the default, so a stray Enter keeps the entry.
    if (changed_ && !read_only_ && isVisible() &&
        QMessageBox::question(this, windowTitle(), tr("Throw away this journal?"),
                              QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Discard) {
        return;
    }
    QDialog::reject();
}
